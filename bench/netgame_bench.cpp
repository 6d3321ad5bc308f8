// Messages per second through a hosting worker on loopback, beside a plain
// echo that reads and writes the same 7-byte framing with one thread; then
// the latency of both at a fixed load, half the echo's measured rate, with
// senders paced to it.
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

#include "net/net_commands.h"
#include "net/net_game.h"
#include "net/socket_layer.h"
#include "net/netgame_raw_client.h"  // tests/net, shared with the tests
#include "platform/sockets.h"
#include "shell/engine_globals.h"

namespace {

using namespace netgame_testing;

constexpr int32_t PAIRS = 8;
constexpr int32_t TOTAL_MESSAGES = 200000;
constexpr int32_t PER_PAIR = TOTAL_MESSAGES / PAIRS;
constexpr int32_t TEXT_SIZE = 32;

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

// One thread polling every connection, writing each packet back.
RunResult run_echo(double rate) {
  socket_layer_acquire();
  int32_t listener = tcp_listen(0);
  uint16_t port = address_port_host_order(socket_peer_address(listener));
  std::vector<int32_t> client_slots;
  std::atomic<bool> stop{false};
  std::thread echo([&] {
    struct Conn {
      int32_t slot;
      int32_t fill;
      uint8_t buffer[NET_MAX_PACKET];
    };
    std::vector<std::unique_ptr<Conn>> conns;
    while (!stop.load()) {
      if (static_cast<int32_t>(conns.size()) < PAIRS) {
        int32_t s = tcp_accept(listener, nullptr);
        if (s >= 0) conns.emplace_back(new Conn{s, 0, {}});
      }
      for (auto& c : conns) {
        int32_t n = socket_receive(c->slot, c->buffer + c->fill, NET_MAX_PACKET - c->fill, false);
        if (n <= 0) continue;
        c->fill += n;
        int32_t used = 0;
        while (c->fill - used >= NET_HEADER_SIZE) {
          int32_t size = NET_HEADER_SIZE + read_u16_le(c->buffer + used + 1);
          if (c->fill - used < size) break;
          socket_send(c->slot, c->buffer + used, size);
          used += size;
        }
        std::memmove(c->buffer, c->buffer + used, static_cast<size_t>(c->fill - used));
        c->fill -= used;
      }
    }
  });
  for (int32_t i = 0; i < PAIRS; ++i) {
    int32_t s = tcp_connect(make_net_address(127, 0, 0, 1, port), 5000);
    socket_set_blocking(s, true);
    client_slots.push_back(s);
  }
  std::vector<uint16_t> ids(PAIRS, 101);
  RunResult r = run_pairs(client_slots, client_slots, ids, ids, rate);
  stop.store(true);
  echo.join();
  for (int32_t i = 0; i < 4; ++i) socket_layer_release();
  return r;
}

void print_run(const char* what, const RunResult& r) {
  std::printf("  %-32s %9.0f msgs/s  p50 %9.1f us  p99 %9.1f us  lost %lld\n", what, r.rate, r.p50_us, r.p99_us,
              static_cast<long long>(r.lost));
}

void BM_NetGameHostBesideEcho(benchmark::State& state) {
  platform::set_host_address_seam(loopback_only);
  platform::set_listen_bind_address(net_order32(0x7F000001u));
  RunResult host, echo, host_paced, echo_paced;
  double paced_rate = 0;
  for (auto _ : state) {
    echo = run_echo(0);
    host = run_host(0);
    paced_rate = echo.rate / 2;
    echo_paced = run_echo(paced_rate);
    host_paced = run_host(paced_rate);
  }
  state.counters["host_msgs_per_s"] = host.rate;
  state.counters["echo_msgs_per_s"] = echo.rate;
  state.counters["ratio"] = echo.rate > 0 ? host.rate / echo.rate : 0;
  state.counters["paced_host_p50_us"] = host_paced.p50_us;
  state.counters["paced_host_p99_us"] = host_paced.p99_us;
  state.counters["paced_echo_p50_us"] = echo_paced.p50_us;
  state.counters["paced_echo_p99_us"] = echo_paced.p99_us;
  state.counters["host_lost"] = static_cast<double>(host.lost + host_paced.lost);
  state.counters["echo_lost"] = static_cast<double>(echo.lost + echo_paced.lost);
  std::printf("multiplayer on loopback, %d pairs, %d messages of %d bytes each run:\n", PAIRS, TOTAL_MESSAGES,
              TEXT_SIZE);
  print_run("echo, senders flat out", echo);
  print_run("host, senders flat out", host);
  print_run("echo, paced at half the echo", echo_paced);
  print_run("host, paced at half the echo", host_paced);
  const bool met = host_paced.p99_us <= 2 * echo_paced.p99_us && host_paced.lost == 0 && echo_paced.lost == 0;
  std::printf("  flat-out rate host/echo %.2f; paced at %.0f msgs/s: host p99 %.1f us, %.2f x the echo's "
              "(goal at most 2, nothing lost: %s)\n",
              echo.rate > 0 ? host.rate / echo.rate : 0.0, paced_rate, host_paced.p99_us,
              echo_paced.p99_us > 0 ? host_paced.p99_us / echo_paced.p99_us : 0.0, met ? "met" : "MISSED");
  platform::set_host_address_seam(nullptr);
  platform::set_listen_bind_address(0);
}
BENCHMARK(BM_NetGameHostBesideEcho)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
