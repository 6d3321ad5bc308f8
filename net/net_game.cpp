/*
 * Creates, stores and frees the NetGame record and the nodes of its lists, and keeps the timing
 * values that the polling loops read. A record starts stopped, with no slots, and its lock made by
 * mutex_init. Packets, players and leave notices are heap nodes linked into the record's lists,
 * and each clear function unlinks and deletes every node, a player's inbox with it. start_network
 * puts the record into engine_globals, and stop_network_game takes it out through
 * net_game_destroy.
 */
#include "net/net_game.h"

#include <cstring>
#include <new>

#include "core/engine_globals.h"
#include "files/engine_log.h"
#include "net/net_commands.h"
#include "net/socket_layer.h"

namespace {

// One timing set for the process, filled with NET_GAME_TIMING_DEFAULT on first use.
// set_net_game_timing overwrites it whole, and callers holding the returned reference see the new
// values.
NetGameTiming& timing_store() {
  static NetGameTiming timing = NET_GAME_TIMING_DEFAULT;
  return timing;
}

}  // namespace

const NetGameTiming& net_game_timing() { return timing_store(); }
void set_net_game_timing(const NetGameTiming& timing) { timing_store() = timing; }

void net_game_lock(NetGame* game) { mutex_lock(&game->lock); }
void net_game_unlock(NetGame* game) { mutex_unlock(&game->lock); }

NetGame* net_game_create() {
  // The nothrow allocation gives null instead of throwing; a mutex_init failure deletes the record
  // and also returns null.
  NetGame* game = new (std::nothrow) NetGame();
  if (game == nullptr) return nullptr;
  game->next_id = NET_FIRST_PLAYER_ID;
  game->query_id = 0;
  game->listen_slot = -1;
  game->client_slot = -1;
  game->is_host = 0;
  // A new record counts as stopped until start_worker clears this.
  game->stop_requested.store(true);
  game->worker_running = 0;
  game->accepting = 1;
  game->lock = nullptr;
  game->worker_thread = 0;
  if (mutex_init(&game->lock) != THREAD_OK) {
    delete game;
    return nullptr;
  }
  return game;
}

PacketNode* packet_node_new(const Packet& packet, int32_t arrival_slot) {
  // The header and the payload's bytes (with the NUL after them) are what a
  // packet holds; the rest of the 1 KB room is never read.
  PacketNode* node = new PacketNode;
  node->prev = node->next = nullptr;
  copy_packet(node->packet, packet);
  node->arrival_slot = arrival_slot;
  return node;
}

PlayerRecord* player_record_new(int32_t slot, uint16_t id, uint8_t is_query, const char* name) {
  PlayerRecord* record = new PlayerRecord();
  record->prev = record->next = nullptr;
  record->slot = slot;
  record->id = id;
  // Any nonzero is_query is stored as 1.
  record->is_query = is_query != 0 ? 1 : 0;
  record->reserved = 0;
  copy_player_name(record->name, name);
  return record;
}

void packet_queue_clear(PacketQueue& queue) {
  while (queue.head != nullptr) {
    PacketNode* node = queue.head;
    list_unlink(queue, node);
    delete node;
  }
}

void player_record_free(PlayerRecord* record) {
  packet_queue_clear(record->inbox);
  delete record;
}

void player_list_clear(PlayerList& list) {
  while (list.head != nullptr) {
    PlayerRecord* record = list.head;
    list_unlink(list, record);
    player_record_free(record);
  }
}

void leave_list_clear(LeaveList& list) {
  while (list.head != nullptr) {
    LeaveNotice* notice = list.head;
    list_unlink(list, notice);
    delete notice;
  }
}

void leave_list_append(LeaveList& list, uint16_t id) {
  LeaveNotice* notice = new LeaveNotice();
  notice->prev = notice->next = nullptr;
  notice->id = id;
  list_append(list, notice);
}

void start_network() {
  append_error_log(NET_STARTUP_LOG_TEXT);
  engine_globals.net_game = net_game_create();
}

void stop_network_game() {
  if (engine_globals.net_game != nullptr) net_game_destroy(engine_globals.net_game);
}

// Releases the socket layer NET_SHUTDOWN_EXTRA_RELEASES (16) times, on top of any releases made
// before.
void release_network_sockets() {
  for (int32_t i = 0; i < NET_SHUTDOWN_EXTRA_RELEASES; ++i) socket_layer_release();
}
