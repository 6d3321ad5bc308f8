// The network worker: the one thread besides the main thread. Each pass it
// sends join requests, reads the host connection, and in the hosting process
// accepts and reads client connections, routes texts and answers questions.
#pragma once
#include <cstdint>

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

// State of the worker alone.
struct NetWorker {
  NetConnection host;  // client_slot
  NetConnection clients[NET_MAX_CLIENTS];
  int32_t count;  // live client connections, positions 0 to count-1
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
// for; sleeps when there is nothing to watch.
void watch_connections(NetGame* game, const NetWorker& worker, int32_t timeout_ms);
// The thread body; arg is the NetGame. Returns 0.
int32_t net_game_worker(void* arg);
