// A protocol client without the engine's worker: joins with JOIN and sends
// and reads packets itself, for tests and the benchmark.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>

#include "net/net_packets.h"
#include "net/socket_layer.h"
#include "platform/clock.h"

namespace netgame_testing {

// Whole milliseconds from the platform's microsecond clock, used only to set and check deadlines.
inline int64_t now_ms() { return platform::monotonic_us() / 1000; }

// slot is the connection, id the value a join reply assigns, and buffer holds up to four
// maximum-size packets of received but unparsed bytes.
struct RawClient {
  int32_t slot = -1;
  uint16_t id = 0;
  // Count of unparsed bytes at the front of buffer; raw_read removes whole packets and shifts the
  // rest down.
  int32_t fill = 0;
  uint8_t buffer[NET_MAX_PACKET * 4];
};

// Succeeds only when send_packet returns 1.
inline bool raw_send(int32_t slot, const Packet& packet) { return send_packet(slot, packet) == 1; }

inline bool raw_send_bytes(int32_t slot, const void* bytes, int32_t n) {
  // A partial send counts as failure.
  return socket_send(slot, bytes, n) == n;
}

// The next whole packet within timeout_ms; false on time-out or close.
inline bool raw_read(RawClient& c, Packet& packet, int32_t timeout_ms, bool* closed = nullptr) {
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    if (c.fill >= NET_HEADER_SIZE) {
      PacketHeader h = decode_packet_header(c.buffer);
      int32_t size = NET_HEADER_SIZE + h.length;
      // A packet is taken only once all of it is buffered: a 5-byte payload needs fill of at least
      // NET_HEADER_SIZE + 5.
      if (h.length <= NET_MAX_PAYLOAD && c.fill >= size) {
        packet.header = h;
        std::memcpy(packet.payload, c.buffer + NET_HEADER_SIZE, h.length);
        // The NUL after the payload lets text payloads be read as C strings.
        packet.payload[h.length] = 0;
        // The leftover bytes, the start of the next packet, move to the front so the next call
        // parses them.
        std::memmove(c.buffer, c.buffer + size, static_cast<size_t>(c.fill - size));
        c.fill -= size;
        return true;
      }
    }
    int32_t n = socket_receive(c.slot, c.buffer + c.fill, static_cast<int32_t>(sizeof c.buffer) - c.fill,
                               false);
    // Bytes that arrive go straight back to parsing; a negative result means nothing is available
    // yet, so the loop waits 1 ms until the deadline, and a timeout of 0 makes one attempt.
    if (n > 0) {
      c.fill += n;
      continue;
    }
    // Zero bytes means the peer has closed.
    if (n == 0) {
      if (closed != nullptr) *closed = true;
      return false;
    }
    if (now_ms() >= deadline) return false;
    platform::sleep_ms(1);
  }
}

inline Packet join_packet(const char* name, uint8_t is_query) {
  JoinPayload join{};
  join.slot = -1;
  join.status = PLAYER_STATUS_TO_SEND;
  join.is_query = is_query;
  copy_player_name(join.name, name);
  uint8_t bytes[JOIN_PAYLOAD_SIZE];
  encode_join_payload(join, bytes);
  Packet p;
  make_packet(p, NET_MSG_JOIN, NET_ID_HOST, 0, bytes, JOIN_PAYLOAD_SIZE);
  return p;
}

inline Packet text_packet(uint16_t from, uint16_t to, const std::string& text) {
  Packet p;
  make_packet(p, NET_MSG_TEXT, to, from, text.data(), static_cast<int32_t>(text.size()));
  return p;
}

// Connects to 127.0.0.1:port and joins; the id on success, 0 otherwise.
inline uint16_t raw_connect_and_join(RawClient& c, uint16_t port, const char* name, int32_t timeout_ms) {
  c.slot = tcp_connect(make_net_address(127, 0, 0, 1, port), timeout_ms);
  if (c.slot < 0) return 0;
  if (!raw_send(c.slot, join_packet(name, 0))) return 0;
  Packet reply;
  int64_t deadline = now_ms() + timeout_ms;
  // Packets other than JOIN_REPLY are skipped, and each read gets the full timeout_ms of its own.
  while (now_ms() < deadline) {
    if (!raw_read(c, reply, timeout_ms)) return 0;
    if (reply.header.type == NET_MSG_JOIN_REPLY) {
      // The assigned id comes in the reply's to field.
      c.id = reply.header.to;
      return c.id;
    }
  }
  return 0;
}

inline std::string payload_text(const Packet& p) {
  // Uses the header length rather than the added NUL, so embedded zero bytes are kept.
  return std::string(reinterpret_cast<const char*>(p.payload), p.header.length);
}

}  // namespace netgame_testing
