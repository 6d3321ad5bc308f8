/*
 * Exercises the script-level socket commands over loopback: name resolution and address text, TCP
 * listen, connect and accept with engine-string send and receive, UDP send-to with sender
 * reporting, calls on free or out-of-range slots, the local address list and start/stop counting.
 * Each test runs in the socket-layer fixture. Non-blocking calls that may not have a result yet
 * are retried through eventually until they stop returning their "nothing yet" value.
 */
#include "net/socket_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/socket_layer.h"
#include "net_test_support.h"
#include "platform/sockets.h"

namespace {

using net_test::bound_port;
using net_test::eventually;

class SocketCommands : public net_test::SocketLayerTest {};

constexpr int32_t LOOPBACK_HOST_ORDER = 2130706433;  // 127.0.0.1

// Copies exactly length bytes, so the result does not depend on a terminating NUL.
std::string text_of(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }

TEST_F(SocketCommands, ResolveGivesHostOrderAddressesOrMinusOne) {
  EXPECT_EQ(net_resolve(EngineString("127.0.0.1")), LOOPBACK_HOST_ORDER);
  EXPECT_EQ(net_resolve(EngineString("localhost")), LOOPBACK_HOST_ORDER);
  EXPECT_EQ(net_resolve(EngineString("no-such-host.invalid")), -1);
  EXPECT_EQ(text_of(net_address_text((192 << 24) | (168 << 16) | (1 << 8) | 1)), "192.168.1.1");
  EXPECT_EQ(text_of(net_address_text(LOOPBACK_HOST_ORDER)), "127.0.0.1");
}

TEST_F(SocketCommands, TcpConnectAcceptSendAndReceiveStrings) {
  int32_t listener = net_tcp_listen(0);
  ASSERT_GE(listener, 0);
  int32_t port = bound_port(listener);
  // An unresolvable name fails with -1 before any connection is tried.
  EXPECT_EQ(net_tcp_connect(EngineString("no-such-host.invalid"), port, 1000), -1);
  int32_t client = net_tcp_connect(EngineString("127.0.0.1"), port, 1000);
  ASSERT_GE(client, 0);
  int32_t ip = 0;
  int32_t server = -1;
  // Accept returns -1 until the connection is queued, so it is retried rather than called once.
  eventually([&] { return (server = net_tcp_accept(listener, ip)) >= 0; });
  ASSERT_GE(server, 0);
  EXPECT_EQ(ip, LOOPBACK_HOST_ORDER);
  EXPECT_EQ(net_remote_ip(server), LOOPBACK_HOST_ORDER);
  EXPECT_EQ(net_remote_port(client), port);

  // A failed accept leaves ip alone.
  ip = 77;
  EXPECT_EQ(net_tcp_accept(listener, ip), -1);
  EXPECT_EQ(ip, 77);

  // An empty string sends zero bytes and still succeeds.
  EXPECT_EQ(net_send(client, EngineString("")), 0);
  EXPECT_EQ(net_send(client, EngineString("hello world")), 11);
  EngineString got("old text");
  int32_t n = -2;
  // -2 means no data yet; a maximum of 5 takes "hello" and leaves the 6 bytes of " world" for the
  // next receive.
  eventually([&] { return (n = net_receive(server, got, 5)) != -2; });
  EXPECT_EQ(n, 5);
  EXPECT_EQ(text_of(got), "hello");
  EXPECT_EQ(net_receive(server, got, 100), 6);
  EXPECT_EQ(text_of(got), " world");

  EXPECT_EQ(net_close(client), 1);
  // Once the peer has closed, receive returns 0 and leaves the string empty.
  EXPECT_TRUE(eventually([&] { return net_receive(server, got, 10) == 0; }));
  EXPECT_EQ(got.length, 0);
}

TEST_F(SocketCommands, ReceiveWithNothingOrNoRoomLeavesTheStringEmpty) {
  int32_t udp = net_udp_open(0);
  ASSERT_GE(udp, 0);
  EngineString got("something");
  // With no datagram waiting, the result is -2 and the old text is cleared to an empty,
  // NUL-started string.
  EXPECT_EQ(net_receive(udp, got, 64), -2);
  EXPECT_EQ(got.length, 0);
  EXPECT_EQ(got.data[0], 0);
  got = EngineString("again");
  // A maximum of zero or below reads nothing and returns 0.
  EXPECT_EQ(net_receive(udp, got, 0), 0);
  EXPECT_EQ(got.length, 0);
  EXPECT_EQ(net_receive(udp, got, -4), 0);
}

TEST_F(SocketCommands, UdpNeedsAnAddressAndTellsTheSender) {
  int32_t a = net_udp_open(0);
  ASSERT_GE(a, 0);
  // An unconnected UDP socket has no destination for net_send, and address 0 with port 0 is
  // refused too; both give -1.
  EXPECT_EQ(net_send(a, EngineString("x")), -1);
  EXPECT_EQ(net_send_to(a, EngineString("x"), 0, 0), -1);

  int32_t b = -1;
  int32_t port = 0;
  // The kernel picks a free port for a throwaway TCP listener, which is closed so UDP can bind the
  // same number; up to 20 tries cover another socket taking it in between.
  for (int i = 0; i < 20 && b < 0; ++i) {
    int32_t probe = net_tcp_listen(0);
    port = bound_port(probe);
    net_close(probe);
    b = net_udp_open(port);
  }
  ASSERT_GE(b, 0);
  EXPECT_EQ(net_send_to(a, EngineString("datagram"), LOOPBACK_HOST_ORDER, port), 8);
  EngineString got;
  int32_t n = -2;
  eventually([&] { return (n = net_receive(b, got, 64)) != -2; });
  EXPECT_EQ(n, 8);
  EXPECT_EQ(text_of(got), "datagram");
  // After a receive, the remote address and port name the datagram's sender, which is what lets b
  // answer a.
  EXPECT_EQ(net_remote_ip(b), LOOPBACK_HOST_ORDER);
  int32_t a_port = net_remote_port(b);
  EXPECT_NE(a_port, 0);
  EXPECT_EQ(net_send_to(b, EngineString("back"), net_remote_ip(b), a_port), 4);
  eventually([&] { return (n = net_receive(a, got, 64)) != -2; });
  EXPECT_EQ(text_of(got), "back");
  EXPECT_EQ(net_remote_port(a), port);
}

TEST_F(SocketCommands, CloseAndBlockingOfFreeSlots) {
  int32_t free_slot = socket_find_free_slot();
  // Closing a free slot or the out-of-range slot 5000 returns 0, and their remote address and port
  // read as 0.
  EXPECT_EQ(net_close(free_slot), 0);
  EXPECT_EQ(net_close(5000), 0);
  EXPECT_EQ(net_remote_ip(free_slot), 0);
  EXPECT_EQ(net_remote_port(free_slot), 0);
  // A slot that holds no socket reports SOCKET_ERROR_NOT_SOCKET; a real one returns 0.
  EXPECT_EQ(net_set_blocking(5000, 1), platform::SOCKET_ERROR_NOT_SOCKET);
  int32_t udp = net_udp_open(0);
  EXPECT_EQ(net_set_blocking(udp, 0), 0);
  // The error text is the code, a space, then its message; after a successful call the code is 0.
  EXPECT_EQ(text_of(net_last_error_text()), "0 " + std::string(socket_error_message(0)));
}

std::vector<uint32_t> scripted;
// Serves the scripted list and clears the socket error, as a successful host lookup would.
bool scripted_host(std::vector<uint32_t>& addresses) {
  addresses = scripted;
  platform::set_socket_error(0);
  return true;
}

TEST_F(SocketCommands, LocalIpListHasNoTrailingSeparator) {
  platform::set_host_address_seam(scripted_host);
  struct Case {
    std::vector<uint32_t> addresses;
    const char* expected;
  };
  const Case cases[] = {
      {{make_net_address(192, 168, 1, 5, 0).ip, make_net_address(127, 0, 0, 1, 0).ip},
       "192.168.1.5|127.0.0.1"},
      {{make_net_address(127, 0, 0, 1, 0).ip}, "127.0.0.1"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    scripted = c.addresses;
    // Addresses are joined with "|" in the order given, with none after the last; an empty list
    // gives an empty string.
    EXPECT_EQ(text_of(net_local_ip_list()), c.expected);
    // The count is back to 1 after every call, so the list command releases whatever it acquires.
    EXPECT_EQ(socket_layer_reference_count(), 1);
  }
}

TEST_F(SocketCommands, StartAndStopCount) {
  // One start is matched by one stop returning 1; stops beyond that return 0.
  EXPECT_EQ(net_start(), 1);
  EXPECT_EQ(net_stop(), 1);
  EXPECT_EQ(net_stop(), 0);
  EXPECT_EQ(net_stop(), 0);
}

}  // namespace
