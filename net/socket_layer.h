// The socket layer: the engine's only user of the operating system's sockets.
//
// Every socket lives in one of SOCKET_SLOT_COUNT slots and is known to its
// users by the slot number. Sockets are non-blocking. Results: a slot number
// or byte count on success, -1 on failure, -2 when a non-blocking socket has
// nothing yet, 0 for a closed connection; the reason goes to one process-wide
// last-error word (Winsock numbers, 0 after success).
//
// Addresses and ports inside NetAddress are in network byte order; the port
// arguments of tcp_listen, udp_open and resolve_address are in host order.
//
// Thread use: the main thread and the network worker both call the layer.
// Claiming a slot takes a lock private to the layer, and sends on one slot
// are serialised by a send lock per slot, so two threads' packets never
// interleave. The reference count and the last-error word are atomics.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/sockets.h"

constexpr int32_t SOCKET_SLOT_COUNT = 1024;

// The layer's own error values; all others are the Winsock numbers of
// platform/sockets.h.
constexpr int32_t SOCKET_ERROR_TABLE_FULL = 8;
// A connect time-out reports the "in progress" number, as it always has.
constexpr int32_t SOCKET_ERROR_TIMED_OUT = platform::SOCKET_ERROR_IN_PROGRESS;

constexpr int32_t CONNECT_TIMEOUT_MAX_MS = 30000;
constexpr int32_t TCP_LISTEN_BACKLOG = 10;
// Longest wait of one socket_send for room to send, and of one whole-buffer
// socket_receive for the rest of its bytes; then -1 with 10060.
constexpr int32_t SOCKET_SEND_WAIT_MS = 5000;
constexpr int32_t SOCKET_RECEIVE_WAIT_MS = 5000;
constexpr uint32_t LOCAL_ADDRESS_LIST_SIZE = 2048;
constexpr uint32_t SOCKET_ERROR_TEXT_SIZE = 512;
constexpr const char* LOOPBACK_ADDRESS_TEXT = "127.0.0.1";
// The last name resolve_address tries for "this machine".
constexpr const char* LOCAL_HOST_NAME = "localhost";

// An IPv4 endpoint, both fields in network byte order; {0, 0} is none.
struct NetAddress {
  uint32_t ip;
  uint16_t port;
};

// Host order <-> network order (the same swap both ways).
uint32_t net_order32(uint32_t value);
uint16_t net_order16(uint16_t value);

// 1 (start never fails here). Creating a socket before the first start fails
// with 10093, as it did on the original platform.
int32_t socket_layer_acquire();
// The remaining count while users remain; otherwise every open slot is
// closed (also slots other code still holds), the count becomes 0 and the
// error word after the clean-up (0) is returned. A release at 0 repeats the
// clean-up.
int32_t socket_layer_release();
int32_t socket_layer_reference_count();

// Listens on any local address (see platform::set_listen_bind_address) at
// the port, backlog 10, address reuse on. The slot's address is the bound
// one, so a port of 0 shows the port the system chose.
int32_t tcp_listen(uint16_t port);
// Never waits. A UDP slot: -1 with last error 0. No free slot: the accepted
// connection is closed, -1 with error 8. peer may be null.
int32_t tcp_accept(int32_t slot, NetAddress* peer);
// Waits up to timeout_ms for the connection (0 or less, or above 30000,
// waits 30000). {0, 0}: -1 at once, last error unchanged. Time-out: -1 with
// SOCKET_ERROR_TIMED_OUT, the slot free again.
int32_t tcp_connect(NetAddress destination, int32_t timeout_ms);
// Port 0 leaves the socket unbound. Broadcast on.
int32_t udp_open(uint16_t port);
// A connected pair of local stream sockets in two slots (is_udp 0, address
// {0, 0}): an in-memory connection for tests and tools. The first slot, the
// second in other; -1 when two slots cannot be had.
int32_t socket_open_pair(int32_t& other);
// 0 closed, -1 when the slot was not open or the system refused.
int32_t socket_close(int32_t slot);
// The error word after the call (0 when it succeeded).
int32_t socket_set_blocking(int32_t slot, bool blocking);
// A TCP slot's small writes go at once instead of waiting for the peer's
// acknowledgement of the last ones. The error word after the call.
int32_t socket_set_no_delay(int32_t slot);

// Sends all length bytes (UDP: one datagram to destination, which must not
// be {0, 0}); 0 for length <= 0; -1 on error. While the system has no room it
// waits, SOCKET_SEND_WAIT_MS at most for the call (then -1 with 10060).
int32_t socket_send(int32_t slot, const void* data, int32_t length,
                    NetAddress destination = NetAddress{0, 0});
// wait_all false: one receive of up to size bytes: the count, 0 closed or
// reset, -2 nothing there, -1 error. wait_all true: exactly size bytes, -2
// when nothing of them has arrived; once some have, it waits for the rest
// (SOCKET_RECEIVE_WAIT_MS at most, then -1 with 10060); a close or reset on
// the way gives 0 and drops what came. A UDP slot stores each datagram's
// sender as its address.
int32_t socket_receive(int32_t slot, void* buffer, int32_t size, bool wait_all);
// 1 data waiting (or the peer closed), -2 none, -1 error.
int32_t socket_readable(int32_t slot);
// Waits up to timeout_ms until one of the slots has data waiting (or its
// peer closed); free slots are left out. The count of such slots, 0 when
// the time ran out, -1 on error.
// ready, when given, gets 1 for each such slot and 0 for the others.
int32_t sockets_wait_readable(const int32_t* slots, int32_t count, int32_t timeout_ms, uint8_t* ready = nullptr);
// The slot's stored address; {0, 0} for a free slot.
NetAddress socket_peer_address(int32_t slot);

// A host name or dotted address; null or empty means this machine (its first
// non-loopback address when it has one). {0, 0} on failure.
NetAddress resolve_address(const char* name, uint16_t port);
// The local IPv4 addresses, each followed by the separator, 127.0.0.1 moved
// to the end; count receives their number. Null when the host's addresses
// cannot be had. The text stays valid until this thread's next call.
const char* local_address_list(int32_t& count, const char* separator);
// "%d.%d.%d.%d" of a network-order address, valid until this thread's next
// call.
const char* address_to_text(uint32_t ip);
uint32_t address_ip_host_order(NetAddress address);
uint16_t address_port_host_order(NetAddress address);
// a.b.c.d:port, the port in host order.
NetAddress make_net_address(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);

int32_t socket_last_error();
void socket_set_last_error(int32_t value);
// "%d %s" of the error word and its message (which ends "\r\n"), or "" for
// a number without one. Valid until this thread's next call.
const char* socket_last_error_text();
// The message of a number, null when there is none.
const char* socket_error_message(int32_t code);
// The lowest free slot, or -1 with last error 8 (a look only; it claims
// nothing).
int32_t socket_find_free_slot();

// The bounded waits of socket_send and the whole-buffer socket_receive;
// tests shorten them. Values below 0 count as 0.
void set_socket_wait_limits(int32_t send_ms, int32_t receive_ms);
// A flag that ends the calling thread's waits in socket_send,
// socket_receive and tcp_connect as soon as it reads true: the call gives
// -1 with 10004. Null (the default) waits the full time.
void set_socket_wait_cancel(const std::atomic<bool>* flag);
