#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "files/engine_log.h"
#include "net/net_commands.h"
#include "net/net_game.h"
#include "net/socket_layer.h"
#include "shell/engine_globals.h"

namespace {

std::string read_log() {
  std::ifstream in(error_log_path(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(NetGameLifecycle, StartUpLogsAndCreatesTheRecordTeardownFreesIt) {
  start_new_error_log();
  engine_globals.net_game = nullptr;
  start_network();
  EXPECT_EQ(read_log(), std::string(ERROR_LOG_START_TEXT) + NET_STARTUP_LOG_TEXT);
  NetGame* g = engine_globals.net_game;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->next_id, NET_FIRST_PLAYER_ID);
  EXPECT_EQ(g->query_id, 0);
  EXPECT_EQ(g->listen_slot, -1);
  EXPECT_EQ(g->client_slot, -1);
  EXPECT_EQ(g->is_host, 0);
  EXPECT_TRUE(g->stop_requested.load());
  EXPECT_EQ(g->worker_running, 0);
  EXPECT_EQ(g->accepting, 1);
  EXPECT_NE(g->lock, nullptr);
  EXPECT_EQ(g->local_players.count + g->players.count + g->left.count + g->incoming.count + g->replies.count, 0);

  socket_layer_acquire();
  socket_layer_acquire();
  stop_network_game();
  EXPECT_EQ(engine_globals.net_game, nullptr);
  stop_network_game();  // nothing left to stop
  release_network_sockets();
  EXPECT_EQ(socket_layer_reference_count(), 0);
}

TEST(NetGameLifecycle, CommandsWithoutARecordFailQuietly) {
  engine_globals.net_game = nullptr;
  EXPECT_EQ(host_game(1), 0);
  EXPECT_EQ(net_game_running(), 0);
  EXPECT_EQ(add_local_player("x"), 0);
  EXPECT_EQ(query_player_count(), 0);
  EXPECT_EQ(std::string(query_player_name(5).data), NET_NO_DATA_TEXT);
  EXPECT_EQ(take_left_player(), 0);
  end_net_game();
}

}  // namespace
