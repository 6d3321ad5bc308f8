#include "net_test_support.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "platform/sockets.h"

namespace net_test {
namespace {

// Ignores the machine's own addresses and reports loopback alone. The error word is cleared so
// callers read the lookup as a success.
bool loopback_only_host(std::vector<uint32_t>& addresses) {
  addresses = {loopback_ip()};
  platform::set_socket_error(0);
  return true;
}

bool is_dotted(const char* name) {
  if (name == nullptr || name[0] == 0) return false;
  for (const char* c = name; *c != 0; ++c) {
    if (!(*c == '.' || (*c >= '0' && *c <= '9'))) return false;
  }
  return true;
}

// Numbers and "localhost" are answered without a name server.
bool local_names_only(const char* name, uint32_t& ip) {
  if (is_dotted(name) || (name != nullptr && std::strcmp(name, LOCAL_HOST_NAME) == 0)) {
    return platform::resolve_ipv4_system(name, ip);
  }
  // Any other name, such as "no-such-host.invalid", fails with HOST_NOT_FOUND; the refusal test
  // expects exactly this.
  platform::set_socket_error(platform::SOCKET_ERROR_HOST_NOT_FOUND);
  return false;
}

struct LoopbackEnvironment : ::testing::Environment {
  void SetUp() override { restore_loopback_world(); }
};

// Runs once during static initialization. gtest takes ownership of the environment and calls its
// SetUp before the first test.
const bool registered = [] {
  ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment());
  return true;
}();

}  // namespace

// Undoes any seam, bind address, wait limit or cancel hook a test changed, so the next test starts
// from the same world.
void restore_loopback_world() {
  platform::set_host_address_seam(loopback_only_host);
  platform::set_resolver_seam(local_names_only);
  platform::set_socket_wait_seam(nullptr);
  platform::set_listen_bind_address(loopback_ip());
  set_socket_wait_limits(SOCKET_SEND_WAIT_MS, SOCKET_RECEIVE_WAIT_MS);
  set_socket_wait_cancel(nullptr);
}

uint32_t loopback_ip() { return make_net_address(127, 0, 0, 1, 0).ip; }

NetAddress loopback(uint16_t port_host_order) { return make_net_address(127, 0, 0, 1, port_host_order); }

// Reads the port the socket layer reports for the slot, in host order. Used after tcp_listen(0) to
// learn the port it picked.
uint16_t bound_port(int32_t slot) { return address_port_host_order(socket_peer_address(slot)); }

// Tests cond before the deadline, so cond runs at least once even with a limit of 0. It is then
// retried every millisecond and returns true as soon as it holds.
bool eventually(const std::function<bool()>& cond, int32_t limit_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Releases references left by earlier tests until the count is 0, then takes one reference and
// requires the count to be 1. Tests compare against that 1.
void SocketLayerTest::SetUp() {
  (void)registered;
  restore_loopback_world();
  while (socket_layer_reference_count() > 0) socket_layer_release();
  ASSERT_EQ(socket_layer_acquire(), 1);
}

void SocketLayerTest::TearDown() {
  // The do-while releases at least once, for SetUp's own reference, then any left over.
  do {
    socket_layer_release();
  } while (socket_layer_reference_count() > 0);
  restore_loopback_world();
}

// Retries tcp_accept within eventually's default limit. It returns the last negative slot if no
// client came.
int32_t SocketLayerTest::accept_within(int32_t listener, NetAddress* peer) {
  int32_t slot = -1;
  eventually([&] { return (slot = tcp_accept(listener, peer)) >= 0; });
  return slot;
}

// A fatal ASSERT returns from this function early, which can leave client or server unset. The
// listener is closed only after the accept.
void SocketLayerTest::connected_pair(int32_t& client, int32_t& server) {
  int32_t listener = tcp_listen(0);
  ASSERT_GE(listener, 0);
  client = tcp_connect(loopback(bound_port(listener)), 2000);
  ASSERT_GE(client, 0);
  server = accept_within(listener);
  ASSERT_GE(server, 0);
  socket_close(listener);
}

ScriptedServer::ScriptedServer(std::vector<ServerStep> steps, bool close_at_end, int32_t hold_ms)
    : steps_(std::move(steps)), close_at_end_(close_at_end), hold_ms_(hold_ms) {
  listener_ = tcp_listen(0);
  port_ = bound_port(listener_);
  thread_ = std::thread([this] { run(); });
}

ScriptedServer::~ScriptedServer() { abandon(); }

// Setting stop_ cuts short both the accept loop and the hold, so a server that never got a client
// does not keep the destructor waiting ACCEPT_LIMIT_MS.
void ScriptedServer::abandon() {
  stop_.store(true);
  finish();
}

// Only joins, without setting stop_, so the caller waits for the whole script and hold to run out.
void ScriptedServer::finish() {
  if (thread_.joinable()) thread_.join();
}

void ScriptedServer::run() {
  int32_t connection = -1;
  auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ACCEPT_LIMIT_MS);
  // Polls every millisecond until a client comes, stop_ is set or ACCEPT_LIMIT_MS passes. The
  // listener is then closed, so only one connection is served.
  while (connection < 0 && !stop_.load() && std::chrono::steady_clock::now() < give_up) {
    connection = tcp_accept(listener_, nullptr);
    if (connection < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  socket_close(listener_);
  if (connection < 0) return;
  accepted_.store(true);
  char buffer[4096];
  auto read_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ACCEPT_LIMIT_MS);
  while (request_.find("\r\n\r\n") == std::string::npos &&
         std::chrono::steady_clock::now() < read_until) {
    // -2 means nothing arrived yet, so the loop sleeps and retries; 0 or any other negative value
    // ends the read.
    int32_t n = socket_receive(connection, buffer, sizeof buffer, false);
    if (n > 0) {
      request_.append(buffer, static_cast<size_t>(n));
    } else if (n == -2) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      break;
    }
  }
  // Each step goes out in one socket_send call, followed by its pause. For example, {{"HTTP/1.0
  // 200 OK\r\n\r\nnew bytes", 0}} is sent at once with no pause.
  for (const ServerStep& step : steps_) {
    socket_send(connection, step.bytes.data(), static_cast<int32_t>(step.bytes.size()));
    if (step.pause_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.pause_ms));
  }
  // Without close_at_end, the connection stays open for up to hold_ms_, unless stop_ is set, so
  // the client sees no end of the reply.
  if (!close_at_end_) {
    auto hold_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(hold_ms_);
    while (!stop_.load() && std::chrono::steady_clock::now() < hold_until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  socket_close(connection);
}

ReplyServer::ReplyServer(std::string reply, ReplyEnd end) : reply_(std::move(reply)), end_(end) {
  listener_ = platform::open_tcp_socket();
  uint32_t ip = 0;
  uint16_t port = 0;
  // Binds loopback on port 0 with a backlog of 1. On any failure the test is marked failed, no
  // thread starts and port_ keeps its initial value.
  if (listener_ == platform::NO_SOCKET || !platform::bind_socket(listener_, loopback_ip(), 0) ||
      !platform::listen_on_socket(listener_, 1) || !platform::socket_local_address(listener_, ip, port)) {
    ADD_FAILURE() << "no listening socket: " << platform::socket_error();
    return;
  }
  // socket_local_address reports the port in network order; net_order16 turns it into the order
  // port() callers pass on.
  port_ = net_order16(port);
  thread_ = std::thread([this] { run(); });
}

// run never closes the listener, so the destructor does it after the join.
ReplyServer::~ReplyServer() {
  finish();
  if (listener_ != platform::NO_SOCKET) platform::close_socket(listener_);
}

void ReplyServer::finish() {
  if (thread_.joinable()) thread_.join();
}

// Waits up to limit_ms for a client, then reads until the blank line that ends the request, a wait
// times out or the peer ends. The connection is returned even if the request is incomplete, and
// the request itself is dropped.
platform::SocketHandle accept_request(platform::SocketHandle listener, int32_t limit_ms) {
  if (platform::wait_for_socket(listener, platform::SOCKET_READABLE, limit_ms) <= 0) return platform::NO_SOCKET;
  uint32_t ip = 0;
  uint16_t port = 0;
  platform::SocketHandle connection = platform::accept_on_socket(listener, ip, port);
  if (connection == platform::NO_SOCKET) return connection;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos &&
         platform::wait_for_socket(connection, platform::SOCKET_READABLE, limit_ms) > 0) {
    int32_t n = platform::receive_on_socket(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  return connection;
}

void ReplyServer::run() {
  platform::SocketHandle connection = accept_request(listener_, WAIT_LIMIT_MS);
  if (connection == platform::NO_SOCKET) return;
  size_t sent = 0;
  while (sent < reply_.size()) {
    int32_t n = platform::send_on_socket(connection, reply_.data() + sent,
                                         static_cast<int32_t>(reply_.size() - sent));
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  bool ended = true;
  // HOLD keeps the connection open after the reply, until the client closes or WAIT_LIMIT_MS
  // passes with nothing to read.
  if (end_ == ReplyEnd::HOLD) {
    // Anything more the client sends is read and dropped; its close ends
    // the wait.
    ended = false;
    char buffer[4096];
    while (!ended && platform::wait_for_socket(connection, platform::SOCKET_READABLE, WAIT_LIMIT_MS) > 0) {
      ended = platform::receive_on_socket(connection, buffer, sizeof buffer) <= 0;
    }
  }
  if (end_ == ReplyEnd::RESET) {
    // Closing with a reset makes the client see a reset connection rather than an orderly end, as
    // the "reply reset" case expects.
    platform::close_socket_with_reset(connection);
  } else {
    platform::close_socket(connection);
  }
  // served_ is true only when every byte went out and, for HOLD, the client's close was seen.
  served_.store(sent == reply_.size() && ended);
}

EndlessServer::EndlessServer(std::string start, std::string unit, int32_t pause_ms, int64_t cap_bytes,
                             int32_t cap_ms)
    : start_(std::move(start)), unit_(std::move(unit)), pause_ms_(pause_ms), cap_bytes_(cap_bytes), cap_ms_(cap_ms) {
  listener_ = platform::open_tcp_socket();
  uint32_t ip = 0;
  uint16_t port = 0;
  if (listener_ == platform::NO_SOCKET || !platform::bind_socket(listener_, loopback_ip(), 0) ||
      !platform::listen_on_socket(listener_, 1) || !platform::socket_local_address(listener_, ip, port)) {
    ADD_FAILURE() << "no listening socket: " << platform::socket_error();
    return;
  }
  port_ = net_order16(port);
  thread_ = std::thread([this] { run(); });
}

EndlessServer::~EndlessServer() {
  finish();
  if (listener_ != platform::NO_SOCKET) platform::close_socket(listener_);
}

void EndlessServer::finish() {
  if (thread_.joinable()) thread_.join();
}

// After one request, it sends start_, then unit_ every pause_ms_ until the client ends, cap_bytes_
// bytes have gone out or cap_ms_ passes. With start as the header, unit "b" and a 20 ms pause, the
// client gets a byte about every 20 ms.
void EndlessServer::run() {
  constexpr int32_t WAIT_LIMIT_MS = 5000;
  if (platform::wait_for_socket(listener_, platform::SOCKET_READABLE, WAIT_LIMIT_MS) <= 0) return;
  uint32_t ip = 0;
  uint16_t port = 0;
  platform::SocketHandle connection = platform::accept_on_socket(listener_, ip, port);
  if (connection == platform::NO_SOCKET) return;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos &&
         platform::wait_for_socket(connection, platform::SOCKET_READABLE, WAIT_LIMIT_MS) > 0) {
    int32_t n = platform::receive_on_socket(connection, buffer, sizeof buffer);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  // Counts every byte sent into sent_, including start_, and returns false as soon as a send
  // fails.
  const auto send_all = [&](const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      const int32_t n = platform::send_on_socket(connection, bytes.data() + at, static_cast<int32_t>(bytes.size() - at));
      if (n <= 0) return false;
      at += static_cast<size_t>(n);
      sent_.fetch_add(n);
    }
    return true;
  };
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(cap_ms_);
  bool ended = !send_all(start_);
  while (!ended && sent_.load() < cap_bytes_ && std::chrono::steady_clock::now() < give_up) {
    // The client sends nothing after its request: anything readable is its
    // close or reset.
    if (pause_ms_ > 0 && platform::wait_for_socket(connection, platform::SOCKET_READABLE, pause_ms_) != 0) {
      ended = true;
      break;
    }
    ended = !send_all(unit_);
  }
  // True when a send failed or the client closed or reset; false when a cap stopped the stream.
  client_ended_.store(ended);
  platform::close_socket(connection);
}

}  // namespace net_test
