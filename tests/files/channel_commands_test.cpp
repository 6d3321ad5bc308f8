/*
 * Tests the numbered file channels: opening OS files, pack entries and memory files for reading,
 * writing or appending; typed little-endian reads and writes; line reads; seeks; sizes; and how
 * channel numbers outside the table end the program. The fixture builds a pack named "game"
 * holding level.dat and other.dat and points the media pack paths at it. It also records every
 * memory block a test registers, so TearDown can close all channels, drop the resolvers and
 * unregister those blocks. Fatal errors are caught by ProgramEndFixture, and restart lets a test
 * go on after one.
 */
#include "files/channel_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/program_end.h"
#include "files/file_channel.h"
#include "files/media_pack.h"
#include "files/memory_blocks.h"
#include "files_scratch.h"
#include "support/program_end_fixture.h"

namespace {

using files_test::bytes_of;
using files_test::make_pack;
using files_test::read_all;
using files_test::Scratch;
using files_test::write_all;
namespace fs = std::filesystem;

class ChannelCommands : public testing_support::ProgramEndFixture {
 protected:
  void SetUp() override {
    ProgramEndFixture::SetUp();
    // Resolvers come first, because the pack paths set below and the pack lookups in the tests
    // rely on them.
    create_media_pack_resolvers();
    write_all(pack_path_, make_pack({{"level.dat", bytes_of("0123456789")}, {"other.dat", bytes_of("other")}}));
    set_media_pack_paths(EngineString(pack_path_.c_str()), EngineString(pack_path_.c_str()));
  }
  void TearDown() override {
    // Every slot of the table is closed, whether or not the test opened it, so a channel left open
    // by a failed assertion cannot reach the next test.
    for (int32_t k = 0; k < FILE_CHANNEL_COUNT; ++k) file_channel_close(file_channel_table()[k]);
    destroy_media_pack_resolvers();
    for (uint32_t id : ids_) unregister_memory_block(id);
    ProgramEndFixture::TearDown();
  }
  EngineString path(const char* name) { return EngineString(scratch_.path(name).c_str()); }
  // A memory file of the bytes; its name.
  std::string memory_file(const std::string& bytes) {
    // The block id is kept in ids_ for TearDown. The name is built from the byte count and that
    // id, so two memory files with equal bytes still get different names.
    uint32_t id = register_memory_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ids_.push_back(id);
    // The extra byte leaves room for the terminating null after the formatted name.
    char name[MEMORY_FILE_NAME_LENGTH + 1];
    format_memory_file_name(static_cast<uint32_t>(bytes.size()), id, name);
    return name;
  }
  void expect_fatal(int32_t code) {
    // Exactly one recorded exit, with the fatal code: a second fatal error, or none, fails the
    // check.
    EXPECT_EQ(exit_codes(), std::vector<int>{FATAL_ERROR_EXIT_CODE});
    EXPECT_EQ(last_error.error_code, code);
  }
  // Lets the program "end" again after a fatal error.
  static void restart() {
    exit_codes().clear();
    // Clearing the exit codes alone is not enough; the program-end guards also have to be reset,
    // or a second fatal error in the same test would not be recorded.
    reset_program_end_guards();
  }
  void expect_running() {
    EXPECT_TRUE(exit_codes().empty());
  }

  Scratch scratch_;
  std::string pack_path_ = scratch_.path("game");
  std::vector<uint32_t> ids_;
};

TEST_F(ChannelCommands, TypedValuesRoundTripLittleEndian) {
  ASSERT_TRUE(channel_open(0, path("typed"), CHANNEL_MODE_WRITE));
  channel_write_i8(0, -2);
  // Only the low byte of 0x1FF is written, so this reads back as 255. The other values encode as
  // FE, FD FF, CD AB and FC FF FF FF, which are the ten bytes checked below.
  channel_write_u8(0, 0x1FF);
  channel_write_i16(0, -3);
  channel_write_u16(0, 0xABCD);
  channel_write_i32(0, -4);
  channel_write_u32(0, static_cast<int32_t>(0xF0000001u));
  channel_write_f64(0, 2.5);
  channel_write_f32(0, 0.1);
  channel_write_bytes(0, EngineString("raw"));
  channel_write_line(0, EngineString("line"));
  channel_write_line(0, EngineString(""));
  // Writes leave channel_position unchanged, so it still reports the opening position of 0.
  EXPECT_EQ(channel_position(0), 0);  // writes do not move it
  channel_close(0);
  const std::string bytes = read_all(scratch_.path("typed"));
  EXPECT_EQ(bytes.substr(0, 10), std::string("\xfe\xff\xfd\xff\xcd\xab\xfc\xff\xff\xff", 10));
  // The typed values take 10 bytes, then the u32 (4), the f64 (8) and the f32 (4), 26 in all. Each
  // line ends in CR LF, and an empty line still writes one.
  EXPECT_EQ(bytes.substr(26), "rawline\r\n\r\n");

  // Mode 1 opens for reading.
  ASSERT_TRUE(channel_open(1, path("typed"), 1));
  int32_t i = 0;
  double d = 0;
  channel_read_i8(1, i);
  EXPECT_EQ(i, -2);
  channel_read_u8(1, i);
  EXPECT_EQ(i, 255);
  channel_read_i16(1, i);
  EXPECT_EQ(i, -3);
  channel_read_u16(1, i);
  EXPECT_EQ(i, 0xABCD);
  channel_read_i32(1, i);
  EXPECT_EQ(i, -4);
  channel_read_u32(1, i);
  EXPECT_EQ(i, static_cast<int32_t>(0xF0000001u));
  channel_read_f64(1, d);
  EXPECT_EQ(d, 2.5);
  channel_read_f32(1, d);
  // The value was stored as a 32-bit float, so it reads back as 0.1f widened to double, not as
  // 0.1.
  EXPECT_EQ(d, static_cast<double>(0.1f));
  EngineString text;
  channel_read_bytes(1, text, 3);
  EXPECT_STREQ(text.data, "raw");
  channel_read_line(1, text);
  EXPECT_STREQ(text.data, "line");
  EXPECT_EQ(text.length, 4);
  expect_running();
  EXPECT_EQ(last_error.error_code, 0);
}

TEST_F(ChannelCommands, ShortReads) {
  // An OS file with two bytes left: fatal error 3.
  write_all(scratch_.path("two"), "ab");
  ASSERT_TRUE(channel_open(0, path("two"), 1));
  int32_t value = -1;
  // Only 'a' (0x61) and 'b' (0x62) are there. They land in the low two bytes, and the missing
  // upper bytes are zero.
  channel_read_i32(0, value);
  expect_fatal(ERROR_NO_SUCH_FILE);
  EXPECT_EQ(value, 0x6261);  // what arrived, zero above it

  // A memory file delivers them with zeros above, then 0 at the very end.
  restart();
  clear_last_error();
  // The same short read on a memory file is not fatal: it stops at the end of the block and leaves
  // the position at 2.
  ASSERT_TRUE(channel_open(1, EngineString(memory_file("ab").c_str()), 1));
  channel_read_i32(1, value);
  EXPECT_EQ(value, 0x6261);
  EXPECT_EQ(channel_position(1), 2);
  EXPECT_TRUE(channel_at_end(1));
  // At the very end nothing arrives, so the whole value is 0.
  channel_read_i32(1, value);
  EXPECT_EQ(value, 0);
  EngineString bytes;
  // A byte read past the end still returns the requested length, filled with zero bytes.
  channel_read_bytes(1, bytes, 5);
  EXPECT_EQ(bytes.length, 5);
  EXPECT_EQ(std::string(bytes.data, 5), std::string(5, '\0'));
  expect_running();
  EXPECT_EQ(last_error.error_code, 0);
}

TEST_F(ChannelCommands, LinesEndWithAFatalError) {
  for (bool in_memory : {false, true}) {
    // Each pass ends in a fatal error, so the guards have to be reset before the next one.
    restart();
    // The bytes are "a", CR LF, an empty line, CR LF, then "b" with no line end. That gives three
    // lines, and the last one still counts.
    const std::string bytes = "a\r\n\r\nb";
    std::string name = scratch_.path("lines");
    if (in_memory) {
      name = memory_file(bytes);
    } else {
      write_all(name, bytes);
    }
    ASSERT_TRUE(channel_open(2, EngineString(name.c_str()), 1));
    EngineString line;
    const char* expected[] = {"a", "", "b"};
    for (const char* text : expected) {
      channel_read_line(2, line);
      EXPECT_STREQ(line.data, text);
    }
    expect_running();
    // A fourth read finds nothing left. For both the OS file and the memory file this is fatal,
    // and the line comes back empty.
    channel_read_line(2, line);
    expect_fatal(ERROR_NO_SUCH_FILE);
    EXPECT_EQ(line.length, 0);
    channel_close(2);
  }
}

TEST_F(ChannelCommands, LongLineAndNumbers) {
  write_all(scratch_.path("long"), std::string(2000, 'w') + "\n 42.5 apples\n-17x\n");
  ASSERT_TRUE(channel_open(0, path("long"), 1));
  EngineString line;
  channel_read_line(0, line);
  // A line is cut at 1023 characters, and the rest of the 2000 comes back as the next line: 2000 -
  // 1023 = 977.
  EXPECT_EQ(line.length, 1023);
  channel_read_line(0, line);
  EXPECT_EQ(line.length, 977);
  double number = 0;
  // The leading space and the trailing " apples" are ignored; only 42.5 is taken.
  channel_read_line_number(0, number);
  EXPECT_EQ(number, 42.5);
  int32_t whole = 0;
  channel_read_line_int(0, whole);
  // "-17x" gives -17; reading stops at the 'x'.
  EXPECT_EQ(whole, -17);
  expect_running();
}

TEST_F(ChannelCommands, ChannelNumbersOutsideTheTable) {
  for (int32_t k : {8, -1}) {
    // For channel_open a bad number is not fatal: it returns false and only sets the error code.
    EXPECT_FALSE(channel_open(k, path("x"), 1));
    EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_MEMORY);
    expect_running();
  }
  // channel_at_end answers true and leaves the error state alone.
  last_error.error_code = 0;
  EXPECT_TRUE(channel_at_end(8));
  EXPECT_TRUE(channel_at_end(-1));
  EXPECT_EQ(last_error.error_code, 0);

  struct Case {
    const char* what;
    // Runs one command on a channel outside 0 to 7.
    void (*run)();
    const char* said;  // the fatal line, here on the standard error
  };
  const Case fatal_cases[] = {
      {"close", [] { channel_close(8); }, "fatal error 7: file channel 8 is not one of 0 to 7\n"},
      {"read",
       [] {
         int32_t v = 5;
         channel_read_i32(9, v);
         // The out-parameter is zeroed even though the command failed.
         EXPECT_EQ(v, 0);
       },
       "fatal error 7: file channel 9 is not one of 0 to 7\n"},
      {"read line",
       [] {
         EngineString s("old");
         channel_read_line(-3, s);
         EXPECT_EQ(s.length, 0);
       },
       "fatal error 7: file channel -3 is not one of 0 to 7\n"},
      {"write", [] { channel_write_u8(8, 1); }, "fatal error 7: file channel 8 is not one of 0 to 7\n"},
      {"write bytes", [] { channel_write_bytes(8, EngineString("")); },
       "fatal error 7: file channel 8 is not one of 0 to 7\n"},
      {"position", [] { EXPECT_EQ(channel_position(8), 0); }, "fatal error 7: file channel 8 is not one of 0 to 7\n"},
      {"seek", [] { channel_seek(8, 0, 0); }, "fatal error 7: file channel 8 is not one of 0 to 7\n"},
  };
  for (const Case& c : fatal_cases) {
    restart();
    last_error.error_code = 0;
    // Standard output is captured as well, because a fatal error also prints EXIT_LINE there.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    c.run();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.said) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE) << c.what;
    EXPECT_EQ(exit_codes(), std::vector<int>{FATAL_ERROR_EXIT_CODE}) << c.what;
    EXPECT_EQ(last_error.error_code, ERROR_OUT_OF_MEMORY) << c.what;
  }
}

TEST_F(ChannelCommands, WritesNeedAnOsFile) {
  // An empty text writes nothing and cannot fail, even on a closed channel.
  channel_write_bytes(3, EngineString(""));
  expect_running();
  EXPECT_EQ(last_error.error_code, 0);
  // An empty line still has a line end to write, so on a closed channel it is fatal.
  channel_write_line(3, EngineString(""));
  expect_fatal(ERROR_NO_SUCH_FILE);

  restart();
  ASSERT_TRUE(channel_open(3, EngineString(memory_file("mem").c_str()), 1));
  // Memory files are read-only, so any write to one is fatal.
  channel_write_i32(3, 1);
  expect_fatal(ERROR_NO_SUCH_FILE);
}

TEST_F(ChannelCommands, OpenModes) {
  // Append: position 0 and at its end; writes leave the position.
  write_all(scratch_.path("log"), "old");
  // Mode -1 appends.
  ASSERT_TRUE(channel_open(0, path("log"), -1));
  EXPECT_EQ(channel_position(0), 0);
  EXPECT_TRUE(channel_at_end(0));
  channel_write_bytes(0, EngineString("0123456789"));
  EXPECT_EQ(channel_position(0), 0);
  channel_close(0);
  EXPECT_EQ(read_all(scratch_.path("log")), "old0123456789");

  // Writing over an empty folder replaces it; a full one refuses.
  fs::create_directories(scratch_.root() / "empty");
  // Mode 0 writes, and here it succeeds by replacing the empty folder.
  EXPECT_TRUE(channel_open(0, path("empty"), 0));
  channel_close(0);
  fs::create_directories(scratch_.root() / "full" / "x");
  EXPECT_FALSE(channel_open(0, path("full"), 0));
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);

  // Memory-file names are never written; a file open elsewhere is refused.
  const std::string block = memory_file("abc");
  EXPECT_FALSE(channel_open(0, EngineString(block.c_str()), 0));
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  EXPECT_FALSE(channel_open(0, EngineString(block.c_str()), -1));
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  ASSERT_TRUE(channel_open(1, path("log"), 1));
  // Channel 1 still holds "log" open for reading, so a second open of it fails.
  EXPECT_FALSE(channel_open(2, path("log"), 1));
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  EXPECT_FALSE(channel_open(2, path("missing"), 1));
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  expect_running();
}

TEST_F(ChannelCommands, PackedFileStaysReadableAfterLaterLookups) {
  // The folder part and the upper case do not stop the lookup: this finds level.dat inside the
  // pack.
  ASSERT_TRUE(channel_open(0, EngineString("data/LEVEL.DAT"), 1));
  EXPECT_EQ(last_error.error_code, 0);
  // channel_first_free tests handles only: a memory channel is free.
  EXPECT_EQ(channel_first_free(), 0);
  // This second lookup, and the resolve below, must not change the bytes that channel 0 already
  // reads.
  ASSERT_TRUE(channel_open(1, EngineString("other.dat"), 1));
  char name[MEDIA_PATH_LIMIT];
  ASSERT_EQ(resolve_media_file(*engine_globals.memory_resolver, "level.dat", name, 1), 1);
  EngineString bytes;
  channel_read_bytes(0, bytes, 10);
  EXPECT_STREQ(bytes.data, "0123456789");
  expect_running();
}

TEST_F(ChannelCommands, SizesAndSeeks) {
  const std::string ten = memory_file("0123456789");
  EXPECT_EQ(file_size(EngineString(ten.c_str())), 10);
  EXPECT_EQ(last_error.error_code, 0);
  fs::create_directories(scratch_.root() / "folder");
  EXPECT_EQ(file_size(path("folder")), 0);
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  EXPECT_EQ(file_size(path("missing")), 0);
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  // No pack lookup for sizes.
  EXPECT_EQ(file_size(EngineString("level.dat")), 0);

  ASSERT_TRUE(channel_open(0, EngineString(ten.c_str()), 1));
  // -1 seeks from the end: 10 - 4 = 6.
  channel_seek(0, -4, -1);
  EXPECT_EQ(channel_position(0), 6);
  // 1 seeks from the current position: 6 + 2 = 8.
  channel_seek(0, 2, 1);
  EXPECT_EQ(channel_position(0), 8);
  // 0 seeks to an absolute position.
  channel_seek(0, -20, 0);
  EXPECT_EQ(channel_position(0), -20);  // not clamped for memory files
  EngineString line;
  channel_read_line(0, line);  // but never read before the block
  expect_fatal(ERROR_NO_SUCH_FILE);

  restart();
  write_all(scratch_.path("ten"), "0123456789");
  ASSERT_TRUE(channel_open(1, path("ten"), 1));
  channel_seek(1, 3, 0);
  // 3 - 10 = -7 would lie before the start, so the OS seek is refused and the position stays at 3.
  channel_seek(1, -10, 1);  // before the start: the seek fails, position stays
  EXPECT_EQ(channel_position(1), 3);
  int32_t c = 0;
  channel_read_u8(1, c);
  EXPECT_EQ(c, '3');
  // A closed channel inside the table is not fatal, unlike channel 8 above.
  channel_seek(2, 5, 0);  // closed: nothing happens
  EXPECT_EQ(channel_position(2), 0);
  expect_running();
}

}  // namespace
