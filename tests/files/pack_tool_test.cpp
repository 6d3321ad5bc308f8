/*
 * Runs the pack tool as a separate process through the shell and checks what it leaves behind: its
 * exit code, its standard error text, and the output file read back with split_media_pack,
 * read_media_packs and the engine's resolver. The PackTool fixture gives each test a scratch
 * folder. run() sends the tool's output and errors to files there, reads them into output_ and
 * errors_, then deletes them, so the folder holds only what the tests and the tool wrote. The
 * cases cover packing, repacking, merging chained packs into one, listing with --list, and
 * refusals that must leave an existing output as it was and create no new file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "core/engine_globals.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files/media_pack.h"
#include "files_scratch.h"
#include "tools/kvx_pack_texts.h"

namespace {

using files_test::read_all;
using files_test::Scratch;
using files_test::write_all;
namespace fs = std::filesystem;

// Wraps text in single quotes for the shell, so text must not itself contain a single quote.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

class PackTool : public ::testing::Test {
 protected:
  // Runs the tool; its exit code, its standard output in output_ and its
  // standard error in errors_.
  int run(const std::vector<std::string>& arguments) {
    // KVX_PACK_TOOL is the tool's path; each argument is quoted, so names holding spaces, %s or a
    // newline reach the tool unchanged.
    std::string command = quoted(KVX_PACK_TOOL);
    for (const std::string& a : arguments) command += " " + quoted(a);
    const std::string output = scratch_.path("stdout.txt");
    const std::string errors = scratch_.path("stderr.txt");
    command += " >" + quoted(output) + " 2>" + quoted(errors);
    // std::system runs the line through the shell and returns a wait status, which is decoded on
    // the return line.
    int status = std::system(command.c_str());
    output_ = read_all(output);
    errors_ = read_all(errors);
    // Removing both capture files keeps folder_names() from ever listing them.
    fs::remove(output);
    fs::remove(errors);
    // Gives -1 when the tool did not exit normally, such as when a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Names in the folder besides the given ones.
  std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    // Lists only file names in the scratch root and sorts them, so two listings compare equal
    // whatever order the directory yields.
    for (const auto& entry : fs::directory_iterator(scratch_.root())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  Scratch scratch_;
  // Standard output of the last run().
  std::string output_;
  // Standard error of the last run().
  std::string errors_;
};

TEST_F(PackTool, AppendsAPackTheResolverReads) {
  // A shell script serves as the program, with owner permissions set so the output's execute bit
  // can be checked afterwards.
  write_all(scratch_.path("engine"), "#!/bin/sh\necho engine\n");
  fs::permissions(scratch_.path("engine"), fs::perms::owner_all);
  write_all(scratch_.path("Tile.vxm"), std::string(5000, 't'));
  write_all(scratch_.path("empty.txt"), "");
  ASSERT_EQ(run({scratch_.path("engine"), scratch_.path("game"), scratch_.path("Tile.vxm"), scratch_.path("empty.txt")}), 0)
      << errors_;
  const std::string game = read_all(scratch_.path("game"));
  EXPECT_EQ(game.substr(0, 22), "#!/bin/sh\necho engine\n");
  // The output file must carry the owner's execute permission.
  EXPECT_NE(fs::status(scratch_.path("game")).permissions() & fs::perms::owner_exec, fs::perms::none);

  // The resolver reads the pack at pack_path; strcpy copies the path in, so it must fit that
  // buffer.
  MediaPackResolver* resolver = create_media_pack_resolver();
  std::strcpy(resolver->pack_path, scratch_.path("game").c_str());
  char result[MEDIA_PATH_LIMIT];
  // A lookup with a "media/" prefix and other letter case still finds Tile.vxm, and it yields a
  // path that file_channel_open_read can open.
  ASSERT_EQ(resolve_media_file(*resolver, "media/tile.VXM", result, 1), 1);
  FileChannel channel;
  ASSERT_TRUE(file_channel_open_read(channel, result));
  std::string bytes(5000, 0);
  ASSERT_EQ(file_channel_size(channel), 5000);
  ASSERT_TRUE(file_channel_read(channel, bytes.data(), 5000));
  EXPECT_EQ(bytes, std::string(5000, 't'));
  file_channel_close(channel);
  ASSERT_EQ(resolve_media_file(*resolver, "EMPTY.TXT", result, 1), 1);
  EXPECT_EQ(std::string(result).substr(0, 15), "mem://       0.");
  destroy_media_pack_resolver(resolver);
}

TEST_F(PackTool, BadInputLeavesNoOutput) {
  write_all(scratch_.path("engine"), "engine");
  write_all(scratch_.path("game"), "previous game");
  write_all(scratch_.path("a.png"), "a");
  // before holds engine, game and a.png; the sub folder is made after this listing is taken.
  const std::vector<std::string> before = folder_names();

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int exit_code;
    std::string message;
  };
  // Each failure names the file and the system's reason.
  auto message = [](const char* format, const std::string& name, const char* reason) {
    char text[1200];
    std::snprintf(text, sizeof text, format, name.c_str(), reason);
    return std::string(text);
  };
  const std::string missing_message =
      message(KVX_PACK_CANNOT_READ_TEXT, scratch_.path("missing.png"), "No such file or directory");
  const std::string engine_message =
      message(KVX_PACK_CANNOT_READ_TEXT, scratch_.path("no-engine"), "No such file or directory");
  fs::create_directories(scratch_.root() / "sub");
  const std::string sub_message = message(KVX_PACK_CANNOT_WRITE_TEXT, scratch_.path("sub"), "Is a directory");
  const std::string folder_message =
      message(KVX_PACK_CANNOT_WRITE_TEXT, scratch_.path("nodir/out4"), "No such file or directory");
  // Passing a folder as a media file fails with the tool's own reason text instead of a system
  // one.
  const std::string media_folder_message = message(KVX_PACK_CANNOT_READ_TEXT, scratch_.path("sub"), KVX_PACK_NOT_A_FILE_TEXT);
  // sub/A.PNG matches a.png apart from letter case, so packing both is a duplicate; that case only
  // requires some error text, not an exact one.
  write_all(scratch_.root() / "sub" / "A.PNG", "A");
  const Case cases[] = {
      {"missing media file",
       {scratch_.path("engine"), scratch_.path("game"), scratch_.path("a.png"), scratch_.path("missing.png")},
       KVX_PACK_EXIT_FAILED, missing_message},
      {"missing executable", {scratch_.path("no-engine"), scratch_.path("game")}, KVX_PACK_EXIT_FAILED, engine_message},
      {"duplicate entry", {scratch_.path("engine"), scratch_.path("game"), scratch_.path("a.png"), scratch_.path("sub/A.PNG")},
       KVX_PACK_EXIT_FAILED, ""},
      {"no output named", {scratch_.path("engine")}, KVX_PACK_EXIT_USAGE, KVX_PACK_USAGE_TEXT},
      {"output is a folder", {scratch_.path("engine"), scratch_.path("sub"), scratch_.path("a.png")},
       KVX_PACK_EXIT_FAILED, sub_message},
      {"output in a missing folder", {scratch_.path("engine"), scratch_.path("nodir/out4"), scratch_.path("a.png")},
       KVX_PACK_EXIT_FAILED, folder_message},
      {"media file is a folder", {scratch_.path("engine"), scratch_.path("game"), scratch_.path("sub")},
       KVX_PACK_EXIT_FAILED, media_folder_message},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.arguments), c.exit_code) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(errors_, c.message) << c.what;
    } else {
      EXPECT_FALSE(errors_.empty()) << c.what;
    }
    // Whatever the failure, game keeps its earlier content.
    EXPECT_EQ(read_all(scratch_.path("game")), "previous game") << c.what;
    std::vector<std::string> after = folder_names();
    // sub was made by the test after before was taken, so it is dropped before the two listings
    // are compared.
    after.erase(std::remove(after.begin(), after.end(), "sub"), after.end());
    EXPECT_EQ(after, before) << c.what;
  }
}

// The program part and the entries (name and content) of a packed file,
// read back as the engine's resolver finds them and as the one pack there.
struct PackedFile {
  // The bytes before the pack, measured by split_media_pack.
  std::string program;
  // Each entry's name and unpacked content, in pack order.
  std::vector<std::pair<std::string, std::string>> entries;
};

// Uses EXPECT rather than ASSERT, so a file that does not split still returns, holding whatever
// split_media_pack left in program_size and entries.
PackedFile read_packed(const std::string& path) {
  const std::string bytes = read_all(path);
  PackedFile packed;
  size_t program_size = 0;
  std::vector<MediaPackSource> entries;
  std::string error;
  EXPECT_TRUE(split_media_pack(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), program_size, entries,
                               error))
      << error;
  packed.program = bytes.substr(0, program_size);
  for (const MediaPackSource& entry : entries) {
    packed.entries.emplace_back(entry.name, std::string(entry.bytes.begin(), entry.bytes.end()));
  }
  return packed;
}

// What the engine reads for name from the pack at path; "(none)" when it
// finds no entry.
std::string resolved(const std::string& path, const char* name) {
  MediaPackResolver* resolver = create_media_pack_resolver();
  std::strcpy(resolver->pack_path, path.c_str());
  char result[MEDIA_PATH_LIMIT];
  // Stays "(none)" when the name resolves to nothing or when the resolved path cannot be opened.
  std::string bytes = "(none)";
  if (resolve_media_file(*resolver, name, result, 1) == 1) {
    FileChannel channel;
    if (file_channel_open_read(channel, result)) {
      bytes.assign(static_cast<size_t>(file_channel_size(channel)), 0);
      // An empty entry skips the read; a read that fails gives "(unreadable)".
      if (!bytes.empty() && !file_channel_read(channel, bytes.data(), static_cast<int32_t>(bytes.size()))) {
        bytes = "(unreadable)";
      }
      file_channel_close(channel);
    }
  }
  // The resolver is freed on every path through the function.
  destroy_media_pack_resolver(resolver);
  return bytes;
}

TEST_F(PackTool, RepackingReplacesThePackAndKeepsItsFiles) {
  const std::string program = "#!/bin/sh\necho engine\n";
  write_all(scratch_.path("engine"), program);
  fs::permissions(scratch_.path("engine"), fs::perms::owner_all);
  write_all(scratch_.path("Tile.vxm"), std::string(3000, 't'));
  write_all(scratch_.path("Beep.wav"), "old beep");
  ASSERT_EQ(run({scratch_.path("engine"), scratch_.path("game"), scratch_.path("Tile.vxm"), scratch_.path("Beep.wav")}), 0)
      << errors_;
  // A new sound under another letter case, and a file the first pack lacked.
  fs::create_directories(scratch_.root() / "new");
  // BEEP.WAV replaces Beep.wav because names are compared without regard to letter case.
  write_all(scratch_.root() / "new" / "BEEP.WAV", "new beep");
  write_all(scratch_.path("Font.png"), "font");
  // game is now the input: its pack is read and rewritten after the program, together with the
  // kept Tile.vxm and the files given here.
  ASSERT_EQ(run({scratch_.path("game"), scratch_.path("game2"), scratch_.path("new/BEEP.WAV"), scratch_.path("Font.png")}), 0)
      << errors_;

  const PackedFile packed = read_packed(scratch_.path("game2"));
  // The program part is the script alone, so the old pack is not left in front of the new one.
  EXPECT_EQ(packed.program, program);
  const std::vector<std::pair<std::string, std::string>> wanted = {
      {"Tile.vxm", std::string(3000, 't')}, {"BEEP.WAV", "new beep"}, {"Font.png", "font"}};
  EXPECT_EQ(packed.entries, wanted);
  EXPECT_EQ(resolved(scratch_.path("game2"), "tile.vxm"), std::string(3000, 't'));
  EXPECT_EQ(resolved(scratch_.path("game2"), "beep.wav"), "new beep");
  EXPECT_EQ(resolved(scratch_.path("game2"), "font.png"), "font");
  EXPECT_NE(fs::status(scratch_.path("game2")).permissions() & fs::perms::owner_exec, fs::perms::none);

  // Packed again with nothing given, and over itself: the same one pack.
  ASSERT_EQ(run({scratch_.path("game2"), scratch_.path("game2")}), 0) << errors_;
  EXPECT_EQ(read_packed(scratch_.path("game2")).entries, wanted);
  EXPECT_EQ(read_packed(scratch_.path("game2")).program, program);
}

TEST_F(PackTool, PacksAppendedOneAfterAnotherBecomeOne) {
  // Two packs one after another, as appending to a packed file leaves them:
  // the engine reads only the last, so the first one's files were lost.
  std::vector<uint8_t> bytes = files_test::bytes_of("engine");
  std::string error;
  ASSERT_TRUE(append_media_pack(bytes, {{"a.txt", files_test::bytes_of("first a")}, {"b.txt", files_test::bytes_of("b")}},
                                error));
  // The second pack's A.TXT overrides the first pack's a.txt.
  ASSERT_TRUE(append_media_pack(bytes, {{"A.TXT", files_test::bytes_of("second a")}}, error));
  write_all(scratch_.path("twice"), std::string(bytes.begin(), bytes.end()));
  write_all(scratch_.path("c.txt"), "c");
  // Repacking turns both packs plus the given c.txt into a single pack.
  ASSERT_EQ(run({scratch_.path("twice"), scratch_.path("once"), scratch_.path("c.txt")}), 0) << errors_;

  const PackedFile packed = read_packed(scratch_.path("once"));
  EXPECT_EQ(packed.program, "engine");
  // b.txt survives from the first pack, A.TXT from the second takes a.txt's place, and c.txt comes
  // last.
  const std::vector<std::pair<std::string, std::string>> wanted = {{"b.txt", "b"}, {"A.TXT", "second a"}, {"c.txt", "c"}};
  EXPECT_EQ(packed.entries, wanted);
  // b.txt, which only the earlier pack held, now resolves from the merged file.
  EXPECT_EQ(resolved(scratch_.path("once"), "b.txt"), "b");
}

TEST_F(PackTool, ADamagedOldPackIsNamedAndNothingIsWritten) {
  std::vector<uint8_t> bytes = files_test::bytes_of("engine");
  std::string error;
  ASSERT_TRUE(append_media_pack(bytes, {{"a.txt", files_test::bytes_of(std::string(400, 'a'))}}, error));
  struct Case {
    const char* what;
    size_t at;  // from the end
    uint8_t value;
    const char* reason;
  };
  // The trailer's offset (4 bytes from the end), the entry's stored size
  // (its record is just before the directory's end byte and the trailer)
  // and its stated unpacked size (the first stored bytes, just after
  // "engine"), one more than the stream gives.
  const Case cases[] = {
      {"directory outside the file", 1, 0x7f, "the pack at its end is damaged: its directory lies outside the file"},
      {"entry outside the pack", 8 + 1 + 1, 0x7f, "the pack at its end is damaged: entry \"a.txt\" lies outside it"},
      {"entry that does not unpack", bytes.size() - 1 - 6, 400 % 256 + 1,
       "the pack at its end is damaged: entry \"a.txt\" does not unpack"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = bytes;
    damaged[damaged.size() - 1 - c.at] = c.value;
    write_all(scratch_.path("damaged"), std::string(damaged.begin(), damaged.end()));
    EXPECT_EQ(run({scratch_.path("damaged"), scratch_.path("out")}), KVX_PACK_EXIT_FAILED) << c.what;
    char message[1200];
    // The repack message takes the input path and the reader's reason.
    std::snprintf(message, sizeof message, KVX_PACK_CANNOT_REPACK_TEXT, scratch_.path("damaged").c_str(), c.reason);
    EXPECT_EQ(errors_, message) << c.what;
    // A refused repack never creates out.
    EXPECT_FALSE(fs::exists(scratch_.path("out"))) << c.what;
  }
}

// The tool itself stands in for a built game: an executable whose headers
// say where its program ends.
std::string packed_tool(Scratch& scratch, const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<uint8_t> bytes;
  {
    // Starts from the tool binary's own bytes, so the program's end comes from real executable
    // headers.
    const std::string tool = read_all(KVX_PACK_TOOL);
    bytes.assign(tool.begin(), tool.end());
  }
  std::vector<MediaPackSource> sources;
  for (const auto& [name, content] : files) sources.push_back({name, files_test::bytes_of(content)});
  std::string error;
  EXPECT_TRUE(append_media_pack(bytes, sources, error)) << error;
  // Always the same scratch path, so each call overwrites the previous file.
  const std::string path = scratch.path("packed-game");
  write_all(path, std::string(bytes.begin(), bytes.end()));
  return path;
}

TEST_F(PackTool, ListsEachEntryOnALineOfItsOwn) {
  write_all(scratch_.path("engine"), "engine");
  write_all(scratch_.path("Tile.vxm"), std::string(5000, 't'));
  write_all(scratch_.path("empty.txt"), "");
  // A line end, a direction mark and a mark not seen among its characters.
  const std::string odd = scratch_.path("odd\nname%s\"\xC2\x85\xD8\x9C\xEF\xBB\xBF.txt");
  write_all(odd, "odd");
  // The longest name an entry may have, of bytes that are no UTF-8.
  const std::string high = scratch_.path(std::string(255, '\x80'));
  write_all(high, "hi");
  ASSERT_EQ(run({scratch_.path("engine"), scratch_.path("game"), scratch_.path("Tile.vxm"), scratch_.path("empty.txt"), odd,
                 high}),
            0)
      << errors_;
  const std::string bytes = read_all(scratch_.path("game"));
  MediaPackContents contents;
  std::string error;
  ASSERT_TRUE(read_media_packs(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), contents, error)) << error;
  ASSERT_EQ(contents.packs.size(), 1u);
  ASSERT_EQ(contents.packs[0].size(), 4u);
  std::string wanted;
  std::string high_shown;
  for (size_t i = 0; i < ERROR_LOG_NAME_LIMIT; ++i) high_shown += "\\x80";
  const std::string names[] = {"Tile.vxm", "empty.txt", "odd\\nname%s\\\"\\u0085\\u061c\\ufeff.txt", high_shown + "..."};
  const unsigned sizes[] = {5000, 0, 3, 2};
  // Each line is the name, the unpacked size and the stored size, separated by tabs; stored sizes
  // are taken from the pack itself because they depend on the codec.
  for (int i = 0; i < 4; ++i) {
    wanted += std::string(names[i]) + "\t" + std::to_string(sizes[i]) + "\t" +
              std::to_string(contents.packs[0][static_cast<size_t>(i)].stored_size) + "\n";
  }
  ASSERT_EQ(run({"--list", scratch_.path("game")}), 0) << errors_;
  EXPECT_EQ(output_, wanted);
  EXPECT_EQ(errors_, "");
  // A file without a pack has nothing to list.
  ASSERT_EQ(run({"--list", scratch_.path("engine")}), 0) << errors_;
  EXPECT_EQ(output_, "");
}

// Of packs appended one after another, the list shows the one the engine
// reads, the last; an empty entry first in the pack lists and repacks as
// any other.
TEST_F(PackTool, ListsThePackTheEngineReads) {
  std::vector<uint8_t> bytes = files_test::bytes_of("engine");
  std::string error;
  ASSERT_TRUE(append_media_pack(bytes, {{"first.txt", files_test::bytes_of("first")}}, error));
  ASSERT_TRUE(append_media_pack(bytes, {{"empty.txt", {}}, {"last.txt", files_test::bytes_of("last")}}, error));
  write_all(scratch_.path("chained"), std::string(bytes.begin(), bytes.end()));
  MediaPackContents contents;
  // Both chained packs are read here, while the listing must show only the second one.
  ASSERT_TRUE(read_media_packs(bytes.data(), bytes.size(), contents, error)) << error;
  ASSERT_EQ(contents.packs.size(), 2u);
  const std::vector<MediaPackEntry>& last = contents.packs[1];
  ASSERT_EQ(last.size(), 2u);
  // The empty entry lists with unpacked size 0 and its own stored size, like any other entry.
  const std::string wanted = "empty.txt\t0\t" + std::to_string(last[0].stored_size) + "\nlast.txt\t4\t" +
                             std::to_string(last[1].stored_size) + "\n";
  ASSERT_EQ(run({"--list", scratch_.path("chained")}), 0) << errors_;
  EXPECT_EQ(output_, wanted);
  ASSERT_EQ(run({scratch_.path("chained"), scratch_.path("once")}), 0) << errors_;
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"first.txt", "first"}, {"empty.txt", ""}, {"last.txt", "last"}};
  // Repacking brings first.txt from the earlier pack in ahead of the last pack's entries.
  EXPECT_EQ(read_packed(scratch_.path("once")).entries, entries);
  // The merged file lists without error.
  ASSERT_EQ(run({"--list", scratch_.path("once")}), 0) << errors_;
}

TEST_F(PackTool, ACutPackIsRefusedByNameAndNothingIsWritten) {
  std::string tile(3000, 0);
  uint32_t state = 1;
  // 3000 deterministic pseudo-random bytes, so the tile does not pack small.
  for (char& c : tile) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const std::string game = packed_tool(scratch_, {{"Tile.vxm", tile}, {"Beep.wav", "beep"}});
  const std::string whole = read_all(game);
  write_all(scratch_.path("Font.png"), "font");
  // The whole file lists successfully, so the refusals below come from the cut alone.
  ASSERT_EQ(run({"--list", game}), 0) << errors_;
  // The pack is everything after the tool's own bytes; after a cut of 3 or 100 bytes, the reason
  // counts pack_size - cut bytes left after the program.
  const size_t pack_size = whole.size() - read_all(KVX_PACK_TOOL).size();
  for (size_t cut : {size_t{3}, size_t{100}}) {
    const std::string damaged = scratch_.path("cut");
    write_all(damaged, whole.substr(0, whole.size() - cut));
    const std::string reason = "the pack at its end is damaged: the " + std::to_string(pack_size - cut) +
                               " bytes after the program do not end with a pack's trailer (the file may have been "
                               "cut short)";
    char message[1400];
    EXPECT_EQ(run({damaged, scratch_.path("out"), scratch_.path("Font.png")}), KVX_PACK_EXIT_FAILED) << cut;
    std::snprintf(message, sizeof message, KVX_PACK_CANNOT_REPACK_TEXT, damaged.c_str(), reason.c_str());
    EXPECT_EQ(errors_, message) << cut;
    EXPECT_FALSE(fs::exists(scratch_.path("out"))) << cut;

    // --list refuses the same file using its own message format but the same reason, and prints
    // nothing.
    EXPECT_EQ(run({"--list", damaged}), KVX_PACK_EXIT_FAILED) << cut;
    std::snprintf(message, sizeof message, KVX_PACK_CANNOT_LIST_TEXT, damaged.c_str(), reason.c_str());
    EXPECT_EQ(errors_, message) << cut;
    EXPECT_EQ(output_, "") << cut;
  }
  char message[1400];
  std::snprintf(message, sizeof message, KVX_PACK_CANNOT_READ_TEXT, scratch_.path("missing").c_str(),
                "No such file or directory");
  // A missing input makes --list fail with the read message and the system's reason.
  EXPECT_EQ(run({"--list", scratch_.path("missing")}), KVX_PACK_EXIT_FAILED);
  EXPECT_EQ(errors_, message);
  // --list needs exactly one file; giving none or two prints the usage text.
  for (const std::vector<std::string>& wrong : {std::vector<std::string>{"--list"}, {"--list", game, game}}) {
    EXPECT_EQ(run(wrong), KVX_PACK_EXIT_USAGE);
    EXPECT_EQ(errors_, KVX_PACK_USAGE_TEXT);
  }
}

// Packs the tool makes, on an executable the build made and on a shell
// script, each damaged as start-up finds it: a byte flipped in the
// directory's end, in an entry's size or offset, or the file cut short.
// What start-up names damaged is never read: no entry is found, and the
// tool neither lists nor repacks it.
TEST_F(PackTool, APackThatStartUpNamesDamagedIsNeverRead) {
  write_all(scratch_.path("script"), "#!/bin/sh\necho engine\n");
  std::string sprite(2000, 0);
  uint32_t state = 7;
  for (char& c : sprite) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  write_all(scratch_.path("sprite.png"), sprite);
  write_all(scratch_.path("beep.wav"), "RIFF beep");
  struct Damage {
    const char* what;
    size_t flipped;  // from the end, 0: none
    size_t cut;
  };
  // Counting back from the end, byte 8 is the directory's zero end byte, and bytes 12 and 16 are
  // the low bytes of the last entry's stored size and offset; byte 32 falls in the record before
  // it.
  const Damage damages[] = {
      {"byte 8 from the end flipped", 8, 0},   {"byte 12 from the end flipped", 12, 0},
      {"byte 16 from the end flipped", 16, 0}, {"byte 32 from the end flipped", 32, 0},
      {"cut by 3 bytes", 0, 3},
  };
  // Runs once on the tool's own executable and once on a shell script, so damage is checked both
  // with executable headers and without them.
  for (const std::string& program : {std::string(KVX_PACK_TOOL), scratch_.path("script")}) {
    SCOPED_TRACE(program);
    const std::string game = scratch_.path("game");
    ASSERT_EQ(run({program, game, scratch_.path("sprite.png"), scratch_.path("beep.wav")}), 0) << errors_;
    const std::string whole = read_all(game);
    // The undamaged file must read whole before any damage is made.
    ASSERT_EQ(media_pack_damage(game.c_str()), "");
    ASSERT_EQ(resolved(game, "sprite.png"), sprite);
    ASSERT_EQ(resolved(game, "beep.wav"), "RIFF beep");
    for (const Damage& d : damages) {
      std::string bytes = whole.substr(0, whole.size() - d.cut);
      // XOR with 0xff changes every bit of the chosen byte.
      if (d.flipped != 0) bytes[bytes.size() - d.flipped] = static_cast<char>(bytes[bytes.size() - d.flipped] ^ 0xff);
      const std::string damaged = scratch_.path("damaged");
      write_all(damaged, bytes);
      // The reason start-up gives is the exact text that both --list and repacking must repeat.
      const std::string reason = media_pack_damage(damaged.c_str());
      EXPECT_NE(reason, "") << d.what;
      // The resolver finds neither entry in a file that start-up names as damaged.
      EXPECT_EQ(resolved(damaged, "sprite.png"), "(none)") << d.what << ": " << reason;
      EXPECT_EQ(resolved(damaged, "beep.wav"), "(none)") << d.what << ": " << reason;
      char message[1400];
      EXPECT_EQ(run({"--list", damaged}), KVX_PACK_EXIT_FAILED) << d.what;
      std::snprintf(message, sizeof message, KVX_PACK_CANNOT_LIST_TEXT, damaged.c_str(), reason.c_str());
      EXPECT_EQ(errors_, message) << d.what;
      EXPECT_EQ(output_, "") << d.what;
      EXPECT_EQ(run({damaged, scratch_.path("out"), scratch_.path("beep.wav")}), KVX_PACK_EXIT_FAILED) << d.what;
      std::snprintf(message, sizeof message, KVX_PACK_CANNOT_REPACK_TEXT, damaged.c_str(), reason.c_str());
      EXPECT_EQ(errors_, message) << d.what;
      EXPECT_FALSE(fs::exists(scratch_.path("out"))) << d.what;
    }
  }
}

TEST_F(PackTool, EntriesSharingStoredBytesAreRefusedByName) {
  // Many entries on one stream of 8 MiB of zeros: each would unpack in full.
  std::vector<uint8_t> bytes = files_test::bytes_of("engine");
  std::string error;
  // A single entry, so append_media_pack writes one stream and a one-record directory.
  ASSERT_TRUE(append_media_pack(bytes, {{"z0.bin", std::vector<uint8_t>(8u << 20, 0)}}, error));
  // The record begins before the 7-byte trailer, the directory's end byte and its own 15 bytes: a
  // length byte, the 6 bytes of "z0.bin", then 8 bytes of offset and size.
  const size_t record = bytes.size() - 7 - 1 - (1 + 6 + 8);
  const std::vector<uint8_t> first(bytes.begin() + static_cast<std::ptrdiff_t>(record),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(record + 15));
  // Offsets count from the end: every record moved back by its own length
  // keeps pointing at the one stream.
  std::vector<uint8_t> shared(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(record));
  const int entries = 100;
  for (int i = 0; i < entries; ++i) {
    std::vector<uint8_t> copy = first;
    // Bytes 1 to 3 of the name become z and two digits, giving z00bin to z99bin; the length byte
    // stays 6.
    copy[1] = 'z';
    copy[2] = static_cast<uint8_t>('0' + i / 10);
    copy[3] = static_cast<uint8_t>('0' + i % 10);
    int32_t offset = 0;
    // Reads the little-endian offset held in bytes 7 to 10 of the record.
    for (int b = 0; b < 4; ++b) offset |= static_cast<int32_t>(static_cast<uint32_t>(copy[7 + b]) << (8 * b));
    // The directory grows by 99 extra records of 15 bytes, so the stream now lies 15 * 99 = 1485
    // more bytes back from the end.
    offset -= 15 * (entries - 1);
    for (int b = 0; b < 4; ++b) copy[7 + static_cast<size_t>(b)] = static_cast<uint8_t>(static_cast<uint32_t>(offset) >> (8 * b));
    shared.insert(shared.end(), copy.begin(), copy.end());
  }
  shared.push_back(0);
  // The directory starts 100 * 15 bytes of records, plus its end byte and the 7-byte trailer,
  // before the end: -1508.
  const int32_t directory = -static_cast<int32_t>(15 * entries + 1 + 7);
  shared.insert(shared.end(), {'v', 'f', 'Q'});
  for (int b = 0; b < 4; ++b) shared.push_back(static_cast<uint8_t>(static_cast<uint32_t>(directory) >> (8 * b)));
  write_all(scratch_.path("shared"), std::string(shared.begin(), shared.end()));

  // The refusal names the first two records.
  const char* reason = "the pack at its end is damaged: entries \"z00bin\" and \"z01bin\" share stored bytes";
  EXPECT_EQ(run({scratch_.path("shared"), scratch_.path("out")}), KVX_PACK_EXIT_FAILED);
  char message[1400];
  std::snprintf(message, sizeof message, KVX_PACK_CANNOT_REPACK_TEXT, scratch_.path("shared").c_str(), reason);
  EXPECT_EQ(errors_, message);
  // Nothing is written for the refused input.
  EXPECT_FALSE(fs::exists(scratch_.path("out")));
}

}  // namespace
