// One worker pass at a time over in-memory connections: the test plays the
// clients (and, for a joined process, the host) on the far ends.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"
#include "net/net_worker.h"
#include "netgame_raw_client.h"
#include "netgame_support.h"
#include "platform/sockets.h"

namespace {

using namespace netgame_testing;

class NetWorkerPass : public NetGameFixture {
 protected:
  void SetUp() override {
    NetGameFixture::SetUp();
    socket_layer_acquire();
    // client_slot: this process's connection; host_end is the host's side.
    int32_t client_slot = socket_open_pair(host_end);
    ASSERT_GE(client_slot, 0);
    game()->client_slot = client_slot;
    game()->stop_requested.store(false);  // as a started game has it
    worker.reset(new NetWorker());
    net_worker_init(*worker, game());
  }
  void TearDown() override {
    set_socket_wait_cancel(nullptr);
    NetGameFixture::TearDown();
  }

  // Makes the record a host with a listen slot that never has a connection.
  void become_host() {
    int32_t unused;
    int32_t listener = socket_open_pair(unused);
    ASSERT_GE(listener, 0);
    game()->listen_slot = listener;
    game()->is_host = 1;
  }
  // A client connection: the worker's end goes into its table; the index of
  // the test's end in far.
  size_t add_client() {
    int32_t far_end;
    int32_t near_end = socket_open_pair(far_end);
    EXPECT_GE(near_end, 0);
    EXPECT_TRUE(net_worker_add_client(*worker, near_end));
    far.emplace_back(new RawClient());
    far.back()->slot = far_end;
    return far.size() - 1;
  }
  NetPassResult pass() {
    bool activity = false;
    return net_worker_pass(game(), *worker, activity);
  }
  void send_from(size_t client, const Packet& p) { ASSERT_TRUE(raw_send(far[client]->slot, p)); }
  bool read_at(size_t client, Packet& p) { return raw_read(*far[client], p, 0); }
  // Joins a player through the client; its id, or 0 without a reply.
  uint16_t join(size_t client, const char* name, uint8_t is_query = 0) {
    send_from(client, join_packet(name, is_query));
    pass();
    Packet reply;
    if (!read_at(client, reply)) return 0;
    EXPECT_EQ(reply.header.type, NET_MSG_JOIN_REPLY);
    EXPECT_EQ(reply.header.from, NET_ID_HOST);
    EXPECT_EQ(reply.header.length, 0);
    return reply.header.to;
  }
  // Asks a question through the client; the answer's packet, or false.
  bool ask(size_t client, uint8_t type, uint16_t from, const std::vector<uint8_t>& payload, Packet& answer) {
    Packet q;
    make_packet(q, type, NET_ID_HOST, from, payload.data(), static_cast<int32_t>(payload.size()));
    send_from(client, q);
    pass();
    return read_at(client, answer);
  }
  uint16_t ask_u16(size_t client, uint8_t type, uint16_t from, std::vector<uint8_t> payload = {}) {
    Packet a;
    if (!ask(client, type, from, payload, a)) return 0xDEAD;
    EXPECT_EQ(a.header.type, type);
    EXPECT_EQ(a.header.to, from);
    return packet_u16(a);
  }
  std::vector<uint16_t> left_ids() {
    std::vector<uint16_t> ids;
    for (LeaveNotice* n = game()->left.head; n != nullptr; n = n->next) ids.push_back(n->id);
    return ids;
  }
  std::vector<uint16_t> player_ids() {
    std::vector<uint16_t> ids;
    for (PlayerRecord* r = game()->players.head; r != nullptr; r = r->next) ids.push_back(r->id);
    return ids;
  }

  int32_t host_end = -1;
  std::unique_ptr<NetWorker> worker;
  std::vector<std::unique_ptr<RawClient>> far;
};

std::vector<uint8_t> u16(uint16_t v) { return {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)}; }

TEST_F(NetWorkerPass, JoinAssignsIdsAndRoutesBroadcastsAndUnicasts) {
  become_host();
  size_t a = add_client(), b = add_client(), q = add_client();
  ASSERT_EQ(join(a, "anna"), 101);
  ASSERT_EQ(join(b, "ben"), 102);
  ASSERT_EQ(join(q, "query", 1), 103);
  EXPECT_EQ(game()->next_id, 104);

  send_from(a, text_packet(101, NET_ID_BROADCAST, "hi all"));
  pass();
  Packet p;
  ASSERT_TRUE(read_at(b, p));
  EXPECT_EQ(p.header.to, 102);
  EXPECT_EQ(p.header.from, 101);
  EXPECT_EQ(payload_text(p), "hi all");
  EXPECT_FALSE(read_at(a, p));  // not back to the sender
  EXPECT_FALSE(read_at(q, p));  // nor to a query player

  send_from(b, text_packet(102, 101, "just you"));
  pass();
  ASSERT_TRUE(read_at(a, p));
  EXPECT_EQ(payload_text(p), "just you");
  EXPECT_FALSE(read_at(b, p));

  send_from(a, text_packet(101, 999, "nobody"));
  pass();
  EXPECT_FALSE(read_at(a, p) || read_at(b, p) || read_at(q, p));
}

// Counts the looks at single sockets and answers them as the system does;
// only the test's own thread looks while it is set.
std::atomic<int32_t> socket_looks{0};
int32_t counting_look(platform::SocketHandle socket, int32_t events, int32_t timeout_ms) {
  socket_looks.fetch_add(1);
  platform::set_socket_wait_seam(nullptr);
  const int32_t ready = platform::wait_for_socket(socket, events, timeout_ms);
  platform::set_socket_wait_seam(counting_look);
  return ready;
}

// The wait's look at the connections serves the pass that follows it, so a
// message that wakes the worker costs one look, not two; what comes after
// that look is read by the next pass.
TEST_F(NetWorkerPass, ThePassAfterAWaitReadsWhatTheWaitSaw) {
  become_host();
  size_t a = add_client(), b = add_client();
  ASSERT_EQ(join(a, "anna"), 101);
  ASSERT_EQ(join(b, "ben"), 102);
  send_from(a, text_packet(101, 102, "wake up"));
  socket_looks.store(0);
  platform::set_socket_wait_seam(counting_look);
  watch_connections(game(), *worker, 60000);
  const int32_t watched = socket_looks.load();
  send_from(b, text_packet(102, 101, "after the look"));
  pass();
  const int32_t after_pass = socket_looks.load();
  platform::set_socket_wait_seam(nullptr);
  // client_slot, both clients and the listener.
  EXPECT_EQ(watched, 4);
  EXPECT_EQ(after_pass, watched);
  Packet p;
  ASSERT_TRUE(read_at(b, p));
  EXPECT_EQ(payload_text(p), "wake up");
  pass();
  ASSERT_TRUE(read_at(a, p));
  EXPECT_EQ(payload_text(p), "after the look");
}

TEST_F(NetWorkerPass, JoinIsDroppedWhileNotAccepting) {
  become_host();
  size_t a = add_client();
  game()->accepting = 0;
  EXPECT_EQ(join(a, "late"), 0);
  EXPECT_TRUE(player_ids().empty());
  game()->accepting = 1;
  EXPECT_EQ(join(a, "late"), 101);
}

// A connection that knocks while the host takes no new clients waits in the
// listener's queue until it does: from a fresh look, and again after the
// client taken then has left (its close the last thing a look saw).
TEST_F(NetWorkerPass, AConnectionWaitsWhileTheHostDoesNotAccept) {
  game()->is_host = 1;
  int32_t listener = tcp_listen(0);
  ASSERT_GE(listener, 0);
  game()->listen_slot = listener;
  const int32_t queued[1] = {listener};
  int32_t knocking = -1;
  for (const char* round : {"fresh look", "after a client left"}) {
    SCOPED_TRACE(round);
    game()->accepting = 0;
    if (worker->count == 1) {
      socket_close(knocking);
      pass();
      ASSERT_EQ(worker->count, 0);  // dropped
    }
    knocking =
        tcp_connect(make_net_address(127, 0, 0, 1, address_port_host_order(socket_peer_address(listener))), 1000);
    ASSERT_GE(knocking, 0);
    ASSERT_EQ(sockets_wait_readable(queued, 1, 60000), 1);  // in the queue
    pass();
    pass();
    EXPECT_EQ(worker->count, 0);
    game()->accepting = 1;
    pass();
    EXPECT_EQ(worker->count, 1);
  }
  socket_close(knocking);
}

TEST_F(NetWorkerPass, AnswersTheFourQuestions) {
  become_host();
  size_t q = add_client(), b = add_client();
  ASSERT_EQ(join(q, "query", 1), 101);
  ASSERT_EQ(join(b, "ben"), 102);
  ASSERT_EQ(join(b, "cara"), 103);
  EXPECT_EQ(ask_u16(q, NET_MSG_PLAYER_COUNT, 101), 2);
  EXPECT_EQ(ask_u16(q, NET_MSG_PLAYER_ID, 101, u16(0)), 102);
  EXPECT_EQ(ask_u16(q, NET_MSG_PLAYER_ID, 101, u16(1)), 103);
  EXPECT_EQ(ask_u16(q, NET_MSG_PLAYER_ID, 101, u16(2)), 0);
  EXPECT_EQ(ask_u16(q, NET_MSG_HELLO, 101), 1);
  Packet a;
  ASSERT_TRUE(ask(q, NET_MSG_PLAYER_NAME, 101, u16(103), a));
  EXPECT_EQ(payload_text(a), "cara");
  ASSERT_TRUE(ask(q, NET_MSG_PLAYER_NAME, 101, u16(555), a));
  EXPECT_EQ(payload_text(a), NET_NO_DATA_TEXT);
  EXPECT_EQ(a.header.length, 7);
}

TEST_F(NetWorkerPass, LeaveRemovesThePlayerWithANotice) {
  become_host();
  size_t a = add_client(), b = add_client();
  ASSERT_EQ(join(a, "anna"), 101);
  ASSERT_EQ(join(b, "ben"), 102);
  Packet leave;
  make_packet(leave, NET_MSG_LEAVE, NET_ID_HOST, 101, nullptr, 0);
  send_from(a, leave);
  pass();
  EXPECT_EQ(player_ids(), std::vector<uint16_t>{102});
  EXPECT_EQ(left_ids(), std::vector<uint16_t>{101});
}

TEST_F(NetWorkerPass, JoinedProcessSendsJoinsAndTakesRepliesAndTexts) {
  PlayerRecord* me = player_record_new(-1, PLAYER_STATUS_TO_SEND, 0, "me");
  list_append(game()->local_players, me);
  pass();
  EXPECT_EQ(me->id, PLAYER_STATUS_SENT);
  RawClient host;
  host.slot = host_end;
  Packet p;
  ASSERT_TRUE(raw_read(host, p, 0));
  EXPECT_EQ(p.header.type, NET_MSG_JOIN);
  EXPECT_EQ(p.header.length, JOIN_PAYLOAD_SIZE);
  EXPECT_STREQ(decode_join_payload(p.payload).name, "me");

  Packet reply;
  make_packet(reply, NET_MSG_JOIN_REPLY, 107, NET_ID_HOST, nullptr, 0);
  ASSERT_TRUE(raw_send(host_end, reply));
  ASSERT_TRUE(raw_send(host_end, text_packet(102, 107, "for me")));
  Packet answer;
  make_u16_packet(answer, NET_MSG_PLAYER_COUNT, 5, NET_ID_HOST, 3);
  ASSERT_TRUE(raw_send(host_end, answer));
  pass();
  EXPECT_EQ(me->id, 107);
  ASSERT_EQ(me->inbox.count, 1);
  EXPECT_EQ(payload_text(me->inbox.head->packet), "for me");
  ASSERT_EQ(game()->replies.count, 1);
  EXPECT_EQ(packet_u16(game()->replies.head->packet), 3);
  EXPECT_EQ(game()->incoming.count, 0);

  // A burst longer than one packet buffer in all arrives in one pass.
  std::vector<uint8_t> burst;
  uint8_t bytes[NET_MAX_PACKET];
  constexpr int32_t TEXTS = 12;
  for (int32_t t = 0; t < TEXTS; ++t) {
    const int32_t k = encode_packet(text_packet(102, 107, (std::to_string(t) + std::string(300, 'b')).c_str()), bytes);
    burst.insert(burst.end(), bytes, bytes + k);
  }
  ASSERT_GT(burst.size(), 3u * NET_MAX_PACKET);
  ASSERT_TRUE(raw_send_bytes(host_end, burst.data(), static_cast<int32_t>(burst.size())));
  const int32_t watched[1] = {game()->client_slot};
  ASSERT_EQ(sockets_wait_readable(watched, 1, 60000), 1);
  pass();
  ASSERT_EQ(me->inbox.count, 1 + TEXTS);
  PacketNode* node = me->inbox.head->next;
  for (int32_t t = 0; t < TEXTS && node != nullptr; ++t, node = node->next) {
    EXPECT_EQ(payload_text(node->packet), std::to_string(t) + std::string(300, 'b'));
  }
}

// Packets that arrive in pieces, or several in one receive.
TEST_F(NetWorkerPass, ReassemblesPacketsAcrossReceives) {
  become_host();
  size_t a = add_client(), b = add_client();
  ASSERT_EQ(join(a, "anna"), 101);
  ASSERT_EQ(join(b, "ben"), 102);
  uint8_t bytes[NET_MAX_PACKET];
  int32_t n = encode_packet(text_packet(101, 102, "piece by piece"), bytes);
  Packet p;
  for (int32_t i = 0; i < n; ++i) {
    ASSERT_TRUE(raw_send_bytes(far[a]->slot, bytes + i, 1));
    pass();
    if (i + 1 < n) {
      ASSERT_FALSE(read_at(b, p)) << i;
    }
  }
  ASSERT_TRUE(read_at(b, p));
  EXPECT_EQ(payload_text(p), "piece by piece");

  // Two whole packets and half a third in one write.
  std::vector<uint8_t> stream;
  for (const char* t : {"one", "two", "three"}) {
    int32_t k = encode_packet(text_packet(101, 102, t), bytes);
    stream.insert(stream.end(), bytes, bytes + k);
  }
  size_t cut = stream.size() - 4;
  ASSERT_TRUE(raw_send_bytes(far[a]->slot, stream.data(), static_cast<int32_t>(cut)));
  pass();
  ASSERT_TRUE(read_at(b, p));
  EXPECT_EQ(payload_text(p), "one");
  ASSERT_TRUE(read_at(b, p));
  EXPECT_EQ(payload_text(p), "two");
  EXPECT_FALSE(read_at(b, p));
  ASSERT_TRUE(raw_send_bytes(far[a]->slot, stream.data() + cut, 4));
  pass();
  ASSERT_TRUE(read_at(b, p));
  EXPECT_EQ(payload_text(p), "three");
}

// A declared length above 1024 is a protocol error.
TEST_F(NetWorkerPass, OversizedLengthDropsAClientAndEndsOnTheHostConnection) {
  become_host();
  size_t a = add_client(), b = add_client();
  ASSERT_EQ(join(a, "anna"), 101);
  ASSERT_EQ(join(b, "ben"), 102);
  uint8_t header[NET_HEADER_SIZE];
  encode_packet_header(PacketHeader{NET_MSG_TEXT, NET_MAX_PAYLOAD + 1, 102, 101}, header);
  ASSERT_TRUE(raw_send_bytes(far[a]->slot, header, NET_HEADER_SIZE));
  EXPECT_EQ(pass(), NetPassResult::CONTINUE);
  EXPECT_EQ(worker->count, 1);
  EXPECT_EQ(player_ids(), std::vector<uint16_t>{102});
  EXPECT_EQ(left_ids(), std::vector<uint16_t>{101});
  Packet p;
  bool closed = false;
  EXPECT_FALSE(raw_read(*far[a], p, 100, &closed));
  EXPECT_TRUE(closed);

  ASSERT_TRUE(raw_send_bytes(host_end, header, NET_HEADER_SIZE));
  EXPECT_EQ(pass(), NetPassResult::EXIT);
}

TEST_F(NetWorkerPass, The129thConnectionIsClosedAtOnce) {
  ASSERT_TRUE(platform::raise_descriptor_limit(600)) << "needs 600 descriptors";
  game()->is_host = 1;
  int32_t listener = tcp_listen(0);
  ASSERT_GE(listener, 0);
  game()->listen_slot = listener;
  for (int32_t i = 0; i < NET_MAX_CLIENTS; ++i) add_client();
  RawClient extra;
  extra.slot = tcp_connect(make_net_address(127, 0, 0, 1, address_port_host_order(socket_peer_address(listener))), 1000);
  ASSERT_GE(extra.slot, 0);
  Packet p;
  bool closed = false;
  for (int32_t i = 0; i < 50 && !closed; ++i) {
    pass();
    raw_read(extra, p, 5, &closed);
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(worker->count, NET_MAX_CLIENTS);
}

// The host believes no from: only players that joined through a connection
// speak on it.
TEST_F(NetWorkerPass, ForgedSendersAreDropped) {
  become_host();
  size_t a = add_client(), b = add_client(), q = add_client();
  ASSERT_EQ(join(a, "anna"), 101);
  ASSERT_EQ(join(b, "ben"), 102);
  ASSERT_EQ(join(q, "query", 1), 103);
  Packet p;
  send_from(b, text_packet(101, NET_ID_BROADCAST, "I am anna"));
  Packet leave;
  make_packet(leave, NET_MSG_LEAVE, NET_ID_HOST, 101, nullptr, 0);
  send_from(b, leave);
  pass();
  EXPECT_FALSE(read_at(a, p) || read_at(q, p));
  EXPECT_EQ(player_ids(), (std::vector<uint16_t>{101, 102, 103}));
  EXPECT_TRUE(left_ids().empty());
  // Answers are not redirected to another player's connection.
  Packet question;
  make_packet(question, NET_MSG_PLAYER_COUNT, NET_ID_HOST, 103, nullptr, 0);
  send_from(b, question);
  pass();
  EXPECT_FALSE(read_at(b, p) || read_at(q, p));
  // A "from the host" packet from a client never reaches this process's
  // replies.
  Packet fake;
  make_u16_packet(fake, NET_MSG_PLAYER_COUNT, 0, NET_ID_HOST, 77);
  send_from(b, fake);
  make_u16_packet(fake, 150, 0, NET_ID_HOST, 77);
  send_from(b, fake);
  pass();
  EXPECT_EQ(game()->replies.count, 0);
}

// A client that does not read is dropped once a send to it has waited its
// limit; a stop ends such a wait at once.
TEST_F(NetWorkerPass, SlowClientIsDroppedAndStopEndsTheWait) {
  become_host();
  size_t a = add_client(), b = add_client();
  ASSERT_EQ(join(a, "anna"), 101);
  ASSERT_EQ(join(b, "ben"), 102);
  set_socket_wait_limits(100, 100);
  std::string text(1000, 'x');
  int64_t start = now_ms();
  while (worker->count == 2 && now_ms() - start < 20000) {
    send_from(a, text_packet(101, 102, text));
    pass();
  }
  EXPECT_EQ(worker->count, 1);
  EXPECT_EQ(player_ids(), std::vector<uint16_t>{101});
  EXPECT_EQ(left_ids(), std::vector<uint16_t>{102});

  // Again with the full limit, and a stop asked for while the send waits.
  size_t c = add_client();
  ASSERT_EQ(join(c, "cara"), 103);
  set_socket_wait_limits(SOCKET_SEND_WAIT_MS, SOCKET_RECEIVE_WAIT_MS);
  set_socket_wait_cancel(&game()->stop_requested);
  game()->stop_requested.store(false);
  std::thread stopper([this] {
    platform::sleep_ms(300);
    net_game_lock(game());
    game()->stop_requested.store(true);
    net_game_unlock(game());
  });
  int64_t longest = 0;
  while (!game()->stop_requested.load() || longest == 0) {
    send_from(a, text_packet(101, 103, text));
    int64_t t = now_ms();
    if (pass() == NetPassResult::EXIT) break;
    longest = std::max(longest, now_ms() - t);
  }
  stopper.join();
  EXPECT_LT(longest, 2000);
}

TEST_F(NetWorkerPass, ShortPayloadsAreDroppedAndNamesBounded) {
  become_host();
  size_t a = add_client();
  Packet p;
  std::vector<uint8_t> short_join(JOIN_PAYLOAD_SIZE - 1, 0);
  Packet j;
  make_packet(j, NET_MSG_JOIN, NET_ID_HOST, 0, short_join.data(), JOIN_PAYLOAD_SIZE - 1);
  send_from(a, j);
  pass();
  EXPECT_FALSE(read_at(a, p));
  EXPECT_TRUE(player_ids().empty());

  // A name field without any NUL.
  std::vector<uint8_t> join_bytes(JOIN_PAYLOAD_SIZE, 'w');
  make_packet(j, NET_MSG_JOIN, NET_ID_HOST, 0, join_bytes.data(), JOIN_PAYLOAD_SIZE);
  send_from(a, j);
  pass();
  ASSERT_TRUE(read_at(a, p));
  uint16_t id = p.header.to;
  EXPECT_EQ(std::string(game()->players.head->name), std::string(127, 'w'));

  for (uint8_t type : {NET_MSG_PLAYER_ID, NET_MSG_PLAYER_NAME}) {
    Packet a1;
    EXPECT_FALSE(ask(a, type, id, {0x01}, a1)) << int(type);
  }
}

TEST_F(NetWorkerPass, ClosedClientTakesAllItsPlayersWithIt) {
  become_host();
  size_t a = add_client(), b = add_client();
  ASSERT_EQ(join(a, "anna"), 101);
  ASSERT_EQ(join(b, "ben"), 102);
  ASSERT_EQ(join(a, "anna2"), 103);
  socket_close(far[a]->slot);
  pass();
  EXPECT_EQ(player_ids(), std::vector<uint16_t>{102});
  EXPECT_EQ(left_ids(), (std::vector<uint16_t>{101, 103}));
  EXPECT_EQ(worker->count, 1);
  send_from(b, text_packet(102, NET_ID_BROADCAST, "still here"));
  EXPECT_EQ(pass(), NetPassResult::CONTINUE);
}

TEST_F(NetWorkerPass, HostClosingItsConnectionEndsTheWorker) {
  socket_close(host_end);
  EXPECT_EQ(pass(), NetPassResult::EXIT);
  net_worker_exit(game(), *worker);
  EXPECT_EQ(game()->client_slot, -1);
  EXPECT_EQ(game()->worker_running, 0);
}

// ask_host takes only an answer of its question's type.
TEST_F(NetWorkerPass, AskHostSkipsALateAnswerOfAnotherType) {
  game()->query_id = 105;
  game()->worker_running = 1;
  game()->stop_requested.store(false);
  game()->worker_thread = thread_create(net_game_worker, game(), true);
  ASSERT_GT(game()->worker_thread, 0);
  std::thread fake_host([this] {
    RawClient host;
    host.slot = host_end;
    Packet q;
    if (!raw_read(host, q, 2000)) return;
    Packet late;
    make_u16_packet(late, NET_MSG_PLAYER_COUNT, 105, NET_ID_HOST, 7);
    raw_send(host_end, late);
    Packet right;
    make_u16_packet(right, q.header.type, 105, NET_ID_HOST, 9);
    raw_send(host_end, right);
  });
  Packet answer;
  ASSERT_TRUE(ask_host(game(), NET_MSG_PLAYER_ID, u16(0).data(), 2, answer));
  EXPECT_EQ(answer.header.type, NET_MSG_PLAYER_ID);
  EXPECT_EQ(packet_u16(answer), 9);
  fake_host.join();
  end_net_game(game());
  EXPECT_EQ(net_game_running(), 0);
}

}  // namespace
