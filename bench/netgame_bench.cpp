// Messages per second and latency through a hosting worker on loopback,
// beside a plain echo that does the same work by hand: one thread waiting on
// all its connections at once, as the worker does, reading each that has
// bytes and writing its whole packets on to the pair's other connection.
// Both have the same sixteen clients (eight senders, eight receivers), the
// same message sizes and the same socket calls. Both stay up for the whole
// benchmark and take turns round by round, so that what else the machine is
// doing falls on both alike; each side's rounds of a run are pooled before
// its percentiles are taken.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "core/engine_globals.h"
#include "net/net_commands.h"
#include "net/net_game.h"
#include "net/netgame_raw_client.h"  // tests/net, shared with the tests
#include "net/socket_layer.h"
#include "platform/sockets.h"

namespace {

using namespace netgame_testing;

constexpr int32_t PAIRS = 8;
constexpr int32_t CLIENTS = 2 * PAIRS;
constexpr int32_t TEXT_SIZE = 32;
// Messages of one round, all pairs together; 2,000 under the smoke switch.
const int32_t ROUND_MESSAGES = bench_count(20000, 2000);
// Flat-out rounds of each side, and paced runs of paced rounds of each.
const int32_t FLAT_ROUNDS = bench_count(4, 1);
const int32_t PACED_RUNS = bench_count(3, 1);
const int32_t ROUNDS_PER_RUN = bench_count(10, 1);
constexpr double GOAL_HOST_P99_OVER_ECHO = 2.0;

bool loopback_only(std::vector<uint32_t>& addresses) {
  addresses.assign(1, net_order32(0x7F000001u));
  return true;
}

int64_t now_us() { return platform::monotonic_us(); }

// Payload: the round, the message's number and the time it was sent.
Packet stamped_text(uint16_t from, uint16_t to, uint32_t round, uint32_t seq) {
  uint8_t text[TEXT_SIZE];
  std::memset(text, '.', sizeof text);
  int64_t t = now_us();
  std::memcpy(text, &round, 4);
  std::memcpy(text + 4, &seq, 4);
  std::memcpy(text + 8, &t, 8);
  Packet p;
  make_packet(p, NET_MSG_TEXT, to, from, text, TEXT_SIZE);
  return p;
}

// Blocking read of one packet; false when the connection ends.
bool blocking_read(int32_t slot, Packet& p) {
  uint8_t header[NET_HEADER_SIZE];
  if (socket_receive(slot, header, NET_HEADER_SIZE, true) != NET_HEADER_SIZE) return false;
  p.header = decode_packet_header(header);
  if (p.header.length > NET_MAX_PAYLOAD) return false;
  if (p.header.length > 0 && socket_receive(slot, p.payload, p.header.length, true) != p.header.length) return false;
  return true;
}

// The clients' side of one server: pair i sends on send_slots[i] as from[i]
// to to[i] and reads on receive_slots[i]. All blocking, small writes at once.
struct Clients {
  std::vector<int32_t> send_slots, receive_slots;
  std::vector<uint16_t> from, to;
  bool broken = false;  // a round lost messages; its connections are closed
};

// What a side's rounds of one run gave.
struct Tally {
  std::vector<int64_t> latencies_us;
  int64_t sent = 0;
  int64_t received = 0;
  int64_t busy_us = 0;  // from the first send to the last receipt, summed over rounds

  double rate() const { return busy_us > 0 ? received / (busy_us / 1e6) : 0.0; }
  int64_t lost() const { return sent - received; }
  double percentile(int32_t p) {
    if (latencies_us.empty()) return 0;
    std::sort(latencies_us.begin(), latencies_us.end());
    return static_cast<double>(latencies_us[latencies_us.size() * p / 100]);
  }
};

// One round: every sender writes its share of count stamped texts, paced to
// its share of rate (messages per second, all pairs; 0: flat out), a message
// going at its slot of the schedule, never before; every receiver reads its
// share. Whatever has not come 10 s after the senders is lost, and the
// side's connections are closed.
void run_round(Clients& side, double rate, uint32_t round, int32_t count, Tally& tally) {
  if (side.broken) return;
  const int32_t per_pair = count / PAIRS;
  std::vector<std::vector<int64_t>> latencies(PAIRS);
  std::vector<int64_t> received(PAIRS, 0);
  std::vector<int64_t> sent(PAIRS, 0);
  std::atomic<int32_t> receivers_done{0};
  std::vector<std::thread> receivers, senders;
  for (int32_t i = 0; i < PAIRS; ++i) latencies[i].reserve(static_cast<size_t>(per_pair));
  const int64_t start = now_us();
  for (int32_t i = 0; i < PAIRS; ++i) {
    receivers.emplace_back([&, i] {
      Packet p;
      while (received[i] < per_pair && blocking_read(side.receive_slots[i], p)) {
        uint32_t tag;
        std::memcpy(&tag, p.payload, 4);
        if (p.header.type != NET_MSG_TEXT || p.header.length != TEXT_SIZE || tag != round) continue;
        int64_t t;
        std::memcpy(&t, p.payload + 8, 8);
        latencies[i].push_back(now_us() - t);
        ++received[i];
      }
      receivers_done.fetch_add(1);
    });
    senders.emplace_back([&, i] {
      const double period_us = rate > 0 ? PAIRS * 1e6 / rate : 0;
      // The pairs start spread over one period, not all at once.
      const double first_us = static_cast<double>(start) + period_us * i / PAIRS;
      for (int32_t k = 0; k < per_pair; ++k) {
        if (period_us > 0) {
          const int64_t due = static_cast<int64_t>(first_us + period_us * k);
          // Sleeping, not spinning: spinning senders would take the cores
          // the server needs.
          const int64_t wait = due - now_us();
          if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
        }
        Packet p = stamped_text(side.from[i], side.to[i], round, static_cast<uint32_t>(k));
        if (send_packet(side.send_slots[i], p) == 0) break;
        ++sent[i];
      }
    });
  }
  for (std::thread& t : senders) t.join();
  const int64_t give_up = now_us() + 10000000;
  while (receivers_done.load() < PAIRS && now_us() < give_up) platform::sleep_ms(1);
  const int64_t end = now_us();
  if (receivers_done.load() < PAIRS) {
    side.broken = true;
    for (int32_t s : side.receive_slots) socket_close(s);
  }
  for (std::thread& t : receivers) t.join();
  for (int32_t i = 0; i < PAIRS; ++i) {
    tally.sent += sent[i];
    tally.received += received[i];
    tally.latencies_us.insert(tally.latencies_us.end(), latencies[i].begin(), latencies[i].end());
  }
  tally.busy_us += end - start;
}

uint16_t free_port() {
  int32_t slot = tcp_listen(0);
  uint16_t port = address_port_host_order(socket_peer_address(slot));
  socket_close(slot);
  return port;
}

// The engine hosting, with sixteen raw clients joined.
struct HostSide {
  Clients clients;
  std::vector<std::unique_ptr<RawClient>> raw;

  bool start() {
    engine_globals.net_game = net_game_create();
    socket_layer_acquire();
    const uint16_t port = free_port();
    if (host_game(port) != 1) return false;
    for (int32_t i = 0; i < CLIENTS; ++i) {
      raw.emplace_back(new RawClient());
      if (raw_connect_and_join(*raw.back(), port, "bench", 5000) == 0) return false;
      socket_set_blocking(raw.back()->slot, true);
      socket_set_no_delay(raw.back()->slot);
    }
    for (int32_t i = 0; i < PAIRS; ++i) {
      clients.send_slots.push_back(raw[i]->slot);
      clients.from.push_back(raw[i]->id);
      clients.receive_slots.push_back(raw[PAIRS + i]->slot);
      clients.to.push_back(raw[PAIRS + i]->id);
    }
    return true;
  }
  void stop() {
    for (auto& c : raw) socket_close(c->slot);
    if (engine_globals.net_game != nullptr) net_game_destroy(engine_globals.net_game);
    socket_layer_release();
  }
};

// The plain echo: one thread waits until any of its sixteen connections has
// bytes, reads each that has with one receive, and writes the whole packets
// of that receive in one send on the pair's other connection: what the
// worker does for a text to one player, without the game around it.
struct EchoSide {
  Clients clients;
  int32_t listener = -1;
  std::vector<int32_t> client_slots;  // the clients' ends, 0..7 send, 8..15 receive
  std::vector<int32_t> server_slots;  // the echo's ends, non-blocking as the worker's
  std::atomic<bool> stop_requested{false};
  std::thread thread;

  bool start() {
    socket_layer_acquire();
    listener = tcp_listen(0);
    const uint16_t port = address_port_host_order(socket_peer_address(listener));
    for (int32_t i = 0; i < CLIENTS; ++i) {
      int32_t s = tcp_connect(make_net_address(127, 0, 0, 1, port), 5000);
      if (s < 0) return false;
      socket_set_blocking(s, true);
      socket_set_no_delay(s);
      client_slots.push_back(s);
      // The connection is queued on the listener; take it.
      int32_t accepted = -1;
      for (int32_t tries = 0; accepted < 0 && tries < 5000; ++tries) {
        accepted = tcp_accept(listener, nullptr);
        if (accepted < 0) platform::sleep_ms(1);
      }
      if (accepted < 0) return false;
      socket_set_no_delay(accepted);
      server_slots.push_back(accepted);
    }
    for (int32_t i = 0; i < PAIRS; ++i) {
      clients.send_slots.push_back(client_slots[i]);
      clients.receive_slots.push_back(client_slots[PAIRS + i]);
      clients.from.push_back(101);
      clients.to.push_back(102);
    }
    thread = std::thread([this] { serve(); });
    return true;
  }

  void serve() {
    struct Connection {
      int32_t fill = 0;
      uint8_t buffer[NET_MAX_PACKET];
    };
    std::vector<Connection> connections(CLIENTS);
    uint8_t ready[CLIENTS];
    while (!stop_requested.load()) {
      // In slices, so that the stop is seen.
      if (sockets_wait_readable(server_slots.data(), CLIENTS, 50, ready) <= 0) continue;
      for (int32_t i = 0; i < CLIENTS; ++i) {
        if (ready[i] == 0) continue;
        Connection& c = connections[i];
        const int32_t n = socket_receive(server_slots[i], c.buffer + c.fill, NET_MAX_PACKET - c.fill, false);
        if (n == 0) return;
        if (n < 0) continue;
        c.fill += n;
        int32_t used = 0;
        while (c.fill - used >= NET_HEADER_SIZE) {
          const int32_t size = NET_HEADER_SIZE + read_u16_le(c.buffer + used + 1);
          if (c.fill - used < size) break;
          used += size;
        }
        const int32_t partner = i < PAIRS ? i + PAIRS : i - PAIRS;
        if (used > 0 && socket_send(server_slots[partner], c.buffer, used) < 0) return;
        std::memmove(c.buffer, c.buffer + used, static_cast<size_t>(c.fill - used));
        c.fill -= used;
      }
    }
  }

  void stop() {
    stop_requested.store(true);
    if (thread.joinable()) thread.join();
    for (int32_t s : client_slots) socket_close(s);
    for (int32_t s : server_slots) socket_close(s);
    if (listener >= 0) socket_close(listener);
    socket_layer_release();
  }
};

void print_tally(const char* what, Tally& t) {
  std::printf("  %-30s %9.0f msgs/s  p50 %8.1f us  p99 %8.1f us  lost %lld\n", what, t.rate(), t.percentile(50),
              t.percentile(99), static_cast<long long>(t.lost()));
}

void BM_NetGameHostBesideEcho(benchmark::State& state) {
  platform::set_host_address_seam(loopback_only);
  platform::set_listen_bind_address(net_order32(0x7F000001u));
  socket_layer_acquire();
  EchoSide echo;
  HostSide host;
  const bool up = echo.start() && host.start();
  uint32_t round = 0;
  Tally echo_flat, host_flat;
  std::vector<Tally> echo_paced(static_cast<size_t>(PACED_RUNS)), host_paced(static_cast<size_t>(PACED_RUNS));
  double paced_rate = 0;
  for (auto _ : state) {
    if (!up) {
      state.SkipWithError("the echo or the host could not be set up");
      break;
    }
    // One round of each flat out first, not counted: both start warm.
    Tally cold;
    run_round(echo.clients, 0, ++round, ROUND_MESSAGES, cold);
    run_round(host.clients, 0, ++round, ROUND_MESSAGES, cold);
    for (int32_t r = 0; r < FLAT_ROUNDS; ++r) {
      run_round(echo.clients, 0, ++round, ROUND_MESSAGES, echo_flat);
      run_round(host.clients, 0, ++round, ROUND_MESSAGES, host_flat);
    }
    if (echo_flat.received == 0 || host_flat.received == 0) {
      state.SkipWithError(echo_flat.received == 0 ? "the echo carried nothing" : "the host carried nothing");
      break;
    }
    paced_rate = echo_flat.rate() / 2;
    // One round of each at the paced rate first, not counted.
    Tally warm_up;
    run_round(echo.clients, paced_rate, ++round, ROUND_MESSAGES, warm_up);
    run_round(host.clients, paced_rate, ++round, ROUND_MESSAGES, warm_up);
    // Each side goes first in every other round.
    for (int32_t run = 0; run < PACED_RUNS; ++run) {
      for (int32_t r = 0; r < ROUNDS_PER_RUN; ++r) {
        const bool echo_first = r % 2 == 0;
        run_round(echo_first ? echo.clients : host.clients, paced_rate, ++round, ROUND_MESSAGES,
                  echo_first ? echo_paced[run] : host_paced[run]);
        run_round(echo_first ? host.clients : echo.clients, paced_rate, ++round, ROUND_MESSAGES,
                  echo_first ? host_paced[run] : echo_paced[run]);
      }
    }
    if (echo_paced.back().received == 0 || host_paced.back().received == 0) {
      state.SkipWithError("a paced run carried nothing");
      break;
    }
  }
  if (up) {
    state.counters["host_msgs_per_s"] = host_flat.rate();
    state.counters["echo_msgs_per_s"] = echo_flat.rate();
    state.counters["ratio"] = echo_flat.rate() > 0 ? host_flat.rate() / echo_flat.rate() : 0.0;
    std::printf("multiplayer on loopback, %d pairs, messages of %d bytes, rounds of %d, host and echo in turn:\n",
                PAIRS, TEXT_SIZE, ROUND_MESSAGES);
    print_tally("echo, senders flat out", echo_flat);
    print_tally("host, senders flat out", host_flat);
    std::printf("  flat-out rate host/echo %.2f; paced at %.0f msgs/s, %d runs of %d rounds of each:\n",
                echo_flat.rate() > 0 ? host_flat.rate() / echo_flat.rate() : 0.0, paced_rate, PACED_RUNS,
                ROUNDS_PER_RUN);
    int32_t met = 0;
    for (int32_t run = 0; run < PACED_RUNS; ++run) {
      Tally& e = echo_paced[run];
      Tally& h = host_paced[run];
      print_tally("echo, paced at half the echo", e);
      print_tally("host, paced at half the echo", h);
      const double echo_p99 = e.percentile(99);
      const double host_p99 = h.percentile(99);
      const double ratio = echo_p99 > 0 ? host_p99 / echo_p99 : 0.0;
      const bool lost = h.lost() != 0 || e.lost() != 0 || h.received == 0 || e.received == 0;
      if (lost) std::printf("  run %d lost messages\n", run + 1);
      char what[96];
      std::snprintf(what, sizeof what, "run %d host p99 / echo p99", run + 1);
      if (print_goal_at_most(what, ratio, GOAL_HOST_P99_OVER_ECHO) && !lost) ++met;
      state.counters["paced_host_p99_us_" + std::to_string(run + 1)] = host_p99;
      state.counters["paced_echo_p99_us_" + std::to_string(run + 1)] = echo_p99;
    }
    std::printf("  host p99 at most %.0f x the echo's, nothing lost, in %d of %d runs: %s\n", GOAL_HOST_P99_OVER_ECHO,
                met, PACED_RUNS, met == PACED_RUNS ? "met" : "MISSED");
  }
  echo.stop();
  host.stop();
  socket_layer_release();
  platform::set_host_address_seam(nullptr);
  platform::set_listen_bind_address(0);
}
BENCHMARK(BM_NetGameHostBesideEcho)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
