// Every writer that replaces a whole file writes beside it and renames over
// it, which needs only the folder's write right; a file the caller may not
// write itself (mode 444 for an unprivileged user) must still be kept, mode
// and all, and the write fail as a failed write does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "files/file_channel.h"
#include "files/file_system_commands.h"
#include "files/ini_store.h"
#include "files/line_store.h"
#include "scratch_folder.h"
#include "support/unprivileged_child.h"

namespace {

using scratch::read_bytes;
using scratch::write_bytes;
namespace fs = std::filesystem;

struct Writer {
  const char* what;
  // Writes at the name; false when the writer says it failed (the stores
  // say nothing: true).
  bool (*write)(const char* name);
  bool tells;
};

const Writer WRITERS[] = {
    {"copy_file",
     [](const char* name) {
       copy_file(EngineString("source.txt"), EngineString(name));
       return last_error.error_code == 0;
     },
     true},
    {"INI write-back",
     [](const char* name) {
       ini_open(EngineString(name));
       ini_set(EngineString("Old"), EngineString("key"), EngineString("new"));
       ini_open(EngineString(""));
       return true;
     },
     false},
    {"line store write-back",
     [](const char* name) {
       line_file_put(name, 0, EngineString("new"));
       line_file_switch(line_file_store(), nullptr);
       return true;
     },
     false},
    {"channel opened for writing",
     [](const char* name) {
       FileChannel channel;
       const bool written = file_channel_open_write(channel, name) && file_channel_write(channel, "new", 3);
       file_channel_close(channel);
       return written;
     },
     true},
};

constexpr size_t WRITER_COUNT = sizeof WRITERS / sizeof WRITERS[0];

std::string locked_name(size_t k) { return "locked-" + std::to_string(k) + ".txt"; }
std::string open_name(size_t k) { return "open-" + std::to_string(k) + ".txt"; }

std::vector<std::string> entries() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ReadOnlyTargets : public scratch::ScratchFolder {};

TEST_F(ReadOnlyTargets, AFileTheCallerMayNotWriteIsKeptAndOneBesideItReplaced) {
  // The unprivileged user may make files in the folder: only the mode of the
  // file itself is in the way.
  fs::permissions(root(), fs::perms::all);
  write_bytes("source.txt", "copied bytes");
  const std::string old_bytes = "[Old]\r\nkey=old\r\n";
  for (size_t k = 0; k < WRITER_COUNT; ++k) {
    write_bytes(locked_name(k), old_bytes);
    fs::permissions(locked_name(k), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    write_bytes(open_name(k), old_bytes);
    fs::permissions(open_name(k), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  }
  const std::vector<std::string> before = entries();
  test_support::expect_as_an_unprivileged_user([] {
    bool as_expected = true;
    for (size_t k = 0; k < WRITER_COUNT; ++k) {
      const Writer& w = WRITERS[k];
      const bool locked_written = w.write(locked_name(k).c_str());
      const bool open_written = w.write(open_name(k).c_str());
      if (w.tells && (locked_written || !open_written)) as_expected = false;
    }
    return as_expected;
  });
  for (size_t k = 0; k < WRITER_COUNT; ++k) {
    SCOPED_TRACE(WRITERS[k].what);
    EXPECT_EQ(read_bytes(locked_name(k)), old_bytes);
    EXPECT_EQ(fs::status(locked_name(k)).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_NE(read_bytes(open_name(k)), old_bytes);
  }
  EXPECT_EQ(entries(), before);  // nothing left beside them
}

}  // namespace
