/*
 * Exercises the slot-based socket layer end to end over the loopback interface: TCP listen,
 * connect, accept, send and receive; UDP datagrams; name and local-address lookup; error words and
 * their texts; and the limits of the slot table. Every test runs in the SocketLayer fixture.
 * Connected sockets are non-blocking and answer -2 while nothing is ready, so the helpers poll
 * with eventually. Some tests install platform seams to force a wait to time out, to hold a wait
 * open, or to script the host's addresses. They clear each seam afterwards so later code reaches
 * the real system calls.
 */
#include "net/socket_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net_test_support.h"
#include "platform/sockets.h"

namespace {

using net_test::bound_port;
using net_test::eventually;
using net_test::loopback;
using net_test::loopback_ip;
using Clock = std::chrono::steady_clock;

class SocketLayer : public net_test::SocketLayerTest {};

// Whole milliseconds on the steady clock, so the timing bounds below are not moved by changes to
// the wall clock.
int64_t ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The whole-buffer receive (last argument true) gives -2 until something has arrived, so it is
// retried until it answers otherwise, and then exactly n bytes are expected. The string starts as
// n NULs, so a short read leaves zeros that show in the result.
std::string receive_exactly(int32_t slot, int32_t n) {
  std::string bytes(static_cast<size_t>(n), '\0');
  int32_t got = -2;
  eventually([&] { return (got = socket_receive(slot, &bytes[0], n, true)) != -2; });
  EXPECT_EQ(got, n);
  return bytes;
}

// A port nobody listens on right now.
uint16_t unused_port() {
  // Binding port 0 lets the system pick a free port. The port is free only after the close, and
  // only until something else takes it.
  int32_t probe = tcp_listen(0);
  uint16_t port = bound_port(probe);
  socket_close(probe);
  return port;
}

TEST_F(SocketLayer, LoopbackRoundTripBothWays) {
  int32_t listener = tcp_listen(0);
  ASSERT_GE(listener, 0);
  uint16_t port = bound_port(listener);
  EXPECT_NE(port, 0);
  // A listener has no peer, yet the peer-address call on it still reports the loopback address.
  EXPECT_EQ(socket_peer_address(listener).ip, loopback_ip());

  int32_t client = tcp_connect(loopback(port), 2000);
  ASSERT_GE(client, 0);
  // A successful connect leaves the error word at 0.
  EXPECT_EQ(socket_last_error(), 0);
  NetAddress peer{0, 0};
  int32_t server = accept_within(listener, &peer);
  ASSERT_GE(server, 0);
  EXPECT_EQ(peer.ip, loopback_ip());
  EXPECT_EQ(socket_peer_address(server).ip, peer.ip);
  EXPECT_EQ(socket_peer_address(server).port, peer.port);
  // NetAddress holds ports in network byte order, so the client's peer port is the listener's port
  // turned by net_order16.
  EXPECT_EQ(socket_peer_address(client).port, net_order16(port));

  // Connected sockets stay non-blocking.
  char buffer[8];
  // With whole=false the receive answers -2 at once instead of waiting, and it sets the error word
  // to would-block.
  EXPECT_EQ(socket_receive(client, buffer, sizeof buffer, false), -2);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_WOULD_BLOCK);
  // socket_readable gives -2 while nothing waits and 1 once bytes have arrived, as the next check
  // polls for.
  EXPECT_EQ(socket_readable(server), -2);

  EXPECT_EQ(socket_send(client, "hello", 5), 5);
  EXPECT_TRUE(eventually([&] { return socket_readable(server) == 1; }));
  EXPECT_EQ(receive_exactly(server, 5), "hello");
  EXPECT_EQ(socket_send(server, "world!", 6), 6);
  EXPECT_EQ(receive_exactly(client, 6), "world!");
  // A zero-length send gives 0 and sends nothing.
  EXPECT_EQ(socket_send(client, "x", 0), 0);

  EXPECT_EQ(socket_close(client), 0);
  // Once the peer has closed, a receive gives 0 for end of stream, possibly after some -2 answers
  // while the close is still on its way.
  EXPECT_TRUE(eventually([&] { return socket_receive(server, buffer, 8, false) == 0; }));
  EXPECT_EQ(socket_close(server), 0);
  // The first close freed the slot, so a second close of the same slot fails.
  EXPECT_EQ(socket_close(server), -1);
}

TEST_F(SocketLayer, RefusedConnectFailsWithTheReasonAndLeavesTheSlotFree) {
  uint16_t port = unused_port();
  // The lowest free slot before the connect. A failed connect must give back the slot it took, so
  // the same slot is first free again afterwards.
  int32_t free_before = socket_find_free_slot();
  EXPECT_EQ(tcp_connect(loopback(port), 2000), -1);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_CONNECTION_REFUSED);
  // The text is the numeric code, a space, then the code's message.
  EXPECT_EQ(std::string(socket_last_error_text()),
            "10061 " + std::string(socket_error_message(platform::SOCKET_ERROR_CONNECTION_REFUSED)));
  EXPECT_EQ(socket_find_free_slot(), free_before);

  // No address: -1 at once, the error word untouched.
  socket_set_last_error(1234);
  EXPECT_EQ(tcp_connect(NetAddress{0, 0}, 100), -1);
  EXPECT_EQ(socket_last_error(), 1234);
}

// The timeout the connect last passed to the wait seam for a writable wait. -1 means no such wait
// happened.
std::atomic<int32_t> seen_timeout{-1};

// A wait seam that never reports readiness and sets no error, so every connect wait looks as if it
// ran out of time. For writable waits it records the timeout asked for.
int32_t never_ready(platform::SocketHandle, int32_t events, int32_t timeout_ms) {
  if (events & platform::SOCKET_WRITABLE) seen_timeout.store(timeout_ms);
  // Clearing the platform error makes the layer see a plain timeout, not a failed wait.
  platform::set_socket_error(0);
  return 0;
}

TEST_F(SocketLayer, ConnectTimeOutIsClampedTo30000AndFreesTheSlot) {
  struct Case {
    int32_t asked;
    int32_t waited;
  };
  // 0, -1 and 45000 all become 30000, 30000 stays as it is, and 250 passes through. So a connect
  // asked to wait 45000 ms waits with 30000.
  const Case cases[] = {{0, 30000}, {-1, 30000}, {45000, 30000}, {30000, 30000}, {250, 250}};
  int32_t listener = tcp_listen(0);
  ASSERT_GE(listener, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    seen_timeout.store(-1);
    int32_t free_before = socket_find_free_slot();
    // The seam is set only around the connect and cleared right after, so it never reaches later
    // checks or tests.
    platform::set_socket_wait_seam(never_ready);
    EXPECT_EQ(tcp_connect(loopback(bound_port(listener)), c.asked), -1);
    platform::set_socket_wait_seam(nullptr);
    EXPECT_EQ(seen_timeout.load(), c.waited);
    // This timeout is the layer's own constant, unlike the platform's wait-timed-out code.
    EXPECT_EQ(socket_last_error(), SOCKET_ERROR_TIMED_OUT);
    EXPECT_EQ(socket_find_free_slot(), free_before);
  }
}

TEST_F(SocketLayer, ConnectToAListenerWithAFullQueueTimesOut) {
  int32_t listener = tcp_listen(0);
  ASSERT_GE(listener, 0);
  // Nobody accepts: once the queue is full the system drops further
  // connection requests and the connect waits out its time.
  for (int i = 0; i < 40; ++i) {
    int32_t free_before = socket_find_free_slot();
    auto start = Clock::now();
    int32_t slot = tcp_connect(loopback(bound_port(listener)), 200);
    // A connect that succeeds keeps its slot open and fills the listener's queue a little further.
    if (slot >= 0) continue;
    EXPECT_EQ(socket_last_error(), SOCKET_ERROR_TIMED_OUT);
    // The 10 ms under the 200 ms limit allows for clock granularity.
    EXPECT_GE(ms_since(start), 190);
    EXPECT_LT(ms_since(start), 2000);
    EXPECT_EQ(socket_find_free_slot(), free_before);
    return;
  }
  GTEST_SKIP() << "the system took every connection";
}

TEST_F(SocketLayer, WholeBufferReceiveWaitsForTheRestOrReportsTheClose) {
  int32_t client, server;
  connected_pair(client, server);
  char buffer[100];
  // Nothing has arrived yet, so the whole-buffer receive gives -2 at once rather than waiting.
  EXPECT_EQ(socket_receive(server, buffer, 100, true), -2);
  // A zero length gives 0, and a negative length comes back unchanged: -3 gives -3.
  EXPECT_EQ(socket_receive(server, buffer, 0, true), 0);
  EXPECT_EQ(socket_receive(server, buffer, -3, true), -3);

  const std::string forty(40, 'a'), sixty(60, 'b');
  ASSERT_EQ(socket_send(client, forty.data(), 40), 40);
  ASSERT_TRUE(eventually([&] { return socket_readable(server) == 1; }));
  // The other 60 bytes come from another thread 50 ms later. The receive holds the first 40 until
  // all 100 are in and then gives 100.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket_send(client, sixty.data(), 60);
  });
  EXPECT_EQ(socket_receive(server, buffer, 100, true), 100);
  later.join();
  EXPECT_EQ(std::string(buffer, 100), forty + sixty);

  // The peer closes after 40 bytes: 0, and the 40 bytes go with it.
  ASSERT_EQ(socket_send(client, forty.data(), 40), 40);
  ASSERT_TRUE(eventually([&] { return socket_readable(server) == 1; }));
  // The close comes from another thread after the receive is already holding the 40 bytes and
  // waiting for the rest.
  std::thread closer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket_close(client);
  });
  EXPECT_EQ(socket_receive(server, buffer, 100, true), 0);
  closer.join();
}

TEST_F(SocketLayer, WholeBufferReceiveWaitsABoundedTime) {
  // Keeps the default send wait and cuts the wait for the rest of a receive buffer to 100 ms.
  set_socket_wait_limits(SOCKET_SEND_WAIT_MS, 100);
  int32_t client, server;
  connected_pair(client, server);
  char buffer[100];
  ASSERT_EQ(socket_send(client, buffer, 40), 40);
  ASSERT_TRUE(eventually([&] { return socket_readable(server) == 1; }));
  auto start = Clock::now();
  // Only 40 of the 100 bytes ever arrive, so after about 100 ms the receive gives -1 with the
  // wait-timed-out code.
  EXPECT_EQ(socket_receive(server, buffer, 100, true), -1);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_WAIT_TIMED_OUT);
  EXPECT_GE(ms_since(start), 90);
  EXPECT_LT(ms_since(start), 2000);
}

TEST_F(SocketLayer, SendToAClosedPeerFailsWithoutASignal) {
  int32_t client, server;
  connected_pair(client, server);
  socket_close(server);
  int32_t result = 0;
  // The first sends after the peer's close can still succeed while the local buffer takes them.
  // The loop tries up to 200 times, 5 ms apart (about a second), until a send fails.
  for (int i = 0; i < 200 && result >= 0; ++i) {
    result = socket_send(client, "data", 4);
    if (result >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Still running: no broken-pipe signal ended the process.
  EXPECT_EQ(result, -1);
  // The failed send reports a reset connection.
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_CONNECTION_RESET);
}

TEST_F(SocketLayer, SendWaitsForRoomABoundedTimeAndEndsWhenCancelled) {
  int32_t other = -1;
  // Gives one end's slot and writes the other end's slot into its argument. Both are connected to
  // each other.
  int32_t first = socket_open_pair(other);
  ASSERT_GE(first, 0);
  ASSERT_GE(other, 0);
  // 8 MiB, which the pair cannot take while the far end never reads, so the send must wait for
  // room.
  std::vector<char> big(8 << 20, 'x');
  int32_t size = static_cast<int32_t>(big.size());

  // A send wait of 100 ms: the send stops with -1 and wait-timed-out instead of blocking.
  set_socket_wait_limits(100, SOCKET_RECEIVE_WAIT_MS);
  auto start = Clock::now();
  EXPECT_EQ(socket_send(first, big.data(), size), -1);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_WAIT_TIMED_OUT);
  EXPECT_GE(ms_since(start), 90);
  EXPECT_LT(ms_since(start), 3000);

  // Back to the default limits, so only the cancel flag can end the next send early.
  set_socket_wait_limits(SOCKET_SEND_WAIT_MS, SOCKET_RECEIVE_WAIT_MS);
  std::atomic<bool> stop{false};
  // The send's wait watches this flag. Setting it after 50 ms ends the send with -1 and
  // interrupted, well inside the default wait.
  set_socket_wait_cancel(&stop);
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.store(true);
  });
  start = Clock::now();
  EXPECT_EQ(socket_send(first, big.data(), size), -1);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_INTERRUPTED);
  EXPECT_LT(ms_since(start), 2000);
  stopper.join();
  // The flag is a local about to go away, so the layer must not keep pointing at it.
  set_socket_wait_cancel(nullptr);
}

TEST_F(SocketLayer, SendsOfTwoThreadsOnOneConnectionDoNotInterleave) {
  int32_t other = -1;
  int32_t sender = socket_open_pair(other);
  ASSERT_GE(sender, 0);
  // Each of the two threads sends 200 packets of 5000 bytes, one filled with 'a' and the other
  // with 'b'.
  constexpr int32_t PACKET = 5000, PACKETS = 200;
  auto send_all = [&](char fill) {
    std::string packet(PACKET, fill);
    // Each send must take its whole packet, not a part of it.
    for (int i = 0; i < PACKETS; ++i) EXPECT_EQ(socket_send(sender, packet.data(), PACKET), PACKET);
  };
  std::thread a(send_all, 'a'), b(send_all, 'b');
  int32_t mixed = 0;
  // Reads 400 packets of 5000 bytes. A packet that is not all one letter means one thread's send
  // was split by the other's.
  for (int i = 0; i < 2 * PACKETS; ++i) {
    std::string packet = receive_exactly(other, PACKET);
    if (packet != std::string(PACKET, packet[0])) ++mixed;
  }
  a.join();
  b.join();
  EXPECT_EQ(mixed, 0);
}

// The receiver's wait for the rest of its buffer, held until the test lets
// it go; the test makes no other wait while this seam is set.
struct HeldWait {
  // Guards the two flags below, and the condition variable waits on it.
  std::mutex lock;
  // Signalled both when the seam is entered and when the test releases it.
  std::condition_variable changed;
  // Set by the seam once the receiver is inside its wait.
  bool waiting = false;
  // Set by the test to let the held wait return.
  bool released = false;
};
// A global, because the seam is a plain function pointer with no context argument.
HeldWait held_wait;

// A wait seam that marks the receiver as waiting, blocks until released, then reports readable if
// readable was asked, so after the release the layer goes back to its receive.
int32_t wait_until_released(platform::SocketHandle, int32_t events, int32_t) {
  std::unique_lock<std::mutex> guard(held_wait.lock);
  held_wait.waiting = true;
  held_wait.changed.notify_all();
  held_wait.changed.wait(guard, [] { return held_wait.released; });
  platform::set_socket_error(0);
  return events & platform::SOCKET_READABLE;
}

// The calling thread's entry in /proc, for a_thread_waits_in_recvfrom.
std::filesystem::path this_thread_in_proc() {
  // /proc/thread-self links to this thread's task entry under its process. Joining the link's
  // target onto /proc gives a path that other threads can read.
  return std::filesystem::path("/proc") / std::filesystem::read_symlink("/proc/thread-self");
}

// True while the thread waits in the recvfrom call (number 45 on x86-64),
// which the receive is made of.
bool waits_in_recvfrom(const std::filesystem::path& thread) {
  // The file starts with the number of the system call the thread is blocked in, or other text
  // when it is running.
  std::ifstream in(thread / "syscall");
  std::string number;
  return in >> number && number == "45";
}

// The closed socket's descriptor number would be free at once for the next
// socket: the receiver, still using it, must get an error, never that
// socket's bytes. Two receivers: one waiting for the rest of its buffer, one
// in a blocking receive.
TEST_F(SocketLayer, ClosingUnderAWaitingReceiveNeverHandsItAnotherSocket) {
  for (const bool blocking : {false, true}) {
    SCOPED_TRACE(blocking ? "blocking receive" : "waiting for the rest");
    int32_t other = -1;
    const int32_t reader = socket_open_pair(other);
    ASSERT_GE(reader, 0);
    char buffer[8] = {};
    int32_t result = 0;
    int32_t error = 0;
    // The held-wait state is shared between rounds, so it is reset before each one.
    held_wait.waiting = held_wait.released = false;
    // These outlive the receiver, which is joined below.
    std::mutex lock;
    std::condition_variable known;
    std::filesystem::path receiver_in_proc;
    std::thread receiver;
    if (blocking) {
      // In blocking mode the plain receive sits inside the system call instead of returning -2.
      ASSERT_EQ(socket_set_blocking(reader, true), 0);
      receiver = std::thread([&] {
        {
          std::lock_guard<std::mutex> guard(lock);
          // The receiver publishes its /proc path before it receives, so the main thread can watch
          // it enter recvfrom.
          receiver_in_proc = this_thread_in_proc();
          known.notify_all();
        }
        result = socket_receive(reader, buffer, sizeof buffer, false);
        error = socket_last_error();
      });
      std::unique_lock<std::mutex> guard(lock);
      // Waits until the receiver's path is known before polling its system call.
      known.wait(guard, [&] { return !receiver_in_proc.empty(); });
      // Otherwise the close below would come before the receive and test
      // nothing.
      EXPECT_TRUE(eventually([&] { return waits_in_recvfrom(receiver_in_proc); }, 60000))
          << "the receiver never waited in the receive";
    } else {
      // Two bytes arrive first, so the whole-buffer receive copies "ol" and then waits in the held
      // seam for six more.
      ASSERT_EQ(socket_send(other, "ol", 2), 2);
      platform::set_socket_wait_seam(wait_until_released);
      receiver = std::thread([&] {
        result = socket_receive(reader, buffer, sizeof buffer, true);
        error = socket_last_error();
      });
      std::unique_lock<std::mutex> guard(held_wait.lock);
      // The main thread goes on only once the receiver is inside the seam.
      held_wait.changed.wait(guard, [] { return held_wait.waiting; });
    }

    // The close happens while the receiver is inside its receive, in either form.
    EXPECT_EQ(socket_close(reader), 0);
    // The error word is the process's: read before this thread sets it again.
    if (blocking) receiver.join();
    EXPECT_EQ(socket_close(other), 0);
    // Both new ends receive, whichever took the old numbers.
    int32_t fresh_other = -1;
    // The new pair takes whichever numbers are free, which may be the ones just closed.
    const int32_t fresh = socket_open_pair(fresh_other);
    ASSERT_GE(fresh, 0);
    // Different bytes in each direction, so a receiver that read a new socket would show which
    // one.
    ASSERT_EQ(socket_send(fresh_other, "NEWBYTES", 8), 8);
    ASSERT_EQ(socket_send(fresh, "newbytes", 8), 8);
    {
      // The held wait is released only after the new sockets exist, so the receiver resumes when
      // its old number may already belong to one of them.
      std::lock_guard<std::mutex> guard(held_wait.lock);
      held_wait.released = true;
      held_wait.changed.notify_all();
    }
    if (!blocking) receiver.join();
    platform::set_socket_wait_seam(nullptr);

    // The receiver ends with -1 and interrupted, not with the new socket's data.
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, platform::SOCKET_ERROR_INTERRUPTED);
    // The waiting receiver keeps the "ol" it copied before the close, with no new bytes after it.
    // The blocking receiver copied nothing.
    EXPECT_EQ(std::string(buffer, sizeof buffer), blocking ? std::string(8, '\0') : std::string("ol\0\0\0\0\0\0", 8));
    EXPECT_EQ(receive_exactly(fresh, 8), "NEWBYTES");
    EXPECT_EQ(receive_exactly(fresh_other, 8), "newbytes");
    socket_close(fresh);
    socket_close(fresh_other);
  }
}

// True while the thread waits in poll or ppoll (7 and 271 on x86-64).
bool waits_in_poll(const std::filesystem::path& thread) {
  std::ifstream in(thread / "syscall");
  std::string number;
  return in >> number && (number == "7" || number == "271");
}

// A look waits on every slot at once: closing one of them under it ends the
// wait at once with that slot ready, and the look lets go of every socket it
// held, so the slots and their numbers serve new sockets as before.
TEST_F(SocketLayer, ClosingUnderAWaitingLookEndsItAndLetsTheSocketsGo) {
  int32_t quiet_far = -1, closing_far = -1;
  const int32_t quiet = socket_open_pair(quiet_far);
  const int32_t closing = socket_open_pair(closing_far);
  ASSERT_GE(quiet, 0);
  ASSERT_GE(closing, 0);
  std::mutex lock;
  std::condition_variable known;
  std::filesystem::path looker_in_proc;
  // -5 and the 9s are values the look never writes, so a missing result or flag shows.
  int32_t result = -5;
  uint8_t ready[2] = {9, 9};
  std::thread looker([&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      looker_in_proc = this_thread_in_proc();
      known.notify_all();
    }
    const int32_t slots[2] = {quiet, closing};
    // Waits up to 120000 ms on both slots, writes 1 or 0 per slot into ready, and gives the number
    // of ready slots. Only the close can end the wait inside the test's time.
    result = sockets_wait_readable(slots, 2, 120000, ready);
  });
  {
    std::unique_lock<std::mutex> guard(lock);
    known.wait(guard, [&] { return !looker_in_proc.empty(); });
  }
  EXPECT_TRUE(eventually([&] { return waits_in_poll(looker_in_proc); }, 60000)) << "the look never waited";
  // Closed while the look sits in poll, which ends the wait with this slot marked ready.
  EXPECT_EQ(socket_close(closing), 0);
  looker.join();
  // One slot ready: the closed one, in the second place. The quiet one stays 0.
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ready[0], 0);
  EXPECT_EQ(ready[1], 1);
  char byte = 0;
  // The far end of the closed pair sees end of stream.
  EXPECT_EQ(socket_receive(closing_far, &byte, 1, false), 0);
  // The closed slot is left out of the next look; the quiet one still waits.
  const int32_t again[2] = {quiet, closing};
  // A zero timeout returns at once. The closed slot is skipped and the quiet one has no data, so
  // the result is 0.
  EXPECT_EQ(sockets_wait_readable(again, 2, 0, ready), 0);
  // With the closed slot first, the ready one after it is marked in its own
  // place.
  ASSERT_EQ(socket_send(quiet_far, "q", 1), 1);
  const int32_t closed_first[2] = {closing, quiet};
  EXPECT_EQ(sockets_wait_readable(closed_first, 2, 60000, ready), 1);
  EXPECT_EQ(ready[0], 0);
  EXPECT_EQ(ready[1], 1);
  socket_close(closing_far);
  socket_close(quiet_far);
  socket_close(quiet);
  // Every number is free again: new sockets take them and work.
  int32_t fresh_far = -1;
  // After all four ends are closed, a new pair must take free numbers and work through both the
  // look and the receive.
  const int32_t fresh = socket_open_pair(fresh_far);
  ASSERT_GE(fresh, 0);
  ASSERT_EQ(socket_send(fresh_far, "new", 3), 3);
  const int32_t fresh_slots[1] = {fresh};
  EXPECT_EQ(sockets_wait_readable(fresh_slots, 1, 60000, ready), 1);
  EXPECT_EQ(receive_exactly(fresh, 3), "new");
  EXPECT_EQ(socket_close(fresh), 0);
  EXPECT_EQ(socket_close(fresh_far), 0);
}

// A port free for TCP may still be taken for UDP, so up to 20 ports are tried by opening UDP on
// them. 0 means none was found, which the caller asserts against.
uint16_t unused_udp_port() {
  for (int i = 0; i < 20; ++i) {
    uint16_t port = unused_port();
    int32_t probe = udp_open(port);
    if (probe >= 0) {
      socket_close(probe);
      return port;
    }
  }
  return 0;
}

TEST_F(SocketLayer, UdpDatagramsCarryTheirSendersAddress) {
  int32_t unbound = udp_open(0);
  ASSERT_GE(unbound, 0);
  // An unbound UDP slot has received nothing, so it has no peer port yet.
  EXPECT_EQ(socket_peer_address(unbound).port, 0);
  uint16_t port = unused_udp_port();
  ASSERT_NE(port, 0);
  int32_t bound = udp_open(port);
  ASSERT_GE(bound, 0);
  EXPECT_EQ(bound_port(bound), port);

  // A UDP slot needs a destination; the error word is left alone.
  socket_set_last_error(4321);
  // A UDP slot has no fixed destination, so the plain send fails.
  EXPECT_EQ(socket_send(unbound, "ping", 4), -1);
  EXPECT_EQ(socket_last_error(), 4321);
  // Accept on UDP: -1 with error 0.
  EXPECT_EQ(tcp_accept(bound, nullptr), -1);
  EXPECT_EQ(socket_last_error(), 0);

  // The four-argument send names the destination explicitly.
  EXPECT_EQ(socket_send(unbound, "ping", 4, loopback(port)), 4);
  char buffer[16];
  int32_t got = -2;
  eventually([&] { return (got = socket_receive(bound, buffer, sizeof buffer, false)) != -2; });
  ASSERT_EQ(got, 4);
  EXPECT_EQ(std::string(buffer, 4), "ping");
  // After a receive, a UDP slot's peer address is the sender of the last datagram taken.
  NetAddress sender = socket_peer_address(bound);
  EXPECT_EQ(sender.ip, loopback_ip());
  EXPECT_NE(sender.port, 0);

  // The reply goes to that recorded sender.
  EXPECT_EQ(socket_send(bound, "pong!", 5, sender), 5);
  eventually([&] { return (got = socket_receive(unbound, buffer, sizeof buffer, false)) != -2; });
  ASSERT_EQ(got, 5);
  // The unbound socket now records the bound one as its peer, with the port in network order.
  EXPECT_EQ(socket_peer_address(unbound).port, net_order16(port));
}

TEST_F(SocketLayer, FailedBindsLeaveTheSlotFree) {
  int32_t listener = tcp_listen(0);
  ASSERT_GE(listener, 0);
  int32_t free_before = socket_find_free_slot();
  // Address reuse does not let a second socket listen on a port in use.
  EXPECT_EQ(tcp_listen(bound_port(listener)), -1);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_ADDRESS_IN_USE);
  EXPECT_EQ(socket_find_free_slot(), free_before);

  // An address this machine does not have (a documentation address; a bind
  // sends nothing).
  platform::set_listen_bind_address(make_net_address(192, 0, 2, 1, 0).ip);
  // With the bind address set to one this machine lacks, the UDP open fails with
  // address-not-available before the port matters, and the TCP listen fails as well. The slot is
  // still given back.
  EXPECT_EQ(udp_open(bound_port(listener)), -1);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_ADDRESS_NOT_AVAILABLE);
  EXPECT_EQ(tcp_listen(0), -1);
  EXPECT_EQ(socket_find_free_slot(), free_before);
}

TEST_F(SocketLayer, ThreeReleasesAfterOneStartCloseEverythingAndStayAtZero) {
  int32_t listener = tcp_listen(0);
  int32_t udp = udp_open(0);
  ASSERT_GE(listener, 0);
  ASSERT_GE(udp, 0);
  // One release after the fixture's start brings the count to 0 and closes every slot. The
  // listener's slot then reports no address, and slot 0 is free.
  EXPECT_EQ(socket_layer_release(), 0);
  EXPECT_EQ(socket_layer_reference_count(), 0);
  EXPECT_EQ(socket_peer_address(listener).ip, 0u);
  EXPECT_EQ(socket_find_free_slot(), 0);
  // Further releases leave the count at 0 and never take it below.
  EXPECT_EQ(socket_layer_release(), 0);
  EXPECT_EQ(socket_layer_release(), 0);
  EXPECT_EQ(socket_layer_reference_count(), 0);

  // Before a start nothing is created, as on the original platform.
  EXPECT_EQ(tcp_listen(0), -1);
  // Until an acquire, every create fails with the not-started code.
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_NOT_STARTED);
  EXPECT_EQ(udp_open(0), -1);

  // Two acquires and one release leave a count of one.
  EXPECT_EQ(socket_layer_acquire(), 1);
  EXPECT_EQ(socket_layer_acquire(), 1);
  EXPECT_EQ(socket_layer_release(), 1);
  EXPECT_EQ(socket_layer_reference_count(), 1);
}

TEST_F(SocketLayer, The1025thSocketFindsNoSlotAndAnAcceptedConnectionIsClosed) {
  // The descriptor limit is raised above the slot count, so the table runs out before the
  // process's descriptors do.
  if (!platform::raise_descriptor_limit(SOCKET_SLOT_COUNT + 200)) {
    GTEST_SKIP() << "the descriptor limit cannot hold 1024 sockets";
  }
  int32_t listener = tcp_listen(0);
  ASSERT_GE(listener, 0);
  int32_t client = tcp_connect(loopback(bound_port(listener)), 2000);
  ASSERT_GE(client, 0);
  // The listener and the client already hold two slots.
  int32_t opened = 2;
  while (udp_open(0) >= 0) ++opened;
  // Every slot is taken once the UDP opens stop succeeding, and the table-full code says why.
  EXPECT_EQ(opened, SOCKET_SLOT_COUNT);
  EXPECT_EQ(socket_last_error(), SOCKET_ERROR_TABLE_FULL);
  EXPECT_EQ(socket_find_free_slot(), -1);
  int32_t other;
  // A pair needs slots too, so it fails as well.
  EXPECT_EQ(socket_open_pair(other), -1);

  // The waiting connection is taken and closed rather than stored.
  int32_t accepted = 0;
  // Retries until the waiting connection has arrived and its accept failed for lack of a slot.
  eventually([&] {
    accepted = tcp_accept(listener, nullptr);
    return socket_last_error() == SOCKET_ERROR_TABLE_FULL;
  });
  EXPECT_EQ(accepted, -1);
  EXPECT_EQ(socket_last_error(), SOCKET_ERROR_TABLE_FULL);
  char byte;
  // The client sees the refused connection as closed.
  EXPECT_TRUE(eventually([&] { return socket_receive(client, &byte, 1, false) == 0; }));
}

// The addresses the scripted host seam gives as this machine's.
std::vector<uint32_t> scripted_addresses;
// Hands out the scripted addresses as a successful lookup with no error.
bool scripted_host(std::vector<uint32_t>& addresses) {
  addresses = scripted_addresses;
  platform::set_socket_error(0);
  return true;
}
// A host lookup that fails with host-not-found.
bool failing_host(std::vector<uint32_t>&) {
  platform::set_socket_error(platform::SOCKET_ERROR_HOST_NOT_FOUND);
  return false;
}

// The IP field of a NetAddress built from four bytes, stored as NetAddress stores it.
uint32_t ip_of(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return make_net_address(a, b, c, d, 0).ip; }

TEST_F(SocketLayer, LocalAddressListPutsLoopbackLast) {
  platform::set_host_address_seam(scripted_host);
  int32_t count = -1;
  // Both orders give the same list, with the loopback address last.
  for (const auto& order : {std::vector<uint32_t>{ip_of(192, 168, 1, 5), ip_of(127, 0, 0, 1)},
                            std::vector<uint32_t>{ip_of(127, 0, 0, 1), ip_of(192, 168, 1, 5)}}) {
    scripted_addresses = order;
    // Every address is followed by the separator, the last one included.
    EXPECT_STREQ(local_address_list(count, "|"), "192.168.1.5|127.0.0.1|");
    EXPECT_EQ(count, 2);
  }
  // This machine: the first address that is not the loopback one.
  NetAddress here = resolve_address("", 27910);
  // An empty name resolves to this machine's first address that is not loopback, with the port in
  // network order.
  EXPECT_EQ(here.ip, ip_of(192, 168, 1, 5));
  EXPECT_EQ(here.port, net_order16(27910));

  scripted_addresses = {};
  // No addresses gives an empty list and a count of 0.
  EXPECT_STREQ(local_address_list(count, "|"), "");
  EXPECT_EQ(count, 0);
  // A null name falls back to loopback.
  EXPECT_EQ(resolve_address(nullptr, 80).ip, loopback_ip());

  // The list stops before it would pass 2047 characters.
  scripted_addresses.assign(200, ip_of(255, 255, 255, 255));
  const char* list = local_address_list(count, "|");
  EXPECT_EQ(count, 127);
  EXPECT_EQ(std::strlen(list), 127u * 16u);

  platform::set_host_address_seam(failing_host);
  // A failed lookup gives a null list and a count of 0, and an empty name then resolves to
  // loopback.
  EXPECT_EQ(local_address_list(count, "|"), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(resolve_address("", 80).ip, loopback_ip());
}

TEST_F(SocketLayer, NamesResolveOrGiveNoAddress) {
  NetAddress a = resolve_address("127.0.0.1", 8080);
  EXPECT_EQ(a.ip, loopback_ip());
  EXPECT_EQ(address_port_host_order(a), 8080);
  // The local host name resolves to loopback.
  EXPECT_EQ(resolve_address(LOCAL_HOST_NAME, 1).ip, loopback_ip());
  // The .invalid top-level domain is reserved and never resolves, so both fields stay 0 and the
  // error word reports host-not-found.
  NetAddress none = resolve_address("no-such-host.invalid", 80);
  EXPECT_EQ(none.ip, 0u);
  EXPECT_EQ(none.port, 0);
  EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_HOST_NOT_FOUND);
}

TEST_F(SocketLayer, SlotsOutsideTheTableAndFreeSlotsAreRefused) {
  // A slot inside the table but unused, refused just like slots outside it.
  int32_t free_slot = socket_find_free_slot();
  char buffer[4];
  // 5000 and -1 lie outside the table, and SOCKET_SLOT_COUNT is one past its last slot.
  for (int32_t slot : {5000, -1, SOCKET_SLOT_COUNT, free_slot}) {
    SCOPED_TRACE(slot);
    NetAddress peer = socket_peer_address(slot);
    EXPECT_EQ(peer.ip, 0u);
    EXPECT_EQ(peer.port, 0);
    EXPECT_EQ(socket_close(slot), -1);
    EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_NOT_SOCKET);
    // Cleared between calls, so each call's own error is what gets checked.
    socket_set_last_error(0);
    EXPECT_EQ(socket_send(slot, "abc", 3), -1);
    EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_NOT_SOCKET);
    socket_set_last_error(0);
    EXPECT_EQ(socket_receive(slot, buffer, 4, false), -1);
    EXPECT_EQ(socket_last_error(), platform::SOCKET_ERROR_NOT_SOCKET);
    // Bad slots give -1 here, not the -2 of an empty socket.
    EXPECT_EQ(socket_readable(slot), -1);
    EXPECT_EQ(tcp_accept(slot, nullptr), -1);
    // Gives the error code itself rather than -1.
    EXPECT_EQ(socket_set_blocking(slot, false), platform::SOCKET_ERROR_NOT_SOCKET);
  }
}

TEST_F(SocketLayer, AddressesAndErrorTexts) {
  NetAddress a = make_net_address(192, 168, 1, 1, 80);
  EXPECT_STREQ(address_to_text(a.ip), "192.168.1.1");
  EXPECT_EQ(address_ip_host_order(a), 0xC0A80101u);
  EXPECT_EQ(address_port_host_order(a), 80);
  // The bytes as they go on the wire, not through the layer's own turning.
  NetAddress wire = make_net_address(127, 0, 0, 1, 0x1234);
  // Copies out the stored bytes to check their order in memory.
  uint8_t ip_bytes[4];
  uint8_t port_bytes[2];
  std::memcpy(ip_bytes, &wire.ip, 4);
  std::memcpy(port_bytes, &wire.port, 2);
  // The address bytes are stored in network order: 127, 0, 0, 1.
  EXPECT_EQ(std::vector<uint8_t>(ip_bytes, ip_bytes + 4), (std::vector<uint8_t>{127, 0, 0, 1}));
  // The port's high byte comes first: 0x12, then 0x34.
  EXPECT_EQ(std::vector<uint8_t>(port_bytes, port_bytes + 2), (std::vector<uint8_t>{0x12, 0x34}));

  socket_set_last_error(12345);
  // An unknown code gives an empty text.
  EXPECT_STREQ(socket_last_error_text(), "");
  for (int32_t code : {0, 8, 10035, 10036, 10038, 10048, 10054, 10060, 10061, 11001, 11004}) {
    // For each known code, including 0, the text is the code, a space and its message, ending in
    // CR LF.
    socket_set_last_error(code);
    const char* message = socket_error_message(code);
    ASSERT_NE(message, nullptr) << code;
    std::string text = socket_last_error_text();
    EXPECT_EQ(text, std::to_string(code) + " " + message);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  }
}

TEST_F(SocketLayer, SetBlockingSwitchesTheMode) {
  int32_t client, server;
  connected_pair(client, server);
  // In blocking mode the receive waits for the byte instead of giving -2.
  EXPECT_EQ(socket_set_blocking(server, true), 0);
  ASSERT_EQ(socket_send(client, "z", 1), 1);
  char byte = 0;
  EXPECT_EQ(socket_receive(server, &byte, 1, false), 1);  // waits for it
  EXPECT_EQ(byte, 'z');
  EXPECT_EQ(socket_set_blocking(server, false), 0);
  // Back in non-blocking mode, an empty socket gives -2 at once.
  EXPECT_EQ(socket_receive(server, &byte, 1, false), -2);
}

}  // namespace
