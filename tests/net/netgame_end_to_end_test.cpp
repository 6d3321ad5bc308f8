// Whole games over loopback: the engine's worker on real TCP connections.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/net_commands.h"
#include "netgame_raw_client.h"
#include "netgame_support.h"
#include "own_network.h"
#include "platform/environment.h"
#include "platform/spawn.h"

namespace {

using namespace netgame_testing;

constexpr const char* CHILD_PORT_VARIABLE = "KVX_NETGAME_CHILD_PORT";

// Every answer these tests wait for must come, so the waits are long enough
// for any loaded machine: only a hang reaches them.
constexpr int32_t HANG_MS = 60000;
constexpr NetGameTiming PATIENT_TIMING = {HANG_MS, HANG_MS / 5, 5, 2};

class NetGameEndToEnd : public NetGameFixture {
 protected:
  void SetUp() override {
    NetGameFixture::SetUp();
    set_net_game_timing(PATIENT_TIMING);
  }
};

// Polls the local player's inbox until a message comes.
std::string wait_message(int32_t id, int32_t limit_ms = HANG_MS) {
  int64_t deadline = now_ms() + limit_ms;
  while (now_ms() < deadline) {
    EngineString s = take_player_message(id);
    if (s.length > 0) return std::string(s.data, static_cast<size_t>(s.length));
    platform::sleep_ms(2);
  }
  return "";
}

int32_t client_slot_of(NetGame* g) {
  net_game_lock(g);
  int32_t s = g->client_slot;
  net_game_unlock(g);
  return s;
}

TEST_F(NetGameEndToEnd, OneProcessHostsTwoPlayers) {
  ASSERT_EQ(host_game(kernel_port()), 1);
  EXPECT_EQ(net_game_running(), 1);
  int32_t anna = add_local_player("anna");
  int32_t ben = add_local_player("ben");
  ASSERT_EQ(anna, 101);
  ASSERT_EQ(ben, 102);
  ASSERT_EQ(send_text_message(anna, 0, "hello all"), 1);
  EXPECT_EQ(wait_message(ben), "hello all");
  EXPECT_EQ(last_message_sender(), anna);
  EXPECT_EQ(std::string(take_player_message(anna).data), "");
  EXPECT_EQ(query_player_count(), 2);  // the query player is not counted
  EXPECT_EQ(query_player_id(0), anna);
  EXPECT_EQ(query_player_id(1), ben);
  EXPECT_EQ(query_player_id(2), 0);
  EXPECT_EQ(std::string(query_player_name(ben).data), "ben");
  EXPECT_EQ(std::string(query_player_name(999).data), NET_NO_DATA_TEXT);
  std::string big(NET_MAX_PAYLOAD + 1, 'b');
  EXPECT_EQ(send_text_message(anna, ben, EngineString(big.c_str())), 0);

  send_leave_message(anna);
  send_leave_message(ben);
  const int64_t deadline = now_ms() + HANG_MS;
  while (query_player_count() != 0 && now_ms() < deadline) platform::sleep_ms(5);
  EXPECT_EQ(take_left_player(), ben);
  EXPECT_EQ(take_left_player(), anna);
  EXPECT_EQ(take_left_player(), 0);
  end_net_game();
  EXPECT_EQ(net_game_running(), 0);
  EXPECT_EQ(client_slot_of(game()), -1);
}

// An idle host's worker waits on its connections, not on the clock: with an
// idle wait of two minutes, joins and texts still go through at once.
TEST_F(NetGameEndToEnd, AnIdleHostWakesForTheNextMessage) {
  NetGameTiming timing = NET_GAME_TIMING_DEFAULT;
  timing.idle_sleep_ms = 120000;
  set_net_game_timing(timing);
  const uint16_t port = kernel_port();
  ASSERT_EQ(host_game(port), 1);
  RawClient a;
  RawClient b;
  ASSERT_NE(raw_connect_and_join(a, port, "a", 60000), 0);
  ASSERT_NE(raw_connect_and_join(b, port, "b", 60000), 0);
  // Each text goes after the last one came: the worker has gone idle.
  for (int k = 0; k < 5; ++k) {
    const std::string text = "ping " + std::to_string(k);
    ASSERT_TRUE(raw_send(a.slot, text_packet(a.id, b.id, text)));
    Packet got;
    ASSERT_TRUE(raw_read(b, got, 60000)) << text;
    EXPECT_EQ(payload_text(got), text);
  }
  socket_close(a.slot);
  socket_close(b.slot);
  end_net_game();
  EXPECT_EQ(net_game_running(), 0);
}

// The port a test hosts on is its own until the test ends: nobody else can
// bind it between the kernel's choice and the game's listen, or between one
// hosted game and the next.
TEST_F(NetGameEndToEnd, TheTestsPortIsHeldForItsGamesAlone) {
  const uint16_t port = kernel_port();
  ASSERT_NE(port, 0);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "before the game" : "between games");
    platform::SocketHandle other = platform::open_tcp_socket();
    ASSERT_NE(other, platform::NO_SOCKET);
    EXPECT_FALSE(platform::bind_socket(other, net_order32(0x7F000001u), net_order16(port)));
    platform::close_socket(other);
    ASSERT_EQ(host_game(port), 1);
    EXPECT_EQ(address_port_host_order(socket_peer_address(game()->listen_slot)), port);
    end_net_game();
  }
}

// Another run of the suite on this machine, or an example game, may hold
// the default port for as long as it likes: where the system allows one, the
// test hosts in a network of its own, which no other process's port reaches.
// Elsewhere the host is tried again until it has the port, and a port that
// never comes free fails the test.
TEST_F(NetGameEndToEnd, PortZeroHostsOnTheDefaultPort) {
  const net_test::OwnNetwork own;
  std::printf("-- %s\n", own.entered() ? "hosting in a network namespace of its own"
                                       : "no network namespace here: hosting on the machine's network");
  const int64_t deadline = now_ms() + HANG_MS;
  int32_t hosted = host_game(0);
  while (hosted != 1 && now_ms() < deadline) {
    platform::sleep_ms(20);
    hosted = host_game(0);
  }
  ASSERT_EQ(hosted, 1) << "port " << NET_GAME_DEFAULT_PORT << " did not come free within " << HANG_MS << " ms";
  EXPECT_EQ(net_game_running(), 1);
  EXPECT_EQ(address_port_host_order(socket_peer_address(game()->listen_slot)), NET_GAME_DEFAULT_PORT);
}

// The other process: joins the parent's game, says ping, waits for pong.
// It stays until the parent's host has gone, which comes after the parent
// has read "done" (or failed): its worker may still be sending it.
void play_forked_client(const std::string& port) {
  ASSERT_EQ(join_game("127.0.0.1", std::stoi(port)), 1);
  int32_t me = add_local_player("child");
  ASSERT_GT(me, 0);
  ASSERT_EQ(send_text_message(me, query_player_id(0), "ping"), 1);
  ASSERT_EQ(wait_message(me), "pong");
  send_text_message(me, last_message_sender(), "done");
  const int64_t deadline = now_ms() + HANG_MS;
  while (net_game_running() && now_ms() < deadline) platform::sleep_ms(5);
}

// The test starts itself again as the client, which finds the port in its
// environment and plays the other side; only the parent runs the host.
TEST_F(NetGameEndToEnd, ForkedClientJoinsAndExchangesMessages) {
  std::string child_port;
  if (platform::get_environment(CHILD_PORT_VARIABLE, child_port)) {
    play_forked_client(child_port);
    return;
  }
  uint16_t port = kernel_port();
  ASSERT_EQ(host_game(port), 1);
  int32_t host_player = add_local_player("host player");
  ASSERT_EQ(host_player, 101);
  ASSERT_TRUE(platform::set_environment(CHILD_PORT_VARIABLE, std::to_string(port).c_str()));
  // A parent run as one shard of several would hand the child its shard,
  // which may hold no test of the filter: the child is always whole.
  std::string shards;
  if (platform::get_environment("GTEST_TOTAL_SHARDS", shards)) {
    platform::set_environment("GTEST_TOTAL_SHARDS", "1");
    platform::set_environment("GTEST_SHARD_INDEX", "0");
  }
  uint32_t code = 0;
  ASSERT_TRUE(platform::start_program(
      "/proc/self/exe --gtest_filter=NetGameEndToEnd.ForkedClientJoinsAndExchangesMessages", false, code));
  platform::set_environment(CHILD_PORT_VARIABLE, "");
  ASSERT_EQ(wait_message(host_player), "ping");
  int32_t child = last_message_sender();
  EXPECT_GT(child, host_player);
  EXPECT_EQ(std::string(query_player_name(child).data), "child");
  ASSERT_EQ(send_text_message(host_player, child, "pong"), 1);
  EXPECT_EQ(wait_message(host_player), "done");
}

// A host (played by the test) that answers the join and the hello, then
// closes the connection: the joined process's worker ends by itself.
TEST_F(NetGameEndToEnd, HostClosingTheConnectionEndsTheWorker) {
  // Twice: the stop sequence that join_game runs first releases once, and
  // the last release would close the listener too.
  socket_layer_acquire();
  socket_layer_acquire();
  int32_t listener = tcp_listen(0);
  ASSERT_GE(listener, 0);
  uint16_t port = address_port_host_order(socket_peer_address(listener));
  std::atomic<bool> close_now{false};
  std::thread host([&] {
    int32_t slot = -1;
    const int64_t deadline = now_ms() + HANG_MS;
    while (slot < 0 && now_ms() < deadline) {
      slot = tcp_accept(listener, nullptr);
      if (slot < 0) platform::sleep_ms(1);
    }
    if (slot < 0) return;
    RawClient c;
    c.slot = slot;
    Packet p;
    while (!close_now.load() && raw_read(c, p, HANG_MS)) {
      Packet a;
      if (p.header.type == NET_MSG_JOIN) make_packet(a, NET_MSG_JOIN_REPLY, 201, NET_ID_HOST, nullptr, 0);
      else make_u16_packet(a, p.header.type, p.header.from, NET_ID_HOST, 1);
      raw_send(slot, a);
      if (p.header.type == NET_MSG_HELLO) break;
    }
    while (!close_now.load()) platform::sleep_ms(1);
    socket_close(slot);
  });
  bool joined = join_game("127.0.0.1", port) == 1;
  EXPECT_TRUE(joined);
  EXPECT_EQ(net_game_running(), joined ? 1 : 0);
  close_now.store(true);
  host.join();
  const int64_t deadline = now_ms() + HANG_MS;
  while (net_game_running() && now_ms() < deadline) platform::sleep_ms(1);
  EXPECT_EQ(net_game_running(), 0);
  EXPECT_EQ(client_slot_of(game()), -1);
  end_net_game();
}

// Real timing: a host that takes the connection and never answers.
TEST_F(NetGameEndToEnd, JoinToASilentHostGivesUpAfterFiveSeconds) {
  set_net_game_timing(NET_GAME_TIMING_DEFAULT);
  socket_layer_acquire();
  socket_layer_acquire();
  int32_t listener = tcp_listen(0);  // the backlog takes the connection
  ASSERT_GE(listener, 0);
  uint16_t port = address_port_host_order(socket_peer_address(listener));
  int64_t start = now_ms();
  EXPECT_EQ(join_game("127.0.0.1", port), 0);
  int64_t took = now_ms() - start;
  EXPECT_GE(took, 4500);
  EXPECT_LT(took, 9000);
  EXPECT_EQ(net_game_running(), 0);
  EXPECT_EQ(client_slot_of(game()), -1);
}

// Hosting, traffic and stopping again and again (run under the thread
// sanitizer too).
TEST_F(NetGameEndToEnd, FiftyCyclesOfHostTrafficAndStop) {
  uint16_t port = kernel_port();
  for (int cycle = 0; cycle < 50; ++cycle) {
    ASSERT_EQ(host_game(port), 1) << cycle;
    int32_t a = add_local_player("a");
    int32_t b = add_local_player("b");
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    send_text_message(a, b, "x");
    send_text_message(b, 0, "y");
    EXPECT_EQ(wait_message(b), "x") << cycle;
    EXPECT_EQ(wait_message(a), "y") << cycle;
    end_net_game();
    ASSERT_EQ(net_game_running(), 0);
  }
  net_game_destroy(game());
  EXPECT_EQ(engine_globals.net_game, nullptr);
}

// 32 protocol clients around a ring, 1000 messages each, then a broadcast
// each: every message exactly once, in order per sender. Each side waits
// for the other as long as it takes: the host would drop a client it could
// not send to within the send limit, and a client's send that waited that
// long would be lost, so on a busy machine the limits only catch a hang.
TEST_F(NetGameEndToEnd, SoakOf32ClientsAroundARing) {
  constexpr int32_t CLIENTS = 32;
  constexpr int32_t MESSAGES = 1000;
  constexpr int32_t SOAK_HANG_MS = 4 * HANG_MS;
  set_socket_wait_limits(SOAK_HANG_MS, SOAK_HANG_MS);
  uint16_t port = kernel_port();
  ASSERT_EQ(host_game(port), 1);
  socket_layer_acquire();  // the clients' own use
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int32_t i = 0; i < CLIENTS; ++i) {
    clients.emplace_back(new RawClient());
    ASSERT_GT(raw_connect_and_join(*clients.back(), port, ("c" + std::to_string(i)).c_str(), SOAK_HANG_MS), 0) << i;
  }
  std::vector<std::string> failures(CLIENTS);
  std::vector<std::thread> threads;
  for (int32_t i = 0; i < CLIENTS; ++i) {
    threads.emplace_back([&, i] {
      RawClient& me = *clients[i];
      uint16_t next = clients[(i + 1) % CLIENTS]->id;
      uint16_t previous = clients[(i + CLIENTS - 1) % CLIENTS]->id;
      int32_t sent = 0, ring_seen = 0, broadcasts = 0;
      bool broadcast_sent = false;
      std::vector<bool> broadcast_from(65536, false);
      int64_t deadline = now_ms() + SOAK_HANG_MS;
      // Until this client has sent all it has to as well: a client that is
      // slow to send may have received everything before it is done.
      while ((sent < MESSAGES || !broadcast_sent || ring_seen < MESSAGES || broadcasts < CLIENTS - 1) &&
             now_ms() < deadline) {
        if (sent < MESSAGES) {
          if (!raw_send(me.slot, text_packet(me.id, next, "r" + std::to_string(sent)))) {
            failures[i] += "send of r" + std::to_string(sent) + " failed; ";
            break;
          }
          ++sent;
        } else if (!broadcast_sent) {
          if (!raw_send(me.slot, text_packet(me.id, NET_ID_BROADCAST, "b"))) {
            failures[i] += "send of the broadcast failed; ";
            break;
          }
          broadcast_sent = true;
        }
        Packet p;
        while (raw_read(me, p, sent < MESSAGES ? 0 : 5)) {
          std::string t = payload_text(p);
          if (t == "b") {
            if (broadcast_from[p.header.from]) failures[i] += "duplicate broadcast; ";
            broadcast_from[p.header.from] = true;
            ++broadcasts;
          } else if (p.header.from == previous && t == "r" + std::to_string(ring_seen)) {
            ++ring_seen;
          } else {
            failures[i] += "unexpected " + t + " from " + std::to_string(p.header.from) + "; ";
          }
        }
      }
      if (ring_seen != MESSAGES || broadcasts != CLIENTS - 1) {
        failures[i] += "ring " + std::to_string(ring_seen) + " broadcasts " + std::to_string(broadcasts);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int32_t i = 0; i < CLIENTS; ++i) EXPECT_EQ(failures[i], "") << "client " << i;
  for (auto& c : clients) socket_close(c->slot);
  socket_layer_release();
}

}  // namespace
