// Packets of the multiplayer protocol: a 7-byte header (type, then length,
// to and from as little-endian 16-bit numbers) and up to NET_MAX_PAYLOAD
// payload bytes. Every packet is written and read byte by byte.
#pragma once
#include <cstdint>

constexpr int32_t NET_HEADER_SIZE = 7;
constexpr int32_t NET_MAX_PAYLOAD = 1024;
constexpr int32_t NET_MAX_PACKET = NET_HEADER_SIZE + NET_MAX_PAYLOAD;
constexpr int32_t JOIN_PAYLOAD_SIZE = 136;
constexpr int32_t JOIN_NAME_OFFSET = 8;
constexpr int32_t PLAYER_NAME_SIZE = 128;  // 127 characters and a NUL

constexpr uint8_t NET_MSG_JOIN = 1;
constexpr uint8_t NET_MSG_JOIN_REPLY = 2;
constexpr uint8_t NET_MSG_TEXT = 3;
constexpr uint8_t NET_MSG_LEAVE = 4;
constexpr uint8_t NET_MSG_PLAYER_COUNT = 101;
constexpr uint8_t NET_MSG_PLAYER_ID = 102;
constexpr uint8_t NET_MSG_PLAYER_NAME = 103;
constexpr uint8_t NET_MSG_HELLO = 104;
// Packets from the host with a type at least this are answers to questions.
constexpr uint8_t NET_MSG_FIRST_ANSWER = 100;

constexpr uint16_t NET_ID_HOST = 0;
constexpr uint16_t NET_ID_BROADCAST = 0xFFFF;
constexpr uint16_t NET_FIRST_PLAYER_ID = 101;
constexpr uint16_t NET_LAST_PLAYER_ID = 0xFEFF;
constexpr uint16_t PLAYER_STATUS_NEW = 0xFF00;
constexpr uint16_t PLAYER_STATUS_TO_SEND = 0xFFFE;
constexpr uint16_t PLAYER_STATUS_SENT = 0xFFFC;

constexpr const char* NET_NO_DATA_TEXT = "NO_DATA";

struct PacketHeader {
  uint8_t type;
  uint16_t length;  // payload bytes
  uint16_t to;
  uint16_t from;
};

// A packet in memory; the byte after the payload is always a NUL, so a text
// payload reads as text.
struct Packet {
  PacketHeader header;
  uint8_t payload[NET_MAX_PAYLOAD + 1];
};

// What a join request carries.
struct JoinPayload {
  int32_t slot;
  uint16_t status;
  uint8_t is_query;
  char name[PLAYER_NAME_SIZE];
};

bool is_assigned_player_id(uint16_t id);

uint16_t read_u16_le(const uint8_t* bytes);
void write_u16_le(uint8_t* bytes, uint16_t value);

void encode_packet_header(const PacketHeader& header, uint8_t* bytes);
PacketHeader decode_packet_header(const uint8_t* bytes);

// Sets the header and copies length payload bytes (at most NET_MAX_PAYLOAD;
// false and nothing set beyond that), with the NUL after them.
bool make_packet(Packet& packet, uint8_t type, uint16_t to, uint16_t from, const void* payload,
                 int32_t length);
// A packet whose payload is one 16-bit number.
void make_u16_packet(Packet& packet, uint8_t type, uint16_t to, uint16_t from, uint16_t value);
// The first 16-bit number of the payload; 0 when it holds fewer than 2 bytes.
uint16_t packet_u16(const Packet& packet);

// A copy of text with at most 127 characters and a NUL.
void copy_player_name(char* target, const char* text);
void encode_join_payload(const JoinPayload& join, uint8_t* bytes);
// From JOIN_PAYLOAD_SIZE bytes; the name is bounded whatever the bytes hold.
JoinPayload decode_join_payload(const uint8_t* bytes);

// The wire form (header, then payload) into bytes, which holds at least
// NET_HEADER_SIZE + length bytes; the byte count.
int32_t encode_packet(const Packet& packet, uint8_t* bytes);
// The header and the payload's length bytes and the NUL after them; the
// rest of the target's payload room is left as it was.
void copy_packet(Packet& target, const Packet& source);

// Header and payload in one socket_send on a TCP slot: 1 when more than 0
// bytes went out, else 0.
int32_t send_packet(int32_t slot, const Packet& packet);
