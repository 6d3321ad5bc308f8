// Reading a file's packs whole, as the pack tool and start-up do: where an
// executable's program ends, packs that do not start there, and what files
// made to cost the most memory per byte are allowed.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "files/engine_log.h"
#include "files/executable_end.h"
#include "files/media_pack.h"
#include "files/packed_codec.h"
#include "files_scratch.h"
#include "support/allocation_budget.h"

namespace {

using files_test::bytes_of;
using files_test::Scratch;
using files_test::write_all;
using Bytes = std::vector<uint8_t>;

// Writes the low width bytes of value at bytes[at], most significant first when big is set and
// least significant first otherwise; at + width must lie inside bytes. For example, 0x0102 with
// width 2 becomes 01 02 big-endian and 02 01 little-endian.
void put(Bytes& bytes, size_t at, uint64_t value, int width, bool big) {
  for (int i = 0; i < width; ++i) {
    const int shift = big ? 8 * (width - 1 - i) : 8 * i;
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> shift);
  }
}

// A small ELF program: header, one segment over header, table and body, a
// body, then three sections (none, the body, and one of no file bytes
// reaching far past the end) in the table that ends the file.
struct ElfProgram {
  // Chooses the 64-bit layout (64-byte header, 56-byte program entry, 64-byte section entry) or
  // the 32-bit one (52, 32 and 40 bytes).
  bool is64 = true;
  // Byte order of every multi-byte field the builder writes, in the header and in every entry.
  bool big = false;
  // Filler bytes between the program table and the section table; the body section covers exactly
  // these unless body_size_change is set.
  size_t body = 300;
  int section_count_change = 0;  // raised or lowered by the test
  // When nonzero, written as the header's section entry size; 8 is too short to hold an entry's
  // offset and size, and the test expects the end to be unknown then.
  uint16_t section_entry_size = 0;  // 0: the class's own
  // When set, the header's section count is 0 and section 0's size field carries the real count,
  // as ELF does for counts too large for the 16-bit field.
  bool extended_count = false;      // the count in section 0, as for very many sections
  // Added to the body section's size, so the section reaches past the section table, or far past
  // the file when the value is large.
  uint64_t body_size_change = 0;
  uint64_t segment_memory = 0;  // the segment's size in memory: past its file bytes for zeroed data

  size_t header() const { return is64 ? 64 : 52; }
  size_t program_entry() const { return is64 ? 56 : 32; }
  size_t section_entry() const { return is64 ? 64 : 40; }
  // The body starts right after the single program entry: 64 + 56 = 120 for ELF64, 52 + 32 = 84
  // for ELF32.
  size_t body_at() const { return header() + program_entry(); }
  size_t table_at() const { return body_at() + body; }
  // Three section entries end the file, so the default ELF64 program is 420 + 3 * 64 = 612 bytes.
  size_t size() const { return table_at() + 3 * section_entry(); }

  Bytes bytes() const {
    // Every byte starts as the 0x90 filler, so the body and any field not written below are
    // nonzero.
    Bytes b(size(), 0x90);
    const int w = is64 ? 8 : 4;
    std::memcpy(b.data(), "\x7f" "ELF", 4);
    // Identification bytes: class (2 for 64-bit, 1 for 32-bit), data encoding (2 big-endian, 1
    // little-endian) and version 1.
    b[4] = is64 ? 2 : 1;
    b[5] = big ? 2 : 1;
    b[6] = 1;
    // Clears the header from byte 7 onward, so only the fields written below are nonzero.
    std::memset(b.data() + 7, 0, header() - 7);
    // Field offsets differ by class because ELF64 widens addresses and offsets to 8 bytes; the
    // program table sits right after the header.
    put(b, is64 ? 32 : 28, header(), w, big);       // program table
    put(b, is64 ? 40 : 32, table_at(), w, big);     // section table
    put(b, is64 ? 52 : 40, header(), 2, big);
    put(b, is64 ? 54 : 42, program_entry(), 2, big);
    put(b, is64 ? 56 : 44, 1, 2, big);
    put(b, is64 ? 58 : 46, section_entry_size != 0 ? section_entry_size : section_entry(), 2, big);
    // With extended_count the header reads 0 and section 0 carries 3 + section_count_change
    // instead. Otherwise the change raises or lowers the stated count, so the stated table ends
    // one entry past or short of the file's end.
    put(b, is64 ? 60 : 48, extended_count ? 0 : static_cast<uint64_t>(3 + section_count_change), 2, big);
    Bytes segment(program_entry(), 0);
    // The one loadable segment starts at file offset 0 and covers the header, the program table
    // and the body, stopping where the section table begins.
    put(segment, 0, 1, 4, big);  // loadable
    put(segment, is64 ? 8 : 4, 0, w, big);
    put(segment, is64 ? 32 : 16, body_at() + body, w, big);
    // Only the in-memory size changes for the large-array cases; the file size stays as it is, so
    // the program's end must not follow the in-memory size.
    put(segment, is64 ? 40 : 20, segment_memory, w, big);
    std::copy(segment.begin(), segment.end(), b.begin() + static_cast<std::ptrdiff_t>(header()));
    struct Section {
      uint32_t type;
      uint64_t offset, size;
    };
    // Section 0 is the null entry and section 1 (type 1) holds the body. Section 2 (type 8) claims
    // 1 GiB but no file bytes, so a reader that counted its size would put the end far past the
    // file.
    const Section sections[3] = {{0, 0, extended_count ? static_cast<uint64_t>(3 + section_count_change) : 0},
                                 {1, body_at(), body + body_size_change},
                                 {8, table_at(), 1u << 30}};
    for (int i = 0; i < 3; ++i) {
      Bytes entry(section_entry(), 0);
      // Only the type at byte 4, the offset and the size are set; name, flags and address stay
      // zero from the entry's initialiser.
      put(entry, 4, sections[i].type, 4, big);
      put(entry, is64 ? 24 : 16, sections[i].offset, w, big);
      put(entry, is64 ? 32 : 20, sections[i].size, w, big);
      std::copy(entry.begin(), entry.end(),
                b.begin() + static_cast<std::ptrdiff_t>(table_at() + static_cast<size_t>(i) * section_entry()));
    }
    return b;
  }
};

// Reader callback for the stream form of executable_program_end: context must point to an open
// std::ifstream, and each call seeks to offset and reads n bytes.
bool read_stream(void* context, uint64_t offset, void* destination, uint32_t n) {
  std::ifstream& in = *static_cast<std::ifstream*>(context);
  // clear() drops any end-of-file or failure state left by an earlier read, which would otherwise
  // make this seek and read fail.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  // Returns false when fewer than n bytes could be read, as when a read runs past the file's end.
  return static_cast<bool>(in.read(static_cast<char*>(destination), n));
}

TEST(ExecutableEnd, WhereTheHeadersSayTheProgramEnds) {
  struct Case {
    const char* what;
    ElfProgram program;
    size_t cut;         // bytes cut off the end
    bool known;
    int64_t past_size;  // end minus the file's size
  };
  ElfProgram elf64, elf32_big, raised, lowered, long_body, extended, tiny_entries, large_array64, large_array32;
  elf32_big.is64 = false;
  elf32_big.big = true;
  // A large static array takes memory, not file bytes.
  large_array64.segment_memory = uint64_t{1} << 30;
  large_array32.is64 = false;
  large_array32.segment_memory = uint64_t{1} << 30;
  raised.section_count_change = 1;
  lowered.section_count_change = -1;
  long_body.body_size_change = 1000;
  extended.extended_count = true;
  tiny_entries.section_entry_size = 8;
  // past_size is the reported end minus the bytes' size. Raising the count to 4 ends the table at
  // 420 + 4 * 64 = 676, 64 past 612. The long body ends at 120 + 1300 = 1420, which is 1000 - 192
  // past. Cutting 3 or 300 bytes leaves the end at 612 while the size shrinks.
  const Case cases[] = {
      {"ELF64 little-endian", elf64, 0, true, 0},
      {"ELF32 big-endian", elf32_big, 0, true, 0},
      {"section count raised by one", raised, 0, true, 64},
      {"section count lowered by one", lowered, 0, true, -64},
      {"a section reaching past the table", long_body, 0, true, 1000 - 3 * 64},
      {"count held in section 0", extended, 0, true, 0},
      {"cut 3 bytes", elf64, 3, true, 3},
      {"cut into the body", elf64, 300, true, 300},
      {"section entries too small to read", tiny_entries, 0, false, 0},
      {"ELF64, a segment far larger in memory", large_array64, 0, true, 0},
      {"ELF32, a segment far larger in memory", large_array32, 0, true, 0},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.program.bytes();
    // The cut comes after building, so the headers still describe the uncut layout.
    bytes.resize(bytes.size() - c.cut);
    uint64_t end = 0;
    EXPECT_EQ(executable_program_end(bytes.data(), bytes.size(), end), c.known) << c.what;
    // end is compared only when the headers could be read.
    if (c.known) {
      EXPECT_EQ(static_cast<int64_t>(end) - static_cast<int64_t>(bytes.size()), c.past_size) << c.what;
    }
  }
  // A linker's own output: its program ends where the file does.
  std::ifstream self("/proc/self/exe", std::ios::binary | std::ios::ate);
  // The file is opened at its end, so tellg gives the whole file's size.
  const uint64_t self_size = static_cast<uint64_t>(self.tellg());
  uint64_t end = 0;
  // Reads the running test binary through read_stream, using the callback form instead of loading
  // the file.
  ASSERT_TRUE(executable_program_end(read_stream, &self, self_size, end));
  EXPECT_EQ(end, self_size);
  // A shell script, and a file that starts with the ELF magic but has no valid header, both give
  // no end; each is padded with 100 spaces, past the 64 bytes an ELF64 header takes.
  for (const char* other : {"#!/bin/sh\necho engine\n", "\x7f" "ELF stand-in executable"}) {
    const Bytes text = bytes_of(std::string(other) + std::string(100, ' '));
    EXPECT_FALSE(executable_program_end(text.data(), text.size(), end)) << other;
  }
}

// Bytes that do not pack much smaller.
Bytes mixed_bytes(size_t n) {
  Bytes bytes(n);
  uint32_t state = 12345;
  for (uint8_t& b : bytes) {
    // A fixed-seed linear congruential step, so every run gets the same bytes; the top byte is
    // taken because the low bits of this recurrence repeat with short periods.
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

// Takes program by value and returns it with one pack appended; on failure the test's expectation
// records the error and the bytes come back unchanged.
Bytes with_pack(Bytes program, const std::vector<MediaPackSource>& sources) {
  std::string error;
  EXPECT_TRUE(append_media_pack(program, sources, error)) << error;
  return program;
}

TEST(ReadMediaPacks, PacksMustStartWhereTheProgramEnds) {
  const Bytes program = ElfProgram().bytes();
  const Bytes packed = with_pack(program, {{"a.txt", mixed_bytes(500)}, {"b.txt", bytes_of("b")}});
  // Five 'j' bytes sit after the program's end and before the pack, belonging to neither.
  Bytes junk_before = program;
  junk_before.insert(junk_before.end(), 5, 'j');
  junk_before = with_pack(junk_before, {{"a.txt", bytes_of("a")}});
  ElfProgram longer;  // a section reaching 10 bytes past the table
  // Adding 3 * 64 + 10 = 202 moves the body's end from 420 to 622, 10 bytes past the 612-byte
  // program, so a pack starting at 612 begins inside it.
  longer.body_size_change = 3 * 64 + 10;
  const Bytes longer_program = with_pack(longer.bytes(), {{"a.txt", bytes_of("a")}});
  ElfProgram reaching;  // headers that reach far past the file, a whole pack after them
  // The body section now ends 2^40 past 420, while the file's program ends at 612, so the pack
  // begins 2^40 - 192 bytes inside it.
  reaching.body_size_change = uint64_t{1} << 40;
  const Bytes reaching_program = with_pack(reaching.bytes(), {{"a.txt", bytes_of("a")}});
  // A script has no ELF headers, so its whole text is the program.
  const Bytes script = with_pack(bytes_of("#!/bin/sh\necho engine\n"), {{"a.txt", bytes_of("a")}});
  const std::string damaged = "the pack at its end is damaged: ";
  const std::string cut_trailer = damaged + "the file ends inside its trailer (it may have been cut short)";
  // The bytes one pack adds; the cut cases name pack_size minus the cut as the bytes left after
  // the program.
  const size_t pack_size = packed.size() - program.size();

  struct Case {
    const char* what;
    Bytes bytes;
    size_t cut;
    std::string error;  // "" when it reads
    size_t packs;
  };
  // A program cut by 10 bytes has headers reaching past the file and no pack, and its message
  // lacks the damaged prefix. For the script, the cuts give the trailer message rather than a byte
  // count.
  const Case cases[] = {
      {"a program alone", program, 0, "", 0},
      {"one pack", packed, 0, "", 1},
      {"two packs one after another", with_pack(packed, {{"c.txt", bytes_of("c")}}), 0, "", 2},
      {"cut 3 bytes", packed, 3,
       damaged + "the " + std::to_string(pack_size - 3) +
           " bytes after the program do not end with a pack's trailer (the file may have been cut short)",
       0},
      {"cut 100 bytes", packed, 100,
       damaged + "the " + std::to_string(pack_size - 100) +
           " bytes after the program do not end with a pack's trailer (the file may have been cut short)",
       0},
      {"bytes between program and pack", junk_before, 0, damaged + "5 bytes between the program and its pack are no pack",
       0},
      {"a program that says it is longer", longer_program, 0, damaged + "it begins 10 bytes inside the program", 0},
      {"a program cut short", program, 10, "the file is cut short: its program's headers reach 10 bytes past its end", 0},
      {"a whole pack behind headers reaching past the file", reaching_program, 0,
       damaged + "it begins " + std::to_string((uint64_t{1} << 40) - 3 * 64) + " bytes inside the program", 0},
      {"a script with a pack", script, 0, "", 1},
      {"a script with a pack cut 1 byte", script, 1, cut_trailer, 0},
      {"a script with a pack cut 3 bytes", script, 3, cut_trailer, 0},
      {"a script with a pack cut 5 bytes", script, 5, cut_trailer, 0},
      // A trailer's start needs both the directory's end before it and the
      // magic's first bytes.
      {"a script ending in the magic's start", bytes_of("#!/bin/sh\necho vf"), 0, "", 0},
      {"a script ending in a zero byte and two others", bytes_of(std::string("#!/bin/sh\n\0ab", 13)), 0, "", 0},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.bytes;
    bytes.resize(bytes.size() - c.cut);
    MediaPackContents contents;
    std::string error;
    EXPECT_EQ(read_media_packs(bytes.data(), bytes.size(), contents, error), c.error.empty()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(contents.packs.size(), c.packs) << c.what;
    // With no pack the whole file is the program; with packs on the ELF file the program is the
    // 612 bytes its headers describe. The script is excluded because its program is the script's
    // own length.
    if (c.error.empty() && c.packs == 0) {
      EXPECT_EQ(contents.program_size, bytes.size()) << c.what;
    } else if (c.error.empty() && c.bytes != script) {
      EXPECT_EQ(contents.program_size, program.size()) << c.what;
    }
  }
  MediaPackContents contents;
  std::string error;
  ASSERT_TRUE(read_media_packs(packed.data(), packed.size(), contents, error));
  // The first pack keeps its two entries in the order given, and b.txt's stored bytes start right
  // where a.txt's end.
  ASSERT_EQ(contents.packs[0].size(), 2u);
  EXPECT_EQ(contents.packs[0][0].name, "a.txt");
  EXPECT_EQ(contents.packs[0][0].size, 500u);
  EXPECT_EQ(contents.packs[0][1].size, 1u);
  EXPECT_EQ(contents.packs[0][0].data_at + static_cast<uint64_t>(contents.packs[0][0].stored_size),
            contents.packs[0][1].data_at);
}

// The stored bytes of data packed in mode 1.
Bytes stored_of(const Bytes& data) {
  // After the call the codec's output buffer holds the n stored bytes; data's size must fit in an
  // int32_t.
  auto codec = make_packed_codec(PACKED_CODEC_MODE_LZO1X);
  const int32_t n = packed_codec_pack(*codec, data.data(), static_cast<int32_t>(data.size()));
  return Bytes(codec->output.get(), codec->output.get() + n);
}

// "engine", the given stored streams one after another, then a directory of
// one entry per (name, stream index).
Bytes pack_by_hand(const std::vector<Bytes>& streams, const std::vector<std::pair<std::string, size_t>>& entries) {
  Bytes file = bytes_of("engine");
  std::vector<size_t> at;
  for (const Bytes& stream : streams) {
    // Each stream's start is recorded from the beginning of the file, and the directory stores
    // these positions unchanged.
    at.push_back(file.size());
    file.insert(file.end(), stream.begin(), stream.end());
  }
  const size_t directory = file.size();
  // Writes a 32-bit little-endian value, truncated to its low 32 bits.
  auto le32 = [&](int64_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
  };
  for (const auto& [name, stream] : entries) {
    // The name length takes one byte, so names must be at most 255 bytes.
    file.push_back(static_cast<uint8_t>(name.size()));
    file.insert(file.end(), name.begin(), name.end());
    // Entries naming the same stream index get the same offset and size, which is how the sharing
    // tests build overlapping entries.
    le32(static_cast<int64_t>(at[stream]));
    le32(static_cast<int64_t>(streams[stream].size()));
  }
  // A zero length byte ends the directory; the three magic bytes and the 4-byte directory position
  // that follow form the trailer.
  file.push_back(0);
  file.insert(file.end(), {'v', 'f', 'Q'});
  le32(static_cast<int64_t>(directory));
  return file;
}

// Entries that share one stored stream would each unpack in full: the
// readers refuse them by name, within memory of the file's order.
TEST(ReadMediaPacks, EntriesSharingStoredBytesAreRefusedWithinTheFilesMemory) {
  // 8 MiB of zeros packs to a stream far smaller than its unpacked size, so unpacking all 100
  // entries would take about 800 MiB.
  const Bytes zeros(8u << 20, 0);
  const Bytes stream = stored_of(zeros);
  std::vector<std::pair<std::string, size_t>> entries;
  for (int i = 0; i < 100; ++i) entries.emplace_back("z" + std::to_string(i) + ".bin", 0);
  const Bytes shared = pack_by_hand({stream}, entries);
  const std::string refusal = "the pack at its end is damaged: entries \"z0.bin\" and \"z1.bin\" share stored bytes";
  {
    // The budget grows with the file's size, not with the entries' unpacked sizes, and both
    // read_media_packs and split_media_pack must refuse within it.
    test_support::AllocationBudget budget(4 * static_cast<int64_t>(shared.size()) + (1 << 20));
    MediaPackContents contents;
    std::string error;
    EXPECT_FALSE(read_media_packs(shared.data(), shared.size(), contents, error));
    EXPECT_EQ(error, refusal);
    size_t program_size = 0;
    std::vector<MediaPackSource> unpacked;
    error.clear();
    EXPECT_FALSE(split_media_pack(shared.data(), shared.size(), program_size, unpacked, error));
    EXPECT_EQ(error, refusal);
    EXPECT_FALSE(budget.refused());
  }
  // Streams of their own, each of the most the format lets a byte unpack
  // to: they are checked one at a time in one block, not held together.
  const Bytes apart = pack_by_hand({stream, stream, stream, stream}, {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}});
  // Allows one 8 MiB unpacked block plus four times the file, while unpacking all four streams at
  // once would need 32 MiB.
  test_support::AllocationBudget budget(static_cast<int64_t>(zeros.size()) + 4 * static_cast<int64_t>(apart.size()) +
                                        (1 << 20));
  MediaPackContents contents;
  std::string error;
  EXPECT_TRUE(read_media_packs(apart.data(), apart.size(), contents, error)) << error;
  ASSERT_EQ(contents.packs.size(), 1u);
  EXPECT_EQ(contents.packs[0].size(), 4u);
  EXPECT_FALSE(budget.refused()) << budget.asked();
}

// Stored ranges are checked in the order of the file, not the directory's,
// and one byte in common is sharing.
TEST(ReadMediaPacks, StoredRangesAreCheckedInTheFilesOrder) {
  const Bytes a = stored_of(mixed_bytes(300));
  const Bytes b = stored_of(bytes_of("bee"));
  const Bytes both = [&] {
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
  }();
  // "engine", both streams, then a directory of (name, offset into the
  // streams, size); or the directory first, the streams after it.
  auto pack_of = [&](const std::vector<std::tuple<std::string, size_t, size_t>>& entries,
                     bool directory_first = false) {
    Bytes file = bytes_of("engine");
    // The streams start after "engine" and, when the directory comes first, after its records (1 +
    // name + 8 bytes each) and its zero end byte.
    size_t streams = file.size() + (directory_first ? 0 : both.size());
    if (directory_first) {
      streams += 1;
      for (const auto& entry : entries) streams += 1 + std::get<0>(entry).size() + 8;
    } else {
      file.insert(file.end(), both.begin(), both.end());
    }
    const size_t directory = file.size();
    auto le32 = [&](uint64_t v) {
      for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    for (const auto& [name, at, n] : entries) {
      file.push_back(static_cast<uint8_t>(name.size()));
      file.insert(file.end(), name.begin(), name.end());
      // Offsets are absolute; 6 is where the streams start when they follow "engine" directly.
      le32((directory_first ? streams : 6) + at);
      le32(n);
    }
    file.push_back(0);
    // With the directory first, the streams follow its end byte and come before the trailer.
    if (directory_first) file.insert(file.end(), both.begin(), both.end());
    file.insert(file.end(), {'v', 'f', 'Q'});
    le32(directory);
    return file;
  };
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  };
  // In the one-byte case, b starts at a.size() - 1 and shares a's last byte, and the error names a
  // before b although the directory lists b first. In the next case, b's size plus one reaches the
  // directory's first byte at 6 + a.size() + b.size().
  const Case cases[] = {
      {"directory in the file's order", pack_of({{"a", 0, a.size()}, {"b", a.size(), b.size()}}), ""},
      {"directory in the other order", pack_of({{"b", a.size(), b.size()}, {"a", 0, a.size()}}), ""},
      {"one byte in common", pack_of({{"b", a.size() - 1, b.size() + 1}, {"a", 0, a.size()}}),
       "the pack at its end is damaged: entries \"a\" and \"b\" share stored bytes"},
      {"one byte of the directory", pack_of({{"a", 0, a.size()}, {"b", a.size(), b.size() + 1}}),
       "the pack at its end is damaged: entry \"b\" runs into its directory"},
      // Entries may lie after the directory: only its own bytes are refused.
      {"the directory before the entries", pack_of({{"a", 0, a.size()}, {"b", a.size(), b.size()}}, true), ""},
  };
  for (const Case& c : cases) {
    MediaPackContents contents;
    std::string error;
    EXPECT_EQ(read_media_packs(c.file.data(), c.file.size(), contents, error), c.error.empty()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    size_t program_size = 0;
    std::vector<MediaPackSource> entries;
    error.clear();
    // split_media_pack must accept and refuse exactly as read_media_packs does, with the same
    // message.
    EXPECT_EQ(split_media_pack(c.file.data(), c.file.size(), program_size, entries, error), c.error.empty()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(ReadMediaPacks, RepackingKeepsTheEntriesTheEngineReadsStoredAsTheyAre) {
  // Two packs chained on one program; the second pack's A.TXT and the given C.txt replace a.txt
  // and c.txt without regard to letter case.
  Bytes file = with_pack(bytes_of("engine"), {{"a.txt", bytes_of("first a")}, {"b.txt", bytes_of("first b")}});
  file = with_pack(file, {{"A.TXT", bytes_of("second a")}, {"c.txt", bytes_of("c")}});
  MediaPackContents contents;
  std::string error;
  ASSERT_TRUE(read_media_packs(file.data(), file.size(), contents, error)) << error;
  const std::vector<MediaPackSource> sources =
      repack_media_sources(file.data(), contents, {{"C.txt", bytes_of("given c")}, {"d.txt", bytes_of("d")}});
  std::vector<std::string> names;
  for (const MediaPackSource& source : sources) names.push_back(source.name);
  EXPECT_EQ(names, (std::vector<std::string>{"b.txt", "A.TXT", "C.txt", "d.txt"}));
  // A kept entry points at its stored bytes inside file and has no unpacked bytes, so file must
  // outlive sources.
  EXPECT_EQ(sources[0].stored, file.data() + contents.packs[0][1].data_at);
  EXPECT_TRUE(sources[0].bytes.empty());
  // Appending to a fresh program makes one pack of the kept stored bytes and the given ones, and
  // split_media_pack unpacks all four again.
  Bytes repacked = bytes_of("engine");
  ASSERT_TRUE(append_media_pack(repacked, sources, error)) << error;
  size_t program_size = 0;
  std::vector<MediaPackSource> entries;
  ASSERT_TRUE(split_media_pack(repacked.data(), repacked.size(), program_size, entries, error)) << error;
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].bytes, bytes_of("first b"));
  EXPECT_EQ(entries[1].bytes, bytes_of("second a"));
  EXPECT_EQ(entries[2].bytes, bytes_of("given c"));

  // Two of one name in one directory stay two, which the writer refuses.
  const Bytes stream = stored_of(bytes_of("x"));
  const Bytes twice = pack_by_hand({stream, stream}, {{"x\n.txt", 0}, {"X\n.TXT", 1}});
  ASSERT_TRUE(read_media_packs(twice.data(), twice.size(), contents, error)) << error;
  Bytes out = bytes_of("engine");
  EXPECT_FALSE(append_media_pack(out, repack_media_sources(twice.data(), contents, {}), error));
  // The duplicate error names the later of the two entries, with its newline escaped as \n.
  EXPECT_EQ(error, "duplicate entry name (letter case is ignored): \"X\\n.TXT\"");
}

TEST(MediaPackDamage, StartUpNamesAPackThatIsNoLongerWhole) {
  Scratch scratch;
  const Bytes program = ElfProgram().bytes();
  const Bytes packed = with_pack(program, {{"a.txt", mixed_bytes(500)}});
  // Drops the last n bytes of a copy.
  auto cut = [](Bytes bytes, size_t n) {
    bytes.resize(bytes.size() - n);
    return bytes;
  };
  // A script padded to 200 bytes with 'j' has no ELF headers and no trailer, so start-up reports
  // nothing.
  Bytes shell_junk = bytes_of("#!/bin/sh\n");
  shell_junk.resize(200, 'j');
  struct Case {
    const char* what;
    Bytes bytes;
    bool damaged;
  };
  const Case cases[] = {
      {"a whole pack", packed, false},
      {"no pack", program, false},
      {"cut 3 bytes", cut(packed, 3), true},
      {"cut 100 bytes", cut(packed, 100), true},
      {"a damaged directory", [&] {
         Bytes b = packed;
         // The last byte is the high byte of the trailer's directory position; 0x7f there puts the
         // directory far outside the file.
         b[b.size() - 1] = 0x7f;
         return b;
       }(), true},
      {"not an executable, any bytes", shell_junk, false},
      // What the tool refuses for sharing bytes, start-up names too.
      {"entries sharing stored bytes", pack_by_hand({stored_of(mixed_bytes(500))}, {{"a", 0}, {"b", 0}}), true},
      {"an entry reaching into the directory", [&] {
         Bytes b = pack_by_hand({stored_of(mixed_bytes(500))}, {{"a", 0}});
         // Its stored size, the record's last field, one past the stream.
         const size_t size_field = b.size() - MEDIA_PACK_TRAILER_SIZE - 1 - 4;
         ++b[size_field];
         return b;
       }(), true},
  };
  for (const Case& c : cases) {
    const std::string path = scratch.path("game");
    write_all(path, std::string(c.bytes.begin(), c.bytes.end()));
    // Returns an empty string when the file at path shows no damage.
    const std::string damage = media_pack_damage(path.c_str());
    EXPECT_EQ(!damage.empty(), c.damaged) << c.what << ": " << damage;
    if (c.damaged) {
      MediaPackContents contents;
      std::string error;
      EXPECT_FALSE(read_media_packs(c.bytes.data(), c.bytes.size(), contents, error));
      // Start-up's reason must be the same text the reader gives for these bytes.
      EXPECT_EQ(damage, error) << c.what;
    }
  }
  // A file that cannot be opened counts as undamaged.
  EXPECT_EQ(media_pack_damage(scratch.path("missing").c_str()), "");
}

// The pack's names are shown as the log shows every name.
TEST(PrintableName, IsTheLogsEscaping) {
  for (const std::string& name : {std::string("Tile.vxm"), std::string("a\nb\\c%s\x7f\"\xC2\x85\x80", 12),
                                 std::string(255, '\xE9')}) {
    // An ordinary name, one holding control, escape and non-ASCII bytes, and 255 copies of one
    // non-ASCII byte; each must come out exactly as log_name escapes it.
    EXPECT_EQ(printable_name(name), log_name(name.data(), name.size())) << name;
  }
}

}  // namespace
