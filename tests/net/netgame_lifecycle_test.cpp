/*
 * Checks how the network record is created and torn down, and how commands behave when there is
 * none. start_network writes its startup text to the engine log and sets engine_globals.net_game
 * to a new NetGame in its idle state. stop_network_game frees that record and may be called again
 * once it is gone. With the record cleared, each command returns 0 or the no-data text instead of
 * acting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/engine_globals.h"
#include "files/engine_log.h"
#include "net/net_commands.h"
#include "net/net_game.h"
#include "net/socket_layer.h"
#include "platform/environment.h"

namespace {

namespace fs = std::filesystem;

// The engine log goes to a temporary folder of the test's own, never to the
// machine's.
class NetGameLifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whether TMPDIR was set is kept, so TearDown can tell a value to put back from an unset
    // variable.
    had_tmpdir_ = platform::get_environment("TMPDIR", old_tmpdir_);
    // A random number in the folder name keeps two runs at once from sharing one log folder.
    folder_ = fs::temp_directory_path() / ("kvx-net-log-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    platform::set_environment("TMPDIR", folder_.c_str());
  }
  void TearDown() override {
    platform::set_environment("TMPDIR", had_tmpdir_ ? old_tmpdir_.c_str() : "");
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing inside TearDown.
    fs::remove_all(folder_, ignored);
  }

 private:
  fs::path folder_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

std::string read_log() {
  std::ifstream in(error_log_path(), std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST_F(NetGameLifecycle, StartUpLogsAndCreatesTheRecordTeardownFreesIt) {
  // A fresh log first, so the comparison below sees only its start text followed by the startup
  // text.
  start_new_error_log();
  // Cleared so start_network builds a new record and does not find one from an earlier test.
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
  // An idle record counts as stopped until a game starts its worker.
  EXPECT_TRUE(g->stop_requested.load());
  EXPECT_EQ(g->worker_running, 0);
  EXPECT_EQ(g->accepting, 1);
  EXPECT_NE(g->lock, nullptr);
  EXPECT_EQ(g->local_players.count + g->players.count + g->left.count + g->incoming.count + g->replies.count, 0);

  // Two references are taken so the stop and the release below have them to give back, and the
  // count must end at 0.
  socket_layer_acquire();
  socket_layer_acquire();
  stop_network_game();
  EXPECT_EQ(engine_globals.net_game, nullptr);
  stop_network_game();  // nothing left to stop
  release_network_sockets();
  EXPECT_EQ(socket_layer_reference_count(), 0);
}

TEST_F(NetGameLifecycle, CommandsWithoutARecordFailQuietly) {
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
