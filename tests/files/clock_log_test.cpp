#include <gtest/gtest.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/engine_globals.h"
#include "files/clock.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files_scratch.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/unprivileged_child.h"

#include <sys/stat.h>

namespace {

using files_test::read_all;
using files_test::Scratch;
using files_test::write_all;
namespace fs = std::filesystem;

int64_t fake_us = 0;
std::vector<uint32_t> slept;

class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = clock_state;
    clock_state = ClockState{0, 0.0, 0.0};
    platform::set_clock_seam([] { return fake_us; });
    platform::set_sleep_seam([](uint32_t ms) { slept.push_back(ms); });
    slept.clear();
  }
  void TearDown() override {
    platform::set_clock_seam(nullptr);
    platform::set_sleep_seam(nullptr);
    clock_state = saved_;
    engine_globals.start_ms = 0.0;
  }
  ClockState saved_{};
};

TEST_F(Clock, CounterStartsAtZeroAndCountsMilliseconds) {
  init_clock();
  EXPECT_EQ(clock_state.use_performance_counter, 1);
  fake_us = 5000000;
  EXPECT_EQ(clock_ms(), 0.0);
  fake_us += 1500;
  EXPECT_DOUBLE_EQ(clock_ms(), 1.5);
  engine_globals.start_ms = 0.0;
  EXPECT_DOUBLE_EQ(clock_since_start(), 1.5);
  engine_globals.start_ms = 1.0;
  EXPECT_DOUBLE_EQ(clock_since_start(), 0.5);
}

TEST_F(Clock, TickCountBeforeInit) {
  fake_us = 7000000;
  EXPECT_EQ(clock_ms(), 0.0);
  fake_us += 2900;  // the tick count has whole milliseconds only
  EXPECT_EQ(clock_ms(), 2.0);
}

TEST_F(Clock, SleepNeverTakesANegativeTimeForForever) {
  sleep_ms(12);
  sleep_ms(-1);
  EXPECT_EQ(slept, (std::vector<uint32_t>{12u, 0u}));
}

class EngineLog : public ::testing::Test {
 protected:
  Scratch scratch_;
  std::string log_ = scratch_.path(ERROR_LOG_FILE_NAME);
};

TEST_F(EngineLog, AppendsBytesAsGiven) {
  EXPECT_EQ(error_log_path(), log_);
  append_error_log("");
  ASSERT_TRUE(fs::exists(log_));
  EXPECT_EQ(read_all(log_), "");
  append_error_log("one");
  append_error_log("two\n");
  append_error_log(nullptr);
  EXPECT_EQ(read_all(log_), std::string("onetwo\n") + ERROR_LOG_NULL_TEXT);
  EXPECT_EQ(fs::status(log_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  start_new_error_log();
  EXPECT_EQ(read_all(log_), ERROR_LOG_START_TEXT);
}

TEST_F(EngineLog, TemporaryFolderHasItsSlash) {
  platform::set_environment("TMPDIR", (scratch_.root().string() + "/").c_str());
  EXPECT_EQ(error_log_path(), log_);
}

// Without TMPDIR the log lives in a folder of the user's own, never in the
// /tmp that every user shares, nor in a folder someone else put at its
// name. Run as users of their own in forked children.
TEST_F(EngineLog, WithoutTmpdirTheLogIsInAFolderOfTheUsersOwn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  constexpr uid_t PLAIN_USER = 54301, TRICKED_USER = 54302;
  const fs::path tricked = std::string(platform::PRIVATE_TEMP_PREFIX) + std::to_string(TRICKED_USER);
  const fs::path bait = scratch_.path("bait");
  fs::create_directories(bait);
  fs::permissions(bait, fs::perms::all);
  std::error_code ignored;
  fs::remove_all(tricked, ignored);
  fs::create_directory_symlink(bait, tricked);
  for (const uid_t user : {PLAIN_USER, TRICKED_USER}) {
    SCOPED_TRACE(user);
    test_support::expect_as_user(user, [] {
      platform::set_environment("TMPDIR", "");
      const std::string path = error_log_path();
      const fs::path folder = fs::path(path).parent_path();
      struct stat st {};
      if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
      if ((st.st_mode & 0777) != 0700 || folder.string().rfind("/tmp/", 0) != 0) return false;
      append_error_log("mine\n");
      return read_all(path) == "mine\n";
    });
  }
  EXPECT_TRUE(fs::is_empty(bait));
  fs::remove(tricked, ignored);
  // The children's folders, the one made in place of the link among them.
  for (const fs::directory_entry& entry : fs::directory_iterator("/tmp")) {
    const std::string name = entry.path().string();
    for (const uid_t user : {PLAIN_USER, TRICKED_USER}) {
      if (name.rfind(std::string(platform::PRIVATE_TEMP_PREFIX) + std::to_string(user), 0) == 0) {
        fs::remove_all(entry.path(), ignored);
      }
    }
  }
}

// One run writes at most so much, however often it fails; the last line
// says the rest was not written.
TEST_F(EngineLog, ARunStopsWritingAtItsLimit) {
  start_new_error_log();
  const std::string message(64 * 1024 - 1, 'x');
  const std::string line = message + "\n";
  for (uint64_t written = 0; written <= ERROR_LOG_RUN_LIMIT + line.size(); written += line.size()) {
    append_error_log(line.c_str());
  }
  append_error_log("after\n");
  const std::string log = read_all(log_);
  EXPECT_LE(log.size(), ERROR_LOG_RUN_LIMIT);
  EXPECT_GT(log.size(), ERROR_LOG_RUN_LIMIT - line.size() - 100);
  const std::string full = ERROR_LOG_FULL_TEXT;
  ASSERT_GE(log.size(), full.size());
  EXPECT_EQ(log.substr(log.size() - full.size()), full);
  EXPECT_EQ(log.find("after"), std::string::npos);
  // A new run starts a new count.
  start_new_error_log();
  append_error_log("after\n");
  EXPECT_EQ(read_all(log_), std::string(ERROR_LOG_START_TEXT) + "after\n");
}

// The limit counts the line that would pass it: a line that just fits, with
// room left for the closing line, is written whole; one byte more and only
// the closing line is.
TEST_F(EngineLog, TheLastLineIsCountedAgainstTheLimit) {
  const std::string start = ERROR_LOG_START_TEXT;
  const std::string full = ERROR_LOG_FULL_TEXT;
  const size_t room = ERROR_LOG_RUN_LIMIT - start.size() - full.size();
  for (const size_t length : {room, room + 1}) {
    SCOPED_TRACE(length);
    start_new_error_log();
    const std::string line = std::string(length - 1, 'x') + "\n";
    append_error_log(line.c_str());
    append_error_log("after\n");
    const std::string log = read_all(log_);
    if (length == room) {
      EXPECT_EQ(log.size(), ERROR_LOG_RUN_LIMIT);
      EXPECT_TRUE(log == start + line + full);
    } else {
      EXPECT_EQ(log, start + full);
    }
  }
}

// Threads that log at once past the run's limit: every line is whole, the
// limit holds and the last line says the rest was not written.
TEST_F(EngineLog, ThreadsLoggingAtOnceKeepTheLimitAndWholeLines) {
  start_new_error_log();
  constexpr int THREADS = 4;
  constexpr size_t line_size = 64 * 1024;
  constexpr uint64_t lines_each = 2 * ERROR_LOG_RUN_LIMIT / line_size / THREADS + 1;
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([t] {
      const std::string line = std::string(line_size - 1, static_cast<char>('a' + t)) + "\n";
      for (uint64_t i = 0; i < lines_each; ++i) append_error_log(line.c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string log = read_all(log_);
  EXPECT_LE(log.size(), ERROR_LOG_RUN_LIMIT);
  const std::string full = ERROR_LOG_FULL_TEXT;
  ASSERT_GE(log.size(), full.size());
  EXPECT_EQ(log.substr(log.size() - full.size()), full);
  const std::string lines = log.substr(0, log.size() - full.size());
  const size_t start = std::string(ERROR_LOG_START_TEXT).size();
  ASSERT_EQ((lines.size() - start) % line_size, 0u);
  for (size_t at = start; at < lines.size(); at += line_size) {
    const std::string line = lines.substr(at, line_size);
    ASSERT_EQ(line, std::string(line_size - 1, line[0]) + "\n") << "at byte " << at;
  }
}

TEST_F(EngineLog, NamesAreShownEscapedAndCut) {
  struct Row {
    std::string name, shown;
  };
  const std::string long_name(100000, 'n');
  const std::string accented = std::string(ERROR_LOG_NAME_LIMIT - 1, 'a') + "\xC3\xA9z";
  const std::vector<Row> rows = {
      {"plain/name.png", "plain/name.png"},
      {"forged\nload_object: cannot load \"x\": not found", "forged\\nload_object: cannot load \\\"x\\\": not found"},
      {"a\rb\tc\x01\x1f\x7f%s", "a\\rb\\tc\\x01\\x1f\\x7f%s"},
      // The two characters '\' 'n' are not a line feed, and a quote does not
      // end a quoted name.
      {"two\\nchars \"quoted\" a\\b", "two\\\\nchars \\\"quoted\\\" a\\\\b"},
      // UTF-8 stays; bytes that are none, and characters that end, hide or
      // reorder a line, are escaped.
      {"caf\xC3\xA9 \xFF\xC3 \xC0\xAF \xED\xA0\x80", "caf\xC3\xA9 \\xff\\xc3 \\xc0\\xaf \\xed\\xa0\\x80"},
      {"nel\xC2\x85 ls\xE2\x80\xA8 rlo\xE2\x80\xAEgnp.exe", "nel\\u0085 ls\\u2028 rlo\\u202egnp.exe"},
      {std::string(300, '\x80'), [] {
         std::string shown;
         for (size_t i = 0; i < ERROR_LOG_NAME_LIMIT; ++i) shown += "\\x80";
         return shown + "...";
       }()},
      {long_name, std::string(ERROR_LOG_NAME_LIMIT, 'n') + "..."},
      {std::string(ERROR_LOG_NAME_LIMIT, 'e'), std::string(ERROR_LOG_NAME_LIMIT, 'e')},
      // A cut never splits a character's bytes.
      {accented, std::string(ERROR_LOG_NAME_LIMIT - 1, 'a') + "..."},
  };
  for (const Row& row : rows) EXPECT_EQ(log_name(row.name.c_str()), row.shown) << row.name.substr(0, 60);
  EXPECT_EQ(log_name(nullptr), "");
}

std::string utf8(uint32_t code) {
  std::string bytes;
  if (code < 0x800) {
    bytes += static_cast<char>(0xC0 | code >> 6);
  } else if (code < 0x10000) {
    bytes += static_cast<char>(0xE0 | code >> 12);
    bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | code >> 18);
    bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
  }
  return bytes + static_cast<char>(0x80 | (code & 0x3F));
}

// Characters that end a line, are not seen or turn the direction are shown
// as their numbers, at both ends of each run of them; their neighbours stay
// as they are. Overlong forms are no characters: their bytes are escaped.
TEST_F(EngineLog, CharactersThatHideOrTurnTextAreEscapedAndTheirNeighboursAreNot) {
  const uint32_t escaped[] = {0x80,   0x85,   0x9F,   0xAD,   0x61C,  0x180E,  0x200B,  0x200D,  0x200E,
                              0x200F, 0x2028, 0x2029, 0x202A, 0x202E, 0x2060,  0x2064,  0x2066,  0x2069,
                              0x206A, 0x206F, 0xFEFF, 0xFFF9, 0xFFFB, 0xE0000, 0xE0001, 0xE007F};
  const uint32_t raw[] = {0xA0,   0xAC,   0xAE,   0x61B,  0x61D,  0x180D, 0x180F,  0x200A,  0x2010,  0x2027, 0x202F,
                          0x205F, 0x2065, 0x2070, 0xFEFE, 0xFF00, 0xFFF8, 0xFFFC, 0xDFFFF, 0xE0080, 0x1F600};
  for (const uint32_t code : escaped) {
    char number[16];
    std::snprintf(number, sizeof number, code > 0xFFFF ? "\\U%08x" : "\\u%04x", code);
    EXPECT_EQ(log_name(("a" + utf8(code) + "b").c_str()), std::string("a") + number + "b") << std::hex << code;
  }
  for (const uint32_t code : raw) {
    EXPECT_EQ(log_name(("a" + utf8(code) + "b").c_str()), "a" + utf8(code) + "b") << std::hex << code;
  }
  const struct {
    const char* bytes;
    const char* shown;
  } overlong[] = {
      {"\xE0\x80\xAF", "\\xe0\\x80\\xaf"},
      {"\xF0\x80\x80\xAF", "\\xf0\\x80\\x80\\xaf"},
      {"\xF0\x82\x80\xA8", "\\xf0\\x82\\x80\\xa8"},
      {"\xE0\x82\x85", "\\xe0\\x82\\x85"},
  };
  for (const auto& o : overlong) EXPECT_EQ(log_name(o.bytes), o.shown) << o.shown;
}

TEST_F(EngineLog, DropsTheTextWhenTheLogCannotBeOpened) {
  // Held open elsewhere in the process: all five attempts fail.
  append_error_log("first");
  {
    FileChannel holder;
    ASSERT_TRUE(file_channel_open_read(holder, log_.c_str()));
    append_error_log("lost");
  }
  append_error_log("+");
  EXPECT_EQ(read_all(log_), "first+");
}

TEST_F(EngineLog, NeverFollowsALinkAtTheLogName) {
  const std::string target = scratch_.path("precious");
  write_all(target, "keep");
  fs::create_symlink(target, log_);
  append_error_log("attack");
  EXPECT_EQ(read_all(target), "keep");
}

}  // namespace
