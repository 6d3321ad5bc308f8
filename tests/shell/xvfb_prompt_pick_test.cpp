// The test game under Xvfb, driven with xdotool: a number typed into the
// text prompt, and a tile picked with the pointer as the tile game does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/program_end.h"
#include "gfx3d/mesh.h"
#include "gfx3d/model_file.h"
#include "platform/dialog.h"
#include "shell/file_dialog.h"
#include "shell/input_line.h"
#include "support/xvfb_harness.h"
#include "tests/gfx3d/mesh_builders.h"

#ifndef KVX_TEST_GAME
#define KVX_TEST_GAME ""
#endif

namespace {

namespace fs = std::filesystem;

// focus_game: the window focused and the pointer in it; nothing waits for
// the game's own focus report, which a blocking prompt cannot give.
constexpr const char* FOCUS_ON_CALL = R"SH(
focus_game() {
  find_window "$TITLE"
  x mousemove --window "$w" 300 230
  act windowfocus --sync "$w"
}
)SH";

// Typed as short presses: the prompt reads characters, one a frame, not
// the key table, and a key held long would repeat.
constexpr const char* PROMPT_SCENARIO = R"SH(
focus_game
x key 1 2 BackSpace 3 Return
wait_line "game: prompt" out.txt
end_with Escape
)SH";

// The window is 320 x 240: the tile lies around its centre, the corner is
// off it.
constexpr const char* PICK_SCENARIO = R"SH(
focus_game
last_pick_is() {
  local end=$((SECONDS + LIMIT))
  until [ "$(grep -F 'game: pick' out.txt | tail -1)" = "game: pick $1" ]; do
    [ $SECONDS -ge $end ] && fail "no pick $1"
    sleep 0.02
  done
}
x mousemove --window "$w" 160 120
last_pick_is hit
x mousemove --window "$w" 20 20
last_pick_is miss
end_with Escape
)SH";

// The real dialog program: a name typed into the first save dialog, the
// second cancelled; then the game's window comes back for Escape. Each
// dialog is found by its process, a child of the game not answered before
// (the server gives window numbers of a program that ended to the next).
// The dialog program shows its window before it takes typing (it fills its
// name field once the folder is read, which nothing outside it can see):
// while it runs and the answer does not come, the answer is given again.
// Ctrl+L puts the keys in the name field wherever its focus is, Ctrl+A
// makes the name typed replace what is there. Only a name is typed, into a
// dialog opened on the scratch folder, where no name begins as it does:
// then the dialog program has no completion to offer. A completion popup
// that shows while typing (it does on a slow machine, after a folder of the
// path is read) takes the keys that follow and the Return; given a whole
// path, a dialog was seen stuck at "/tmp/" for minutes.
constexpr const char* DIALOG_SCENARIO = R"SH(
answered=""
answer() {  # text key line
  local end=$((SECONDS + LIMIT)) z="" d="" id again
  while [ -z "$d" ]; do
    [ $SECONDS -ge $end ] && fail "no dialog window"
    for id in $(pgrep -P $pid); do
      case " $answered " in *" $id "*) ;; *) z=$id ;; esac
    done
    [ -n "$z" ] && d=$(xdotool search --onlyvisible --pid "$z" 2>/dev/null | head -1)
    [ -z "$d" ] && sleep 0.02
  done
  answered="$answered $z"
  until grep -qF -- "$3" out.txt; do
    [ $SECONDS -ge $end ] && fail "no \"$3\" in out.txt in $LIMIT s"
    if kill -0 "$z" 2>/dev/null; then
      timeout 10 xdotool windowfocus --sync "$d" 2>/dev/null || continue
      [ -n "$1" ] && xdotool key ctrl+l ctrl+a type "$1"
      xdotool key "$2"
    fi
    again=$((SECONDS + 5))
    until grep -qF -- "$3" out.txt || [ $SECONDS -ge $again ]; do sleep 0.02; done
  done
}
answer picked.txt Return "game: dialog /"
answer "" Escape "game: dialog NO_FILE"
focus_game
wait_line "game: focused" out.txt
end_with Escape
)SH";

using xvfb_harness::in_order;
using xvfb_harness::without_line_feed;

// The tile game's square tile: a unit square around the origin as a slab
// from z 0 to 0.1, six faces of two triangles.
MeshObject slab_tile() {
  struct Face {
    float corners[4][3];
    float normal[3];
  };
  const Face faces[6] = {
      {{{-0.5f, -0.5f, 0.1f}, {0.5f, -0.5f, 0.1f}, {0.5f, 0.5f, 0.1f}, {-0.5f, 0.5f, 0.1f}}, {0, 0, 1}},
      {{{-0.5f, -0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}}, {0, 0, -1}},
      {{{0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {0.5f, 0.5f, 0.1f}, {0.5f, -0.5f, 0.1f}}, {1, 0, 0}},
      {{{-0.5f, -0.5f, 0.0f}, {-0.5f, -0.5f, 0.1f}, {-0.5f, 0.5f, 0.1f}, {-0.5f, 0.5f, 0.0f}}, {-1, 0, 0}},
      {{{-0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.1f}, {0.5f, 0.5f, 0.0f}}, {0, 1, 0}},
      {{{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.1f}, {-0.5f, -0.5f, 0.1f}}, {0, -1, 0}},
  };
  std::vector<MeshVertex> nodes = {mesh_test::marker(MARKER_TRIANGLES)};
  for (const Face& face : faces) {
    for (int32_t corner : {0, 1, 2, 0, 2, 3}) {
      MeshVertex node = mesh_test::node_at(face.corners[corner][0], face.corners[corner][1], face.corners[corner][2]);
      for (int32_t i = 0; i < 3; ++i) node.normal[i] = face.normal[i];
      nodes.push_back(node);
    }
  }
  MeshObject mesh;
  mesh_test::add_frame(mesh, nodes);
  return mesh;
}

class PromptAndPickUnderXvfb : public xvfb_harness::XvfbTestGame {
 protected:
  PromptAndPickUnderXvfb() : XvfbTestGame(KVX_TEST_GAME) {}
  void run(const char* scenario, const std::string& game_args) { run_test_game(FOCUS_ON_CALL, scenario, game_args); }
};

TEST_F(PromptAndPickUnderXvfb, TypedDigitsWithABackspaceGiveThirteenOverTheFrozenScreen) {
  run(PROMPT_SCENARIO, "--prompt");
  ASSERT_EQ(rc_, "0\n") << diagnostics();
  // The frames showed the grabbed halves with the line over them in the
  // built-in font's glyphs, one typed key a frame, and the slot is free
  // again.
  EXPECT_TRUE(in_order(out_, {"game: ready", "game: prompt 13 frozen 1 text 1,12,1,13 slot3 0",
                              without_line_feed(EXIT_LINE)}))
      << diagnostics();
}

TEST_F(PromptAndPickUnderXvfb, TheDialogProgramAnswersWithTheNameOrNoFile) {
  if (!xvfb_harness::has_tool(platform::FILE_DIALOG_PROGRAM)) GTEST_SKIP() << "no dialog program";
  run(DIALOG_SCENARIO, "--dialog " + root_.string());
  ASSERT_EQ(rc_, "0\n") << diagnostics();
  EXPECT_TRUE(in_order(out_, {"game: ready", "game: dialog " + root_.string() + "/picked.txt",
                              std::string("game: dialog ") + FILE_DIALOG_NO_FILE, without_line_feed(EXIT_LINE)}))
      << diagnostics();
}

TEST_F(PromptAndPickUnderXvfb, ThePointerOnTheTilePicksItAndOffItMisses) {
  const fs::path model = root_ / "slab.vxm";
  ASSERT_TRUE(write_model_file(slab_tile(), model.c_str()));
  run(PICK_SCENARIO, "--pick " + model.string());
  ASSERT_EQ(rc_, "0\n") << diagnostics();
  EXPECT_TRUE(in_order(out_, {"game: ready", "game: pick hit", "game: pick miss", without_line_feed(EXIT_LINE)}))
      << diagnostics();
}

}  // namespace
