#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>

#include "core/engine_globals.h"
#include "files/file_channel.h"
#include "files/media_pack.h"
#include "files_scratch.h"
#include "tools/kvx_pack_texts.h"

namespace {

using files_test::read_all;
using files_test::Scratch;
using files_test::write_all;
namespace fs = std::filesystem;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

class PackTool : public ::testing::Test {
 protected:
  // Runs the tool; its exit code, and its standard error in errors_.
  int run(const std::vector<std::string>& arguments) {
    std::string command = quoted(KVX_PACK_TOOL);
    for (const std::string& a : arguments) command += " " + quoted(a);
    const std::string errors = scratch_.path("stderr.txt");
    command += " 2>" + quoted(errors);
    int status = std::system(command.c_str());
    errors_ = read_all(errors);
    fs::remove(errors);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Names in the folder besides the given ones.
  std::vector<std::string> folder_names() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_.root())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  Scratch scratch_;
  std::string errors_;
};

TEST_F(PackTool, AppendsAPackTheResolverReads) {
  write_all(scratch_.path("engine"), "#!/bin/sh\necho engine\n");
  fs::permissions(scratch_.path("engine"), fs::perms::owner_all);
  write_all(scratch_.path("Tile.vxm"), std::string(5000, 't'));
  write_all(scratch_.path("empty.txt"), "");
  ASSERT_EQ(run({scratch_.path("engine"), scratch_.path("game"), scratch_.path("Tile.vxm"), scratch_.path("empty.txt")}), 0)
      << errors_;
  const std::string game = read_all(scratch_.path("game"));
  EXPECT_EQ(game.substr(0, 22), "#!/bin/sh\necho engine\n");
  EXPECT_NE(fs::status(scratch_.path("game")).permissions() & fs::perms::owner_exec, fs::perms::none);

  MediaPackResolver* resolver = create_media_pack_resolver();
  std::strcpy(resolver->pack_path, scratch_.path("game").c_str());
  char result[MEDIA_PATH_LIMIT];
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
  const std::vector<std::string> before = folder_names();

  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    int exit_code;
    std::string message;
  };
  char missing_message[1200];
  std::snprintf(missing_message, sizeof missing_message, KVX_PACK_CANNOT_READ_TEXT, scratch_.path("missing.png").c_str());
  char engine_message[1200];
  std::snprintf(engine_message, sizeof engine_message, KVX_PACK_CANNOT_READ_TEXT, scratch_.path("no-engine").c_str());
  fs::create_directories(scratch_.root() / "sub");
  char sub_message[1200];
  std::snprintf(sub_message, sizeof sub_message, KVX_PACK_CANNOT_WRITE_TEXT, scratch_.path("sub").c_str());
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.arguments), c.exit_code) << c.what;
    if (!c.message.empty()) {
      EXPECT_EQ(errors_, c.message) << c.what;
    } else {
      EXPECT_FALSE(errors_.empty()) << c.what;
    }
    EXPECT_EQ(read_all(scratch_.path("game")), "previous game") << c.what;
    std::vector<std::string> after = folder_names();
    after.erase(std::remove(after.begin(), after.end(), "sub"), after.end());
    EXPECT_EQ(after, before) << c.what;
  }
}

}  // namespace
