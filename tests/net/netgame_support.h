// The network-game tests' fixture: loopback only, short waits, a fresh
// record in the engine globals.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/net_commands.h"
#include "net/net_game.h"
#include "net/socket_layer.h"
#include "platform/sockets.h"
#include "shell/engine_globals.h"

namespace netgame_testing {

inline bool loopback_only(std::vector<uint32_t>& addresses) {
  addresses.assign(1, net_order32(0x7F000001u));
  return true;
}

// Waits shortened so that time-outs run fast.
constexpr NetGameTiming FAST_TIMING = {1000, 100, 5, 2};

class NetGameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::set_host_address_seam(loopback_only);
    platform::set_listen_bind_address(net_order32(0x7F000001u));
    set_net_game_timing(FAST_TIMING);
    engine_globals.net_game = net_game_create();
    ASSERT_NE(engine_globals.net_game, nullptr);
  }
  void TearDown() override {
    if (engine_globals.net_game != nullptr) net_game_destroy(engine_globals.net_game);
    for (int32_t i = 0; i < NET_SHUTDOWN_EXTRA_RELEASES; ++i) socket_layer_release();
    set_net_game_timing(NET_GAME_TIMING_DEFAULT);
    set_socket_wait_limits(SOCKET_SEND_WAIT_MS, SOCKET_RECEIVE_WAIT_MS);
    platform::set_host_address_seam(nullptr);
    platform::set_listen_bind_address(0);
  }
  NetGame* game() { return engine_globals.net_game; }
};

// A port the kernel handed out just now (free, barring a race).
inline uint16_t kernel_port() {
  socket_layer_acquire();
  int32_t slot = tcp_listen(0);
  uint16_t port = slot >= 0 ? address_port_host_order(socket_peer_address(slot)) : 0;
  if (slot >= 0) socket_close(slot);
  socket_layer_release();
  return port;
}

}  // namespace netgame_testing
