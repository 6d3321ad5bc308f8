/*
 * Carries out the game language's multiplayer commands on the main thread, meeting the network
 * worker only in the NetGame record of engine_globals, under its lock. host_game and join_game
 * first run the stop sequence on the record, then acquire the socket layer, open a client slot and
 * start the worker; join also sends a hello through ask_host and counts as joined only once the
 * host answers. Questions to the host go out on the client slot, and their answers are polled from
 * the record's replies queue. Player registration likewise polls a record's id until it becomes an
 * assigned one, and messages and leave notices queued in the record are taken from it here.
 */
#include "net/net_commands.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "net/net_worker.h"
#include "net/socket_layer.h"
#include "platform/clock.h"

namespace {

// The sender id of the last message take_player_message returned. A call that finds no message
// leaves it as it was, so last_message_sender keeps reporting the latest one taken.
uint16_t last_sender = 0;

NetGame* game_record() { return engine_globals.net_game; }

// A negative wait becomes 0 instead of wrapping to a huge unsigned count.
void sleep_for(int32_t ms) { platform::sleep_ms(ms < 0 ? 0u : static_cast<uint32_t>(ms)); }

int32_t read_client_slot(NetGame* game) {
  net_game_lock(game);
  int32_t slot = game->client_slot;
  net_game_unlock(game);
  return slot;
}

// A port below 1 picks the default; any other keeps only its low 16 bits, so 65616 becomes 80.
uint16_t game_port(int32_t port) {
  uint16_t p = static_cast<uint16_t>(port);
  return port < 1 ? NET_GAME_DEFAULT_PORT : p;
}

// Steps shared by host_game and join_game: the stop sequence, then every
// list emptied and the record reset.
void reset_for_new_game(NetGame* game) {
  // The stop sequence releases the socket layer once, giving back the count of the previous game
  // before host_game or join_game acquires its own.
  end_net_game(game);
  net_game_lock(game);
  player_list_clear(game->local_players);
  player_list_clear(game->players);
  leave_list_clear(game->left);
  game->listen_slot = -1;
  game->client_slot = -1;
  game->next_id = NET_FIRST_PLAYER_ID;
  game->query_id = 0;
  net_game_unlock(game);
}

// The flags are set under the lock before the thread exists, so the worker's first look at
// stop_requested finds false. When thread_create gives no id above 0, they go back to the stopped
// state and worker_thread is left as it was.
bool start_worker(NetGame* game, bool is_host) {
  net_game_lock(game);
  game->is_host = is_host ? 1 : 0;
  game->worker_running = 1;
  game->stop_requested.store(false);
  net_game_unlock(game);
  int32_t id = thread_create(net_game_worker, game, true);
  if (id <= 0) {
    net_game_lock(game);
    game->worker_running = 0;
    game->stop_requested.store(true);
    net_game_unlock(game);
    return false;
  }
  // The id is stored only on success; end_net_game joins a worker only when this field is not 0.
  game->worker_thread = id;
  return true;
}

void send_leave_on(int32_t slot, uint16_t id) {
  // Ids for which is_assigned_player_id is false send nothing.
  if (!is_assigned_player_id(id)) return;
  Packet packet;
  make_packet(packet, NET_MSG_LEAVE, NET_ID_HOST, id, nullptr, 0);
  send_packet(slot, packet);
}

// Copies length payload bytes into a new EngineString with a NUL after them. A zero length returns
// the empty string at once, so a message with no payload reads the same as no message.
EngineString text_of(const uint8_t* bytes, uint32_t length) {
  EngineString s;
  if (length == 0) return s;
  char* buffer = string_buffer(s, length);
  std::memcpy(buffer, bytes, length);
  buffer[length] = 0;
  string_sync_length(s);
  return s;
}

}  // namespace

void end_net_game(NetGame* game) {
  // With no record there is nothing to stop, but the socket layer is still released once, as the
  // stop sequence always does.
  if (game == nullptr) {
    socket_layer_release();
    return;
  }
  // The worker's waits all end on stop_requested, so the join is short.
  int32_t worker = game->worker_thread;
  // The worker is joined before the slots are closed, so they close only after it has ended.
  if (worker != 0) {
    net_game_lock(game);
    game->stop_requested.store(true);
    net_game_unlock(game);
    thread_join(worker, nullptr);
    game->worker_thread = 0;
  }
  net_game_lock(game);
  // The slots are taken out of the record under the lock and closed after it is released; the
  // record shows -1 from then on.
  int32_t listen_slot = game->listen_slot;
  int32_t client_slot = game->client_slot;
  game->listen_slot = -1;
  game->client_slot = -1;
  net_game_unlock(game);
  if (listen_slot != -1) socket_close(listen_slot);
  if (client_slot != -1) socket_close(client_slot);
  socket_layer_release();
  // stop_requested stays true after the stop, as in a newly created record, so start_worker must
  // clear it again.
  net_game_lock(game);
  game->stop_requested.store(true);
  game->worker_running = 0;
  game->accepting = 1;
  game->next_id = NET_FIRST_PLAYER_ID;
  game->query_id = 0;
  net_game_unlock(game);
}

void end_net_game() { end_net_game(game_record()); }

uint16_t net_game_register_player(NetGame* game, const char* name) {
  if (game == nullptr) return 0;
  // A null name makes the query player: is_query 1 and the name QUERY_PLAYER_NAME. Every new
  // record starts with PLAYER_STATUS_TO_SEND as its id.
  PlayerRecord* record = name == nullptr
                             ? player_record_new(-1, PLAYER_STATUS_TO_SEND, 1, QUERY_PLAYER_NAME)
                             : player_record_new(-1, PLAYER_STATUS_TO_SEND, 0, name);
  net_game_lock(game);
  list_append(game->local_players, record);
  net_game_unlock(game);
  const NetGameTiming& timing = net_game_timing();
  // The id is checked poll_count times with poll_interval_ms between checks. When the worker was
  // not running at a check, the loop ends after that check's sleep.
  for (int32_t poll = 0; poll < timing.poll_count; ++poll) {
    net_game_lock(game);
    uint16_t id = record->id;
    bool running = game->worker_running != 0;
    net_game_unlock(game);
    if (is_assigned_player_id(id)) return id;
    sleep_for(timing.poll_interval_ms);
    if (!running) break;
  }
  // With no id, the record is unlinked and freed under the lock, so no list keeps a pointer to it.
  net_game_lock(game);
  list_unlink(game->local_players, record);
  player_record_free(record);
  net_game_unlock(game);
  return 0;
}

bool ask_host(NetGame* game, uint8_t type, const void* payload, int32_t length, Packet& answer) {
  if (game == nullptr) return false;
  net_game_lock(game);
  uint16_t query_id = game->query_id;
  net_game_unlock(game);
  // The query player is registered once per game and its id kept in query_id, which
  // reset_for_new_game and end_net_game set back to 0.
  if (query_id == 0) {
    query_id = net_game_register_player(game, nullptr);
    if (query_id == 0) return false;
    net_game_lock(game);
    game->query_id = query_id;
    net_game_unlock(game);
  }
  net_game_lock(game);
  // Replies queued before this question are dropped, so an earlier answer cannot pass for this
  // one.
  packet_queue_clear(game->replies);
  int32_t client_slot = game->client_slot;
  net_game_unlock(game);
  Packet question;
  if (!make_packet(question, type, NET_ID_HOST, query_id, payload, length)) return false;
  send_packet(client_slot, question);
  const NetGameTiming& timing = net_game_timing();
  // Each check drains queued replies until one of the asked type turns up; every node taken is
  // deleted, the match after its packet is copied into answer. With none after poll_count checks
  // the question fails.
  for (int32_t poll = 0; poll < timing.poll_count; ++poll) {
    bool found = false;
    net_game_lock(game);
    // Answers of another type are late ones to an earlier question.
    while (game->replies.head != nullptr && !found) {
      PacketNode* node = game->replies.head;
      list_unlink(game->replies, node);
      if (node->packet.header.type == type) {
        answer = node->packet;
        found = true;
      }
      delete node;
    }
    net_game_unlock(game);
    if (found) return true;
    sleep_for(timing.poll_interval_ms);
  }
  return false;
}

// The host also plays through a client connection of its own: it listens on p, then connects to
// the address resolve_address gives for a null host on that port.
int32_t host_game(int32_t port) {
  NetGame* game = game_record();
  if (game == nullptr) return 0;
  uint16_t p = game_port(port);
  reset_for_new_game(game);
  if (socket_layer_acquire() == 0) return 0;
  int32_t listen_slot = tcp_listen(p);
  if (listen_slot == -1) return 0;
  net_game_lock(game);
  game->listen_slot = listen_slot;
  net_game_unlock(game);
  int32_t client_slot = tcp_connect(resolve_address(nullptr, p), net_game_timing().connect_timeout_ms);
  // After the listen has succeeded, a failure leaves listen_slot in the record, so the next stop
  // sequence closes it.
  if (client_slot == -1) return 0;
  socket_set_no_delay(client_slot);
  net_game_lock(game);
  game->client_slot = client_slot;
  net_game_unlock(game);
  return start_worker(game, true) ? 1 : 0;
}

int32_t join_game(const EngineString& host, int32_t port) {
  NetGame* game = game_record();
  if (game == nullptr) return 0;
  uint16_t p = game_port(port);
  reset_for_new_game(game);
  if (socket_layer_acquire() == 0) return 0;
  NetAddress address = resolve_address(host.data, p);
  // An address with both ip and port 0 means the host name was not resolved.
  if (address.ip == 0 && address.port == 0) return 0;
  int32_t client_slot = tcp_connect(address, net_game_timing().connect_timeout_ms);
  if (client_slot == -1) return 0;
  // Game messages are small and wanted at once.
  socket_set_no_delay(client_slot);
  net_game_lock(game);
  game->client_slot = client_slot;
  net_game_unlock(game);
  if (!start_worker(game, false)) {
    end_net_game(game);
    return 0;
  }
  Packet answer;
  // ask_host first registers the query player, then sends the hello. When no answer comes, the
  // stop sequence undoes the connection and the worker.
  if (ask_host(game, NET_MSG_HELLO, nullptr, 0, answer)) return 1;
  end_net_game(game);
  return 0;
}

int32_t net_game_running() {
  NetGame* game = game_record();
  if (game == nullptr) return 0;
  net_game_lock(game);
  int32_t running = game->worker_running ? 1 : 0;
  net_game_unlock(game);
  return running;
}

void set_net_game_accepting(int32_t flag) {
  NetGame* game = game_record();
  if (game == nullptr) return;
  net_game_lock(game);
  game->accepting = flag != 0 ? 1 : 0;
  net_game_unlock(game);
}

// The 16-bit id widens to the result; 0 means no id was assigned.
int32_t add_local_player(const EngineString& name) {
  return net_game_register_player(game_record(), name.data);
}

int32_t send_text_message(int32_t from, int32_t to, const EngineString& text) {
  NetGame* game = game_record();
  if (game == nullptr) return 0;
  // A target of 0, or any value whose low 16 bits are 0 such as 65536, goes to NET_ID_BROADCAST.
  uint16_t receiver = static_cast<uint16_t>(to);
  if (receiver == 0) receiver = NET_ID_BROADCAST;
  Packet packet;
  // A negative length is refused before make_packet sees it; otherwise the result is
  // send_packet's.
  if (text.length < 0 ||
      !make_packet(packet, NET_MSG_TEXT, receiver, static_cast<uint16_t>(from), text.data, text.length)) {
    return 0;
  }
  return send_packet(read_client_slot(game), packet);
}

EngineString take_player_message(int32_t id) {
  NetGame* game = game_record();
  if (game == nullptr) return EngineString();
  uint16_t wanted = static_cast<uint16_t>(id);
  PacketNode* node = nullptr;
  net_game_lock(game);
  // Only local players' inboxes are read: the head packet of the matching player's inbox is
  // unlinked under the lock and turned into text after it.
  for (PlayerRecord* r = game->local_players.head; r != nullptr; r = r->next) {
    if (r->id != wanted) continue;
    node = r->inbox.head;
    if (node != nullptr) list_unlink(r->inbox, node);
    break;
  }
  net_game_unlock(game);
  if (node == nullptr) return EngineString();
  last_sender = node->packet.header.from;
  EngineString text = text_of(node->packet.payload, node->packet.header.length);
  delete node;
  return text;
}

int32_t last_message_sender() { return last_sender; }

void send_leave_message(int32_t id) {
  NetGame* game = game_record();
  if (game == nullptr) return;
  send_leave_on(read_client_slot(game), static_cast<uint16_t>(id));
}

int32_t take_left_player() {
  NetGame* game = game_record();
  if (game == nullptr) return 0;
  int32_t id = 0;
  net_game_lock(game);
  // Only a hosting game reports left players, one a call, taken from the list's tail; 0 when there
  // is none.
  if (game->is_host && game->left.tail != nullptr) {
    LeaveNotice* notice = game->left.tail;
    list_unlink(game->left, notice);
    id = notice->id;
    delete notice;
  }
  net_game_unlock(game);
  return id;
}

int32_t query_player_count() {
  NetGame* game = game_record();
  if (game == nullptr) return 0;
  net_game_lock(game);
  // Checking the worker first returns 0 at once when no game runs, without the registration wait
  // that ask_host would start.
  bool running = game->worker_running != 0;
  net_game_unlock(game);
  if (!running) return 0;
  Packet answer;
  if (!ask_host(game, NET_MSG_PLAYER_COUNT, nullptr, 0, answer)) return 0;
  return packet_u16(answer);
}

int32_t query_player_id(int32_t index) {
  uint8_t bytes[2];
  // The index goes out as two little-endian bytes; the answer's 16-bit value is read with
  // packet_u16.
  write_u16_le(bytes, static_cast<uint16_t>(index));
  Packet answer;
  if (!ask_host(game_record(), NET_MSG_PLAYER_ID, bytes, 2, answer)) return 0;
  return packet_u16(answer);
}

EngineString query_player_name(int32_t id) {
  uint8_t bytes[2];
  write_u16_le(bytes, static_cast<uint16_t>(id));
  Packet answer;
  // A failed question gives NET_NO_DATA_TEXT rather than an empty string; a name longer than
  // QUERY_NAME_ROOM is cut to 256 bytes.
  if (!ask_host(game_record(), NET_MSG_PLAYER_NAME, bytes, 2, answer)) return EngineString(NET_NO_DATA_TEXT);
  uint32_t length = answer.header.length;
  if (length > QUERY_NAME_ROOM) length = QUERY_NAME_ROOM;
  return text_of(answer.payload, length);
}

void net_game_destroy(NetGame* game) {
  if (game == nullptr) return;
  // Leave messages first, while the connection is still there.
  std::vector<uint16_t> ids;
  // Ids are gathered under the lock and the leave packets sent after it is released.
  net_game_lock(game);
  for (PlayerRecord* r = game->local_players.head; r != nullptr; r = r->next) {
    if (is_assigned_player_id(r->id)) ids.push_back(r->id);
  }
  int32_t client_slot = game->client_slot;
  net_game_unlock(game);
  for (uint16_t id : ids) send_leave_on(client_slot, id);
  end_net_game(game);
  // A release on top of the one the stop sequence has just made.
  socket_layer_release();
  // The worker has been joined by now, so the mutex is destroyed and the lists are cleared without
  // taking the lock.
  mutex_destroy(&game->lock);
  leave_list_clear(game->left);
  packet_queue_clear(game->replies);
  packet_queue_clear(game->incoming);
  player_list_clear(game->players);
  player_list_clear(game->local_players);
  if (engine_globals.net_game == game) engine_globals.net_game = nullptr;
  delete game;
}
