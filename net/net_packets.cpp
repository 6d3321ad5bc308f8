/*
 * Turns packets into their little-endian wire bytes and back. The header fields sit at fixed
 * offsets, and the join payload lays out a 32-bit slot, a 16-bit status, a query flag, a zero byte
 * and a 128-byte name field from offset 8. Packets built here keep their payload within
 * NET_MAX_PAYLOAD with a NUL after it. send_packet encodes into a stack buffer and hands it to one
 * socket_send.
 */
#include "net/net_packets.h"

#include <cstring>

#include "net/socket_layer.h"

// Ids 0 (the host) and 0xFF00 and above (statuses and broadcast) are not assigned ones.
bool is_assigned_player_id(uint16_t id) { return id >= 1 && id <= NET_LAST_PLAYER_ID; }

uint16_t read_u16_le(const uint8_t* bytes) {
  // Low byte first: the bytes {0x34, 0x12} give 0x1234.
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void write_u16_le(uint8_t* bytes, uint16_t value) {
  bytes[0] = static_cast<uint8_t>(value & 0xFF);
  bytes[1] = static_cast<uint8_t>(value >> 8);
}

namespace {

void write_u32_le(uint8_t* bytes, uint32_t value) {
  // Byte i takes bits 8i to 8i+7, so 0x01020304 is written as 04 03 02 01.
  for (int32_t i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t read_u32_le(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

void encode_packet_header(const PacketHeader& header, uint8_t* bytes) {
  bytes[0] = header.type;
  write_u16_le(bytes + 1, header.length);
  write_u16_le(bytes + 3, header.to);
  write_u16_le(bytes + 5, header.from);
}

PacketHeader decode_packet_header(const uint8_t* bytes) {
  return PacketHeader{bytes[0], read_u16_le(bytes + 1), read_u16_le(bytes + 3), read_u16_le(bytes + 5)};
}

bool make_packet(Packet& packet, uint8_t type, uint16_t to, uint16_t from, const void* payload,
                 int32_t length) {
  // The check comes before any write, so a refused packet is left untouched and payload[length]
  // stays inside the array.
  if (length < 0 || length > NET_MAX_PAYLOAD) return false;
  packet.header = PacketHeader{type, static_cast<uint16_t>(length), to, from};
  // A zero length skips the copy, so a null payload is accepted then.
  if (length > 0) std::memcpy(packet.payload, payload, static_cast<size_t>(length));
  packet.payload[length] = 0;
  return true;
}

void make_u16_packet(Packet& packet, uint8_t type, uint16_t to, uint16_t from, uint16_t value) {
  uint8_t bytes[2];
  write_u16_le(bytes, value);
  make_packet(packet, type, to, from, bytes, 2);
}

uint16_t packet_u16(const Packet& packet) {
  // A short payload gives 0 rather than a read past its length.
  if (packet.header.length < 2) return 0;
  return read_u16_le(packet.payload);
}

void copy_player_name(char* target, const char* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (n < PLAYER_NAME_SIZE - 1 && text[n] != 0) ++n;
    std::memcpy(target, text, n);
  }
  std::memset(target + n, 0, PLAYER_NAME_SIZE - n);
}

void encode_join_payload(const JoinPayload& join, uint8_t* bytes) {
  write_u32_le(bytes, static_cast<uint32_t>(join.slot));
  write_u16_le(bytes + 4, join.status);
  bytes[6] = join.is_query;
  // 8 fixed bytes plus the 128-byte name make JOIN_PAYLOAD_SIZE, 136.
  bytes[7] = 0;
  char name[PLAYER_NAME_SIZE];
  copy_player_name(name, join.name);
  std::memcpy(bytes + JOIN_NAME_OFFSET, name, PLAYER_NAME_SIZE);
}

JoinPayload decode_join_payload(const uint8_t* bytes) {
  JoinPayload join;
  // Read back as signed, so a slot of -1 (0xFFFFFFFF) round-trips.
  join.slot = static_cast<int32_t>(read_u32_le(bytes));
  join.status = read_u16_le(bytes + 4);
  join.is_query = bytes[6] != 0 ? 1 : 0;
  // The name field may hold no NUL at all: copy at most 127 bytes.
  char name[PLAYER_NAME_SIZE];
  std::memcpy(name, bytes + JOIN_NAME_OFFSET, PLAYER_NAME_SIZE - 1);
  name[PLAYER_NAME_SIZE - 1] = 0;
  copy_player_name(join.name, name);
  return join;
}

int32_t encode_packet(const Packet& packet, uint8_t* bytes) {
  int32_t length = packet.header.length;
  // The written header carries the clamped length, so the receiver takes exactly the bytes sent.
  if (length > NET_MAX_PAYLOAD) length = NET_MAX_PAYLOAD;
  PacketHeader header = packet.header;
  header.length = static_cast<uint16_t>(length);
  encode_packet_header(header, bytes);
  std::memcpy(bytes + NET_HEADER_SIZE, packet.payload, static_cast<size_t>(length));
  return NET_HEADER_SIZE + length;
}

void copy_packet(Packet& target, const Packet& source) {
  target.header = source.header;
  const size_t n = source.header.length <= NET_MAX_PAYLOAD ? source.header.length : NET_MAX_PAYLOAD;
  std::memcpy(target.payload, source.payload, n);
  target.payload[n] = 0;
}

int32_t send_packet(int32_t slot, const Packet& packet) {
  uint8_t bytes[NET_MAX_PACKET];
  int32_t n = encode_packet(packet, bytes);
  // A partial send still counts as 1.
  return socket_send(slot, bytes, n) > 0 ? 1 : 0;
}
