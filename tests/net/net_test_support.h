// What every networking test shares. Linked into test_net, it keeps all
// traffic on 127.0.0.1: the machine's address list reads {127.0.0.1}, binds
// to the any address go to 127.0.0.1, and only dotted addresses and
// "localhost" resolve (nothing asks a name server). Tests that script other
// answers put these back with restore_loopback_world().
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/socket_layer.h"

namespace net_test {

// The seams as every test starts with them.
void restore_loopback_world();

// 127.0.0.1 as a network-order address.
uint32_t loopback_ip();
NetAddress loopback(uint16_t port_host_order);
// The host-order port a listening or bound slot got from the system.
uint16_t bound_port(int32_t slot);

// Polls cond every millisecond until it holds or limit_ms pass.
bool eventually(const std::function<bool()>& cond, int32_t limit_ms = 5000);

// Starts each test with the layer started once and the loopback world, and
// ends it with the layer released to 0 and the seams and limits restored.
class SocketLayerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A connected TCP pair on 127.0.0.1 (client slot, server slot).
  void connected_pair(int32_t& client, int32_t& server);
  // Accepts on the listening slot until a connection comes (or 5 s pass).
  int32_t accept_within(int32_t listener, NetAddress* peer = nullptr);
};

// A scripted server on its own thread: it accepts one connection, reads a
// request up to the blank line that ends it, then plays its steps.
struct ServerStep {
  std::string bytes;       // sent whole
  int32_t pause_ms = 0;    // then this long before the next step
};

class ScriptedServer {
 public:
  // close_at_end false holds the connection open (silent) for hold_ms.
  explicit ScriptedServer(std::vector<ServerStep> steps, bool close_at_end = true,
                          int32_t hold_ms = 0);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  uint16_t port() const { return port_; }
  // Joins the thread; afterwards request() and accepted() are final.
  void finish();
  // Stops waiting for a connection (or holding one) and joins.
  void abandon();
  const std::string& request() const { return request_; }
  bool accepted() const { return accepted_.load(); }
  // The server gives up waiting for a connection after this long.
  static constexpr int32_t ACCEPT_LIMIT_MS = 3000;

 private:
  void run();

  std::vector<ServerStep> steps_;
  bool close_at_end_;
  int32_t hold_ms_;
  int32_t listener_ = -1;
  uint16_t port_ = 0;
  std::string request_;
  std::atomic<bool> accepted_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Accepts one connection on the listener and reads its request through the
// blank line (read whole, so an orderly close is not turned into a reset);
// NO_SOCKET when none came within the limit.
platform::SocketHandle accept_request(platform::SocketHandle listener, int32_t limit_ms);

// How a ReplyServer ends its connection: the orderly close, a reset, or
// not at all: it holds the connection open until the client closes it.
enum class ReplyEnd { CLOSE, RESET, HOLD };

// A server on its own thread, on the platform's sockets (a reset needs the
// socket itself): it accepts one connection on 127.0.0.1, reads the request
// up to its blank line, sends the reply whole and ends as told. It never
// pauses, so a test waits only for the client.
class ReplyServer {
 public:
  ReplyServer(std::string reply, ReplyEnd end);
  ~ReplyServer();
  ReplyServer(const ReplyServer&) = delete;
  ReplyServer& operator=(const ReplyServer&) = delete;

  uint16_t port() const { return port_; }
  // Joins the thread; afterwards served() is final.
  void finish();
  // True once the whole reply was sent and the connection ended (held
  // open: the client closed it).
  bool served() const { return served_.load(); }
  // Longest wait for the connection and for the request: it only catches a
  // hang.
  static constexpr int32_t WAIT_LIMIT_MS = 5000;

 private:
  void run();

  std::string reply_;
  ReplyEnd end_;
  int32_t listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> served_{false};
  std::thread thread_;
};

// A server whose reply never ends on its own: after the start it sends the
// unit again and again, each after a pause (0: at full speed), until the
// client ends the connection or the server reaches its caps (bytes sent,
// or time: these only keep a client that never stops from holding a test
// forever). The pause is a wait for the client's close, so that ends it at
// once.
class EndlessServer {
 public:
  EndlessServer(std::string start, std::string unit, int32_t pause_ms, int64_t cap_bytes = int64_t{256} << 20,
                int32_t cap_ms = 8000);
  ~EndlessServer();
  EndlessServer(const EndlessServer&) = delete;
  EndlessServer& operator=(const EndlessServer&) = delete;

  uint16_t port() const { return port_; }
  // Joins the thread; afterwards sent() and client_ended() are final.
  void finish();
  int64_t sent() const { return sent_.load(); }
  // True when the client ended the connection before either cap.
  bool client_ended() const { return client_ended_.load(); }

 private:
  void run();

  std::string start_;
  std::string unit_;
  int32_t pause_ms_;
  int64_t cap_bytes_;
  int32_t cap_ms_;
  int32_t listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<int64_t> sent_{0};
  std::atomic<bool> client_ended_{false};
  std::thread thread_;
};

}  // namespace net_test
