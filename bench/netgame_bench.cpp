// Messages per second through a hosting worker on loopback, beside a plain
// echo that reads and writes the same 7-byte framing, a thread per
// connection blocked in its receive; then the latency of both at a fixed
// load, half the echo's measured rate, with senders paced to it, the two
// taking turns run by run, each pair of runs against the goal.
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
#include "net/net_commands.h"
#include "net/net_game.h"
#include "net/socket_layer.h"
#include "net/netgame_raw_client.h"  // tests/net, shared with the tests
#include "platform/sockets.h"
#include "shell/engine_globals.h"

namespace {

using namespace netgame_testing;

constexpr int32_t PAIRS = 8;
// 200,000 messages a run, 4,000 under the smoke switch.
const int32_t TOTAL_MESSAGES = bench_count(200000, 4000);
const int32_t PER_PAIR = TOTAL_MESSAGES / PAIRS;
constexpr int32_t TEXT_SIZE = 32;
// Paced runs of each side, taking turns, and the goal each must meet.
const int32_t PACED_RUNS = bench_count(3, 1);
constexpr double GOAL_HOST_P99_OVER_ECHO = 2.0;

bool loopback_only(std::vector<uint32_t>& addresses) {
  addresses.assign(1, net_order32(0x7F000001u));
  return true;
}

int64_t now_us() { return platform::monotonic_us(); }

Packet stamped_text(uint16_t from, uint16_t to, uint32_t seq) {
  uint8_t text[TEXT_SIZE];
  std::memset(text, '.', sizeof text);
  int64_t t = now_us();
  std::memcpy(text, &seq, 4);
  std::memcpy(text + 4, &t, 8);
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

struct RunResult {
  double rate = 0;
  double p50_us = 0;
  double p99_us = 0;
  int64_t lost = 0;
};

// Senders write PER_PAIR stamped texts on send_slots[i]; receivers read them
// from receive_slots[i] (the same slot for the echo). A rate above 0 (all
// pairs together, messages per second) paces each sender to its share: a
// message goes at its slot of the schedule, never before.
RunResult run_pairs(const std::vector<int32_t>& send_slots, const std::vector<int32_t>& receive_slots,
                    const std::vector<uint16_t>& from, const std::vector<uint16_t>& to, double rate) {
  std::vector<std::vector<int64_t>> latencies(PAIRS);
  std::vector<int64_t> received(PAIRS, 0);
  std::atomic<int32_t> receivers_done{0};
  std::vector<std::thread> threads;
  int64_t start = now_us();
  for (int32_t i = 0; i < PAIRS; ++i) {
    latencies[i].reserve(PER_PAIR);
    threads.emplace_back([&, i] {
      Packet p;
      while (received[i] < PER_PAIR && blocking_read(receive_slots[i], p)) {
        if (p.header.type != NET_MSG_TEXT || p.header.length != TEXT_SIZE) continue;
        int64_t t;
        std::memcpy(&t, p.payload + 4, 8);
        latencies[i].push_back(now_us() - t);
        ++received[i];
      }
      receivers_done.fetch_add(1);
    });
    threads.emplace_back([&, i] {
      const double period_us = rate > 0 ? PAIRS * 1e6 / rate : 0;
      // The pairs start spread over one period, not all at once.
      const double first_us = static_cast<double>(start) + period_us * i / PAIRS;
      for (int32_t k = 0; k < PER_PAIR; ++k) {
        if (period_us > 0) {
          const int64_t due = static_cast<int64_t>(first_us + period_us * k);
          // Sleeping, not spinning: spinning senders would take the cores
          // the host's worker needs.
          const int64_t wait = due - now_us();
          if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
        }
        if (send_packet(send_slots[i], stamped_text(from[i], to[i], static_cast<uint32_t>(k))) == 0) break;
      }
    });
  }
  // Whatever has not come 10 s after the senders is lost.
  for (int32_t i = 0; i < PAIRS; ++i) threads[2 * i + 1].join();
  int64_t give_up = now_us() + 10000000;
  while (receivers_done.load() < PAIRS && now_us() < give_up) platform::sleep_ms(1);
  int64_t end = now_us();
  if (receivers_done.load() < PAIRS) {
    for (int32_t s : receive_slots) socket_close(s);
  }
  for (int32_t i = 0; i < PAIRS; ++i) threads[2 * i].join();
  RunResult r;
  std::vector<int64_t> all;
  int64_t got = 0;
  for (int32_t i = 0; i < PAIRS; ++i) {
    got += received[i];
    all.insert(all.end(), latencies[i].begin(), latencies[i].end());
  }
  r.lost = TOTAL_MESSAGES - got;
  r.rate = got / ((end - start) / 1e6);
  std::sort(all.begin(), all.end());
  if (!all.empty()) {
    r.p50_us = static_cast<double>(all[all.size() / 2]);
    r.p99_us = static_cast<double>(all[all.size() * 99 / 100]);
  }
  return r;
}

uint16_t free_port() {
  int32_t slot = tcp_listen(0);
  uint16_t port = address_port_host_order(socket_peer_address(slot));
  socket_close(slot);
  return port;
}

RunResult run_host(double rate) {
  engine_globals.net_game = net_game_create();
  socket_layer_acquire();
  socket_layer_acquire();
  uint16_t port = free_port();
  RunResult r;
  if (host_game(port) != 1) return r;
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int32_t i = 0; i < 2 * PAIRS; ++i) {
    clients.emplace_back(new RawClient());
    if (raw_connect_and_join(*clients.back(), port, "bench", 5000) == 0) return r;
    socket_set_blocking(clients.back()->slot, true);
    socket_set_no_delay(clients.back()->slot);
  }
  std::vector<int32_t> send_slots, receive_slots;
  std::vector<uint16_t> from, to;
  for (int32_t i = 0; i < PAIRS; ++i) {
    send_slots.push_back(clients[i]->slot);
    from.push_back(clients[i]->id);
    receive_slots.push_back(clients[PAIRS + i]->slot);
    to.push_back(clients[PAIRS + i]->id);
  }
  r = run_pairs(send_slots, receive_slots, from, to, rate);
  for (auto& c : clients) socket_close(c->slot);
  net_game_destroy(engine_globals.net_game);
  for (int32_t i = 0; i < 4; ++i) socket_layer_release();
  return r;
}

// The plain echo: one thread per connection, each blocked in its receive
// until bytes come (as the host's clients are), writing every whole packet
// back; a thread ends when its connection closes.
RunResult run_echo(double rate) {
  socket_layer_acquire();
  int32_t listener = tcp_listen(0);
  uint16_t port = address_port_host_order(socket_peer_address(listener));
  std::vector<int32_t> client_slots;
  std::vector<int32_t> echo_slots;
  for (int32_t i = 0; i < PAIRS; ++i) {
    int32_t s = tcp_connect(make_net_address(127, 0, 0, 1, port), 5000);
    socket_set_blocking(s, true);
    // Small writes go at once on every connection, as the game's do.
    socket_set_no_delay(s);
    client_slots.push_back(s);
    // The connection is queued on the listener; take it.
    int32_t accepted = -1;
    for (int32_t tries = 0; accepted < 0 && tries < 5000; ++tries) {
      accepted = tcp_accept(listener, nullptr);
      if (accepted < 0) platform::sleep_ms(1);
    }
    if (accepted < 0) {
      RunResult none;
      return none;
    }
    socket_set_blocking(accepted, true);
    socket_set_no_delay(accepted);
    echo_slots.push_back(accepted);
  }
  std::vector<std::thread> echoes;
  for (int32_t slot : echo_slots) {
    echoes.emplace_back([slot] {
      std::unique_ptr<uint8_t[]> buffer(new uint8_t[NET_MAX_PACKET]);
      int32_t fill = 0;
      for (;;) {
        const int32_t n = socket_receive(slot, buffer.get() + fill, NET_MAX_PACKET - fill, false);
        if (n <= 0) return;
        fill += n;
        int32_t used = 0;
        while (fill - used >= NET_HEADER_SIZE) {
          const int32_t size = NET_HEADER_SIZE + read_u16_le(buffer.get() + used + 1);
          if (fill - used < size) break;
          used += size;
        }
        // Every whole packet of this receive in one send.
        if (used > 0 && socket_send(slot, buffer.get(), used) < 0) return;
        std::memmove(buffer.get(), buffer.get() + used, static_cast<size_t>(fill - used));
        fill -= used;
      }
    });
  }
  std::vector<uint16_t> ids(PAIRS, 101);
  RunResult r = run_pairs(client_slots, client_slots, ids, ids, rate);
  for (int32_t s : client_slots) socket_close(s);
  for (std::thread& t : echoes) t.join();
  for (int32_t s : echo_slots) socket_close(s);
  socket_close(listener);
  socket_layer_release();
  return r;
}

void print_run(const char* what, const RunResult& r) {
  std::printf("  %-32s %9.0f msgs/s  p50 %9.1f us  p99 %9.1f us  lost %lld\n", what, r.rate, r.p50_us, r.p99_us,
              static_cast<long long>(r.lost));
}

void BM_NetGameHostBesideEcho(benchmark::State& state) {
  platform::set_host_address_seam(loopback_only);
  platform::set_listen_bind_address(net_order32(0x7F000001u));
  RunResult host, echo;
  std::vector<RunResult> host_paced, echo_paced;
  double paced_rate = 0;
  for (auto _ : state) {
    echo = run_echo(0);
    host = run_host(0);
    if (echo.rate <= 0 || host.rate <= 0) {
      state.SkipWithError(echo.rate <= 0 ? "the echo carried nothing" : "the host carried nothing");
      break;
    }
    paced_rate = echo.rate / 2;
    // The two sides take turns, run by run.
    for (int32_t run = 0; run < PACED_RUNS; ++run) {
      echo_paced.push_back(run_echo(paced_rate));
      host_paced.push_back(run_host(paced_rate));
    }
  }
  if (!echo_paced.empty()) {
    state.counters["host_msgs_per_s"] = host.rate;
    state.counters["echo_msgs_per_s"] = echo.rate;
    state.counters["ratio"] = host.rate / echo.rate;
    std::printf("multiplayer on loopback, %d pairs, %d messages of %d bytes each run:\n", PAIRS, TOTAL_MESSAGES,
                TEXT_SIZE);
    print_run("echo, senders flat out", echo);
    print_run("host, senders flat out", host);
    std::printf("  flat-out rate host/echo %.2f; paced at %.0f msgs/s, %d runs of each in turn:\n",
                host.rate / echo.rate, paced_rate, PACED_RUNS);
    int32_t met = 0;
    for (size_t run = 0; run < echo_paced.size(); ++run) {
      const RunResult& e = echo_paced[run];
      const RunResult& h = host_paced[run];
      print_run("echo, paced at half the echo", e);
      print_run("host, paced at half the echo", h);
      const double ratio = e.p99_us > 0 ? h.p99_us / e.p99_us : 0.0;
      const bool lost = h.lost > 0 || e.lost > 0;
      if (lost) std::printf("  run %zu lost messages\n", run + 1);
      char what[96];
      std::snprintf(what, sizeof what, "run %zu host p99 / echo p99", run + 1);
      if (print_goal_at_most(what, ratio, GOAL_HOST_P99_OVER_ECHO) && !lost) ++met;
      state.counters["paced_host_p99_us_" + std::to_string(run + 1)] = h.p99_us;
      state.counters["paced_echo_p99_us_" + std::to_string(run + 1)] = e.p99_us;
    }
    std::printf("  host p99 at most %.0f x the echo's, nothing lost, in %d of %d runs: %s\n", GOAL_HOST_P99_OVER_ECHO,
                met, PACED_RUNS, met == PACED_RUNS ? "met" : "MISSED");
  }
  platform::set_host_address_seam(nullptr);
  platform::set_listen_bind_address(0);
}
BENCHMARK(BM_NetGameHostBesideEcho)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
