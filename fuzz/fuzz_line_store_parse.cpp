// The numbered-line store loading arbitrary bytes from a memory file: every
// slot terminated, reads and stores in range, nothing written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/last_error.h"
#include "files/line_store.h"
#include "files/memory_blocks.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  const uint32_t id = register_memory_copy(data, static_cast<uint32_t>(size));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(size), id, name);

  LineFileStore& store = line_file_store();
  check(line_file_switch(store, name) == 0.0);
  check(store.last_line >= 0 && store.last_line < LINE_FILE_LINES);
  for (int32_t i = 0; i < LINE_FILE_LINES; ++i) {
    check(std::memchr(store.lines[i], 0, LINE_FILE_LINE_SIZE) != nullptr);
  }
  const int32_t probe = size > 0 ? data[0] : 0;
  EngineString out;
  check(line_file_get(name, probe, out) == 0.0 && out.length > 0);
  line_file_put(name, probe, EngineString("changed"));
  check(line_file_get(name, probe, out) == 0.0 && std::strcmp(out.data, "changed") == 0);
  check(line_file_get(name, LINE_FILE_LINES, out) == 7.0);
  // A memory file is never written back; switching away just forgets it.
  line_file_switch(store, nullptr);
  check(store.file_name[0] == 0 && store.dirty == 0);
  unregister_memory_block(id);
  return 0;
}
