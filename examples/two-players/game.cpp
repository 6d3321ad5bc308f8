// Two players over the multiplayer layer, on one machine: the game hosts a
// network game (the host joins it itself, over TCP, as any client would)
// and registers two local players, Red (arrow keys) and Blue (W, A, S, D).
// Each frame each player sends its position to the other as a text
// message, and each square is drawn only where the other player last heard
// it was: what is on the screen came through the network. Another machine
// would take part the same way after join_game("host's address", port).
// Escape ends the program.
#include <utility>

#include "core/command_line.h"
#include "core/console.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"
#include "core/string_operators.h"
#include "core/text_split.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/text_commands.h"
#include "net/net_commands.h"
#include "shell/input_commands.h"
#include "shell/key_codes.h"
#include "shell/present.h"

namespace {
constexpr int32_t FIRST_PORT = 27910;  // the usual port; the next ones if it is taken
constexpr int32_t PORTS_TRIED = 10;
constexpr int32_t SPEED = 4;  // pixels a frame
constexpr int32_t BACKGROUND = 0x202020;  // R | G << 8 | B << 16
constexpr int32_t RED = 0x0000E0;
constexpr int32_t BLUE = 0xE00000;
const NamedFunction NAMED_FUNCTIONS[] = {{nullptr, nullptr}};

struct Player {
  int32_t id;
  int32_t x, y;               // where the player is
  int32_t heard_x, heard_y;   // where the other player last heard it was
  bool heard;
};

void move(Player& p, int32_t left, int32_t right, int32_t up, int32_t down) {
  if (key_state(left) != 0) p.x -= SPEED;
  if (key_state(right) != 0) p.x += SPEED;
  if (key_state(up) != 0) p.y -= SPEED;
  if (key_state(down) != 0) p.y += SPEED;
}

// Every message waiting for the receiver is "x y" of the sender; the last
// one is the newest.
void read_messages(int32_t receiver, Player& sender) {
  for (EngineString text = take_player_message(receiver); text.length > 0; text = take_player_message(receiver)) {
    EngineArray parts{};
    if (last_message_sender() == sender.id && split_string(text, parts, " ", 1) == 2) {
      sender.heard_x = string_to_int(*array_at<EngineString>(parts, 0));
      sender.heard_y = string_to_int(*array_at<EngineString>(parts, 1));
      sender.heard = true;
    }
    array_release<EngineString>(parts);
  }
}
}  // namespace

void set_project_options() {
  ProjectOptions& options = engine_globals.project_options;
  options.screen_width = 640;
  options.screen_height = 480;
  options.fullscreen = 0;
  options.frame_rate = 60;
  EngineString name("Two Players");
  std::swap(application_name(), name);
}

void game_main() {
  set_background_colour(BACKGROUND);
  int32_t port = FIRST_PORT;
  while (host_game(port) == 0 && port < FIRST_PORT + PORTS_TRIED - 1) ++port;
  // Each player gets its id from the host; 0 means the game is not running.
  Player red{add_local_player("Red"), 160, 240, 0, 0, false};
  Player blue{add_local_player("Blue"), 480, 240, 0, 0, false};
  // The host's list of players: each query asks the host and waits for its
  // answer, so it is asked once here rather than every frame.
  EngineString players;
  for (int32_t i = 0; i < query_player_count(); ++i) {
    const int32_t id = query_player_id(i);
    players = string_plus_string(string_plus_cstr(string_plus_int(players, id), " "), query_player_name(id));
    players = string_plus_cstr(players, "  ");
  }
  bool told = false;
  for (;;) {
    move(red, KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN);
    move(blue, KEY_A, KEY_D, KEY_W, KEY_S);
    // From one player to the other (a receiver of 0 would send to all).
    send_text_message(red.id, blue.id, string_plus_int(int_plus_cstr(red.x, " "), red.y));
    send_text_message(blue.id, red.id, string_plus_int(int_plus_cstr(blue.x, " "), blue.y));
    read_messages(blue.id, red);
    read_messages(red.id, blue);
    if (red.heard && blue.heard && !told) {
      write_stdout("both players heard\n");  // a line for whoever runs the game from a terminal
      told = true;
    }

    if (red.heard) fill_rect(red.heard_x - 20, red.heard_y - 20, 40, 40, RED);
    if (blue.heard) fill_rect(blue.heard_x - 20, blue.heard_y - 20, 40, 40, BLUE);
    print_text(net_game_running() != 0 ? string_plus_cstr(cstr_plus_int("hosting on port ", port), ", players:")
                                        : EngineString("the network game is not running"),
               10, 10, 1);
    print_text(players, 20, 30, 1);
    print_text("Red: arrow keys, Blue: W A S D", 10, 450, 1);
    present_frame();
  }
}

void game_end_hook() {}
EngineString build_date_time() { return EngineString(__DATE__ "-" __TIME__); }
EngineString build_host_id() { return EngineString("00000000"); }
EngineString build_version() { return EngineString("1"); }
const NamedFunction* game_named_functions() { return NAMED_FUNCTIONS; }
