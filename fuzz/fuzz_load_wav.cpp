// load_wav over a memory file of the fuzzer's bytes, with the real
// conversion to the device format (no device needs to be open for it).
#include <cstddef>
#include <cstdint>

#include "files/memory_blocks.h"
#include "platform/audio.h"
#include "shell/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small inputs keep the converted buffers small at the lowest rates.
  if (size > 1024) return 0;
  const uint32_t id = register_memory_copy(data, static_cast<uint32_t>(size));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(size), id, name);
  SoundDevice device;
  init_sound_device(device);
  device.direct_sound = 1;
  SoundSlot slot;
  init_sound_slot(slot);
  slot.device = &device;
  slot.copy_count = 1;
  slot.file_name = name;
  load_wav(slot);
  slot.file_name = nullptr;
  release_sound_slot(slot);
  unregister_memory_block(id);
  return 0;
}
