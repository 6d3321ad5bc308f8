// The network worker: the one thread besides the main thread. Each pass it
// sends join requests, reads the host connection, and in the hosting process
// accepts and reads client connections, routes texts and answers questions.
#pragma once
#include <cstdint>
#include <vector>

#include "net/net_game.h"

constexpr int32_t NET_MAX_CLIENTS = 128;
// Most receives from the host connection in one pass, so a busy host cannot
// keep the worker from delivering what it already has.
constexpr int32_t NET_HOST_READS_PER_PASS = 64;

// One connection with its reassembly buffer: packets may arrive in pieces.
struct NetConnection {
  int32_t slot;  // -1: none
  int32_t fill;  // bytes held in buffer
  uint8_t buffer[NET_MAX_PACKET];
};

// A packet a pass sends: its wire bytes in NetWorker::wire.
struct NetOutgoing {
  int32_t slot;
  uint32_t at;
  uint32_t size;
};

// Readiness of the worker's connections, as the last look found it:
// client_slot, then the clients in table order, then the listener.
struct NetLook {
  bool fresh;  // taken by the wait after the last pass, not yet used
  int32_t count;
  int32_t slots[NET_MAX_CLIENTS + 2];
  uint8_t ready[NET_MAX_CLIENTS + 2];
};

// State of the worker alone.
struct NetWorker {
  NetConnection host;  // client_slot
  NetConnection clients[NET_MAX_CLIENTS];
  int32_t count;  // live client connections, positions 0 to count-1
  NetLook look;
  // A pass's scratch, kept from pass to pass so that a busy pass allocates
  // nothing but the packets it queues.
  std::vector<Packet> packets;
  std::vector<NetOutgoing> out;
  std::vector<uint8_t> wire;
  std::vector<uint8_t> sending;
  std::vector<int32_t> failed;
};

enum class NetPassResult { CONTINUE, EXIT };

// Every entry empty; the host connection is the record's client_slot.
void net_worker_init(NetWorker& worker, NetGame* game);
// Puts a connection into the client table as an accepted one would be; false
// when the table is full.
bool net_worker_add_client(NetWorker& worker, int32_t slot);
// One pass (without the idle sleep). activity tells whether anything was
// sent, received, accepted, closed or routed. EXIT: stop was asked for, or
// the host connection closed or broke the protocol.
NetPassResult net_worker_pass(NetGame* game, NetWorker& worker, bool& activity);
// The worker's end: under the lock, closes its client table, listen_slot
// and client_slot, releases the socket layer once, resets the record's game
// fields and, last, clears worker_running. The main thread joins it.
void net_worker_exit(NetGame* game, NetWorker& worker);
// Waits up to timeout_ms until one of the worker's connections has bytes or
// hung up, or, while the host accepts, a client knocks, or a stop is asked
// for; sleeps when there is nothing to watch. What it saw is left in
// worker.look for the next pass, which then reads those connections without
// looking again.
void watch_connections(NetGame* game, NetWorker& worker, int32_t timeout_ms);
// The thread body; arg is the NetGame. Returns 0.
int32_t net_game_worker(void* arg);
