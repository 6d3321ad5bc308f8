#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <csignal>
#include <string>

#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

class FileMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kvx-mapping-" + std::to_string(std::random_device()()));
    fs::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  static void write(const std::string& at, const std::string& bytes) {
    std::ofstream(at, std::ios::binary) << bytes;
  }
  // Maps the file through a handle that is closed again at once.
  static platform::MappedFile map(const std::string& at) {
    platform::MappedFile mapped;
    platform::FileHandle file = platform::open_file_read(at.c_str());
    EXPECT_NE(file, platform::NO_FILE) << at;
    EXPECT_TRUE(platform::map_file(file, mapped)) << at;
    platform::close_file(file);
    return mapped;
  }
  static std::string bytes_of(const platform::MappedFile& mapped) {
    return std::string(reinterpret_cast<const char*>(mapped.bytes), static_cast<size_t>(mapped.size));
  }

  fs::path root_;
};

TEST_F(FileMapping, MapsTheWholeFileAsALiveView) {
  std::string text(10000, 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  const std::string at = path("pack");
  write(at, text);
  platform::MappedFile mapped = map(at);
  ASSERT_NE(mapped.bytes, nullptr);
  EXPECT_EQ(bytes_of(mapped), text);
  EXPECT_TRUE(platform::mapped_file_current(at.c_str(), mapped));
  // A write in place shows through the mapping.
  {
    std::fstream out(at, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(5000);
    out << "WRITTEN";
  }
  text.replace(5000, 7, "WRITTEN");
  EXPECT_EQ(bytes_of(mapped), text);
  platform::unmap_file(mapped);
  EXPECT_EQ(mapped.bytes, nullptr);
  EXPECT_EQ(mapped.size, 0);
  platform::unmap_file(mapped);  // nothing left to unmap
}

// Reading past the end of a file cut shorter after it was mapped faults; the
// guarded reads answer false instead, as often as it happens, and read the
// part that is still there.
TEST_F(FileMapping, GuardedReadsOfACutMappingAnswerFalse) {
  const std::string at = path("cut");
  write(at, std::string(64 * 1024, 'x'));
  platform::MappedFile mapped = map(at);
  ASSERT_NE(mapped.bytes, nullptr);
  fs::resize_file(at, 4096);
  std::string bytes(8192, 0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FALSE(platform::copy_from_mapping(bytes.data(), mapped.bytes + 32 * 1024, 16));
    EXPECT_FALSE(platform::copy_from_mapping(bytes.data(), mapped.bytes, 8192));
    EXPECT_TRUE(platform::copy_from_mapping(bytes.data(), mapped.bytes, 4096));
    EXPECT_EQ(bytes.substr(0, 4096), std::string(4096, 'x'));
  }
  struct Sum {
    const uint8_t* bytes;
    size_t n;
    uint64_t total;
  };
  auto add_up = [](void* context) {
    Sum* sum = static_cast<Sum*>(context);
    for (size_t i = 0; i < sum->n; ++i) sum->total += sum->bytes[i];
  };
  Sum past = {mapped.bytes, 64 * 1024, 0};
  EXPECT_FALSE(platform::run_reading_mapping(add_up, &past));
  Sum inside = {mapped.bytes, 4096, 0};
  EXPECT_TRUE(platform::run_reading_mapping(add_up, &inside));
  EXPECT_EQ(inside.total, 4096u * 'x');
  EXPECT_TRUE(platform::copy_from_mapping(nullptr, nullptr, 0));
  platform::unmap_file(mapped);
}

// Outside a guarded read a fault of the cut mapping, or a SIGBUS sent to the
// process, still ends it.
TEST_F(FileMapping, OtherBusErrorsStillEndTheProcess) {
  const std::string at = path("cut");
  write(at, std::string(64 * 1024, 'x'));
  platform::MappedFile mapped = map(at);
  ASSERT_NE(mapped.bytes, nullptr);
  char byte = 0;
  ASSERT_TRUE(platform::copy_from_mapping(&byte, mapped.bytes, 1));  // the handler is in place
  fs::resize_file(at, 4096);
  const volatile uint8_t* past = mapped.bytes + 32 * 1024;
  EXPECT_DEATH(byte = static_cast<char>(*past), "");
  EXPECT_DEATH(std::raise(SIGBUS), "");
  platform::unmap_file(mapped);
}

// A SIGBUS sent by a process (raise, kill) during a guarded read is no cut
// file: the handler that was there before runs and the read goes on. The
// child is a fresh process, so that handler is in place before the first
// guarded read puts the engine's over it.
std::atomic<int32_t> earlier_handler_runs{0};
void earlier_bus_handler(int) { earlier_handler_runs.fetch_add(1); }

TEST_F(FileMapping, ASentBusErrorInAGuardedReadGoesToTheHandlerBeforeIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string at = path("whole");
  write(at, std::string(4096, 'x'));
  auto in_a_child = [&] {
    struct sigaction earlier {};
    earlier.sa_handler = earlier_bus_handler;
    sigemptyset(&earlier.sa_mask);
    if (sigaction(SIGBUS, &earlier, nullptr) != 0) std::_Exit(10);
    platform::MappedFile mapped = map(at);
    if (mapped.bytes == nullptr) std::_Exit(11);
    struct Sending {
      const uint8_t* bytes;
      uint64_t total;
    } sending = {mapped.bytes, 0};
    auto send_and_read = [](void* context) {
      Sending* s = static_cast<Sending*>(context);
      std::raise(SIGBUS);
      kill(getpid(), SIGBUS);
      for (size_t i = 0; i < 4096; ++i) s->total += s->bytes[i];
    };
    int code = 0;
    if (!platform::run_reading_mapping(send_and_read, &sending)) code |= 1;
    if (earlier_handler_runs.load() != 2) code |= 2;
    if (sending.total != 4096u * 'x') code |= 4;
    std::_Exit(code);
  };
  EXPECT_EXIT(in_a_child(), testing::ExitedWithCode(0), "");
}

TEST_F(FileMapping, RefusesWhatCannotBeMapped) {
  write(path("empty"), "");
  platform::FileHandle file = platform::open_file_read(path("empty").c_str());
  ASSERT_NE(file, platform::NO_FILE);
  platform::MappedFile mapped;
  EXPECT_FALSE(platform::map_file(file, mapped));
  EXPECT_EQ(mapped.bytes, nullptr);
  platform::close_file(file);
  EXPECT_FALSE(platform::map_file(file, mapped));  // a closed handle
  EXPECT_FALSE(platform::map_file(platform::NO_FILE, mapped));
  EXPECT_FALSE(platform::mapped_file_current(path("empty").c_str(), mapped));
}

// Whatever would make a fresh open read other bytes, or fail, makes the
// mapping no longer current for that name.
TEST_F(FileMapping, CurrentOnlyWhileTheNameDenotesTheFileUnchanged) {
  platform::FileHandle held = platform::NO_FILE;
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    bool current;
  };
  const Case cases[] = {
      {"untouched", [](const std::string&) {}, true},
      {"grown", [](const std::string& at) { std::ofstream(at, std::ios::binary | std::ios::app) << "+"; }, false},
      {"cut", [](const std::string& at) { fs::resize_file(at, 4); }, false},
      {"deleted", [](const std::string& at) { fs::remove(at); }, false},
      {"replaced by another file",
       [this](const std::string& at) {
         write(path("other"), "abcdefghij");
         fs::rename(path("other"), at);
       },
       false},
      {"replaced by a folder",
       [](const std::string& at) {
         fs::remove(at);
         fs::create_directory(at);
       },
       false},
      {"permissions changed", [](const std::string& at) { chmod(at.c_str(), 0400); }, false},
      {"held open through the files group",
       [&held](const std::string& at) { held = platform::open_file_read(at.c_str()); }, false},
  };
  for (const Case& c : cases) {
    const std::string at = path("file");
    fs::remove_all(at);
    write(at, "abcdefghij");
    platform::MappedFile mapped = map(at);
    ASSERT_TRUE(platform::mapped_file_current(at.c_str(), mapped)) << c.what;
    c.change(at);
    EXPECT_EQ(platform::mapped_file_current(at.c_str(), mapped), c.current) << c.what;
    platform::unmap_file(mapped);
    platform::close_file(held);
    held = platform::NO_FILE;
  }
  // Each part of what was mapped counts on its own (a change within one
  // tick of the file system's clock keeps the status-change time).
  const std::string at = path("file");
  fs::remove_all(at);
  write(at, "abcdefghij");
  const platform::MappedFile mapped_file = map(at);
  const std::function<void(platform::MappedFile&)> tweaks[] = {
      [](platform::MappedFile& m) { m.size -= 1; },        [](platform::MappedFile& m) { m.device += 1; },
      [](platform::MappedFile& m) { m.inode += 1; },       [](platform::MappedFile& m) { m.mode ^= 0004; },
      [](platform::MappedFile& m) { m.owner += 1; },       [](platform::MappedFile& m) { m.group += 1; },
      [](platform::MappedFile& m) { m.changed_seconds -= 1; },
      [](platform::MappedFile& m) { m.changed_nanoseconds ^= 1; },
  };
  for (size_t k = 0; k < sizeof tweaks / sizeof tweaks[0]; ++k) {
    platform::MappedFile other = mapped_file;
    tweaks[k](other);
    EXPECT_FALSE(platform::mapped_file_current(at.c_str(), other)) << "part " << k;
  }
  EXPECT_TRUE(platform::mapped_file_current(at.c_str(), mapped_file));
  platform::MappedFile to_release = mapped_file;
  platform::unmap_file(to_release);

  // The name is taken as the files group takes names: '\' is a separator,
  // and only the exact name counts (another letter case is asked afresh).
  fs::create_directory(path("Media"));
  write(path("Media/pack"), "abcdefghij");
  platform::MappedFile mapped = map(path("Media/pack"));
  EXPECT_TRUE(platform::mapped_file_current((root_.string() + "\\Media\\pack").c_str(), mapped));
  EXPECT_FALSE(platform::mapped_file_current(path("media/PACK").c_str(), mapped));
  platform::unmap_file(mapped);
}

}  // namespace
