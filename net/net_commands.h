// The multiplayer commands of the game language, and the engine's start-up
// and teardown steps of its network game. They run on the main thread and
// meet the network worker only in the NetGame record of engine_globals,
// under its lock. Ids and ports are cut to 16 bits.
#pragma once
#include <cstdint>

#include "core/engine_string.h"
#include "net/net_game.h"

constexpr const char* QUERY_PLAYER_NAME = "query";
// Room given to the result of query_player_name.
constexpr uint32_t QUERY_NAME_ROOM = 256;
constexpr const char* NET_STARTUP_LOG_TEXT = "Network\n";

int32_t host_game(int32_t port);
int32_t join_game(const EngineString& host, int32_t port);
// The stop sequence: asks a running worker to stop and joins it, closes the
// game's slots, releases the socket layer once (whether or not a game ran)
// and resets the record's game fields. Main thread only.
void end_net_game();
int32_t net_game_running();
void set_net_game_accepting(int32_t flag);
int32_t add_local_player(const EngineString& name);
// Texts longer than one payload (1024 bytes) are refused with 0.
int32_t send_text_message(int32_t from, int32_t to, const EngineString& text);
EngineString take_player_message(int32_t id);
int32_t last_message_sender();
void send_leave_message(int32_t id);
int32_t take_left_player();
int32_t query_player_count();
int32_t query_player_id(int32_t index);
EngineString query_player_name(int32_t id);

// The stop sequence on a given record.
void end_net_game(NetGame* game);
// Asks the host one question and waits for the answer of the same type
// (other answers are dropped); false when none comes. The query player is
// registered first when the process has none.
bool ask_host(NetGame* game, uint8_t type, const void* payload, int32_t length, Packet& answer);
// Queues a local player (null name: the query player) and waits for the id
// the host gives it; 0 when none comes or the worker stops.
uint16_t net_game_register_player(NetGame* game, const char* name);
// Engine shutdown: leave messages for the local players, the stop sequence,
// one more release, the lock destroyed and everything freed; the engine's
// pointer becomes null when it was this record.
void net_game_destroy(NetGame* game);

// Engine start-up: logs "Network\n", creates the record and stores it in
// engine_globals.net_game.
void start_network();
// Engine teardown, first step: net_game_destroy when the record exists
// (engine_globals.net_game is null afterwards).
void stop_network_game();
// Engine teardown, second step: the socket layer released sixteen times,
// whether or not a record existed.
void release_network_sockets();
constexpr int32_t NET_SHUTDOWN_EXTRA_RELEASES = 16;
