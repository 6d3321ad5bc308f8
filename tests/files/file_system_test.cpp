/*
 * Tests the engine's file commands against a scratch folder: existence and kind checks, deleting,
 * making folders, changing the current folder, copying files, and name matching. Each `TEST_F`
 * runs inside the `ScratchFolder` fixture, so plain relative names land in that folder. Memory
 * files are registered by `register_memory_copy`, named through `memory_name`, and unregistered at
 * the end of each test that makes one. Commands that can fail are checked through `last_error`,
 * which each check first sets to `ERROR_OUT_OF_BOUNDS` so that only a value the command wrote can
 * pass.
 */
#include "files/file_system_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/last_error.h"
#include "files/file_channel.h"
#include "files/file_replacement.h"
#include "files/memory_blocks.h"
#include "scratch_folder.h"

#include "support/file_size_limit.h"

namespace {

using scratch::read_bytes;
using scratch::write_bytes;
namespace fs = std::filesystem;

// Copies exactly `length` bytes, so a zero byte inside the string is kept rather than ending the
// text.
std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

// The buffer holds the name plus its terminator; note that `format_memory_file_name` takes the
// size first and the id second, the reverse of this helper's parameters.
std::string memory_name(uint32_t id, uint32_t size) {
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(size, id, name);
  return name;
}

class FileSystem : public scratch::ScratchFolder {};

// The result is the count of bytes before the first zero byte, or the whole length when there is
// none. In the fourth case, "a\\\0\\b" gives 2, and only the backslash before the zero becomes a
// slash.
TEST(ToForwardSlashes, ReplacesUpToTheFirstZeroByte) {
  const struct {
    std::string bytes;
    std::string after;
    int32_t result;
  } cases[] = {
      {"a\\b\\c", "a/b/c", 5},
      {"", "", 0},
      {"/already/", "/already/", 9},
      {std::string("a\\\0\\b", 5), std::string("a/\0\\b", 5), 2},
  };
  for (const auto& c : cases) {
    EngineString s;
    // Appending byte by byte keeps the fourth case's embedded zero byte inside the string.
    for (char ch : c.bytes) string_append_char(s, static_cast<unsigned char>(ch));
    EXPECT_EQ(to_forward_slashes(s), c.result);
    // The length never changes, even when scanning stops early at a zero byte.
    EXPECT_EQ(s.length, static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(text(s), c.after);
  }
}

// Lookups ignore case, accept backslashes and a trailing slash, and report nothing for an empty
// name or a registered memory-file name.
TEST_F(FileSystem, ExistsAndKinds) {
  fs::create_directories("Media/Sub");
  write_bytes("Media/Wood.PNG", "png");
  const uint32_t id = register_memory_copy("abc", 3);
  const struct {
    std::string name;
    int32_t file;
    int32_t folder;
  } cases[] = {
      {"missing.txt", 0, 0},       {"Media", 0, 1},          {"Media/Sub/", 0, 1},
      {"Media/Wood.PNG", 1, 0},    {"media\\wood.png", 1, 0}, {"MEDIA/SUB", 0, 1},
      {memory_name(id, 3), 0, 0},  {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(file_exists(EngineString(c.name.c_str())), c.file) << c.name;
    EXPECT_EQ(directory_exists(EngineString(c.name.c_str())), c.folder) << c.name;
  }
  unregister_memory_block(id);
}

TEST_F(FileSystem, DeletePathAndCreateDirectory) {
  fs::create_directories("full/inner");
  fs::create_directory("empty");
  write_bytes("file.txt", "x");
  write_bytes("held.txt", "y");
  FileChannel held;
  // `ASSERT` is used because the checks on held.txt need this channel to be open.
  ASSERT_TRUE(file_channel_open_read(held, "held.txt"));

  // A file or an empty folder is removed (matched case-insensitively, as "EMPTY" shows); a
  // non-empty folder, a missing name and a file held open all give 0.
  EXPECT_EQ(delete_path(EngineString("file.txt")), 1);
  EXPECT_FALSE(fs::exists("file.txt"));
  EXPECT_EQ(delete_path(EngineString("EMPTY")), 1);
  EXPECT_FALSE(fs::exists("empty"));
  EXPECT_EQ(delete_path(EngineString("full")), 0);
  EXPECT_TRUE(fs::exists("full/inner"));
  EXPECT_EQ(delete_path(EngineString("nothing")), 0);
  EXPECT_EQ(delete_path(EngineString("held.txt")), 0);  // open files stay
  EXPECT_TRUE(fs::exists("held.txt"));
  file_channel_close(held);
  EXPECT_EQ(delete_path(EngineString("held.txt")), 1);

  EXPECT_EQ(create_directory(EngineString("made")), 1);
  EXPECT_TRUE(fs::is_directory("made"));
  // A folder that already exists gives 0; only the last part of a path is made, so a missing
  // parent fails.
  EXPECT_EQ(create_directory(EngineString("made")), 0);
  EXPECT_EQ(create_directory(EngineString("made\\deeper")), 1);
  EXPECT_TRUE(fs::is_directory("made/deeper"));
  EXPECT_EQ(create_directory(EngineString("no/parent/here")), 0);
}

// A folder "mem:" makes every memory-file name a real path as well; only a
// copy's source may be one, and nothing else reaches that folder.
TEST_F(FileSystem, MemoryFileNamesNeverReachTheFolderMem) {
  fs::create_directories("mem:/sub");
  write_bytes("mem:/00001000.00000010", "real");
  const uint32_t id = register_memory_copy("abc", 3);
  const std::string live = memory_name(id, 3);
  // The live memory name also gets a real folder under mem:, so even a registered name has a
  // folder behind it on disk.
  fs::create_directory("mem:/" + live.substr(6));
  for (const std::string name : {"mem://00001000.00000010", "mem://sub", "mem://", live.c_str()}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(file_exists(EngineString(name.c_str())), 0);
    EXPECT_EQ(directory_exists(EngineString(name.c_str())), 0);
    EXPECT_EQ(delete_path(EngineString(name.c_str())), 0);
    // Set beforehand so the check below proves `set_current_directory` wrote `ERROR_NO_SUCH_FILE`
    // itself.
    set_last_error(ERROR_OUT_OF_BOUNDS);
    EXPECT_EQ(set_current_directory(EngineString(name.c_str())), 0.0);
    EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
    // A refused change leaves the process in the scratch folder.
    EXPECT_EQ(fs::current_path(), root());
  }
  // Creating folders under memory-style names is refused, and nothing appears on disk.
  EXPECT_EQ(create_directory(EngineString("mem://deadbeef.00000001")), 0);
  EXPECT_EQ(create_directory(EngineString("mem://sub/deeper")), 0);
  EXPECT_FALSE(fs::exists("mem:/deadbeef.00000001"));
  EXPECT_FALSE(fs::exists("mem:/sub/deeper"));
  EXPECT_EQ(read_bytes("mem:/00001000.00000010"), "real");
  EXPECT_TRUE(fs::is_directory("mem:/sub"));
  EXPECT_TRUE(fs::is_directory("mem:/" + live.substr(6)));
  // The same folder under its plain name is an ordinary folder.
  EXPECT_EQ(directory_exists(EngineString("mem:/sub")), 1);
  EXPECT_EQ(file_exists(EngineString("mem:/00001000.00000010")), 1);
  unregister_memory_block(id);
}

TEST_F(FileSystem, CurrentDirectoryRoundTrip) {
  fs::create_directories("sub/inner");
  // The current folder is reported as an absolute path with a trailing slash.
  EXPECT_EQ(text(current_directory()), fs::current_path().string() + "/");

  set_last_error(ERROR_OUT_OF_BOUNDS);
  // The change returns a double, 1.0 on success, and clears the error to 0.
  EXPECT_EQ(set_current_directory(EngineString("sub\\inner")), 1.0);
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(text(current_directory()), (root() / "sub" / "inner").string() + "/");

  EXPECT_EQ(set_current_directory(EngineString("no-such-folder")), 0.0);
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);

  // The root keeps its single slash rather than gaining a second one.
  ASSERT_EQ(set_current_directory(EngineString("/")), 1.0);
  EXPECT_EQ(text(current_directory()), "/");
}

TEST_F(FileSystem, CopyFile) {
  std::string big;
  // Because 7 is odd, every run of 256 bytes holds each byte value, zero included, so any dropped
  // or altered byte shows.
  for (int i = 0; i < 10000; ++i) big += static_cast<char>(i * 7);
  write_bytes("big.bin", big);
  write_bytes("empty.bin", "");
  write_bytes("keep.txt", "untouched");
  fs::create_directory("empty-folder");
  fs::create_directories("full-folder/x");
  const uint32_t id = register_memory_copy("from memory", 11);
  const std::string live = memory_name(id, 11);
  // An id 1000 past the live one names a memory file with no block behind it.
  const std::string stale = memory_name(id + 1000, 11);

  const struct {
    std::string source;
    std::string destination;
    int32_t error;
    const char* expected;  // destination's bytes afterwards, null: no such file
  } cases[] = {
      {"big.bin", "copy.bin", 0, nullptr},  // checked below
      {"empty.bin", "empty-copy.bin", 0, ""},
      {"missing.bin", "keep.txt", ERROR_NO_SUCH_FILE, "untouched"},
      {live, "mem-copy.txt", 0, "from memory"},
      {stale, "stale-copy.txt", ERROR_NO_SUCH_FILE, nullptr},
      {"keep.txt", live, ERROR_NO_SUCH_FILE, nullptr},
      {"keep.txt", "keep.txt", ERROR_NO_SUCH_FILE, "untouched"},
      {"keep.txt", "empty-folder", ERROR_NO_SUCH_FILE, nullptr},
      {"keep.txt", "full-folder", ERROR_NO_SUCH_FILE, nullptr},
  };
  // Failing cases include copying onto a memory name, onto the source itself, and onto a folder
  // (empty or full); each must leave the destination as it was.
  for (const auto& c : cases) {
    set_last_error(ERROR_OUT_OF_BOUNDS);
    copy_file(EngineString(c.source.c_str()), EngineString(c.destination.c_str()));
    EXPECT_EQ(last_error.error_code, c.error) << c.source << " -> " << c.destination;
    // A null `expected` skips the content check; copy.bin is compared with `big` after the loop.
    if (c.expected) {
      EXPECT_TRUE(fs::is_regular_file(c.destination)) << c.destination;
      EXPECT_EQ(read_bytes(c.destination), c.expected) << c.destination;
    }
  }
  EXPECT_EQ(read_bytes("copy.bin"), big);
  EXPECT_FALSE(fs::exists("stale-copy.txt"));
  EXPECT_TRUE(fs::is_directory("empty-folder"));
  EXPECT_TRUE(fs::is_directory("full-folder/x"));
  EXPECT_EQ(read_bytes("keep.txt"), "untouched");

  // A source held open elsewhere cannot be opened a second time.
  FileChannel held;
  // Once the source is held open by this channel, the copy cannot open it and reports
  // `ERROR_NO_SUCH_FILE`.
  ASSERT_TRUE(file_channel_open_read(held, "keep.txt"));
  copy_file(EngineString("keep.txt"), EngineString("second.txt"));
  EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE);
  unregister_memory_block(id);
}

// A source past what 32 bits count is copied whole, not its size modulo
// 2^32 (here 10 bytes). Sparse, it costs the source no disk, and the copy's
// blocks of zeros are holes too; one that ends in zeros still has its size.
TEST_F(FileSystem, ASourceOfMoreThan4GiBIsCopiedWhole) {
  // Exactly three blocks of zeros, then three blocks plus a partial block of 5, so a copy that
  // ends in zeros must still reach its full size.
  for (const size_t length : {size_t{3} * COPY_BLOCK_SIZE, size_t{3} * COPY_BLOCK_SIZE + 5}) {
    write_bytes("zeros.bin", std::string(length, '\0'));
    copy_file(EngineString("zeros.bin"), EngineString("zeros-copy.bin"));
    EXPECT_EQ(last_error.error_code, 0);
    EXPECT_EQ(read_bytes("zeros-copy.bin"), std::string(length, '\0'));
  }
  const uint64_t size = (uint64_t{1} << 32) + 10;
  {
    // The temporary stream is flushed and closed at the end of this statement, before
    // `resize_file` extends the file with zeros.
    std::ofstream(std::string("huge.bin"), std::ios::binary) << "head";
    fs::resize_file("huge.bin", size);
    // Opening for both input and output keeps the existing bytes, whereas output alone would
    // truncate the file.
    std::fstream tail("huge.bin", std::ios::binary | std::ios::in | std::ios::out);
    tail.seekp(static_cast<std::streamoff>(size - 10));
    tail << "0123456789";
  }
  copy_file(EngineString("huge.bin"), EngineString("copy.bin"));
  EXPECT_EQ(last_error.error_code, 0);
  ASSERT_EQ(fs::file_size("copy.bin"), size);
  std::ifstream copy("copy.bin", std::ios::binary);
  char head[4] = {};
  copy.read(head, 4);
  EXPECT_EQ(std::string(head, 4), "head");
  // Starting 11 bytes before the end takes in one zero from the hole as well as the written tail,
  // checking the boundary between them.
  copy.seekg(static_cast<std::streamoff>(size - 11));
  char tail[11] = {};
  copy.read(tail, 11);
  EXPECT_EQ(std::string(tail, 11), std::string(1, '\0') + "0123456789");
}

// Copies on two threads at once each copy their own bytes.
TEST_F(FileSystem, CopiesOnTwoThreadsKeepTheirOwnBytes) {
  // Each source is 128 blocks of its own byte, so a block written into the wrong copy would show.
  const std::string one(128 * COPY_BLOCK_SIZE, 'a'), two(128 * COPY_BLOCK_SIZE, 'b');
  write_bytes("one.bin", one);
  write_bytes("two.bin", two);
  for (int round = 0; round < 10; ++round) {
    // Both copies run at once; the join comes before either copy is read.
    std::thread first([] { copy_file(EngineString("one.bin"), EngineString("one-copy.bin")); });
    copy_file(EngineString("two.bin"), EngineString("two-copy.bin"));
    first.join();
    ASSERT_EQ(read_bytes("one-copy.bin"), one) << round;
    ASSERT_EQ(read_bytes("two-copy.bin"), two) << round;
  }
}

// A copy reads its own result, whatever another thread's copy ran into at
// the same time.
TEST_F(FileSystem, CopiesOnTwoThreadsReadTheirOwnResults) {
  write_bytes("good.bin", std::string(1 << 20, 'g'));
  for (int round = 0; round < 200; ++round) {
    // Starts at -1 so a thread that never stored its result fails the check.
    int32_t missing_result = -1;
    std::thread other([&missing_result] {
      copy_file(EngineString("missing.bin"), EngineString("missing-copy.bin"));
      missing_result = last_error.error_code;
    });
    copy_file(EngineString("good.bin"), EngineString("good-copy.bin"));
    // Read at once on this thread, while the other thread's copy may still be failing.
    const int32_t good_result = last_error.error_code;
    other.join();
    ASSERT_EQ(good_result, 0) << round;
    ASSERT_EQ(missing_result, ERROR_NO_SUCH_FILE) << round;
  }
}

// A copy that fails leaves the old destination byte for byte, and nothing
// beside it: the copy is written beside the destination and only replaces
// it once every byte is there.
TEST_F(FileSystem, AFailedCopyKeepsTheOldDestination) {
  const std::string old_bytes = "the old destination, byte for byte";
  std::string big;
  for (int i = 0; i < 10000; ++i) big += static_cast<char>(i * 13);
  write_bytes("big.bin", big);
  fs::create_directory("a-folder");
  fs::create_directories("folder-at-the-name/inside");
  fs::create_directory("empty-folder-at-the-name");
  // `ASSERT` is used because the pipe case depends on the FIFO existing.
  ASSERT_EQ(std::system("mkfifo pipe"), 0);
  // Lists every path under the scratch folder, sorted, so comparing lists before and after catches
  // any file left beside the destination.
  const auto names = [] {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(".")) all.push_back(e.path().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const struct {
    const char* source;
    const char* destination;
  } cases[] = {
      {"missing.bin", "old.txt"},
      {"a-folder", "old.txt"},
      {"big.bin", "folder-at-the-name"},
      {"big.bin", "empty-folder-at-the-name"},
      {"big.bin", "pipe"},
      {"old.txt", "old.txt"},
      {"big.bin", "no-such-folder/old.txt"},
  };
  for (const auto& c : cases) {
    // Rewritten before each case because several cases target old.txt.
    write_bytes("old.txt", old_bytes);
    const std::vector<std::string> before = names();
    set_last_error(ERROR_OUT_OF_BOUNDS);
    copy_file(EngineString(c.source), EngineString(c.destination));
    EXPECT_EQ(last_error.error_code, ERROR_NO_SUCH_FILE) << c.source << " -> " << c.destination;
    EXPECT_EQ(read_bytes("old.txt"), old_bytes) << c.source << " -> " << c.destination;
    EXPECT_EQ(names(), before) << c.source << " -> " << c.destination;
  }
  EXPECT_TRUE(fs::is_directory("empty-folder-at-the-name"));
  EXPECT_TRUE(fs::is_fifo("pipe"));

#ifdef KVX_HAS_FILE_SIZE_LIMIT
  // A write that fails after the first block: the child may write 6000
  // bytes per file, the source has 10000.
  write_bytes("old.txt", old_bytes);
  const std::vector<std::string> before = names();
  test_support::expect_in_a_child_writing_at_most(6000, [] {
    copy_file(EngineString("big.bin"), EngineString("old.txt"));
    return last_error.error_code == ERROR_NO_SUCH_FILE;
  });
  EXPECT_EQ(read_bytes("old.txt"), old_bytes);
  EXPECT_EQ(names(), before);
#endif

  // A copy that succeeds replaces the old file whole.
  write_bytes("old.txt", old_bytes);
  const std::vector<std::string> before_copy = names();
  // A successful copy leaves the same set of names, so no temporary file remains.
  copy_file(EngineString("big.bin"), EngineString("old.txt"));
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(read_bytes("old.txt"), big);
  EXPECT_EQ(names(), before_copy);
}

#ifdef KVX_HAS_FILE_SIZE_LIMIT
// The files the rewrite may write from here on reach at most this size.
rlim_t rewrite_limit = 0;
// A seam called at each replacement step; only at `PLACING` does it lower both the soft and hard
// `RLIMIT_FSIZE` to `rewrite_limit`, so later writes past that size fail inside the child process.
void limit_the_rewrite(ReplacementStep step, int64_t) {
  if (step != ReplacementStep::PLACING) return;
  rlimit limit;
  limit.rlim_cur = limit.rlim_max = rewrite_limit;
  setrlimit(RLIMIT_FSIZE, &limit);
}

// A copy onto a file of two names writes the whole copy first, then
// rewrites the file in place. When that rewrite fails part way (here the
// file may grow to 6000 bytes only once its old bytes are put aside), the
// old bytes are put back; when even that fails (no byte may be written),
// they stay in the file beside it, until a write of the name succeeds.
TEST_F(FileSystem, ARewriteThatFailsPartWayPutsTheOldBytesBack) {
  const std::string old_bytes = "the old destination, byte for byte";
  std::string big;
  for (int i = 0; i < 10000; ++i) big += static_cast<char>(i * 13 + 1);
  write_bytes("big.bin", big);
  write_bytes("old.txt", old_bytes);
  // A second hard link gives the file two names, the case where the copy rewrites the file in
  // place; second.txt later shows the shared contents.
  fs::create_hard_link("old.txt", "second.txt");
  const std::vector<std::string> before = {"big.bin", "old.txt", "second.txt"};
  const auto names = [] {
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(".")) all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  set_replacement_step_seam(limit_the_rewrite);
  for (const rlim_t limit : {rlim_t{6000}, rlim_t{0}}) {
    rewrite_limit = limit;
    // The "fast" style forks without re-running the test, so the child inherits the seam and
    // `rewrite_limit` set just before; the previous style is restored afterwards.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
          std::signal(SIGXFSZ, SIG_IGN);
          copy_file(EngineString("big.bin"), EngineString("old.txt"));
          std::_Exit(last_error.error_code == ERROR_NO_SUCH_FILE ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << limit;
    GTEST_FLAG_SET(death_test_style, style);
    EXPECT_EQ(read_bytes("old.txt"), old_bytes) << limit;
    // With 6000 the old bytes are put back and nothing is left beside the file; with 0 they remain
    // in the file named with `STORE_OLD_SUFFIX`.
    if (limit != 0) {
      EXPECT_EQ(names(), before);
    } else {
      EXPECT_EQ(read_bytes(std::string("old.txt") + STORE_OLD_SUFFIX), old_bytes);
    }
  }
  // Cleared before this copy, which runs in the test process itself and must not lower its own
  // limit.
  set_replacement_step_seam(nullptr);
  copy_file(EngineString("big.bin"), EngineString("old.txt"));
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(read_bytes("second.txt"), big);
  // The same names as at the start, so a successful write removes the file of old bytes.
  EXPECT_EQ(names(), before);
}
#endif

// The system's files say a size of 0 and read their text: the copy holds
// what reading gives.
TEST_F(FileSystem, ACopyOfASystemFileHoldsWhatReadingGives) {
  copy_file(EngineString("/proc/self/status"), EngineString("status.txt"));
  EXPECT_EQ(last_error.error_code, 0);
  const std::string status = read_bytes("status.txt");
  // `rfind` at position 0 tests whether the copy begins with "Name:".
  EXPECT_EQ(status.rfind("Name:", 0), 0u) << status.substr(0, 100);
  EXPECT_NE(status.find("\nPid:"), std::string::npos);
  copy_file(EngineString("/proc/cpuinfo"), EngineString("cpuinfo.txt"));
  EXPECT_EQ(last_error.error_code, 0);
  const std::string cpuinfo = read_bytes("cpuinfo.txt");
  const std::string fresh = read_bytes("/proc/cpuinfo");
  ASSERT_FALSE(fresh.empty());
  // The content can differ between two reads, so only the first line and a rough size are
  // compared.
  EXPECT_EQ(cpuinfo.substr(0, fresh.find('\n')), fresh.substr(0, fresh.find('\n')));
  EXPECT_GT(cpuinfo.size(), fresh.size() / 2);
}

// Matching ignores ASCII case only, "*.*" also matches names without a dot, `?` takes exactly one
// character, brackets are literal, and bytes above ASCII are not folded, so "\xC4*" misses
// "\xE4x".
TEST(WildcardMatch, Table) {
  const struct {
    const char* pattern;
    const char* name;
    int32_t match;
  } cases[] = {
      {"*.*", "README", 1},       {"*.*", "", 1},             {"*.txt", "notes.TXT", 1},
      {"*.TXT", "notes.txt", 1},  {"*.txt", "notes.txt.bak", 0}, {"a*", "", 0},
      {"*", "", 1},               {"*", "anything.at.all", 1}, {"?.txt", "a.txt", 1},
      {"a?txt", "a.txt", 0},      {"??", "a", 0},             {"a**b", "axxb", 1},
      {"a*b*c", "aXbYbZc", 1},    {"a*b*c", "aXbYbZ", 0},     {"*a", "banana", 1},
      {"abc", "ABC", 1},          {"abc", "abcd", 0},         {"abcd", "abc", 0},
      {"\xC4*", "\xE4x", 0},      {"[a]", "[A]", 1},          {"*.", "name.", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(CompareNamesNocase, Signs) {
  const struct {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"abc", "ABC", 0}, {"a", "b", -1}, {"B", "a", 1}, {"ab", "a", 1},
      {"_a", "a", -1},   {"", "", 0},    {"", "x", -1}, {"Z.txt", "y.TXT", 1},
  };
  for (const auto& c : cases) {
    const double r = compare_names_nocase(EngineString(c.a), EngineString(c.b));
    // Maps any magnitude of the double to -1, 0 or 1. "_a" before "a" shows letters are compared
    // as lowercase: '_' is 95 and 'a' is 97, while uppercase 'A' (65) would sort first.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " " << c.b;
  }
}

}  // namespace
