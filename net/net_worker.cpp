#include "net/net_worker.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "net/socket_layer.h"
#include "platform/clock.h"

namespace {

enum class ReadResult { NOTHING, GOT, CLOSED, PROTOCOL_ERROR };

void connection_reset(NetConnection& c, int32_t slot) {
  c.slot = slot;
  c.fill = 0;
}

// One receive into the connection's buffer; every packet completed by it is
// appended to packets. Bytes of a packet not yet complete stay in the buffer.
// drained, when given, is set when the receive left room: it took all there
// was.
ReadResult read_connection(NetConnection& c, std::vector<Packet>& packets, bool* drained) {
  int32_t room = NET_MAX_PACKET - c.fill;
  int32_t n = socket_receive(c.slot, c.buffer + c.fill, room, false);
  if (n == 0) return ReadResult::CLOSED;
  if (n < 0) return ReadResult::NOTHING;
  if (drained != nullptr) *drained = n < room;
  c.fill += n;
  int32_t used = 0;
  while (c.fill - used >= NET_HEADER_SIZE) {
    PacketHeader header = decode_packet_header(c.buffer + used);
    if (header.length > NET_MAX_PAYLOAD) return ReadResult::PROTOCOL_ERROR;
    int32_t size = NET_HEADER_SIZE + header.length;
    if (c.fill - used < size) break;
    packets.emplace_back();
    Packet& p = packets.back();
    p.header = header;
    std::memcpy(p.payload, c.buffer + used + NET_HEADER_SIZE, header.length);
    p.payload[header.length] = 0;
    used += size;
  }
  if (used > 0) {
    std::memmove(c.buffer, c.buffer + used, static_cast<size_t>(c.fill - used));
    c.fill -= used;
  }
  return ReadResult::GOT;
}

// With the lock held: the first player with that id, or null.
PlayerRecord* find_player(PlayerList& list, uint16_t id) {
  for (PlayerRecord* r = list.head; r != nullptr; r = r->next) {
    if (r->id == id) return r;
  }
  return nullptr;
}

// With the lock held: whether a player with that id joined through slot.
bool player_joined_through(PlayerList& players, uint16_t id, int32_t slot) {
  for (PlayerRecord* r = players.head; r != nullptr; r = r->next) {
    if (r->id == id && r->slot == slot) return true;
  }
  return false;
}

// With the lock held: every player that joined through the slot leaves, each
// with a leave notice on the host.
void remove_players_of_slot(NetGame* game, int32_t slot) {
  PlayerRecord* r = game->players.head;
  while (r != nullptr) {
    PlayerRecord* next = r->next;
    if (r->slot == slot) {
      if (game->is_host) leave_list_append(game->left, r->id);
      list_unlink(game->players, r);
      player_record_free(r);
    }
    r = next;
  }
}

// A client connection that closed, broke the protocol or could not be sent
// to: its players leave, the connection closes, the last entry takes its
// place.
void drop_client(NetGame* game, NetWorker& worker, int32_t position) {
  int32_t slot = worker.clients[position].slot;
  net_game_lock(game);
  remove_players_of_slot(game, slot);
  net_game_unlock(game);
  socket_close(slot);
  int32_t last = worker.count - 1;
  if (position != last) worker.clients[position] = worker.clients[last];
  connection_reset(worker.clients[last], -1);
  worker.count = last;
}

int32_t client_position(const NetWorker& worker, int32_t slot) {
  for (int32_t i = 0; i < worker.count; ++i) {
    if (worker.clients[i].slot == slot) return i;
  }
  return -1;
}

// Queues the packet's wire bytes for the slot; they go out after the lock
// is released.
void queue_send(NetWorker& worker, int32_t slot, const Packet& packet) {
  const size_t at = worker.wire.size();
  worker.wire.resize(at + NET_HEADER_SIZE + packet.header.length);
  const int32_t size = encode_packet(packet, worker.wire.data() + at);
  worker.wire.resize(at + static_cast<size_t>(size));
  worker.out.push_back(NetOutgoing{slot, static_cast<uint32_t>(at), static_cast<uint32_t>(size)});
}

// Non-query players with an assigned id, in list order.
uint16_t count_players(PlayerList& players) {
  uint16_t n = 0;
  for (PlayerRecord* r = players.head; r != nullptr; r = r->next) {
    if (!r->is_query && is_assigned_player_id(r->id)) ++n;
  }
  return n;
}

uint16_t player_id_at(PlayerList& players, uint16_t index) {
  uint16_t i = 0;
  for (PlayerRecord* r = players.head; r != nullptr; r = r->next) {
    if (r->is_query) continue;
    if (i == index) return r->id;
    ++i;
  }
  return 0;
}

// With the lock held: what the host does with a packet for it or for its
// players. True when the packet was handled (and is to be removed).
bool route_on_host(NetGame* game, NetWorker& worker, PacketNode* node) {
  Packet& p = node->packet;
  const PacketHeader& h = p.header;
  if (h.type == NET_MSG_TEXT && h.to == NET_ID_BROADCAST) {
    for (PlayerRecord* r = game->players.head; r != nullptr; r = r->next) {
      if (r->is_query || r->id == h.from) continue;
      // Only the address differs from copy to copy.
      const uint16_t to = p.header.to;
      p.header.to = r->id;
      queue_send(worker, r->slot, p);
      p.header.to = to;
    }
    return true;
  }
  if (h.type == NET_MSG_TEXT && h.to != NET_ID_HOST) {
    PlayerRecord* r = find_player(game->players, h.to);
    if (r != nullptr) queue_send(worker, r->slot, p);
    return true;
  }
  if (h.to != NET_ID_HOST) return false;
  Packet answer;
  switch (h.type) {
    case NET_MSG_JOIN: {
      // Only a full join from a connection that is still open.
      if (!game->accepting || h.length < JOIN_PAYLOAD_SIZE ||
          client_position(worker, node->arrival_slot) < 0) {
        return true;
      }
      JoinPayload join = decode_join_payload(p.payload);
      PlayerRecord* r = player_record_new(node->arrival_slot, game->next_id, join.is_query, join.name);
      list_append(game->players, r);
      game->next_id = static_cast<uint16_t>(game->next_id + 1);
      make_packet(answer, NET_MSG_JOIN_REPLY, r->id, NET_ID_HOST, nullptr, 0);
      queue_send(worker, r->slot, answer);
      return true;
    }
    case NET_MSG_LEAVE: {
      PlayerRecord* r = game->players.head;
      while (r != nullptr) {
        PlayerRecord* next = r->next;
        if (r->id == h.from) {
          if (game->is_host) leave_list_append(game->left, r->id);
          list_unlink(game->players, r);
          player_record_free(r);
        }
        r = next;
      }
      return true;
    }
    case NET_MSG_PLAYER_COUNT:
      make_u16_packet(answer, h.type, h.from, NET_ID_HOST, count_players(game->players));
      break;
    case NET_MSG_PLAYER_ID:
      if (h.length < 2) return true;
      make_u16_packet(answer, h.type, h.from, NET_ID_HOST, player_id_at(game->players, packet_u16(p)));
      break;
    case NET_MSG_PLAYER_NAME: {
      if (h.length < 2) return true;
      PlayerRecord* r = find_player(game->players, packet_u16(p));
      const char* name = (r != nullptr && r->name[0] != 0) ? r->name : NET_NO_DATA_TEXT;
      make_packet(answer, h.type, h.from, NET_ID_HOST, name, static_cast<int32_t>(std::strlen(name)));
      break;
    }
    case NET_MSG_HELLO:
      make_u16_packet(answer, h.type, h.from, NET_ID_HOST, 1);
      break;
    default:
      return false;
  }
  // Answers go back where the question came from, and only to a player that
  // joined there (the sender check at receipt made sure of that).
  if (find_player(game->players, h.from) != nullptr) queue_send(worker, node->arrival_slot, answer);
  return true;
}

// Walks the incoming packets; each one `take` claims is unlinked and moved
// to the queue it names, or deleted when it names none.
template <typename Take>
void take_incoming(PacketQueue& incoming, Take take) {
  for (PacketNode* node = incoming.head; node != nullptr;) {
    PacketNode* next = node->next;
    PacketQueue* into = nullptr;
    if (take(node, into)) {
      list_unlink(incoming, node);
      if (into != nullptr) {
        list_append(*into, node);
      } else {
        delete node;
      }
    }
    node = next;
  }
}

// The slots a look watches, in NetLook order: client_slot, the clients, the
// listener while it takes new clients. The position of the first client.
int32_t fill_look_slots(NetWorker& worker, int32_t client_slot, int32_t listen_slot, bool accepting) {
  NetLook& look = worker.look;
  look.count = 0;
  if (client_slot != -1) look.slots[look.count++] = client_slot;
  const int32_t base = look.count;
  for (int32_t i = 0; i < worker.count; ++i) look.slots[look.count++] = worker.clients[i].slot;
  if (listen_slot != -1 && accepting) look.slots[look.count++] = listen_slot;
  return base;
}

// Fills worker.look for this pass. The wait's findings are used when they
// are of the same connections; otherwise the connections are looked at now,
// and when that fails every one counts as having bytes. The position of the
// first client.
int32_t take_look(NetWorker& worker, int32_t client_slot, int32_t listen_slot, bool accepting) {
  NetLook& look = worker.look;
  int32_t seen[NET_MAX_CLIENTS + 2];
  const int32_t seen_count = look.fresh ? look.count : 0;
  if (look.fresh) std::memcpy(seen, look.slots, sizeof(int32_t) * static_cast<size_t>(look.count));
  const int32_t base = fill_look_slots(worker, client_slot, listen_slot, accepting);
  const bool same = look.fresh && seen_count == look.count &&
                    std::memcmp(seen, look.slots, sizeof(int32_t) * static_cast<size_t>(look.count)) == 0;
  look.fresh = false;
  if (same) return base;
  if (look.count == 0 || sockets_wait_readable(look.slots, look.count, 0, look.ready) < 0) {
    for (int32_t i = 0; i < look.count; ++i) look.ready[i] = 1;
  }
  return base;
}

// Scratch that a burst made large is given back, so that a worker keeps at
// most this much between passes.
void trim_scratch(NetWorker& worker) {
  constexpr size_t KEEP_BYTES = 256 * 1024;
  if (worker.wire.capacity() > KEEP_BYTES) std::vector<uint8_t>().swap(worker.wire);
  if (worker.sending.capacity() > KEEP_BYTES) std::vector<uint8_t>().swap(worker.sending);
  if (worker.out.capacity() * sizeof(NetOutgoing) > KEEP_BYTES) std::vector<NetOutgoing>().swap(worker.out);
}

}  // namespace

void net_worker_init(NetWorker& worker, NetGame* game) {
  net_game_lock(game);
  int32_t client_slot = game->client_slot;
  net_game_unlock(game);
  connection_reset(worker.host, client_slot);
  for (NetConnection& c : worker.clients) connection_reset(c, -1);
  worker.count = 0;
  worker.look.fresh = false;
  worker.look.count = 0;
}

bool net_worker_add_client(NetWorker& worker, int32_t slot) {
  if (worker.count >= NET_MAX_CLIENTS) return false;
  connection_reset(worker.clients[worker.count], slot);
  ++worker.count;
  return true;
}

NetPassResult net_worker_pass(NetGame* game, NetWorker& worker, bool& activity) {
  activity = false;
  // 1. Stop?
  net_game_lock(game);
  if (game->stop_requested.load()) {
    net_game_unlock(game);
    return NetPassResult::EXIT;
  }
  int32_t client_slot = game->client_slot;
  int32_t listen_slot = game->listen_slot;
  bool is_host = game->is_host != 0;
  // 2. Join requests of new local players, one send at a time.
  for (;;) {
    PlayerRecord* r = game->local_players.head;
    while (r != nullptr && r->id != PLAYER_STATUS_TO_SEND) r = r->next;
    if (r == nullptr) break;
    activity = true;
    JoinPayload join;
    join.slot = r->slot;
    join.status = r->id;
    join.is_query = r->is_query;
    copy_player_name(join.name, r->name);
    r->id = PLAYER_STATUS_SENT;
    uint8_t bytes[JOIN_PAYLOAD_SIZE];
    encode_join_payload(join, bytes);
    Packet packet;
    make_packet(packet, NET_MSG_JOIN, NET_ID_HOST, 0, bytes, JOIN_PAYLOAD_SIZE);
    net_game_unlock(game);
    send_packet(client_slot, packet);
    net_game_lock(game);
  }
  net_game_unlock(game);

  // Which connections have bytes: what the wait before this pass saw, or a
  // look now.
  bool accepting = false;
  if (listen_slot != -1) {
    net_game_lock(game);
    accepting = game->accepting != 0;
    net_game_unlock(game);
  }
  NetLook& look = worker.look;
  const int32_t base = take_look(worker, client_slot, listen_slot, accepting);

  // 3. The host connection, until it has nothing more.
  std::vector<Packet>& packets = worker.packets;
  worker.host.slot = client_slot;
  if (base == 1 && look.ready[0] != 0) {
    for (int32_t reads = 0; reads < NET_HOST_READS_PER_PASS; ++reads) {
      packets.clear();
      bool drained = false;
      ReadResult result = read_connection(worker.host, packets, &drained);
      if (!packets.empty()) {
        activity = true;
        net_game_lock(game);
        for (const Packet& p : packets) list_append(game->incoming, packet_node_new(p, -1));
        net_game_unlock(game);
      }
      if (result == ReadResult::CLOSED || result == ReadResult::PROTOCOL_ERROR) return NetPassResult::EXIT;
      // A receive that left room had all there was; more is the next pass's.
      if (result == ReadResult::NOTHING || drained || game->stop_requested.load()) break;
    }
  }

  // 4. Clients of the hosting process.
  if (listen_slot != -1) {
    const int32_t clients_before = worker.count;
    if (accepting && look.ready[base + worker.count] != 0) {
      int32_t fresh = tcp_accept(listen_slot, nullptr);
      if (fresh >= 0) {
        activity = true;
        // Game messages are small and wanted at once.
        socket_set_no_delay(fresh);
        // A full table takes the connection only to close it.
        if (!net_worker_add_client(worker, fresh)) socket_close(fresh);
      }
    }
    for (int32_t i = 0; i < worker.count; ++i) {
      // A client taken just now, or moved into a dropped one's place, was
      // not looked at: it is read.
      if (i < clients_before && look.ready[base + i] == 0 && worker.clients[i].slot == look.slots[base + i]) {
        continue;
      }
      NetConnection& c = worker.clients[i];
      packets.clear();
      ReadResult result = read_connection(c, packets, nullptr);
      if (!packets.empty()) {
        activity = true;
        net_game_lock(game);
        for (Packet& p : packets) {
          if (p.header.type == NET_MSG_JOIN) {
            p.header.from = static_cast<uint16_t>(i);
          } else if (!player_joined_through(game->players, p.header.from, c.slot)) {
            continue;  // nobody of that id joined here: a forged sender
          }
          list_append(game->incoming, packet_node_new(p, c.slot));
        }
        net_game_unlock(game);
      }
      if (result == ReadResult::CLOSED || result == ReadResult::PROTOCOL_ERROR) {
        drop_client(game, worker, i);
        activity = true;
      }
    }
  }

  // 5 to 8, under the lock; the sends wait until it is released.
  worker.out.clear();
  worker.wire.clear();
  net_game_lock(game);
  // Ids first, so that a text right behind its player's id is delivered.
  take_incoming(game->incoming, [&](PacketNode* node, PacketQueue*&) {
    const PacketHeader& h = node->packet.header;
    if (node->arrival_slot != -1 || h.from != NET_ID_HOST || h.type != NET_MSG_JOIN_REPLY) return false;
    PlayerRecord* r = game->local_players.head;
    while (r != nullptr && r->id != PLAYER_STATUS_SENT) r = r->next;
    if (r != nullptr) r->id = h.to;
    return true;
  });
  take_incoming(game->incoming, [&](PacketNode* node, PacketQueue*& into) {
    if (node->packet.header.type != NET_MSG_TEXT) return false;
    PlayerRecord* r = find_player(game->local_players, node->packet.header.to);
    if (r == nullptr) return false;
    into = &r->inbox;
    return true;
  });
  if (is_host) {
    if (game->incoming.head != nullptr) activity = true;
    take_incoming(game->incoming, [&](PacketNode* node, PacketQueue*&) {
      return node->arrival_slot != -1 && route_on_host(game, worker, node);
    });
  }
  take_incoming(game->incoming, [&](PacketNode* node, PacketQueue*& into) {
    const PacketHeader& h = node->packet.header;
    // Answers come only over this process's own connection to the host.
    if (node->arrival_slot != -1 || h.from != NET_ID_HOST || h.type < NET_MSG_FIRST_ANSWER) return false;
    into = &game->replies;
    return true;
  });
  packet_queue_clear(game->incoming);
  net_game_unlock(game);

  // The sends: a connection's packets of this pass, in their order, go in
  // one send, not one each. A client that cannot be sent to (gone, or too
  // slow for the send's time limit) is dropped like one that closed.
  constexpr int32_t SENT = INT32_MIN;
  std::vector<NetOutgoing>& out = worker.out;
  std::vector<uint8_t>& sending = worker.sending;
  worker.failed.clear();
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].slot == SENT) continue;
    activity = true;
    const int32_t slot = out[i].slot;
    sending.clear();
    for (size_t j = i; j < out.size(); ++j) {
      if (out[j].slot != slot) continue;
      out[j].slot = SENT;
      const uint8_t* bytes = worker.wire.data() + out[j].at;
      sending.insert(sending.end(), bytes, bytes + out[j].size);
    }
    if (socket_send(slot, sending.data(), static_cast<int32_t>(sending.size())) <= 0) worker.failed.push_back(slot);
  }
  for (int32_t s : worker.failed) {
    int32_t position = client_position(worker, s);
    if (position >= 0) drop_client(game, worker, position);
  }
  trim_scratch(worker);
  return NetPassResult::CONTINUE;
}

void watch_connections(NetGame* game, NetWorker& worker, int32_t timeout_ms) {
  NetLook& look = worker.look;
  net_game_lock(game);
  const int32_t client_slot = game->client_slot;
  const int32_t listen_slot = game->listen_slot;
  // A knock counts only while the host takes new clients.
  const bool accepting = game->accepting != 0;
  net_game_unlock(game);
  fill_look_slots(worker, client_slot, listen_slot, accepting);
  // In slices, so that a stop asked for meanwhile is seen soon.
  constexpr int32_t SLICE_MS = 50;
  for (int32_t left = timeout_ms; left > 0 && !game->stop_requested.load(); left -= SLICE_MS) {
    const int32_t slice = left < SLICE_MS ? left : SLICE_MS;
    const int32_t ready = look.count > 0 ? sockets_wait_readable(look.slots, look.count, slice, look.ready) : -1;
    if (ready < 0) platform::sleep_ms(static_cast<uint32_t>(slice));
    if (ready > 0) {
      look.fresh = true;
      return;
    }
  }
}

void net_worker_exit(NetGame* game, NetWorker& worker) {
  net_game_lock(game);
  for (int32_t i = 0; i < worker.count; ++i) {
    socket_close(worker.clients[i].slot);
    connection_reset(worker.clients[i], -1);
  }
  worker.count = 0;
  if (game->listen_slot != -1) socket_close(game->listen_slot);
  if (game->client_slot != -1) socket_close(game->client_slot);
  game->listen_slot = -1;
  game->client_slot = -1;
  connection_reset(worker.host, -1);
  socket_layer_release();
  game->stop_requested.store(true);
  game->accepting = 1;
  game->next_id = NET_FIRST_PLAYER_ID;
  game->query_id = 0;
  game->worker_running = 0;  // the last touch of the record
  net_game_unlock(game);
}

int32_t net_game_worker(void* arg) {
  NetGame* game = static_cast<NetGame*>(arg);
  std::unique_ptr<NetWorker> worker(new NetWorker());
  net_worker_init(*worker, game);
  net_game_lock(game);
  game->worker_running = 1;
  net_game_unlock(game);
  set_socket_wait_cancel(&game->stop_requested);
  for (;;) {
    bool activity = false;
    if (net_worker_pass(game, *worker, activity) == NetPassResult::EXIT) break;
    if (!activity) {
      // Until a connection has bytes (or a client knocks), the idle time at
      // most: a message that comes meanwhile is read at once, not after it.
      int32_t ms = net_game_timing().idle_sleep_ms;
      watch_connections(game, *worker, ms < 0 ? 0 : ms);
    }
  }
  set_socket_wait_cancel(nullptr);
  net_worker_exit(game, *worker);
  return 0;
}
