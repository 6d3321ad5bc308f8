// The network-game tests' fixture: loopback only, short waits, a fresh
// record in the engine globals.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/engine_globals.h"
#include "net/net_commands.h"
#include "net/net_game.h"
#include "net/socket_layer.h"
#include "platform/sockets.h"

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
    if (held_port_ != platform::NO_SOCKET) platform::close_socket(held_port_);
    held_port_ = platform::NO_SOCKET;
    for (int32_t i = 0; i < NET_SHUTDOWN_EXTRA_RELEASES; ++i) socket_layer_release();
    set_net_game_timing(NET_GAME_TIMING_DEFAULT);
    set_socket_wait_limits(SOCKET_SEND_WAIT_MS, SOCKET_RECEIVE_WAIT_MS);
    platform::set_host_address_seam(nullptr);
    platform::set_listen_bind_address(0);
  }
  NetGame* game() { return engine_globals.net_game; }

  // A port the kernel handed out, held until the test ends: a socket stays
  // bound to it with address reuse on but never listens, so neither another
  // test's port-0 bind nor an outgoing connection gets it, while the game
  // under test can still listen there (again and again).
  uint16_t kernel_port() {
    if (held_port_ == platform::NO_SOCKET) {
      held_port_ = platform::open_tcp_socket();
      uint32_t ip = 0;
      if (held_port_ == platform::NO_SOCKET || !platform::set_socket_reuse_address(held_port_) ||
          !platform::bind_socket(held_port_, net_order32(0x7F000001u), 0) ||
          !platform::socket_local_address(held_port_, ip, held_port_number_)) {
        ADD_FAILURE() << "no port to hold";
        return 0;
      }
    }
    return net_order16(held_port_number_);
  }

 private:
  platform::SocketHandle held_port_ = platform::NO_SOCKET;
  uint16_t held_port_number_ = 0;  // network order
};

}  // namespace netgame_testing
