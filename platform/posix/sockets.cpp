/*
 * Wraps BSD sockets for IPv4 TCP and UDP and local socket pairs, reporting failures as
 * Winsock-style codes. Most calls end through succeed or fail_errno, which store a per-thread code
 * mapped from errno through ERRNO_TABLE, and socket_error reads that code back. Addresses and
 * ports pass through without byte swapping. Tests can replace host address lookup, name resolution
 * and readiness waits through atomic hooks exported as seam_hooks. A default bind address, set
 * from any thread, stands in for a zero address in bind_socket.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "platform/testing/seam_hooks.h"

namespace platform {
namespace {

// Per thread, so one thread's failure cannot overwrite a code another thread is about to read.
thread_local int32_t thread_socket_error = 0;

// The hooks and the listen address, set from any thread.
struct SocketHooks {
  std::atomic<HostAddressSeam> host_address_seam{nullptr};
  std::atomic<ResolverSeam> resolver_seam{nullptr};
  std::atomic<SocketWaitSeam> socket_wait_seam{nullptr};
  // At its default of zero, bind_socket keeps a zero ip, which binds to any interface.
  std::atomic<uint32_t> listen_bind_address{0};
};
SocketHooks socket_hooks;

struct ErrnoMapping {
  int errno_value;
  int32_t winsock;
};

// errno values and the Winsock numbers the engine has always reported.
const ErrnoMapping ERRNO_TABLE[] = {
    {EINTR, SOCKET_ERROR_INTERRUPTED},
    // Winsock says "not a socket" for a handle it does not know.
    {EBADF, SOCKET_ERROR_NOT_SOCKET},
    {EACCES, SOCKET_ERROR_ACCESS},
    {EPERM, SOCKET_ERROR_ACCESS},
    {EFAULT, SOCKET_ERROR_FAULT},
    {EINVAL, SOCKET_ERROR_INVALID},
    {EMFILE, SOCKET_ERROR_TOO_MANY_FILES},
    {ENFILE, SOCKET_ERROR_TOO_MANY_FILES},
    {EAGAIN, SOCKET_ERROR_WOULD_BLOCK},
#if EWOULDBLOCK != EAGAIN
    {EWOULDBLOCK, SOCKET_ERROR_WOULD_BLOCK},
#endif
    {EINPROGRESS, SOCKET_ERROR_IN_PROGRESS},
    {EALREADY, SOCKET_ERROR_ALREADY},
    {ENOTSOCK, SOCKET_ERROR_NOT_SOCKET},
    {EDESTADDRREQ, SOCKET_ERROR_DESTINATION_REQUIRED},
    {EMSGSIZE, SOCKET_ERROR_MESSAGE_SIZE},
    {EPROTOTYPE, SOCKET_ERROR_PROTOCOL_TYPE},
    {ENOPROTOOPT, SOCKET_ERROR_NO_PROTOCOL_OPTION},
    {EPROTONOSUPPORT, SOCKET_ERROR_PROTOCOL_NOT_SUPPORTED},
    {ESOCKTNOSUPPORT, SOCKET_ERROR_SOCKET_TYPE_NOT_SUPPORTED},
    {EOPNOTSUPP, SOCKET_ERROR_OPERATION_NOT_SUPPORTED},
    {EAFNOSUPPORT, SOCKET_ERROR_FAMILY_NOT_SUPPORTED},
    {EADDRINUSE, SOCKET_ERROR_ADDRESS_IN_USE},
    {EADDRNOTAVAIL, SOCKET_ERROR_ADDRESS_NOT_AVAILABLE},
    {ENETDOWN, SOCKET_ERROR_NETWORK_DOWN},
    {ENETUNREACH, SOCKET_ERROR_NETWORK_UNREACHABLE},
    {ENETRESET, SOCKET_ERROR_NETWORK_RESET},
    {ECONNABORTED, SOCKET_ERROR_CONNECTION_ABORTED},
    {ECONNRESET, SOCKET_ERROR_CONNECTION_RESET},
    // A send to a peer that has gone: Winsock reports the reset.
    {EPIPE, SOCKET_ERROR_CONNECTION_RESET},
    {ENOBUFS, SOCKET_ERROR_NO_BUFFERS},
    {ENOMEM, SOCKET_ERROR_NO_BUFFERS},
    {EISCONN, SOCKET_ERROR_CONNECTED},
    {ENOTCONN, SOCKET_ERROR_NOT_CONNECTED},
    {ESHUTDOWN, SOCKET_ERROR_SHUT_DOWN},
    {ETIMEDOUT, SOCKET_ERROR_WAIT_TIMED_OUT},
    {ECONNREFUSED, SOCKET_ERROR_CONNECTION_REFUSED},
    {ENAMETOOLONG, SOCKET_ERROR_NAME_TOO_LONG},
    {EHOSTDOWN, SOCKET_ERROR_HOST_DOWN},
    {EHOSTUNREACH, SOCKET_ERROR_HOST_UNREACHABLE},
};

// Every call of this group ends with one of these two.
template <typename T>
T succeed(T result) {
  thread_socket_error = SOCKET_NO_ERROR;
  return result;
}

template <typename T>
T fail_errno(T result) {
  // Reads errno directly, so this must run right after the failing system call, before anything
  // else can change errno.
  thread_socket_error = socket_error_from_errno(errno);
  return result;
}

// getaddrinfo reports its own EAI codes rather than errno; only EAI_SYSTEM defers to errno, and
// unlisted codes become SOCKET_ERROR_NO_RECOVERY.
int32_t resolver_error(int code) {
  switch (code) {
    case EAI_NONAME:
      return SOCKET_ERROR_HOST_NOT_FOUND;
    case EAI_AGAIN:
      return SOCKET_ERROR_TRY_AGAIN;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return SOCKET_ERROR_NO_DATA;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
      return SOCKET_ERROR_NO_DATA;
#endif
    case EAI_MEMORY:
      return SOCKET_ERROR_NO_BUFFERS;
    case EAI_SYSTEM:
      return socket_error_from_errno(errno);
    default:
      return SOCKET_ERROR_NO_RECOVERY;
  }
}

sockaddr_in make_address(uint32_t ip, uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Stored as given, so callers pass network order: port 80 arrives as htons(80).
  address.sin_port = port;
  address.sin_addr.s_addr = ip;
  return address;
}

// Every IPv4 address getaddrinfo gives for the name, in its order.
bool resolve_all(const char* name, std::vector<uint32_t>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // SOCK_STREAM stops getaddrinfo from repeating each address once per socket type.
  int code = getaddrinfo(name, nullptr, &hints, &found);
  if (code != 0) {
    thread_socket_error = resolver_error(code);
    return false;
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addr == nullptr) continue;
    addresses.push_back(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
  }
  freeaddrinfo(found);
  // A name that resolves only to non-IPv4 entries still fails, with SOCKET_ERROR_NO_DATA.
  if (addresses.empty()) {
    thread_socket_error = SOCKET_ERROR_NO_DATA;
    return false;
  }
  return succeed(true);
}

bool set_int_option(SocketHandle socket, int level, int option, int value) {
  if (setsockopt(socket, level, option, &value, sizeof value) != 0) return fail_errno(false);
  return succeed(true);
}

}  // namespace

int32_t socket_error() { return thread_socket_error; }
void set_socket_error(int32_t code) { thread_socket_error = code; }

// Zero means no error; an errno with no row in the table becomes SOCKET_ERROR_INVALID.
int32_t socket_error_from_errno(int32_t errno_value) {
  if (errno_value == 0) return SOCKET_NO_ERROR;
  for (const ErrnoMapping& m : ERRNO_TABLE) {
    if (m.errno_value == errno_value) return m.winsock;
  }
  return SOCKET_ERROR_INVALID;
}

SocketHandle open_tcp_socket() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return fail_errno(NO_SOCKET);
  return succeed(static_cast<SocketHandle>(s));
}

SocketHandle open_udp_socket() {
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (s < 0) return fail_errno(NO_SOCKET);
  return succeed(static_cast<SocketHandle>(s));
}

bool open_socket_pair(SocketHandle& first, SocketHandle& second) {
  int pair[2];
  // Both ends belong to this process; on failure, first and second are left untouched.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return fail_errno(false);
  first = pair[0];
  second = pair[1];
  return succeed(true);
}

bool set_socket_nonblocking(SocketHandle socket, bool nonblocking) {
  // Reads the flags first so that only O_NONBLOCK changes and the other status flags survive.
  int flags = fcntl(socket, F_GETFL, 0);
  if (flags < 0) return fail_errno(false);
  flags = nonblocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  if (fcntl(socket, F_SETFL, flags) != 0) return fail_errno(false);
  return succeed(true);
}

bool set_socket_reuse_address(SocketHandle socket) {
  return set_int_option(socket, SOL_SOCKET, SO_REUSEADDR, 1);
}

bool set_socket_no_delay(SocketHandle socket) { return set_int_option(socket, IPPROTO_TCP, TCP_NODELAY, 1); }

bool set_socket_broadcast(SocketHandle socket) {
  // If the int form fails, its error is overwritten by the result of the one-byte retry.
  if (set_int_option(socket, SOL_SOCKET, SO_BROADCAST, 1)) return true;
  // Some stacks want the one-byte form.
  char one = '1';
  if (setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) return fail_errno(false);
  return succeed(true);
}

bool bind_socket(SocketHandle socket, uint32_t ip, uint16_t port) {
  // A zero ip takes the configured listen address, so a caller cannot ask for any-interface while
  // another address is set.
  if (ip == 0) ip = socket_hooks.listen_bind_address.load();
  sockaddr_in address = make_address(ip, port);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail_errno(false);
  }
  return succeed(true);
}

bool socket_local_address(SocketHandle socket, uint32_t& ip, uint16_t& port) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return fail_errno(false);
  }
  ip = address.sin_addr.s_addr;
  port = address.sin_port;
  return succeed(true);
}

bool listen_on_socket(SocketHandle socket, int32_t backlog) {
  if (listen(socket, backlog) != 0) return fail_errno(false);
  return succeed(true);
}

SocketHandle accept_on_socket(SocketHandle socket, uint32_t& ip, uint16_t& port) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  // accept4 sets close-on-exec as part of the accept, so no fork can inherit the descriptor in
  // between.
  int s = accept4(socket, reinterpret_cast<sockaddr*>(&address), &size, SOCK_CLOEXEC);
  if (s < 0) return fail_errno(NO_SOCKET);
  // A peer of another family, as on a socket pair, yields ip and port 0.
  ip = address.sin_family == AF_INET ? address.sin_addr.s_addr : 0;
  port = address.sin_family == AF_INET ? address.sin_port : 0;
  return succeed(static_cast<SocketHandle>(s));
}

bool connect_socket(SocketHandle socket, uint32_t ip, uint16_t port) {
  sockaddr_in address = make_address(ip, port);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail_errno(false);
  }
  return succeed(true);
}

// Reads and clears SO_ERROR, which is used after a non-blocking connect becomes writable. The
// mapped code is both returned and left as the thread's error, so a pending 0 gives
// SOCKET_NO_ERROR.
int32_t take_socket_pending_error(SocketHandle socket) {
  int pending = 0;
  socklen_t size = sizeof pending;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) != 0) {
    return fail_errno(socket_error_from_errno(errno));
  }
  thread_socket_error = socket_error_from_errno(pending);
  return thread_socket_error;
}

int32_t wait_for_socket(SocketHandle socket, int32_t events, int32_t timeout_ms) {
  // A test hook takes over the whole call and sets no thread error.
  if (SocketWaitSeam seam = socket_hooks.socket_wait_seam.load()) return seam(socket, events, timeout_ms);
  pollfd entry{};
  entry.fd = socket;
  if (events & SOCKET_READABLE) entry.events |= POLLIN;
  if (events & SOCKET_WRITABLE) entry.events |= POLLOUT;
  // A negative timeout becomes an immediate check, never the endless wait poll would make of it.
  if (timeout_ms < 0) timeout_ms = 0;
  int ready = poll(&entry, 1, timeout_ms);
  if (ready < 0) return fail_errno(-1);
  int32_t result = 0;
  if (ready > 0) {
    // POLLNVAL means the descriptor is not open, which Winsock would report as not a socket.
    if (entry.revents & POLLNVAL) {
      thread_socket_error = SOCKET_ERROR_NOT_SOCKET;
      return -1;
    }
    if (entry.revents & POLLIN) result |= SOCKET_READABLE;
    if (entry.revents & POLLOUT) result |= SOCKET_WRITABLE;
    // poll sets POLLERR and POLLHUP without being asked, and they show as SOCKET_FAILED alongside
    // any read or write bit.
    if (entry.revents & (POLLERR | POLLHUP)) result |= SOCKET_FAILED;
  }
  return succeed(result);
}

int32_t wait_for_any_socket(const SocketHandle* sockets, int32_t count, int32_t timeout_ms, uint8_t* ready) {
  if (timeout_ms < 0) timeout_ms = 0;
  if (count < 0) count = 0;
  // With a hook, each socket is asked with a zero timeout. If none is ready, the call sleeps the
  // full timeout once, through a poll with no descriptors, and does not check again.
  if (SocketWaitSeam seam = socket_hooks.socket_wait_seam.load()) {
    int32_t found = 0;
    for (int32_t i = 0; i < count; ++i) {
      const bool readable = seam(sockets[i], SOCKET_READABLE, 0) > 0;
      if (ready != nullptr) ready[i] = readable ? 1 : 0;
      found += readable ? 1 : 0;
    }
    if (found == 0 && timeout_ms > 0) poll(nullptr, 0, timeout_ms);
    return succeed(found);
  }
  // More than a network game's connections and its listener.
  constexpr int32_t WATCHED = 256;
  pollfd entries[WATCHED];
  // Only the first 256 sockets are polled; with a count of 300, entries 256 to 299 get ready flags
  // of 0.
  const int32_t n = count < WATCHED ? count : WATCHED;
  for (int32_t i = 0; i < n; ++i) {
    entries[i] = pollfd{};
    entries[i].fd = sockets[i];
    entries[i].events = POLLIN;
  }
  // found counts entries with any revents, errors included, and the ready flags mark those same
  // entries with 1.
  int found = poll(entries, static_cast<nfds_t>(n), timeout_ms);
  if (found < 0) return fail_errno(-1);
  if (ready != nullptr) {
    for (int32_t i = 0; i < count; ++i) ready[i] = i < n && entries[i].revents != 0 ? 1 : 0;
  }
  return succeed(static_cast<int32_t>(found));
}

int32_t send_on_socket(SocketHandle socket, const void* data, int32_t n) {
  // MSG_NOSIGNAL turns a send to a closed peer into EPIPE, reported as a reset, instead of a
  // SIGPIPE that ends the process. A negative n sends nothing.
  ssize_t sent = send(socket, data, static_cast<size_t>(n < 0 ? 0 : n), MSG_NOSIGNAL);
  if (sent < 0) return fail_errno(-1);
  return succeed(static_cast<int32_t>(sent));
}

int32_t send_on_socket_to(SocketHandle socket, const void* data, int32_t n, uint32_t ip,
                          uint16_t port) {
  sockaddr_in address = make_address(ip, port);
  ssize_t sent = sendto(socket, data, static_cast<size_t>(n < 0 ? 0 : n), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (sent < 0) return fail_errno(-1);
  return succeed(static_cast<int32_t>(sent));
}

int32_t receive_on_socket(SocketHandle socket, void* buffer, int32_t n) {
  ssize_t got = recv(socket, buffer, static_cast<size_t>(n < 0 ? 0 : n), 0);
  if (got < 0) return fail_errno(-1);
  return succeed(static_cast<int32_t>(got));
}

int32_t receive_on_socket_from(SocketHandle socket, void* buffer, int32_t n, uint32_t& ip,
                               uint16_t& port) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ssize_t got = recvfrom(socket, buffer, static_cast<size_t>(n < 0 ? 0 : n), 0,
                         reinterpret_cast<sockaddr*>(&address), &size);
  if (got < 0) return fail_errno(-1);
  // With no sender address filled in, the family stays 0, so ip and port are 0.
  ip = address.sin_family == AF_INET ? address.sin_addr.s_addr : 0;
  port = address.sin_family == AF_INET ? address.sin_port : 0;
  return succeed(static_cast<int32_t>(got));
}

int32_t close_socket(SocketHandle socket) {
  linger off{};
  off.l_onoff = 0;
  off.l_linger = 0;
  // With linger off, close returns at once while queued data is still delivered. The shutdown
  // first ends both directions even if other descriptors share the socket.
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  shutdown(socket, SHUT_RDWR);
  if (close(socket) != 0) return fail_errno(-1);
  return succeed(0);
}

int32_t close_socket_with_reset(SocketHandle socket) {
  linger at_once{};
  at_once.l_onoff = 1;
  at_once.l_linger = 0;
  // Linger on with a zero time makes close drop unsent data and reset the connection.
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
  if (close(socket) != 0) return fail_errno(-1);
  return succeed(0);
}

bool shut_down_socket(SocketHandle socket) {
  if (shutdown(socket, SHUT_RDWR) != 0) return fail_errno(false);
  return succeed(true);
}

bool host_addresses(std::vector<uint32_t>& addresses) {
  addresses.clear();
  // The vector is cleared before the hook or the system lookup fills it.
  if (HostAddressSeam seam = socket_hooks.host_address_seam.load()) return seam(addresses);
  return host_addresses_system(addresses);
}

bool host_addresses_system(std::vector<uint32_t>& addresses) {
  addresses.clear();
  // gethostname may leave a cut-off name without a terminator, so the last byte is forced to NUL.
  char name[128] = {};
  if (gethostname(name, sizeof name) != 0) return fail_errno(false);
  name[sizeof name - 1] = 0;
  return resolve_all(name, addresses);
}

bool resolve_ipv4(const char* name, uint32_t& ip) {
  if (ResolverSeam seam = socket_hooks.resolver_seam.load()) return seam(name, ip);
  return resolve_ipv4_system(name, ip);
}

bool resolve_ipv4_system(const char* name, uint32_t& ip) {
  if (name == nullptr || name[0] == 0) {
    thread_socket_error = SOCKET_ERROR_HOST_NOT_FOUND;
    return false;
  }
  std::vector<uint32_t> addresses;
  if (!resolve_all(name, addresses)) return false;
  ip = addresses.front();
  return true;
}

bool raise_descriptor_limit(uint32_t count) {
  rlimit limit{};
  // Never lowers the limit and sets no thread error. It returns true at once when the soft limit
  // already reaches count, and false when the hard limit is below count.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur >= count) return true;
  if (limit.rlim_max < count) return false;
  limit.rlim_cur = count;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

std::atomic<HostAddressSeam>& seam_hooks::host_address = socket_hooks.host_address_seam;
std::atomic<ResolverSeam>& seam_hooks::resolver = socket_hooks.resolver_seam;
std::atomic<SocketWaitSeam>& seam_hooks::socket_wait = socket_hooks.socket_wait_seam;
void set_listen_bind_address(uint32_t ip) { socket_hooks.listen_bind_address.store(ip); }

}  // namespace platform
