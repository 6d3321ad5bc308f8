/*
 * Fixes the wire format of game packets against exact bytes. wire encodes a Packet into a buffer
 * of NET_MAX_PACKET bytes, then trims it to the length encode_packet returns. The tests cover the
 * seven-byte little-endian header, text payloads sent without a NUL, and the payload limit. They
 * also cover the join payload's fixed layout with its bounded name, and reading a two-byte value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/net_packets.h"

namespace {

std::vector<uint8_t> wire(const Packet& p) {
  // NET_MAX_PACKET is enough for any packet make_packet accepts. The test at 650 shows that a
  // largest payload encodes to exactly that size.
  std::vector<uint8_t> bytes(NET_MAX_PACKET);
  bytes.resize(static_cast<size_t>(encode_packet(p, bytes.data())));
  return bytes;
}

TEST(NetGamePackets, LeaveFrom101IsSevenGoldenBytes) {
  Packet p;
  ASSERT_TRUE(make_packet(p, NET_MSG_LEAVE, NET_ID_HOST, 101, nullptr, 0));
  EXPECT_EQ(wire(p), (std::vector<uint8_t>{0x04, 0x00, 0x00, 0x00, 0x00, 0x65, 0x00}));
}

TEST(NetGamePackets, HeaderFieldsAreLittleEndianAtOffsets135) {
  uint8_t bytes[NET_HEADER_SIZE];
  encode_packet_header(PacketHeader{3, 0x0102, 0xFFFF, 0xA0B1}, bytes);
  // Type 3 is byte 0, length 0x0102 is bytes 1–2 as 02 01, to is bytes 3–4, and from is bytes 5–6.
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 7),
            (std::vector<uint8_t>{0x03, 0x02, 0x01, 0xFF, 0xFF, 0xB1, 0xA0}));
  PacketHeader back = decode_packet_header(bytes);
  EXPECT_EQ(back.type, 3);
  EXPECT_EQ(back.length, 0x0102);
  EXPECT_EQ(back.to, 0xFFFF);
  EXPECT_EQ(back.from, 0xA0B1);
}

TEST(NetGamePackets, FiveCharacterTextIsTwelveBytesWithoutNul) {
  Packet p;
  // The two ids after the type are receiver then sender: 102 lands at offset 3 as 0x66 and 101 at
  // offset 5 as 0x65.
  ASSERT_TRUE(make_packet(p, NET_MSG_TEXT, 102, 101, "hello", 5));
  EXPECT_EQ(wire(p), (std::vector<uint8_t>{0x03, 0x05, 0x00, 0x66, 0x00, 0x65, 0x00, 'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(p.payload[5], 0);  // reads as text in memory
}

TEST(NetGamePackets, PayloadAboveTheLimitIsRefused) {
  std::string big(NET_MAX_PAYLOAD + 1, 'x');
  Packet p;
  EXPECT_FALSE(make_packet(p, NET_MSG_TEXT, 1, 2, big.data(), NET_MAX_PAYLOAD + 1));
  EXPECT_TRUE(make_packet(p, NET_MSG_TEXT, 1, 2, big.data(), NET_MAX_PAYLOAD));
  // This is the boundary case: a payload of exactly NET_MAX_PAYLOAD is accepted, and one byte more
  // is refused.
  EXPECT_EQ(wire(p).size(), static_cast<size_t>(NET_MAX_PACKET));
}

TEST(NetGamePackets, JoinIs143BytesAndCutsALongNameTo127) {
  JoinPayload join{};
  join.slot = -1;
  join.status = PLAYER_STATUS_TO_SEND;
  join.is_query = 1;
  std::string name(200, 'n');
  copy_player_name(join.name, name.c_str());
  uint8_t bytes[JOIN_PAYLOAD_SIZE];
  encode_join_payload(join, bytes);
  Packet p;
  ASSERT_TRUE(make_packet(p, NET_MSG_JOIN, NET_ID_HOST, 0, bytes, JOIN_PAYLOAD_SIZE));
  std::vector<uint8_t> w = wire(p);
  ASSERT_EQ(w.size(), 143u);
  // The payload starts at 7. It holds a four-byte slot, a two-byte status, a two-byte query flag,
  // and a 128-byte name field from offset 15. That gives 7 + 136 = 143.
  EXPECT_EQ(std::vector<uint8_t>(w.begin(), w.begin() + 15),
            (std::vector<uint8_t>{0x01, 0x88, 0x00, 0x00, 0x00, 0x00, 0x00,  // header, length 136
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x01, 0x00}));
  for (int i = 0; i < 127; ++i) ASSERT_EQ(w[15 + i], 'n') << i;
  EXPECT_EQ(w[15 + 127], 0);
  JoinPayload back = decode_join_payload(w.data() + NET_HEADER_SIZE);
  EXPECT_EQ(back.slot, -1);
  EXPECT_EQ(back.status, PLAYER_STATUS_TO_SEND);
  EXPECT_EQ(back.is_query, 1);
  EXPECT_EQ(std::string(back.name), std::string(127, 'n'));
}

TEST(NetGamePackets, JoinNameWithoutNulIsBoundedOnReceipt) {
  uint8_t bytes[JOIN_PAYLOAD_SIZE];
  std::memset(bytes, 'z', sizeof bytes);
  JoinPayload back = decode_join_payload(bytes);
  EXPECT_EQ(std::string(back.name), std::string(127, 'z'));
  // The byte is not compared with 1: decoding sets the flag to 1 for any non-zero byte, 'z'
  // included.
  EXPECT_EQ(back.is_query, 1);  // any non-zero byte
}

TEST(NetGamePackets, U16PayloadNeedsTwoBytes) {
  Packet p;
  make_u16_packet(p, NET_MSG_PLAYER_ID, 0, 105, 0x1234);
  EXPECT_EQ(wire(p), (std::vector<uint8_t>{102, 2, 0, 0, 0, 105, 0, 0x34, 0x12}));
  EXPECT_EQ(packet_u16(p), 0x1234);
  // A one-byte payload is too short for packet_u16, which then yields 0 and does not read past the
  // byte.
  make_packet(p, NET_MSG_PLAYER_ID, 0, 105, "\x07", 1);
  EXPECT_EQ(packet_u16(p), 0);
}

}  // namespace
