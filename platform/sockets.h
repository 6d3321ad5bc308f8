// IPv4 sockets of the operating system.
//
// Handles are plain integers, addresses and ports are in network byte order.
// Every call leaves the calling thread's socket error (socket_error) at the
// Winsock number of what went wrong, or at 0 when the call succeeded, so the
// engine reads one set of numbers on every platform.
//
// Linux differences the engine lives with: SO_REUSEADDR does not let a
// second socket listen on a port in use (it is refused); an unconnected UDP
// socket reports no reset after sending to a port nobody listens on; a
// datagram longer than the receive buffer is cut silently instead of
// failing with 10040.
#pragma once
#include <cstdint>
#include <vector>

namespace platform {

using SocketHandle = int32_t;
constexpr SocketHandle NO_SOCKET = -1;

// The Winsock numbers the engine reports.
enum : int32_t {
  SOCKET_NO_ERROR = 0,
  SOCKET_ERROR_INTERRUPTED = 10004,
  SOCKET_ERROR_ACCESS = 10013,
  SOCKET_ERROR_FAULT = 10014,
  SOCKET_ERROR_INVALID = 10022,
  SOCKET_ERROR_TOO_MANY_FILES = 10024,
  SOCKET_ERROR_WOULD_BLOCK = 10035,
  SOCKET_ERROR_IN_PROGRESS = 10036,
  SOCKET_ERROR_ALREADY = 10037,
  SOCKET_ERROR_NOT_SOCKET = 10038,
  SOCKET_ERROR_DESTINATION_REQUIRED = 10039,
  SOCKET_ERROR_MESSAGE_SIZE = 10040,
  SOCKET_ERROR_PROTOCOL_TYPE = 10041,
  SOCKET_ERROR_NO_PROTOCOL_OPTION = 10042,
  SOCKET_ERROR_PROTOCOL_NOT_SUPPORTED = 10043,
  SOCKET_ERROR_SOCKET_TYPE_NOT_SUPPORTED = 10044,
  SOCKET_ERROR_OPERATION_NOT_SUPPORTED = 10045,
  SOCKET_ERROR_FAMILY_NOT_SUPPORTED = 10047,
  SOCKET_ERROR_ADDRESS_IN_USE = 10048,
  SOCKET_ERROR_ADDRESS_NOT_AVAILABLE = 10049,
  SOCKET_ERROR_NETWORK_DOWN = 10050,
  SOCKET_ERROR_NETWORK_UNREACHABLE = 10051,
  SOCKET_ERROR_NETWORK_RESET = 10052,
  SOCKET_ERROR_CONNECTION_ABORTED = 10053,
  SOCKET_ERROR_CONNECTION_RESET = 10054,
  SOCKET_ERROR_NO_BUFFERS = 10055,
  SOCKET_ERROR_CONNECTED = 10056,
  SOCKET_ERROR_NOT_CONNECTED = 10057,
  SOCKET_ERROR_SHUT_DOWN = 10058,
  SOCKET_ERROR_WAIT_TIMED_OUT = 10060,
  SOCKET_ERROR_CONNECTION_REFUSED = 10061,
  SOCKET_ERROR_NAME_TOO_LONG = 10063,
  SOCKET_ERROR_HOST_DOWN = 10064,
  SOCKET_ERROR_HOST_UNREACHABLE = 10065,
  SOCKET_ERROR_NOT_STARTED = 10093,
  SOCKET_ERROR_HOST_NOT_FOUND = 11001,
  SOCKET_ERROR_TRY_AGAIN = 11002,
  SOCKET_ERROR_NO_RECOVERY = 11003,
  SOCKET_ERROR_NO_DATA = 11004,
};

// The socket error of the calling thread's last call of this group.
int32_t socket_error();
// Seams and the layer above may store one themselves.
void set_socket_error(int32_t code);
// The Winsock number for an errno value (0 for 0).
int32_t socket_error_from_errno(int32_t errno_value);

// New blocking sockets, close-on-exec; NO_SOCKET on failure.
SocketHandle open_tcp_socket();
SocketHandle open_udp_socket();
// A connected pair of local stream sockets (a pipe that speaks the socket
// calls), blocking, close-on-exec; false on failure.
bool open_socket_pair(SocketHandle& first, SocketHandle& second);

bool set_socket_nonblocking(SocketHandle socket, bool nonblocking);
bool set_socket_reuse_address(SocketHandle socket);
// A TCP socket sends each write at once, not held back for more.
bool set_socket_no_delay(SocketHandle socket);
bool set_socket_broadcast(SocketHandle socket);
// A bind to the any address (ip 0) takes the listening bind address instead.
bool bind_socket(SocketHandle socket, uint32_t ip, uint16_t port);
bool socket_local_address(SocketHandle socket, uint32_t& ip, uint16_t& port);
bool listen_on_socket(SocketHandle socket, int32_t backlog);
// The new socket is blocking and close-on-exec; NO_SOCKET when none waits.
SocketHandle accept_on_socket(SocketHandle socket, uint32_t& ip, uint16_t& port);
// True when connected at once; on a non-blocking socket usually false with
// SOCKET_ERROR_IN_PROGRESS.
bool connect_socket(SocketHandle socket, uint32_t ip, uint16_t port);
// The pending error of the socket (after a non-blocking connect), as a
// Winsock number; 0 when there is none. The thread's socket error is set to
// it too.
int32_t take_socket_pending_error(SocketHandle socket);

// What wait_for_socket asks for and reports.
enum : int32_t { SOCKET_READABLE = 1, SOCKET_WRITABLE = 2, SOCKET_FAILED = 4 };
// Waits up to timeout_ms (0: a look, no wait) for any of the events; the
// events ready (SOCKET_FAILED for an error or hang-up, whatever was asked),
// 0 when the time ran out, -1 when the wait itself failed.
int32_t wait_for_socket(SocketHandle socket, int32_t events, int32_t timeout_ms);
// Waits up to timeout_ms until any of the sockets is readable, has failed or
// was hung up; the number of such sockets, 0 when the time ran out, -1 when
// the wait failed. The first 256 sockets are watched. With a wait seam set,
// each socket is looked at through it once, and the time is slept when none
// is ready.
// ready, when given, gets 1 for each such socket and 0 for the others.
int32_t wait_for_any_socket(const SocketHandle* sockets, int32_t count, int32_t timeout_ms,
                            uint8_t* ready = nullptr);

// Bytes sent or received, -1 on failure. Sends never raise a signal.
int32_t send_on_socket(SocketHandle socket, const void* data, int32_t n);
int32_t send_on_socket_to(SocketHandle socket, const void* data, int32_t n, uint32_t ip,
                          uint16_t port);
int32_t receive_on_socket(SocketHandle socket, void* buffer, int32_t n);
int32_t receive_on_socket_from(SocketHandle socket, void* buffer, int32_t n, uint32_t& ip,
                               uint16_t& port);
// Lingering off, both directions shut down, then closed: close's result, 0
// or -1.
int32_t close_socket(SocketHandle socket);
// Closed at once with lingering on and no time: the peer gets a reset, not
// the orderly end, and its next receive after the bytes already sent fails
// as on a cut connection. For tests that must show one. 0 or -1.
int32_t close_socket_with_reset(SocketHandle socket);
// Both directions shut down, the descriptor kept: calls waiting on it
// return.
bool shut_down_socket(SocketHandle socket);

// The IPv4 addresses of this machine's name (host name, then the resolver),
// in the resolver's order; false when either step fails.
bool host_addresses(std::vector<uint32_t>& addresses);
// The first IPv4 address of a host name or dotted address.
bool resolve_ipv4(const char* name, uint32_t& ip);
// The system's answers, whatever seam is set.
bool host_addresses_system(std::vector<uint32_t>& addresses);
bool resolve_ipv4_system(const char* name, uint32_t& ip);

// Raises the limit of open descriptors to at least count when the system
// allows it; true when the limit is that high afterwards.
bool raise_descriptor_limit(uint32_t count);

// Test seams; null restores the system's behaviour. Seams set the thread's
// socket error themselves on failure.
using HostAddressSeam = bool (*)(std::vector<uint32_t>& addresses);
using ResolverSeam = bool (*)(const char* name, uint32_t& ip);
using SocketWaitSeam = int32_t (*)(SocketHandle socket, int32_t events, int32_t timeout_ms);
void set_host_address_seam(HostAddressSeam seam);
void set_resolver_seam(ResolverSeam seam);
void set_socket_wait_seam(SocketWaitSeam seam);
// Where a bind to the any address goes (network order); 0, the default,
// keeps the any address.
void set_listen_bind_address(uint32_t ip);

}  // namespace platform
