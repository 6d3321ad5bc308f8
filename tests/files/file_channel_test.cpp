#include "files/file_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "files/memory_blocks.h"
#include "files_scratch.h"
#include "support/game_standin.h"

namespace {

using files_test::read_all;
using files_test::Scratch;
using files_test::write_all;
namespace fs = std::filesystem;

// The same bytes as an OS file or as a memory file.
enum class Source { OS_FILE, MEMORY_FILE };

// Each TEST_P on this fixture runs once per Source value given at the INSTANTIATE_TEST_SUITE_P
// below, so both kinds of file must give the same results except where a test branches on
// GetParam().
class ChannelSource : public ::testing::TestWithParam<Source> {
 protected:
  void TearDown() override {
    // block_id_ stays 0 on the OS_FILE path, so only a block that open registered is released; 0
    // also serves as "none" because the parser rejects id 0.
    if (block_id_ != 0) unregister_memory_block(block_id_);
  }
  // Opens channel on the bytes, by name.
  void open(FileChannel& channel, const std::string& bytes) {
    if (GetParam() == Source::OS_FILE) {
      write_all(scratch_.path("data.bin"), bytes);
      ASSERT_TRUE(file_channel_open_read(channel, scratch_.path("data.bin").c_str()));
    } else {
      // The bytes are copied, so the test's string may go away while the block lives; the id
      // returned here and the size make up the name.
      block_id_ = register_memory_copy(bytes.data(), static_cast<uint32_t>(bytes.size()));
      // One extra char for the terminator that format_memory_file_name writes.
      char name[MEMORY_FILE_NAME_LENGTH + 1];
      format_memory_file_name(static_cast<uint32_t>(bytes.size()), block_id_, name);
      ASSERT_TRUE(file_channel_open_read(channel, name));
    }
  }
  // Gives each test its own folder, so data.bin never collides between tests.
  Scratch scratch_;
  uint32_t block_id_ = 0;
};

TEST_P(ChannelSource, LinesWithAndWithoutCarriageReturn) {
  FileChannel channel;
  // Three lines: "a" ends in CRLF, then an empty CRLF line, then "b" with no newline at all.
  open(channel, "a\r\n\r\nb");
  char line[16];
  ASSERT_TRUE(file_channel_read_line(channel, line, sizeof line));
  EXPECT_STREQ(line, "a");
  ASSERT_TRUE(file_channel_read_line(channel, line, sizeof line));
  // The lone "\r\n" yields an empty string, not "\r", so the CR is stripped on every line and not
  // only on the first.
  EXPECT_STREQ(line, "");
  ASSERT_TRUE(file_channel_read_line(channel, line, sizeof line));
  EXPECT_STREQ(line, "b");
  // "b" was returned without a newline; only the next call, at the end, fails.
  EXPECT_FALSE(file_channel_read_line(channel, line, sizeof line));
}

TEST_P(ChannelSource, LongLineComesInPiecesAndReadsGoOnAfterIt) {
  // 2000 'x' bytes. With a 1024-byte buffer, the first piece holds 1023 chars plus the terminator,
  // so index 1022 is its last char.
  std::string text(2000, 'x');
  text[1022] = 'y';  // last byte of the first piece
  text += "\nZ";
  FileChannel channel;
  open(channel, text);
  std::vector<char> line(1024);
  ASSERT_TRUE(file_channel_read_line(channel, line.data(), 1024));
  // The line is cut at size - 1 = 1023 chars, so the buffer is always terminated.
  EXPECT_EQ(std::strlen(line.data()), 1023u);
  EXPECT_EQ(line[1022], 'y');
  ASSERT_TRUE(file_channel_read_line(channel, line.data(), 1024));
  // The rest of the long line: 2000 - 1023 = 977 chars, read without the '\n'.
  EXPECT_EQ(std::strlen(line.data()), 977u);
  // 2000 line bytes plus the consumed '\n' give 2001; the 'Z' after it is not counted.
  EXPECT_EQ(channel.position, 2001);
  // The look-ahead was given back: the next raw read starts after the line.
  char next = 0;
  ASSERT_TRUE(file_channel_read(channel, &next, 1));
  EXPECT_EQ(next, 'Z');
}

TEST_P(ChannelSource, ReadPastTheEnd) {
  FileChannel channel;
  open(channel, "abcdef");
  // Offset 4 of the 6 bytes "abcdef" leaves only "ef" for a 4-byte read.
  ASSERT_TRUE(file_channel_seek(channel, 4, ChannelSeek::FROM_START));
  uint8_t bytes[4] = {9, 9, 9, 9};
  bool ok = file_channel_read(channel, bytes, 4);
  if (GetParam() == Source::OS_FILE) {
    EXPECT_FALSE(ok);
  } else {
    // A memory file gives what is left; the rest keeps its old bytes.
    EXPECT_TRUE(ok);
    // Bytes 2 and 3 still hold the 9s set before the read, and the position stops at the end (6),
    // not at 4 + 4.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), std::string("ef\x09\x09"));
    EXPECT_EQ(channel.position, 6);
  }
}

TEST_P(ChannelSource, TypedU32IsLittleEndian) {
  FileChannel channel;
  // Bytes 78 56 34 12 in file order read as 0x12345678, the least significant byte first.
  open(channel, std::string("\x78\x56\x34\x12", 4));
  uint32_t value = 0;
  ASSERT_TRUE(file_channel_read_u32(channel, &value));
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_EQ(file_channel_size(channel), 4);
}

// Test names end in OsFile or MemoryFile, taken from the lambda's return value.
INSTANTIATE_TEST_SUITE_P(Both, ChannelSource, ::testing::Values(Source::OS_FILE, Source::MEMORY_FILE),
                         [](const ::testing::TestParamInfo<Source>& info) {
                           return info.param == Source::OS_FILE ? std::string("OsFile") : std::string("MemoryFile");
                         });

TEST(FileChannel, NegativeMemoryPositionFailsReads) {
  uint32_t id = register_memory_copy("line\n", 5);
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(5, id, name);
  FileChannel channel;
  ASSERT_TRUE(file_channel_open_read(channel, name));
  // A memory channel takes a seek before the start without failing; the reads after it are what
  // refuse.
  ASSERT_TRUE(file_channel_seek(channel, -3, ChannelSeek::FROM_START));
  char buffer[8];
  EXPECT_FALSE(file_channel_read_line(channel, buffer, sizeof buffer));
  EXPECT_FALSE(file_channel_read(channel, buffer, 1));
  // No fixture here, so the test releases its own block.
  unregister_memory_block(id);
}

TEST(FileChannel, MemoryBlockOutlivesItsMakerWhileOpen) {
  uint32_t id = register_memory_copy("kept", 4);
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(4, id, name);
  FileChannel channel;
  ASSERT_TRUE(file_channel_open_read(channel, name));
  // The open channel keeps the block's bytes, while the registry forgets the id at once.
  unregister_memory_block(id);
  FileChannel late;
  EXPECT_FALSE(file_channel_open_read(late, name));  // the name is stale now
  char bytes[5] = {};
  ASSERT_TRUE(file_channel_read(channel, bytes, 4));
  EXPECT_STREQ(bytes, "kept");
}

TEST(FileChannel, OsSeekSetsRealPositionAndKeepsItOnFailure) {
  Scratch scratch;
  write_all(scratch.path("f"), "0123456789");
  FileChannel channel;
  ASSERT_TRUE(file_channel_open_read(channel, scratch.path("f").c_str()));
  // Ten bytes, -4 from the end gives 6.
  ASSERT_TRUE(file_channel_seek(channel, -4, ChannelSeek::FROM_END));
  EXPECT_EQ(channel.position, 6);
  // 6 - 20 = -14 is refused for an OS file, unlike the memory case above, and the position is not
  // moved.
  EXPECT_FALSE(file_channel_seek(channel, -20, ChannelSeek::FROM_CURRENT));
  EXPECT_EQ(channel.position, 6);
  char c = 0;
  ASSERT_TRUE(file_channel_read(channel, &c, 1));
  EXPECT_EQ(c, '6');
}

// While one channel holds a file, every other open mode fails, and so do delete and rename through
// the platform layer.
TEST(FileChannel, FilesAreNotShared) {
  Scratch scratch;
  const std::string name = scratch.path("held.txt");
  write_all(name, "original");
  FileChannel first;
  ASSERT_TRUE(file_channel_open_read(first, name.c_str()));
  FileChannel second;
  EXPECT_FALSE(file_channel_open_read(second, name.c_str()));
  EXPECT_FALSE(file_channel_open_write(second, name.c_str()));
  EXPECT_FALSE(file_channel_open_append(second, name.c_str()));
  EXPECT_FALSE(platform::delete_file(name.c_str()));
  EXPECT_FALSE(platform::rename_path(name.c_str(), scratch.path("moved").c_str()));
  EXPECT_EQ(read_all(name), "original");
  // Opening the first channel on another file closes the held one.
  write_all(scratch.path("other"), "x");
  // Reusing "first" releases held.txt before taking "other", which lets "second" open it.
  ASSERT_TRUE(file_channel_open_read(first, scratch.path("other").c_str()));
  EXPECT_TRUE(file_channel_open_read(second, name.c_str()));
}

TEST(FileChannel, NamesForTheOperatingSystem) {
  Scratch scratch;
  fs::create_directories(scratch.root() / "media" / "wood");
  write_all(scratch.root() / "media" / "wood" / "grain.png", "png");
  fs::create_directories(scratch.root() / "folder.png");
  FileChannel channel;
  // Backslashes and another letter case find the file.
  const std::string asked = scratch.root().string() + "\\Media\\WOOD\\Grain.PNG";
  ASSERT_TRUE(file_channel_open_read(channel, asked.c_str()));
  EXPECT_EQ(file_channel_size(channel), 3);
  // A folder is not a file, a missing name is missing, a long name is refused.
  EXPECT_FALSE(file_channel_open_read(channel, scratch.path("folder.png").c_str()));
  EXPECT_FALSE(file_channel_open_read(channel, scratch.path("missing").c_str()));
  EXPECT_FALSE(file_channel_open_read(channel, ""));
  std::string long_name = scratch.root().string() + "/" + std::string(1100, 'n');
  // 1100 chars of name, well past a usual file system entry limit, so it fails before any file is
  // made.
  EXPECT_FALSE(file_channel_open_write(channel, long_name.c_str()));
  // Memory-file names are never written, nor read as OS paths.
  EXPECT_FALSE(file_channel_open_write(channel, "mem://       4.       1"));
  EXPECT_FALSE(file_channel_open_append(channel, "mem://x"));
  // Not a valid memory name, yet still not tried as a relative OS path.
  EXPECT_FALSE(file_channel_open_read(channel, "mem://nothing"));
}

TEST(FileChannel, WriteReplacesFileOrEmptyFolder) {
  Scratch scratch;
  const std::string name = scratch.path("out");
  write_all(name, "old contents");
  FileChannel channel;
  ASSERT_TRUE(file_channel_open_write(channel, name.c_str()));
  // The old 12 bytes are gone after close: the open truncates, it does not overwrite in place.
  ASSERT_TRUE(file_channel_write(channel, "new", 3));
  file_channel_close(channel);
  EXPECT_EQ(read_all(name), "new");

  fs::create_directories(scratch.root() / "empty");
  // An empty folder at the name is replaced by a regular file.
  ASSERT_TRUE(file_channel_open_write(channel, scratch.path("empty").c_str()));
  file_channel_close(channel);
  EXPECT_TRUE(fs::is_regular_file(scratch.root() / "empty"));

  fs::create_directories(scratch.root() / "full" / "inside");
  // A folder with contents is refused, and what it holds is left as it was.
  EXPECT_FALSE(file_channel_open_write(channel, scratch.path("full").c_str()));
  EXPECT_TRUE(fs::is_directory(scratch.root() / "full" / "inside"));
}

// A FIFO, a device (where the test may make one) and links to them are no
// files: writing never deletes them, reading refuses them without waiting.
TEST(FileChannel, OnlyRegularFilesAreReplacedOrRead) {
  Scratch scratch;
  const std::string fifo = scratch.path("pipe");
  // The path is put in single quotes for the shell; a nonzero result stops the test.
  ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
  fs::create_symlink(fifo, scratch.root() / "to-pipe");
  std::vector<std::string> names = {fifo, scratch.path("to-pipe"), "/dev/null"};
  const std::string device = scratch.path("zero-device");
  // The device is tested only when mknod succeeds; its error output is discarded.
  if (std::system(("mknod '" + device + "' c 1 5 2>/dev/null").c_str()) == 0) names.push_back(device);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::file_type kind = fs::symlink_status(name).type();
    FileChannel channel;
    // /dev/null only gets the read check.
    if (name != "/dev/null") {
      EXPECT_FALSE(file_channel_open_write(channel, name.c_str()));
      // The node's type before and after the refused write is the same, so nothing was removed or
      // replaced at the name.
      EXPECT_EQ(fs::symlink_status(name).type(), kind);
    }
    // Opening a FIFO for reading in blocking mode waits for a writer, so the open runs on its own
    // thread and a hang shows up as a timeout, not a stuck test.
    auto reader = std::async(std::launch::async, [&name] {
      FileChannel c;
      return file_channel_open_read(c, name.c_str());
    });
    if (reader.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits for a writer";
      std::ofstream(fifo) << "";  // lets it go
    }
    // get() also waits for the thread, so "name" is still alive for the lambda holding a reference
    // to it.
    EXPECT_FALSE(reader.get());
  }
  EXPECT_TRUE(fs::is_fifo(fifo));

  // A link to a regular file: the link is replaced, its target is not.
  write_all(scratch.path("target"), "target bytes");
  fs::create_symlink(scratch.path("target"), scratch.root() / "to-target");
  FileChannel channel;
  ASSERT_TRUE(file_channel_open_write(channel, scratch.path("to-target").c_str()));
  ASSERT_TRUE(file_channel_write(channel, "new", 3));
  file_channel_close(channel);
  // symlink_status looks at the link itself: it is now a regular file, not a link.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(scratch.root() / "to-target")));
  EXPECT_EQ(read_all(scratch.path("to-target")), "new");
  EXPECT_EQ(read_all(scratch.path("target")), "target bytes");
}

TEST(FileChannel, AppendMovesToTheEndOnceOnly) {
  Scratch scratch;
  const std::string name = scratch.path("log");
  write_all(name, "abc");
  FileChannel channel;
  ASSERT_TRUE(file_channel_open_append(channel, name.c_str()));
  // Although "abc" is there, the open reports size and position 0, yet the first write still lands
  // after "abc".
  EXPECT_EQ(channel.size, 0);
  EXPECT_EQ(channel.position, 0);
  ASSERT_TRUE(file_channel_write(channel, "de", 2));
  // A seek and a write overwrite in place (no append mode underneath).
  ASSERT_TRUE(file_channel_seek(channel, 0, ChannelSeek::FROM_START));
  ASSERT_TRUE(file_channel_write(channel, "X", 1));
  file_channel_close(channel);
  // "abc" + "de" is "abcde", then the 'X' written at offset 0 replaces the 'a'.
  EXPECT_EQ(read_all(name), "Xbcde");
  // Append on a missing name creates it.
  ASSERT_TRUE(file_channel_open_append(channel, scratch.path("new").c_str()));
  file_channel_close(channel);
  EXPECT_TRUE(fs::exists(scratch.root() / "new"));

  // A name in another letter case appends to the file there is.
  fs::create_directory(scratch.root() / "cased");
  // The second name matches Scores.txt by case only, so it writes to that file and creates no
  // second entry.
  for (const char* name : {"Scores.txt", "scores.TXT"}) {
    ASSERT_TRUE(file_channel_open_append(channel, scratch.path(std::string("cased/") + name).c_str()));
    ASSERT_TRUE(file_channel_write(channel, name[0] == 'S' ? "a" : "b", 1));
    file_channel_close(channel);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(scratch.root() / "cased")) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"Scores.txt"});
  EXPECT_EQ(read_all(scratch.root() / "cased" / "Scores.txt"), "ab");
}

TEST(FileChannel, DescriptorsAreCloseOnExec) {
  Scratch scratch;
  write_all(scratch.path("r"), "r");
  FileChannel readers[3];
  ASSERT_TRUE(file_channel_open_read(readers[0], scratch.path("r").c_str()));
  ASSERT_TRUE(file_channel_open_write(readers[1], scratch.path("w").c_str()));
  ASSERT_TRUE(file_channel_open_append(readers[2], scratch.path("a").c_str()));
  for (FileChannel& channel : readers) {
    // The handle is the descriptor + 1; fdinfo's flags are octal.
    std::string info = read_all("/proc/self/fdinfo/" + std::to_string(channel.handle - 1));
    size_t at = info.find("flags:");
    ASSERT_NE(at, std::string::npos);
    // stoul skips the spaces or tab after "flags:" and reads base 8; 02000000 is the O_CLOEXEC bit
    // on Linux.
    unsigned long flags = std::stoul(info.substr(at + 6), nullptr, 8);
    EXPECT_NE(flags & 02000000ul, 0ul) << info;
  }
}

TEST(FileChannel, ClosingForgetsEverything) {
  Scratch scratch;
  write_all(scratch.path("f"), "12345");
  int32_t open_before = platform::open_file_count();
  {
    FileChannel local;
    ASSERT_TRUE(file_channel_open_read(local, scratch.path("f").c_str()));
    // A FileChannel going out of scope closes its file, which the count confirms on leaving the
    // block.
    EXPECT_EQ(platform::open_file_count(), open_before + 1);
  }
  EXPECT_EQ(platform::open_file_count(), open_before);
  FileChannel channel;
  ASSERT_TRUE(file_channel_open_read(channel, scratch.path("f").c_str()));
  file_channel_close(channel);
  // After closing, every field reads as for a fresh channel, and reads and writes fail.
  EXPECT_FALSE(file_channel_is_open(channel));
  EXPECT_EQ(channel.size, 0);
  EXPECT_EQ(channel.position, 0);
  EXPECT_EQ(file_channel_size(channel), 0);
  char c;
  EXPECT_FALSE(file_channel_read(channel, &c, 1));
  EXPECT_FALSE(file_channel_write(channel, &c, 1));
}

// The one parser of memory-file names accepts exactly what the format makes.
TEST(MemoryFileNames, StrictParser) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"mem://     4d2.       1", true},
      {"mem://       0. fffffff", true},
      {"mem://ffffffff.ffffffff", true},
      {"mem://     4d2.       0", false},   // id 0 is none
      {"mem://     4D2.       1", false},   // upper case
      {"mem://000004d2.       1", false},   // leading zeros
      {"mem://     4d2.       1x", false},  // trailing text
      {"mem://     4d2.      1", false},    // short field
      {"mem://     4d2,       1", false},
      {"mem://    \t4d2.       1", false},
      {"mem://        .       1", false},   // no digits
      {"mem://   -4d2.       1", false},
      {"mem://4d2.1", false},
      {"mem://", false},
      {"MEM://     4d2.       1", false},
      {"", false},
  };
  for (const Case& c : cases) {
    uint32_t size = 0;
    uint32_t id = 0;
    // size and id are reused across the cases; only the result is checked.
    EXPECT_EQ(parse_memory_file_name(c.name, size, id), c.valid) << c.name;
  }
  uint32_t size = 0;
  uint32_t id = 0;
  // Fields 4d2 and 1f: 0x4d2 = 1234 and 0x1f = 31.
  ASSERT_TRUE(parse_memory_file_name("mem://     4d2.      1f", size, id));
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(id, 31u);
  char formatted[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(1234, 31, formatted);
  // Formatting 1234 and 31 gives back exactly the string the parser accepted, so the two
  // round-trip.
  EXPECT_STREQ(formatted, "mem://     4d2.      1f");
}

TEST(MemoryFileNames, StaleOrMismatchedNamesAreMissing) {
  uint32_t id = register_memory_copy("abcd", 4);
  char good[MEMORY_FILE_NAME_LENGTH + 1];
  char wrong_size[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(4, id, good);
  // Same id with size 5 instead of 4: the size field must match the block, or the name is missing.
  format_memory_file_name(5, id, wrong_size);
  EXPECT_TRUE(open_memory_file(good));
  EXPECT_FALSE(open_memory_file(wrong_size));
  unregister_memory_block(id);
  EXPECT_FALSE(open_memory_file(good));
  FileChannel channel;
  // A stale name fails through the channel too, and is not tried as an OS path.
  EXPECT_FALSE(file_channel_open_read(channel, good));
}

TEST(FileChannelTable, EightClosedChannelsAndShutdownClosesThem) {
  Scratch scratch;
  write_all(scratch.path("f"), "x");
  FileChannel* table = file_channel_table();
  // FILE_CHANNEL_COUNT sets how many channels the table has; all start closed.
  for (int32_t k = 0; k < FILE_CHANNEL_COUNT; ++k) EXPECT_FALSE(file_channel_is_open(table[k]));
  ASSERT_TRUE(file_channel_open_read(table[3], scratch.path("f").c_str()));
  int hooks_before = standin::game_end_hook_calls;
  close_all_file_channels();
  EXPECT_FALSE(file_channel_is_open(table[3]));
  EXPECT_EQ(standin::game_end_hook_calls, hooks_before + 1);
  FileChannel again;
  // The table's hold on the file ended, so a new channel can open it.
  EXPECT_TRUE(file_channel_open_read(again, scratch.path("f").c_str()));
}

}  // namespace
