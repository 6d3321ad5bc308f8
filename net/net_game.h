// The network-game record shared by the main thread and the network worker,
// its player, leave-notice and packet lists, and its making and freeing.
//
// Every field but worker_thread is read and written under `lock`; the lock is
// held for short steps only, never across a send or a sleep, and never taken
// twice (a second lock by the holder does not nest).
#pragma once
#include <atomic>
#include <cstdint>

#include "net/net_packets.h"
#include "net/threads.h"

constexpr uint16_t NET_GAME_DEFAULT_PORT = 27910;

// Doubly linked list of heap nodes; each node type has prev and next.
template <class Node>
struct NodeList {
  Node* head = nullptr;  // oldest
  Node* tail = nullptr;  // newest
  int32_t count = 0;
};

template <class Node>
void list_append(NodeList<Node>& list, Node* node) {
  node->prev = list.tail;
  node->next = nullptr;
  if (list.tail != nullptr) list.tail->next = node;
  else list.head = node;
  list.tail = node;
  ++list.count;
}

template <class Node>
void list_unlink(NodeList<Node>& list, Node* node) {
  if (node->prev != nullptr) node->prev->next = node->next;
  else list.head = node->next;
  if (node->next != nullptr) node->next->prev = node->prev;
  else list.tail = node->prev;
  node->prev = node->next = nullptr;
  --list.count;
}

struct PacketNode {
  PacketNode* prev;
  PacketNode* next;
  Packet packet;
  // The slot the packet arrived on (-1: client_slot); never on the wire.
  int32_t arrival_slot;
};
using PacketQueue = NodeList<PacketNode>;

struct PlayerRecord {
  PlayerRecord* prev;
  PlayerRecord* next;
  int32_t slot;   // -1 local; on the host the connection it joined through
  uint16_t id;    // assigned id, or a PLAYER_STATUS_ value
  uint8_t is_query;
  uint8_t reserved;
  char name[PLAYER_NAME_SIZE];
  PacketQueue inbox;
};
using PlayerList = NodeList<PlayerRecord>;

struct LeaveNotice {
  LeaveNotice* prev;
  LeaveNotice* next;
  uint16_t id;
};
using LeaveList = NodeList<LeaveNotice>;

struct NetGame {
  uint16_t next_id;
  uint16_t query_id;
  int32_t listen_slot;
  int32_t client_slot;
  PlayerList local_players;
  PlayerList players;
  uint8_t is_host;
  // Atomic as well, so that the worker's socket waits end as soon as a stop
  // is asked for; still written under the lock.
  std::atomic<bool> stop_requested;
  uint8_t worker_running;
  uint8_t accepting;
  Mutex* lock;
  PacketQueue incoming;
  PacketQueue replies;
  LeaveList left;
  // The kept worker's thread id (0: none); the main thread's alone.
  int32_t worker_thread;
};

// Waits and poll counts of the network game; tests shorten them.
struct NetGameTiming {
  int32_t connect_timeout_ms;  // 5000
  int32_t poll_count;          // 250
  int32_t poll_interval_ms;    // 20
  int32_t idle_sleep_ms;       // 10, the longest wait for the connections after an idle pass
};
constexpr NetGameTiming NET_GAME_TIMING_DEFAULT = {5000, 250, 20, 10};
const NetGameTiming& net_game_timing();
void set_net_game_timing(const NetGameTiming& timing);

// The lock helpers; the record's lock is never taken twice.
void net_game_lock(NetGame* game);
void net_game_unlock(NetGame* game);

// A heap record with the start-up values (next_id 101, both slots -1, every
// list empty, not hosting, stop requested, no worker, accepting) and its lock
// created; null when memory runs out.
NetGame* net_game_create();
// The record's lock destroyed and every list freed with the record; the
// engine's pointer becomes null when it was this record. The worker must
// have stopped and the connections be closed.
void net_game_free(NetGame* game);
// Heap nodes.
PacketNode* packet_node_new(const Packet& packet, int32_t arrival_slot);
PlayerRecord* player_record_new(int32_t slot, uint16_t id, uint8_t is_query, const char* name);
void packet_queue_clear(PacketQueue& queue);
void player_record_free(PlayerRecord* record);  // with its inbox; unlinked
void player_list_clear(PlayerList& list);
void leave_list_clear(LeaveList& list);
void leave_list_append(LeaveList& list, uint16_t id);
