/*
 * Plays sound effects through the platform audio mixer. The game's commands check the slot number,
 * set or clear the last error and work on the slot table in engine_globals. The slot operations
 * below them load one WAV file into buffer 0, duplicate it into more copies, and pick a copy for
 * each play so a sound can overlap itself. start_sound must run first to create the device record
 * and the table, and teardown frees the slots before the device.
 */
#include "shell/sound.h"

#include <cmath>
#include <new>

#include "core/last_error.h"
#include "core/numeric.h"
#include "files/file_channel.h"
#include "files/load_report.h"
#include "files/media_pack.h"
#include "platform/input.h"
#include "shell/wav_reader.h"

namespace {

platform::AudioMixer& mixer() { return platform::audio_mixer(); }

// Usable means bound to a device record whose direct_sound flag is set, which open_sound_device
// does only after the mixer opened.
bool device_usable(const SoundSlot& slot) { return slot.device != nullptr && slot.device->direct_sound != 0; }

bool slot_active(const SoundSlot& slot) { return device_usable(slot) && slot.copy_count > 0; }

// A zero buffer counts as a failure, so the loops that stop at the first failure also stop at an
// unloaded copy.
bool stop_and_rewind(platform::SoundBufferId buffer) { return buffer != 0 && mixer().stop_buffer(buffer); }

SoundSlot* slot_table() { return engine_globals.sound_slots; }

}  // namespace

// --- Device ---------------------------------------------------------------

void init_sound_device(SoundDevice& device) {
  device.direct_sound = 0;
  device.caps = SoundCaps{};
  device.window = 0;
}

void open_sound_device(SoundDevice& device, WindowId window) {
  // A second open keeps the first window; when the mixer fails to open, the flag stays 0 and the
  // operations below skip the device.
  if (device.direct_sound != 0) return;
  if (!mixer().open_device()) return;
  device.direct_sound = 1;
  device.window = window;
  query_sound_caps(device);
}

void set_sound_window(SoundDevice& device, WindowId window) {
  if (device.direct_sound == 0) return;
  device.window = window;
  refresh_sound_focus();
}

int32_t query_sound_caps(SoundDevice& device) {
  // Reports 0 and leaves caps untouched unless the device is open; the values are the platform's
  // constants.
  if (device.direct_sound == 0 || !mixer().device_open()) return 0;
  device.caps.rate = platform::AUDIO_RATE;
  device.caps.channels = platform::AUDIO_CHANNELS;
  device.caps.bits = 16;
  device.caps.buffer_frames = platform::AUDIO_BUFFER_FRAMES;
  device.caps.channel_count = platform::AUDIO_CHANNEL_COUNT;
  return 1;
}

void release_sound_device(SoundDevice& device) {
  if (device.direct_sound != 0) mixer().close_device();
  device.direct_sound = 0;
}

void refresh_sound_focus() {
  const SoundDevice* device = engine_globals.sound_device;
  if (device == nullptr || device->direct_sound == 0) return;
  // A device bound to no window is never muted.
  const bool muted = device->window != 0 && platform::keyboard_focus_window() != device->window;
  mixer().set_sound_muted(muted);
}

// --- Slots ----------------------------------------------------------------

void init_sound_slot(SoundSlot& slot) {
  slot.copy_count = 0;
  slot.current_copy = 0;
  slot.file_name = nullptr;
  slot.device = nullptr;
  for (platform::SoundBufferId& buffer : slot.buffers) buffer = 0;
}

int32_t load_sound_slot(SoundSlot& slot, SoundDevice* device, const char* file_name, int32_t copies) {
  // Any sound already in the slot is stopped and its buffers given back first. copies is clamped
  // to 1 to 4, so 0 becomes 1 and 9 becomes 4.
  release_sound_slot(slot);
  slot.current_copy = 0;
  slot.device = device;
  if (copies < 1) copies = 1;
  if (copies > SOUND_MAX_COPIES) copies = SOUND_MAX_COPIES;
  // Without a usable device the slot stays empty but keeps the device pointer, and no file is
  // opened.
  if (!device_usable(slot)) {
    slot.copy_count = 0;
    slot.file_name = nullptr;
    return 0;
  }
  slot.copy_count = copies;
  // The name is borrowed only for load_wav and cleared on every path afterwards.
  slot.file_name = file_name;
  if (load_wav(slot) == 0) {
    // Whatever the failed load made goes with it.
    release_sound_slot(slot);
    slot.copy_count = 0;
    slot.file_name = nullptr;
    return 0;
  }
  slot.file_name = nullptr;
  // Copies 1 and up duplicate buffer 0. With copies 3 and the second duplicate failing, copy_count
  // ends at 2 and the load still reports success.
  for (int32_t copy = 1; copy < copies; ++copy) {
    slot.buffers[copy] = mixer().duplicate_buffer(slot.buffers[0]);
    // A copy that could not be made is not counted.
    if (slot.buffers[copy] == 0) {
      slot.copy_count = copy;
      break;
    }
  }
  return 1;
}

int32_t load_wav(SoundSlot& slot) {
  // An empty or missing name fails before a file is opened or a cause noted.
  if (slot.file_name == nullptr || slot.file_name[0] == 0) return 0;
  FileChannel channel;
  if (!file_channel_open_read(channel, slot.file_name)) return 0;
  WavSound sound;
  bool read = false;
  try {
    read = read_wav_sound(channel, sound);
  } catch (const std::bad_alloc&) {
    // Samples that memory cannot hold fail the load, as a damaged file does.
    file_channel_close(channel);
    note_load_failure(LOAD_READER_WAV, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
    return 0;
  }
  file_channel_close(channel);
  if (!read) {
    // The reader names what it refused; anything else is a file that ends early.
    if (noted_load_cause() == LoadCause::NOT_FOUND) note_load_failure(LOAD_READER_WAV, LoadCause::DAMAGED, "cut short");
    return 0;
  }
  if (create_sound_buffer(slot, sound.samples.data(), static_cast<uint32_t>(sound.samples.size()), sound.format.rate,
                          sound.format.bits, sound.format.block_align, sound.format.channels == 2) == 0) {
    // The reader took the file; the mixer could not hold its samples.
    note_load_failure(LOAD_READER_WAV, LoadCause::TOO_LARGE, "more than the mixer holds");
    return 0;
  }
  return 1;
}

int32_t create_sound_buffer(SoundSlot& slot, const uint8_t* samples, uint32_t byte_count, int32_t rate,
                            int32_t bits, int32_t block_align, bool stereo) {
  const platform::PcmFormat format{rate, stereo ? 2 : 1, bits, block_align};
  // create_buffer is tried with true, then with false; when both fail the slot forgets its device,
  // so slot_active treats it as unusable.
  slot.buffers[0] = mixer().create_buffer(format, samples, byte_count, true);
  if (slot.buffers[0] == 0) slot.buffers[0] = mixer().create_buffer(format, samples, byte_count, false);
  if (slot.buffers[0] == 0) {
    slot.device = nullptr;
    return 0;
  }
  return 1;
}

int32_t pick_sound_copy(SoundSlot& slot) {
  if (slot.current_copy < 0 || slot.current_copy >= SOUND_MAX_COPIES) return -1;
  int32_t copy = slot.current_copy;
  if (slot.buffers[copy] == 0) return -1;
  if (mixer().buffer_playing(slot.buffers[copy])) {
    // A sound of one copy does not restart while it plays.
    if (slot.copy_count < 2) return -1;
    // current_copy names the copy played last: an idle one is reused, otherwise the index steps on
    // and wraps, so with 3 copies it goes 0, 1, 2, 0. If that copy is playing too, it is stopped
    // and rewound for reuse.
    slot.current_copy = slot.current_copy + 1 >= slot.copy_count ? 0 : slot.current_copy + 1;
    copy = slot.current_copy;
    if (slot.buffers[copy] == 0) return -1;
    if (mixer().buffer_playing(slot.buffers[copy])) stop_and_rewind(slot.buffers[copy]);
  }
  if (mixer().buffer_lost(slot.buffers[copy]) && !mixer().restore_buffer(slot.buffers[copy])) return -1;
  return copy;
}

int32_t sound_volume_from_percent(int32_t percent) {
  if (percent <= 0) return SOUND_VOLUME_SILENT;
  // Truncated toward zero: 100 gives 0, 50 gives 2000 x log10(0.5) = -602.06, so -602, and 10
  // gives -2000. play_sound and set_sound_slot_volume cap the percent at 100, keeping the result
  // at 0 or below.
  return truncate_to_int32(2000.0 * std::log10(static_cast<double>(percent) / 100.0));
}

int32_t play_sound_slot(SoundSlot& slot, int32_t pan, int32_t percent, bool loop) {
  if (!slot_active(slot)) return -1;
  const int32_t copy = pick_sound_copy(slot);
  if (copy < 0) return -1;
  const platform::SoundBufferId buffer = slot.buffers[copy];
  mixer().set_buffer_volume(buffer, sound_volume_from_percent(percent));
  mixer().set_buffer_pan(buffer, pan);
  refresh_sound_focus();
  if (!mixer().play_buffer(buffer, loop)) return -1;
  // pick_sound_copy leaves current_copy equal to the copy it returned.
  return slot.current_copy;
}

int32_t sound_slot_playing(SoundSlot& slot, int32_t copy) {
  if (copy < 0 || copy >= slot.copy_count || copy >= SOUND_MAX_COPIES) return 0;
  const platform::SoundBufferId buffer = slot.buffers[copy];
  return buffer != 0 && mixer().buffer_playing(buffer) ? 1 : 0;
}

int32_t stop_sound(SoundSlot& slot, int32_t copy) {
  if (!slot_active(slot)) return 0;
  // A copy in range stops only that copy; any other value, such as the -1 of stop_all_sounds,
  // stops all copies and gives 0 at the first failure.
  if (copy >= 0 && copy < slot.copy_count) return stop_and_rewind(slot.buffers[copy]) ? 1 : 0;
  for (int32_t each = 0; each < slot.copy_count; ++each) {
    if (!stop_and_rewind(slot.buffers[each])) return 0;
  }
  return 1;
}

void set_sound_slot_volume(SoundSlot& slot, int32_t value) {
  if (!slot_active(slot)) return;
  const int32_t percent = value > 100 ? 100 : value;
  const int32_t volume = sound_volume_from_percent(percent);
  for (int32_t copy = 0; copy < slot.copy_count; ++copy) {
    if (slot.buffers[copy] != 0) mixer().set_buffer_volume(slot.buffers[copy], volume);
  }
}

void release_sound_slot(SoundSlot& slot) {
  // Copies are stopped only while the slot is active, but all four buffer entries are released
  // whatever copy_count says; the device and file name stay, which clear_sound_slot also drops.
  if (slot_active(slot)) {
    for (int32_t copy = 0; copy < slot.copy_count; ++copy) {
      if (!stop_and_rewind(slot.buffers[copy])) break;
    }
  }
  for (platform::SoundBufferId& buffer : slot.buffers) {
    if (buffer != 0) mixer().release_buffer(buffer);
    buffer = 0;
  }
  slot.current_copy = 0;
  slot.copy_count = 0;
}

void clear_sound_slot(SoundSlot& slot) {
  release_sound_slot(slot);
  slot.current_copy = 0;
  slot.copy_count = 0;
  slot.file_name = nullptr;
  slot.device = nullptr;
}

void destroy_sound_slot(SoundSlot& slot) { release_sound_slot(slot); }

// --- Channel numbers ------------------------------------------------------

int32_t sound_channel_slot(int32_t channel) {
  // Floor division written out: a right shift of a negative number is the
  // compiler's choice.
  const int64_t value = channel;
  // For example 513 gives slot 2, while -1 and -256 both give slot -1.
  const int64_t slot = value >= 0 ? value / 256 : -((-value + 255) / 256);
  return static_cast<int32_t>(slot);
}

int32_t sound_channel_copy(int32_t channel) {
  // The remainder of that floor division, 0 to 255: 513 gives copy 1, -1 gives 255 and -256 gives
  // 0.
  return static_cast<int32_t>(static_cast<int64_t>(channel) - static_cast<int64_t>(sound_channel_slot(channel)) * 256);
}

// --- Commands -------------------------------------------------------------

int32_t free_sound_slot_index() {
  clear_last_error();
  SoundSlot* slots = slot_table();
  if (slots != nullptr) {
    // Searched from the last slot down, so the highest empty slot wins; a full or missing table
    // sets ERROR_OUT_OF_MEMORY and returns -1.
    for (int32_t slot = SOUND_LAST_SLOT; slot >= 0; --slot) {
      if (slots[slot].copy_count <= 0) return slot;
    }
  }
  set_last_error(ERROR_OUT_OF_MEMORY);
  return -1;
}

void load_sound(const EngineString& name, uint32_t slot, int32_t copies) {
  clear_last_error();
  if (slot > static_cast<uint32_t>(SOUND_LAST_SLOT)) {
    set_last_error(ERROR_OUT_OF_MEMORY);
    return;
  }
  SoundSlot* slots = slot_table();
  MediaPackResolver* resolver = engine_globals.memory_resolver;
  if (slots == nullptr || resolver == nullptr) {
    set_last_error(ERROR_NO_SUCH_FILE);
    return;
  }
  // The resolved path lives on this stack frame; the slot's pointer to it is cleared before
  // load_sound_slot returns.
  char resolved[MEDIA_PATH_LIMIT];
  const char* text = name.data != nullptr ? name.data : "";
  begin_load_report();
  if (resolve_media_file(*resolver, text, resolved, 1) == 0) {
    log_load_failure(LOAD_SOUND_COMMAND, text);
    set_last_error(ERROR_NO_SUCH_FILE);
  } else if (load_sound_slot(slots[slot], engine_globals.sound_device, resolved, copies) == 0) {
    // Without a device nothing was read: the file is not to blame.
    const SoundDevice* device = engine_globals.sound_device;
    const bool open = device != nullptr && device->direct_sound != 0;
    log_load_failure(LOAD_SOUND_COMMAND, text, open ? LoadCause::NOT_FOUND : LoadCause::NO_DEVICE);
    set_last_error(ERROR_NO_SUCH_FILE);
  }
}

int32_t play_sound(uint32_t slot, double pan, double volume) {
  if (slot > static_cast<uint32_t>(SOUND_LAST_SLOT)) {
    set_last_error(ERROR_OUT_OF_MEMORY);
    return 0;
  }
  SoundSlot* slots = slot_table();
  if (slots == nullptr) return -1;
  // Pan is clamped and scaled: 0.5 becomes 5000 and -3 becomes -10000.
  if (pan > 1.0) pan = 1.0;
  if (pan < -1.0) pan = -1.0;
  const int32_t pan_level = truncate_to_int32(pan * SOUND_PAN_FULL);
  // Volume 0.5 becomes 50 percent, 2 becomes 100, and negative values become 0, which is silent.
  double scaled = volume * 100.0;
  if (scaled > 100.0) scaled = 100.0;
  int32_t percent = truncate_to_int32(scaled);
  if (percent < 0) percent = 0;
  const int32_t copy = play_sound_slot(slots[slot], pan_level, percent, false);
  if (copy < 0) return copy;
  // Slot 3, copy 1 gives channel 769; failures pass on -1 unchanged.
  return static_cast<int32_t>(slot) * 256 + copy;
}

int32_t sound_playing(int32_t channel) {
  const int32_t slot = sound_channel_slot(channel);
  SoundSlot* slots = slot_table();
  // A negative channel gives a negative slot and is refused like a slot past the last.
  if (slot < 0 || slot > SOUND_LAST_SLOT) {
    set_last_error(ERROR_OUT_OF_MEMORY);
    return 0;
  }
  if (slots == nullptr) return 0;
  return sound_slot_playing(slots[slot], sound_channel_copy(channel));
}

void stop_sound_channel(int32_t channel) {
  // Negative channels, such as the -1 of a failed play, are ignored without an error.
  if (channel < 0) return;
  const int32_t slot = sound_channel_slot(channel);
  SoundSlot* slots = slot_table();
  if (slot > SOUND_LAST_SLOT || slots == nullptr) return;
  stop_sound(slots[slot], sound_channel_copy(channel));
}

void stop_all_sounds() {
  SoundSlot* slots = slot_table();
  if (slots == nullptr) return;
  for (int32_t slot = 0; slot <= SOUND_LAST_SLOT; ++slot) stop_sound(slots[slot], -1);
}

// --- Start-up and teardown ------------------------------------------------

void start_sound(WindowId main_window, WindowId screen_window) {
  // The table is built and emptied before the device opens, so a failed open leaves a table whose
  // loads return 0. Binding the screen window after the open also refreshes muting.
  SoundDevice* device = new SoundDevice;
  init_sound_device(*device);
  engine_globals.sound_device = device;
  SoundSlot* slots = new SoundSlot[SOUND_SLOT_COUNT];
  for (int32_t slot = 0; slot < SOUND_SLOT_COUNT; ++slot) init_sound_slot(slots[slot]);
  engine_globals.sound_slots = slots;
  open_sound_device(*device, main_window);
  set_sound_window(*device, screen_window);
}

void destroy_sound_slots() {
  SoundSlot* slots = engine_globals.sound_slots;
  if (slots == nullptr) return;
  // Each slot gives its buffers back before the table is freed and the global cleared.
  for (int32_t slot = SOUND_LAST_SLOT; slot >= 0; --slot) destroy_sound_slot(slots[slot]);
  delete[] slots;
  engine_globals.sound_slots = nullptr;
}

void release_sound_device_step() {
  SoundDevice* device = engine_globals.sound_device;
  if (device == nullptr) return;
  release_sound_device(*device);
  delete device;
  engine_globals.sound_device = nullptr;
}
