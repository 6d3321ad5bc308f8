#include "files/media_pack.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "files/file_channel.h"
#include "files/memory_blocks.h"
#include "files/packed_codec.h"
#include "files_scratch.h"
#include "platform/files.h"

namespace {

using files_test::bytes_of;
using files_test::make_pack;
using files_test::read_all;
using files_test::Scratch;
using files_test::write_all;
namespace fs = std::filesystem;

std::string random_text(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  std::string text(n, 0);
  for (char& c : text) c = static_cast<char>('a' + random() % 4);
  return text;
}

// Little-endian int32 as bytes.
std::string le32(int32_t value) {
  std::string out(4, 0);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
  return out;
}

struct RawEntry {
  std::string name;
  int32_t data_offset;
  int32_t stored_size;
};

// A pack written by hand: body, directory (at a positive offset unless one
// is given), terminator, trailer.
std::string raw_pack(const std::string& body, const std::vector<RawEntry>& entries,
                     const int32_t* directory_offset = nullptr) {
  std::string pack = body;
  int32_t directory = static_cast<int32_t>(pack.size());
  for (const RawEntry& e : entries) {
    pack += static_cast<char>(e.name.size());
    pack += e.name + le32(e.data_offset) + le32(e.stored_size);
  }
  pack += '\0';
  pack += MEDIA_PACK_MAGIC;
  pack += le32(directory_offset ? *directory_offset : directory);
  return pack;
}

class MediaPack : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_memory_ = engine_globals.memory_resolver;
    saved_temp_ = engine_globals.temp_file_resolver;
    engine_globals.memory_resolver = nullptr;
    engine_globals.temp_file_resolver = nullptr;
    create_media_pack_resolvers();
    font_ = random_text(3000, 1);
    model_ = random_text(70000, 2);
    write_all(pack_path_, make_pack({{"smalfont.png", bytes_of(font_)},
                                     {"Square-Tile.vxm", bytes_of(model_)},
                                     {"wood.png", bytes_of("packed wood")}}));
    use_pack(pack_path_);
  }
  void TearDown() override {
    destroy_media_pack_resolvers();
    engine_globals.memory_resolver = saved_memory_;
    engine_globals.temp_file_resolver = saved_temp_;
  }
  void use_pack(const std::string& path) { set_media_pack_paths(EngineString(path.c_str()), EngineString(path.c_str())); }
  MediaPackResolver& memory() { return *engine_globals.memory_resolver; }
  MediaPackResolver& temp() { return *engine_globals.temp_file_resolver; }
  int32_t resolve(MediaPackResolver& resolver, const std::string& name, int32_t to_memory) {
    std::memset(result_, 'Z', sizeof result_);
    return resolve_media_file(resolver, name.c_str(), result_, to_memory);
  }
  // The bytes of the file that result names.
  std::string contents() {
    FileChannel channel;
    if (!file_channel_open_read(channel, result_)) return "<cannot open>";
    std::string bytes(static_cast<size_t>(file_channel_size(channel)), 0);
    if (!bytes.empty() && !file_channel_read(channel, bytes.data(), static_cast<int32_t>(bytes.size()))) {
      return "<cannot read>";
    }
    return bytes;
  }

  Scratch scratch_;
  std::string pack_path_ = scratch_.path("game");
  std::string font_;
  std::string model_;
  char result_[MEDIA_PATH_LIMIT];
  MediaPackResolver* saved_memory_ = nullptr;
  MediaPackResolver* saved_temp_ = nullptr;
};

TEST_F(MediaPack, PackLookupByLastComponentIgnoringCase) {
  for (const char* name : {"Media/SmalFont.PNG", "Media\\smalfont.png", "SMALFONT.PNG"}) {
    ASSERT_EQ(resolve(memory(), name, 1), 1) << name;
    EXPECT_TRUE(has_memory_file_prefix(result_));
    EXPECT_EQ(contents(), font_) << name;
  }
  ASSERT_EQ(resolve(memory(), "models/square-tile.VXM", 1), 1);
  EXPECT_EQ(contents(), model_);
}

TEST_F(MediaPack, DiskFileWinsAndFoldersDoNotCount) {
  write_all(scratch_.path("wood.png"), "loose wood");
  ASSERT_EQ(resolve(memory(), scratch_.path("wood.png"), 1), 1);
  EXPECT_EQ(std::string(result_), scratch_.path("wood.png"));
  EXPECT_EQ(contents(), "loose wood");
  ASSERT_EQ(resolve(memory(), scratch_.path("WOOD.PNG"), 1), 1);
  EXPECT_EQ(contents(), "loose wood");

  fs::create_directories(scratch_.root() / "smalfont.png");
  ASSERT_EQ(resolve(memory(), scratch_.path("smalfont.png"), 1), 1);
  EXPECT_EQ(contents(), font_);
}

TEST_F(MediaPack, MissesAndOddNames) {
  struct Case {
    const char* name;
    const char* result;
  };
  const std::string long_name(1100, 'a');
  const Case cases[] = {
      {"Media/", ""},
      {"Media\\", ""},
      {"nothing.png", ""},
      {"", ""},
      {long_name.c_str(), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolve(memory(), c.name, 1), 0) << c.name;
    EXPECT_STREQ(result_, c.result) << c.name;
  }
  EXPECT_EQ(resolve_media_file(memory(), nullptr, result_, 1), 0);
  EXPECT_STREQ(result_, "");
  EXPECT_EQ(memory().enabled, 1);
}

TEST_F(MediaPack, EachLookupReleasesThePreviousBlock) {
  ASSERT_EQ(resolve(memory(), "smalfont.png", 1), 1);
  std::string first = result_;
  FileChannel reader;
  ASSERT_TRUE(file_channel_open_read(reader, first.c_str()));
  uint32_t live = live_memory_block_count();
  // The next lookup frees it, whatever it finds.
  EXPECT_EQ(resolve(memory(), "nothing", 1), 0);
  EXPECT_FALSE(open_memory_file(first.c_str()));
  EXPECT_EQ(live_memory_block_count(), live - 1);
  // A channel that opened it still reads it.
  std::string bytes(font_.size(), 0);
  ASSERT_TRUE(file_channel_read(reader, bytes.data(), static_cast<int32_t>(bytes.size())));
  EXPECT_EQ(bytes, font_);
  // The temp-file resolver does not disturb the memory resolver.
  ASSERT_EQ(resolve(memory(), "wood.png", 1), 1);
  std::string wood = result_;
  ASSERT_EQ(resolve(temp(), "smalfont.png", 0), 1);
  EXPECT_TRUE(open_memory_file(wood.c_str()));
}

TEST_F(MediaPack, MemoryFileNames) {
  ASSERT_EQ(resolve(memory(), "smalfont.png", 1), 1);
  const std::string block = result_;
  // The live block's name comes back unchanged and the block stays.
  ASSERT_EQ(resolve(memory(), block, 1), 1);
  EXPECT_EQ(std::string(result_), block);
  EXPECT_EQ(contents(), font_);
  // A scene's texture name under the "mem://" folder is found in the pack.
  ASSERT_EQ(resolve(memory(), block + "/wood.png", 1), 1);
  EXPECT_NE(std::string(result_), block);
  EXPECT_EQ(contents(), "packed wood");
  // A stale name is no pass: its last component is looked up, and misses.
  EXPECT_EQ(resolve(memory(), block, 1), 0);
  EXPECT_STREQ(result_, "");
}

// Sizes past 16 MiB use every byte of the stated and stored sizes: a video
// of that size comes back whole, in memory and as a temporary file.
TEST_F(MediaPack, EntryJustOver16MiBComesBackWhole) {
  std::mt19937 random(7);
  std::string video(16u * 1024u * 1024u + 3u, 0);
  for (char& c : video) c = static_cast<char>(random());
  const std::string path = scratch_.path("big-game");
  write_all(path, make_pack({{"intro.avi", bytes_of(video)}}));
  use_pack(path);
  for (int32_t to_memory : {1, 0}) {
    MediaPackResolver& resolver = to_memory ? memory() : temp();
    ASSERT_EQ(resolve(resolver, "Media/Intro.AVI", to_memory), 1) << to_memory;
    EXPECT_EQ(has_memory_file_prefix(result_), to_memory == 1);
    const std::string back = contents();
    EXPECT_EQ(back.size(), video.size());
    EXPECT_TRUE(back == video) << to_memory;
  }
}

TEST_F(MediaPack, UnusablePacks) {
  // No pack path: the name comes back, the resolver goes off, disk files
  // are still found; a new path turns it on again.
  use_pack("");
  write_all(scratch_.path("loose.txt"), "x");
  EXPECT_EQ(resolve(memory(), "smalfont.png", 1), 0);
  EXPECT_STREQ(result_, "smalfont.png");
  EXPECT_EQ(memory().enabled, 0);
  use_pack(pack_path_);
  memory().enabled = 0;
  EXPECT_EQ(resolve(memory(), "smalfont.png", 1), 0);
  EXPECT_STREQ(result_, "smalfont.png");
  EXPECT_EQ(resolve(memory(), scratch_.path("loose.txt"), 1), 1);
  use_pack(pack_path_);
  EXPECT_EQ(resolve(memory(), "smalfont.png", 1), 1);

  struct Case {
    const char* what;
    std::string bytes;  // empty: no file at all
    const char* result;
    uint8_t enabled_after;
  };
  const Case cases[] = {
      {"missing pack", "", "smalfont.png", 0},
      {"wrong magic", std::string("xxxxxxxxxxvfq") + le32(0), "smalfont.png", 0},
      {"shorter than the trailer", "vfQ", "", 1},
      {"three bytes", "abc", "", 1},
  };
  for (const Case& c : cases) {
    const std::string path = scratch_.path("bad-pack");
    fs::remove(path);
    if (!c.bytes.empty()) write_all(path, c.bytes);
    use_pack(path);
    EXPECT_EQ(resolve(memory(), "smalfont.png", 1), 0) << c.what;
    EXPECT_STREQ(result_, c.result) << c.what;
    EXPECT_EQ(memory().enabled, c.enabled_after) << c.what;
  }
}

// Offsets and sizes outside the pack are never followed. Damage that the
// start-up check names (a directory or entry outside the pack, entries that
// share stored bytes or reach into the directory, a stated size no stream
// of that length gives) makes the whole pack unread: no
// entry is found. A stream damaged within sound bounds reads as empty.
TEST_F(MediaPack, HostilePacks) {
  const std::string body(100, 'b');
  const int32_t far_on = 0x40000000;
  const int32_t far_back = -100000;
  // An entry of 5000 bytes as packed, its stated size kept, its stream
  // garbled halfway.
  const std::string text = random_text(5000, 3);
  const std::string packed = make_pack({{"x.bin", bytes_of(text)}}, "");
  std::string garbled = packed.substr(0, packed.size() - MEDIA_PACK_TRAILER_SIZE - (1 + 5 + 8) - 1);
  for (size_t k = garbled.size() / 2; k < garbled.size() / 2 + 16; ++k) garbled[k] = '\xff';
  struct Case {
    const char* what;
    std::string pack;
    int32_t found;
  };
  const Case cases[] = {
      {"directory beyond the end", raw_pack(body, {{"x.bin", 0, 10}}, &far_on), 0},
      {"directory before the start", raw_pack(body, {{"x.bin", 0, 10}}, &far_back), 0},
      {"directory without an end", raw_pack(body, {}).substr(0, 100) + "\x05x.bi" + "vfQ" + le32(100), 0},
      {"data beyond the end", raw_pack(body, {{"x.bin", far_on, 10}}), 0},
      {"data before the start", raw_pack(body, {{"x.bin", -5, 10}}), 0},
      {"negative stored size", raw_pack(body, {{"x.bin", 0, -8}}), 0},
      {"stored size below 4", raw_pack(body, {{"x.bin", 0, 3}}), 0},
      {"stored bytes reach the trailer", raw_pack(body, {{"x.bin", 90, 30}}), 0},
      {"stated size far beyond the stream", raw_pack(std::string("\xff\xff\xff\x0f\x11\0\0", 7), {{"x.bin", 0, 7}}), 0},
      {"stream is noise", raw_pack(std::string("\x10\0\0\0", 4) + body, {{"x.bin", 0, 104}}), 1},
      // Bytes two entries share, or that are the directory's own, would be
      // unpacked for each: the check the tool makes refuses them.
      {"entries sharing stored bytes",
       raw_pack(std::string("\x10\0\0\0", 4) + body, {{"x.bin", 0, 104}, {"y.bin", 100, 4}}), 0},
      {"stored bytes reach into the directory", raw_pack(std::string("\x10\0\0\0", 4) + body, {{"x.bin", 0, 105}}),
       0},
      {"stated size sound, stream garbled",
       raw_pack(garbled, {{"x.bin", 0, static_cast<int32_t>(garbled.size())}}), 1},
  };
  for (const Case& c : cases) {
    write_all(scratch_.path("hostile"), c.pack);
    use_pack(scratch_.path("hostile"));
    EXPECT_EQ(media_pack_damage(scratch_.path("hostile").c_str()).empty(), c.found == 1) << c.what;
    ASSERT_EQ(resolve(memory(), "x.bin", 1), c.found) << c.what;
    if (c.found == 1) {
      // A damaged entry reads as an empty memory file.
      EXPECT_EQ(std::string(result_).substr(0, 15), "mem://       0.") << c.what;
      EXPECT_EQ(contents(), "") << c.what;
    } else {
      EXPECT_STREQ(result_, "") << c.what;
    }
    EXPECT_EQ(memory().enabled, 1) << c.what;
  }
}

// A directory longer than one read of it: every entry is found with its own
// bytes, wherever its record falls against the reads' edges.
TEST_F(MediaPack, DirectoriesLongerThanOneRead) {
  std::vector<MediaPackSource> sources;
  for (int i = 0; i < 700; ++i) {
    std::string name = std::to_string(i) + "-" + std::string(90 + i % 150, 'n') + ".bin";
    sources.push_back({name, bytes_of("entry " + std::to_string(i))});
  }
  write_all(scratch_.path("long"), make_pack(sources));
  use_pack(scratch_.path("long"));
  for (const MediaPackSource& source : sources) {
    ASSERT_EQ(resolve(memory(), "media/" + source.name, 1), 1) << source.name;
    EXPECT_EQ(contents(), std::string(source.bytes.begin(), source.bytes.end())) << source.name;
  }
  EXPECT_EQ(resolve(memory(), "700-n.bin", 1), 0);
}

// The size field sets the room the stream unpacks into: a stream that ends
// early gives the bytes it made, one that needs more room gives nothing.
TEST_F(MediaPack, StatedSizeAgainstTheStream) {
  const std::string text = random_text(5000, 3);
  const std::string pack = make_pack({{"x.bin", bytes_of(text)}}, "");
  const std::string body = pack.substr(0, pack.size() - MEDIA_PACK_TRAILER_SIZE - (1 + 5 + 8) - 1);
  const int32_t stream = static_cast<int32_t>(body.size());
  struct Case {
    int32_t stated;
    const char* memory_size;
    std::string bytes;
  };
  const Case cases[] = {
      {5000, "    1388", text},
      {5001, "    1388", text},
      {100000, "    1388", text},
      {4999, "       0", ""},
      {0, "       0", ""},
  };
  for (const Case& c : cases) {
    const std::string stored = le32(c.stated) + body.substr(4);
    write_all(scratch_.path("stated"), raw_pack(stored, {{"x.bin", 0, stream}}));
    use_pack(scratch_.path("stated"));
    ASSERT_EQ(resolve(memory(), "x.bin", 1), 1) << c.stated;
    EXPECT_EQ(std::string(result_).substr(6, 8), c.memory_size) << c.stated;
    EXPECT_EQ(contents(), c.bytes) << c.stated;
    ASSERT_EQ(resolve(temp(), "x.bin", 0), 1) << c.stated;
    EXPECT_EQ(read_all(result_), c.bytes) << c.stated;
  }
}

TEST_F(MediaPack, PositiveOffsetsAndTemporaryFiles) {
  // data_offset low byte 0x41, stored_size low byte 0x10: vfqNQSong.mid.
  // Eight bytes pack to a literal run of 16 stored bytes.
  auto codec = make_packed_codec(PACKED_CODEC_MODE_LZO1X);
  ASSERT_EQ(packed_codec_pack(*codec, reinterpret_cast<const uint8_t*>("songdata"), 8), 0x10);
  const std::string stored(reinterpret_cast<const char*>(codec->output.get()), 0x10);
  const std::string pack = raw_pack(std::string(0x41, 'h') + stored, {{"Song.mid", 0x41, 0x10}});
  write_all(scratch_.path("positive"), pack);
  use_pack(scratch_.path("positive"));
  ASSERT_EQ(resolve(temp(), "music/song.MID", 0), 1);
  const std::string extracted = scratch_.path("vfqNQSong.mid");
  EXPECT_EQ(std::string(result_), extracted);
  EXPECT_EQ(std::string(temp().extracted_temp_path), extracted);
  EXPECT_EQ(read_all(extracted), "songdata");
  release_media_extraction(temp());
  EXPECT_FALSE(fs::exists(extracted));
  EXPECT_STREQ(temp().extracted_temp_path, "");
}

TEST_F(MediaPack, TemporaryFilesAreNewAndSafelyNamed) {
  std::string odd_pack = make_pack({{"a..b.ogg", bytes_of("dots")}, {"song.mid", bytes_of(font_)}});
  write_all(scratch_.path("odd"), odd_pack);
  use_pack(scratch_.path("odd"));
  ASSERT_EQ(resolve(temp(), "song.mid", 0), 1);
  const std::string first = result_;
  EXPECT_EQ(read_all(first), font_);
  EXPECT_EQ(fs::path(first).parent_path(), scratch_.root());
  EXPECT_EQ(fs::path(first).filename().string().substr(0, 3), "vfq");
  // Someone else's file of that name is left alone.
  release_media_extraction(temp());
  write_all(first, "not ours");
  ASSERT_EQ(resolve(temp(), "song.mid", 0), 1);
  EXPECT_NE(std::string(result_), first);
  EXPECT_EQ(read_all(result_), font_);
  EXPECT_EQ(read_all(first), "not ours");
  // A name with ".." never becomes part of a path.
  ASSERT_EQ(resolve(temp(), "a..b.ogg", 0), 1);
  const std::string dotted = result_;
  EXPECT_EQ(fs::path(dotted).filename().string().substr(5), MEDIA_TEMP_SAFE_NAME);
  EXPECT_EQ(read_all(dotted), "dots");
  // Shutdown deletes the last extracted file.
  destroy_media_pack_resolvers();
  EXPECT_FALSE(fs::exists(dotted));
}

TEST_F(MediaPack, PackHeldInMemory) {
  const std::string pack = read_all(pack_path_);
  uint32_t id = register_memory_copy(pack.data(), static_cast<uint32_t>(pack.size()));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(pack.size()), id, name);
  use_pack(name);
  ASSERT_EQ(resolve(memory(), "square-tile.vxm", 1), 1);
  EXPECT_EQ(contents(), model_);
  unregister_memory_block(id);
}

// Between lookups the pack may change or go: each lookup answers from the
// pack as it is then.
TEST_F(MediaPack, LookupsFollowThePackAsItIsNow) {
  const std::string path = scratch_.path("changing");
  write_all(path, make_pack({{"font.png", bytes_of("font one")}}));
  use_pack(path);
  ASSERT_EQ(resolve(memory(), "font.png", 1), 1);
  EXPECT_EQ(contents(), "font one");

  // Rewritten in place with the same size.
  const std::string same_size = make_pack({{"font.png", bytes_of("font two")}});
  ASSERT_EQ(same_size.size(), read_all(path).size());
  write_all(path, same_size);
  ASSERT_EQ(resolve(memory(), "font.png", 1), 1);
  EXPECT_EQ(contents(), "font two");

  // Grown by an entry.
  write_all(path, make_pack({{"font.png", bytes_of("font two")}, {"wood.png", bytes_of(model_)}}));
  ASSERT_EQ(resolve(memory(), "wood.png", 1), 1);
  EXPECT_EQ(contents(), model_);

  // Replaced by another file.
  write_all(scratch_.path("new-pack"), make_pack({{"font.png", bytes_of(font_)}}));
  fs::rename(scratch_.path("new-pack"), path);
  ASSERT_EQ(resolve(memory(), "font.png", 1), 1);
  EXPECT_EQ(contents(), font_);
  EXPECT_EQ(resolve(memory(), "wood.png", 1), 0);
  EXPECT_STREQ(result_, "");

  // Replaced by a damaged pack and then by a whole one: each new file gets
  // its own check, not the verdict on the file before it.
  const std::string packed = make_pack({{"font.png", bytes_of(font_)}}, "");
  const std::string stored = packed.substr(0, packed.size() - MEDIA_PACK_TRAILER_SIZE - (1 + 8 + 8) - 1);
  const int32_t n = static_cast<int32_t>(stored.size());
  const std::string shared = raw_pack(stored, {{"font.png", 0, n}, {"gont.png", 0, n}});
  const std::string whole = raw_pack(stored, {{"font.png", 0, n}});
  for (const auto& [bytes, found] : {std::pair<std::string, int32_t>{shared, 0}, {whole, 1}, {shared, 0}}) {
    write_all(scratch_.path("new-pack"), bytes);
    fs::rename(scratch_.path("new-pack"), path);
    ASSERT_EQ(resolve(memory(), "font.png", 1), found);
    if (found == 1) {
      EXPECT_EQ(contents(), font_);
    }
  }
  write_all(scratch_.path("new-pack"), make_pack({{"font.png", bytes_of(font_)}}));
  fs::rename(scratch_.path("new-pack"), path);

  // Held open by the game: the pack cannot be opened a second time.
  {
    FileChannel game_channel;
    ASSERT_TRUE(file_channel_open_read(game_channel, path.c_str()));
    EXPECT_EQ(resolve(memory(), "font.png", 1), 0);
    EXPECT_STREQ(result_, "font.png");
    EXPECT_EQ(memory().enabled, 0);
  }
  use_pack(path);
  ASSERT_EQ(resolve(memory(), "font.png", 1), 1);
  EXPECT_EQ(contents(), font_);

  // Cut to a stub and then gone.
  write_all(path, "vf");
  EXPECT_EQ(resolve(memory(), "font.png", 1), 0);
  EXPECT_STREQ(result_, "");
  EXPECT_EQ(memory().enabled, 1);
  fs::remove(path);
  EXPECT_EQ(resolve(memory(), "font.png", 1), 0);
  EXPECT_STREQ(result_, "font.png");
  EXPECT_EQ(memory().enabled, 0);
}

// Cuts the pack at path to size just before the lookup's read number
// cut_at_read of its mapping (the first is 1, 0 cuts none).
struct CutBeforeARead {
  std::string path;
  uintmax_t size = 0;
  int32_t cut_at_read = 0;
  int32_t reads = 0;
  bool cut = false;
};
CutBeforeARead cut_before_a_read;

void count_read_and_cut() {
  CutBeforeARead& c = cut_before_a_read;
  if (++c.reads != c.cut_at_read) return;
  std::error_code failed;
  fs::resize_file(c.path, c.size, failed);
  c.cut = !failed;
}

// The pack cut short inside its 4 MB entry just before each read of its
// mapping that a lookup makes, in turn: a lookup cut in its trailer or
// directory reads as missing, one cut in the entry's stored bytes as damaged
// (an empty file), and the process never faults. With the rest written back,
// the next lookup reads the entry whole.
TEST_F(MediaPack, APackCutShortDuringALookupReadsAsMissingOrDamaged) {
  const std::string entry = random_text(4 << 20, 3);
  const std::string pack = make_pack({{"big.bin", bytes_of(entry)}});
  const std::string path = scratch_.path("cut-while-read");
  write_all(path, pack);
  use_pack(path);
  const size_t cut = pack.size() / 8;
  struct SeamOff {
    ~SeamOff() { platform::set_mapping_read_seam(nullptr); }
  } seam_off;
  platform::set_mapping_read_seam(count_read_and_cut);
  cut_before_a_read = {path, cut, 0, 0, false};

  // Whole, its reads counted once the mapping's check of the whole pack
  // is made (each lookup after a write-back makes it again first).
  ASSERT_EQ(resolve(memory(), "big.bin", 1), 1);
  cut_before_a_read.reads = 0;
  ASSERT_EQ(resolve(memory(), "big.bin", 1), 1);
  ASSERT_EQ(contents(), entry);
  const int32_t reads = cut_before_a_read.reads;
  ASSERT_GE(reads, 2) << "the lookup did not read the pack through its mapping";

  int32_t missing = 0;
  int32_t damaged = 0;
  for (int32_t k = 1; k <= reads; ++k) {
    cut_before_a_read = {path, cut, k, 0, false};
    const int32_t found = resolve(memory(), "big.bin", 1);
    const std::string got = found == 1 ? contents() : std::string();
    // The cut was made inside this lookup, before its read k.
    EXPECT_TRUE(cut_before_a_read.cut) << "no cut before read " << k << " of " << cut_before_a_read.reads;
    if (found == 0) {
      ++missing;
    } else if (got.empty()) {
      ++damaged;
    } else {
      ADD_FAILURE() << "cut before read " << k << ": " << got.size() << " bytes read";
    }

    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(cut));
    out.write(pack.data() + cut, static_cast<std::streamsize>(pack.size() - cut));
    out.close();
    cut_before_a_read.cut_at_read = 0;
    if (memory().enabled == 0) use_pack(path);
    ASSERT_EQ(resolve(memory(), "big.bin", 1), 1) << "written back after the cut before read " << k;
    EXPECT_EQ(contents(), entry) << "written back after the cut before read " << k;
  }
  EXPECT_GT(missing, 0);
  EXPECT_GT(damaged, 0);
}

// From here on every mapping of a file fails with ENODEV, as on a file
// system that cannot map; memory of the process is still mapped as usual.
bool refuse_file_mappings() {
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),  // the descriptor's low half
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xFFFFFFFFu, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENODEV & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// A pack that cannot be mapped is read instead, with the same answers: the
// directory through reads of it, the entry into memory and into a file.
TEST_F(MediaPack, PackThatCannotBeMappedIsReadWithTheSameAnswers) {
  std::vector<MediaPackSource> sources;
  for (int i = 0; i < 400; ++i) {
    sources.push_back({std::to_string(i) + "-" + std::string(200, 'n') + ".bin", bytes_of(std::to_string(i))});
  }
  sources.push_back({"Square-Tile.vxm", bytes_of(model_)});
  const std::string path = scratch_.path("unmappable");
  write_all(path, make_pack(sources));
  const std::string last = sources[399].name;
  auto lookups_in_a_child = [&] {
    if (!refuse_file_mappings()) std::_Exit(10);
    platform::FileHandle file = platform::open_file_read(path.c_str());
    platform::MappedFile mapped;
    if (platform::map_file(file, mapped)) std::_Exit(11);
    platform::close_file(file);
    use_pack(path);
    int failures = 0;
    if (resolve(memory(), "media/square-tile.VXM", 1) != 1 || contents() != model_) failures |= 1;
    if (resolve(memory(), last, 1) != 1 || contents() != "399") failures |= 2;
    if (resolve(temp(), "Square-Tile.vxm", 0) != 1 || read_all(result_) != model_) failures |= 4;
    if (resolve(memory(), "400-n.bin", 1) != 0 || result_[0] != 0 || memory().enabled != 1) failures |= 8;
    release_media_extraction(temp());
    std::_Exit(failures);
  };
  EXPECT_EXIT(lookups_in_a_child(), ::testing::ExitedWithCode(0), "");
  // The same lookups here, where the pack is mapped.
  use_pack(path);
  ASSERT_EQ(resolve(memory(), last, 1), 1);
  EXPECT_EQ(contents(), "399");
}

TEST(MediaPackWriter, RefusesBadEntryNames) {
  struct Case {
    std::vector<MediaPackSource> sources;
  };
  const Case cases[] = {
      {{{"", {}}}},
      {{{std::string(256, 'n'), {}}}},
      {{{"a/b.png", {}}}},
      {{{"a\\b.png", {}}}},
      {{{"Tile.png", {}}, {"tile.PNG", {}}}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pack = {1, 2, 3};
    std::string error;
    EXPECT_FALSE(append_media_pack(pack, c.sources, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(pack, (std::vector<uint8_t>{1, 2, 3}));
  }
}

}  // namespace
