#include "net/socket_layer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace {

struct SocketSlot {
  platform::SocketHandle socket;  // NO_SOCKET: free
  NetAddress address;             // bound address, peer, or last UDP sender
  uint8_t is_udp;
};

// A socket that operations use outside the table lock, and how many do.
struct HeldSocket {
  platform::SocketHandle socket;
  int32_t holds;
  bool closed;  // its slot was closed meanwhile; the last hold closes it
};

// The table and its locks. Lock order: count_lock, then a slot's send_lock,
// then table_lock; table_lock is never held across a wait.
struct SocketTable {
  std::mutex table_lock;
  std::mutex count_lock;
  SocketSlot slots[SOCKET_SLOT_COUNT];
  std::mutex send_locks[SOCKET_SLOT_COUNT];
  std::vector<HeldSocket> held;  // under table_lock

  SocketTable() {
    for (SocketSlot& s : slots) s = SocketSlot{platform::NO_SOCKET, NetAddress{0, 0}, 0};
  }
};

// Never destroyed: shutdown may release the layer from an at-exit step.
SocketTable& table() {
  static SocketTable* all = new SocketTable();
  return *all;
}

// The layer's users, its last error and the wait limits, shared by all threads.
struct SocketLayerState {
  std::atomic<int32_t> reference_count{0};
  std::atomic<int32_t> last_error_word{0};
  std::atomic<int32_t> send_wait_limit_ms{SOCKET_SEND_WAIT_MS};
  std::atomic<int32_t> receive_wait_limit_ms{SOCKET_RECEIVE_WAIT_MS};
};
SocketLayerState socket_layer;
thread_local const std::atomic<bool>* wait_cancel = nullptr;

// A cancellable wait looks at its flag this often.
constexpr int32_t CANCEL_CHECK_MS = 10;

struct ErrorMessage {
  int32_t code;
  const char* text;
};

const ErrorMessage ERROR_MESSAGES[] = {
    {0, "The operation succeeded.\r\n"},
    {SOCKET_ERROR_TABLE_FULL, "No free socket slot is left.\r\n"},
    {platform::SOCKET_ERROR_INTERRUPTED, "A waiting call was interrupted.\r\n"},
    {platform::SOCKET_ERROR_ACCESS, "Access to the socket was refused.\r\n"},
    {platform::SOCKET_ERROR_FAULT, "A bad address was given.\r\n"},
    {platform::SOCKET_ERROR_INVALID, "An argument was not valid.\r\n"},
    {platform::SOCKET_ERROR_TOO_MANY_FILES, "Too many sockets are open.\r\n"},
    {platform::SOCKET_ERROR_WOULD_BLOCK, "The operation would have to wait; try it again later.\r\n"},
    {platform::SOCKET_ERROR_IN_PROGRESS, "An operation is now in progress.\r\n"},
    {platform::SOCKET_ERROR_ALREADY, "An operation is already in progress on this socket.\r\n"},
    {platform::SOCKET_ERROR_NOT_SOCKET, "The handle is not a socket.\r\n"},
    {platform::SOCKET_ERROR_DESTINATION_REQUIRED, "A destination address is required.\r\n"},
    {platform::SOCKET_ERROR_MESSAGE_SIZE, "The message is too long.\r\n"},
    {platform::SOCKET_ERROR_PROTOCOL_TYPE, "The protocol does not suit this socket type.\r\n"},
    {platform::SOCKET_ERROR_NO_PROTOCOL_OPTION, "The protocol option is not known.\r\n"},
    {platform::SOCKET_ERROR_PROTOCOL_NOT_SUPPORTED, "The protocol is not supported.\r\n"},
    {platform::SOCKET_ERROR_SOCKET_TYPE_NOT_SUPPORTED, "The socket type is not supported.\r\n"},
    {platform::SOCKET_ERROR_OPERATION_NOT_SUPPORTED, "The operation is not supported on this socket.\r\n"},
    {platform::SOCKET_ERROR_FAMILY_NOT_SUPPORTED, "The address family is not supported.\r\n"},
    {platform::SOCKET_ERROR_ADDRESS_IN_USE, "The address is already in use.\r\n"},
    {platform::SOCKET_ERROR_ADDRESS_NOT_AVAILABLE, "The address is not available on this machine.\r\n"},
    {platform::SOCKET_ERROR_NETWORK_DOWN, "The network is down.\r\n"},
    {platform::SOCKET_ERROR_NETWORK_UNREACHABLE, "The network cannot be reached.\r\n"},
    {platform::SOCKET_ERROR_NETWORK_RESET, "The network dropped the connection.\r\n"},
    {platform::SOCKET_ERROR_CONNECTION_ABORTED, "The connection was aborted on this machine.\r\n"},
    {platform::SOCKET_ERROR_CONNECTION_RESET, "The connection was reset by the peer.\r\n"},
    {platform::SOCKET_ERROR_NO_BUFFERS, "No buffer space is available.\r\n"},
    {platform::SOCKET_ERROR_CONNECTED, "The socket is already connected.\r\n"},
    {platform::SOCKET_ERROR_NOT_CONNECTED, "The socket is not connected.\r\n"},
    {platform::SOCKET_ERROR_SHUT_DOWN, "The socket has been shut down.\r\n"},
    {platform::SOCKET_ERROR_WAIT_TIMED_OUT, "The peer did not answer in time.\r\n"},
    {platform::SOCKET_ERROR_CONNECTION_REFUSED, "The peer refused the connection.\r\n"},
    {platform::SOCKET_ERROR_NAME_TOO_LONG, "The name is too long.\r\n"},
    {platform::SOCKET_ERROR_HOST_DOWN, "The host is down.\r\n"},
    {platform::SOCKET_ERROR_HOST_UNREACHABLE, "There is no route to the host.\r\n"},
    {platform::SOCKET_ERROR_NOT_STARTED, "The socket layer has not been started.\r\n"},
    {platform::SOCKET_ERROR_HOST_NOT_FOUND, "The host is not known.\r\n"},
    {platform::SOCKET_ERROR_TRY_AGAIN, "The host name cannot be looked up now; try it again.\r\n"},
    {platform::SOCKET_ERROR_NO_RECOVERY, "The name service failed.\r\n"},
    {platform::SOCKET_ERROR_NO_DATA, "The name is known but has no address.\r\n"},
};

void set_error(int32_t code) { socket_layer.last_error_word.store(code); }
// The word takes the platform's error of this thread's last call.
void store_platform_error() { set_error(platform::socket_error()); }

bool slot_in_range(int32_t slot) { return slot >= 0 && slot < SOCKET_SLOT_COUNT; }

bool is_none(NetAddress a) { return a.ip == 0 && a.port == 0; }

// A copy of the slot taken under the table lock.
SocketSlot read_slot(int32_t slot) {
  SocketTable& t = table();
  std::lock_guard<std::mutex> guard(t.table_lock);
  return t.slots[slot];
}

// With the table lock held: the socket's hold record, or null.
HeldSocket* find_held_locked(SocketTable& t, platform::SocketHandle socket) {
  for (HeldSocket& h : t.held) {
    if (h.socket == socket) return &h;
  }
  return nullptr;
}

// With the table lock held: one more hold on the socket.
void add_hold_locked(SocketTable& t, platform::SocketHandle socket) {
  if (HeldSocket* h = find_held_locked(t, socket)) {
    ++h->holds;
  } else {
    t.held.push_back(HeldSocket{socket, 1, false});
  }
}

// Drops one hold; the last hold on a socket whose slot was closed closes its
// descriptor. close's result then, else 0.
int32_t drop_hold(platform::SocketHandle socket) {
  SocketTable& t = table();
  bool close_now = false;
  {
    std::lock_guard<std::mutex> guard(t.table_lock);
    HeldSocket* h = find_held_locked(t, socket);
    if (h == nullptr || --h->holds > 0) return 0;
    close_now = h->closed;
    t.held.erase(t.held.begin() + (h - t.held.data()));
  }
  return close_now ? platform::close_socket(socket) : 0;
}

// Drops one hold on each of n sockets under one lock; the sockets whose
// last hold that was, and whose slot was closed meanwhile, are closed after.
void drop_holds(const platform::SocketHandle* sockets, int32_t n) {
  SocketTable& t = table();
  platform::SocketHandle to_close[256];
  int32_t closing = 0;
  std::vector<platform::SocketHandle> more;
  {
    std::lock_guard<std::mutex> guard(t.table_lock);
    for (int32_t k = 0; k < n; ++k) {
      HeldSocket* h = find_held_locked(t, sockets[k]);
      if (h == nullptr || --h->holds > 0) continue;
      if (h->closed) {
        if (closing < 256) to_close[closing++] = sockets[k];
        else more.push_back(sockets[k]);
      }
      t.held.erase(t.held.begin() + (h - t.held.data()));
    }
  }
  for (int32_t k = 0; k < closing; ++k) platform::close_socket(to_close[k]);
  for (platform::SocketHandle s : more) platform::close_socket(s);
}

// One operation's hold on the socket of a slot. While any hold is on a
// socket its descriptor stays open (closing the slot only shuts it down, so
// a waiting call returns), and its number cannot pass to a new socket under
// an operation that still uses it.
class SocketHold {
 public:
  // Holds the slot's socket; false, with the "not a socket" error set, when
  // the slot is free or out of range.
  bool take(int32_t slot) {
    if (slot_in_range(slot)) {
      SocketTable& t = table();
      std::lock_guard<std::mutex> guard(t.table_lock);
      record_ = t.slots[slot];
      if (record_.socket != platform::NO_SOCKET) add_hold_locked(t, record_.socket);
    }
    if (record_.socket != platform::NO_SOCKET) return true;
    set_error(platform::SOCKET_ERROR_NOT_SOCKET);
    return false;
  }
  ~SocketHold() {
    if (record_.socket == platform::NO_SOCKET) return;
    // The release may close the descriptor: the caller's error stays.
    const int32_t error = platform::socket_error();
    drop_hold(record_.socket);
    platform::set_socket_error(error);
  }
  const SocketSlot& slot() const { return record_; }
  // True once the slot was closed while this hold was on it; the "waiting
  // call interrupted" error is then set, as for a socket closed under a
  // blocking call.
  bool closed_meanwhile() const {
    SocketTable& t = table();
    std::lock_guard<std::mutex> guard(t.table_lock);
    const HeldSocket* h = find_held_locked(t, record_.socket);
    if (h == nullptr || !h->closed) return false;
    set_error(platform::SOCKET_ERROR_INTERRUPTED);
    return true;
  }

 private:
  SocketSlot record_{platform::NO_SOCKET, NetAddress{0, 0}, 0};
};

// With the table lock held: the lowest free slot, or -1.
int32_t find_free_locked(SocketTable& t) {
  for (int32_t i = 0; i < SOCKET_SLOT_COUNT; ++i) {
    if (t.slots[i].socket == platform::NO_SOCKET) return i;
  }
  return -1;
}

// With the table lock held: the slot a new socket will take, or -1 with the
// error word set (8 for a full table, 10093 before the first start).
int32_t claimable_slot_locked(SocketTable& t) {
  if (socket_layer.reference_count.load() <= 0) {
    set_error(platform::SOCKET_ERROR_NOT_STARTED);
    return -1;
  }
  int32_t slot = find_free_locked(t);
  if (slot < 0) set_error(SOCKET_ERROR_TABLE_FULL);
  return slot;
}

// Frees the slot and closes its socket, after any send in progress on it;
// a socket other operations hold is shut down now and closed by the last of
// them. Only that socket when one is named (a new one may have taken the
// slot meanwhile). Returns close's result; -1 when the slot was free. The
// error word is left to the caller.
int32_t close_slot(int32_t slot, platform::SocketHandle only = platform::NO_SOCKET) {
  SocketTable& t = table();
  std::lock_guard<std::mutex> send_guard(t.send_locks[slot]);
  platform::SocketHandle handle;
  bool held = false;
  {
    std::lock_guard<std::mutex> guard(t.table_lock);
    handle = t.slots[slot].socket;
    if (only != platform::NO_SOCKET && handle != only) handle = platform::NO_SOCKET;
    if (handle != platform::NO_SOCKET) {
      t.slots[slot] = SocketSlot{platform::NO_SOCKET, NetAddress{0, 0}, 0};
      if (HeldSocket* h = find_held_locked(t, handle)) {
        h->closed = true;
        ++h->holds;  // the shutdown below uses it too
        held = true;
      }
    }
  }
  if (handle == platform::NO_SOCKET) {
    platform::set_socket_error(platform::SOCKET_ERROR_NOT_SOCKET);
    return -1;
  }
  if (!held) return platform::close_socket(handle);
  platform::shut_down_socket(handle);
  const int32_t result = drop_hold(handle);
  if (result == 0) platform::set_socket_error(0);
  return result;
}

void close_every_slot() {
  for (int32_t i = 0; i < SOCKET_SLOT_COUNT; ++i) {
    if (read_slot(i).socket != platform::NO_SOCKET) close_slot(i);
  }
}

int64_t now_ms() { return platform::monotonic_us() / 1000; }

enum class WaitResult { READY, TIMED_OUT, CANCELLED, FAILED };

// Waits until deadline (monotonic ms) for the events, ending early when the
// thread's cancel flag turns true. Leaves the platform's error set.
WaitResult wait_until(platform::SocketHandle handle, int32_t events, int64_t deadline, int32_t& ready) {
  for (;;) {
    if (wait_cancel != nullptr && wait_cancel->load()) {
      platform::set_socket_error(platform::SOCKET_ERROR_INTERRUPTED);
      return WaitResult::CANCELLED;
    }
    int64_t left = deadline - now_ms();
    if (left < 0) left = 0;
    int32_t slice = static_cast<int32_t>(left);
    if (wait_cancel != nullptr && slice > CANCEL_CHECK_MS) slice = CANCEL_CHECK_MS;
    ready = platform::wait_for_socket(handle, events, slice);
    if (ready < 0) {
      if (platform::socket_error() == platform::SOCKET_ERROR_INTERRUPTED) continue;
      return WaitResult::FAILED;
    }
    if (ready != 0) return WaitResult::READY;
    if (slice == left) {
      platform::set_socket_error(platform::SOCKET_ERROR_WAIT_TIMED_OUT);
      return WaitResult::TIMED_OUT;
    }
  }
}

bool host_is_little_endian() {
  uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// Copies text and separator into the list buffer.
void append_text(char* buffer, uint32_t& used, const char* text) {
  uint32_t n = static_cast<uint32_t>(std::strlen(text));
  std::memcpy(buffer + used, text, n);
  used += n;
  buffer[used] = 0;
}

NetAddress resolved(uint32_t ip, uint16_t port) { return NetAddress{ip, net_order16(port)}; }

// "%d.%d.%d.%d" of a network-order address into 16 bytes.
void format_dotted(uint32_t ip, char* text) {
  uint8_t b[4];
  std::memcpy(b, &ip, 4);
  std::snprintf(text, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

}  // namespace

uint32_t net_order32(uint32_t value) {
  if (!host_is_little_endian()) return value;
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint16_t net_order16(uint16_t value) {
  if (!host_is_little_endian()) return value;
  return static_cast<uint16_t>((value >> 8) | (value << 8));
}

int32_t socket_layer_acquire() {
  SocketTable& t = table();
  std::lock_guard<std::mutex> guard(t.count_lock);
  if (socket_layer.reference_count.load() > 0) {
    socket_layer.reference_count.fetch_add(1);
    set_error(0);
    return 1;
  }
  // A fresh start begins with every slot free.
  close_every_slot();
  socket_layer.reference_count.store(1);
  set_error(0);
  return 1;
}

int32_t socket_layer_release() {
  SocketTable& t = table();
  std::lock_guard<std::mutex> guard(t.count_lock);
  int32_t left = socket_layer.reference_count.fetch_sub(1) - 1;
  if (left > 0) return left;
  close_every_slot();
  socket_layer.reference_count.store(0);
  set_error(0);
  return 0;
}

int32_t socket_layer_reference_count() { return socket_layer.reference_count.load(); }

int32_t tcp_listen(uint16_t port) {
  SocketTable& t = table();
  std::lock_guard<std::mutex> guard(t.table_lock);
  int32_t slot = claimable_slot_locked(t);
  if (slot < 0) return -1;
  platform::SocketHandle handle = platform::open_tcp_socket();
  if (handle == platform::NO_SOCKET) {
    store_platform_error();
    return -1;
  }
  NetAddress bound{0, 0};
  bool ok = platform::set_socket_reuse_address(handle) &&
            platform::bind_socket(handle, 0, net_order16(port)) &&
            platform::listen_on_socket(handle, TCP_LISTEN_BACKLOG) &&
            platform::socket_local_address(handle, bound.ip, bound.port) &&
            platform::set_socket_nonblocking(handle, true);
  if (!ok) {
    store_platform_error();
    platform::close_socket(handle);
    return -1;
  }
  t.slots[slot] = SocketSlot{handle, bound, 0};
  set_error(0);
  return slot;
}

int32_t tcp_accept(int32_t slot, NetAddress* peer) {
  SocketHold hold;
  if (!hold.take(slot)) return -1;
  const SocketSlot& listener = hold.slot();
  if (listener.is_udp) {
    set_error(0);
    return -1;
  }
  NetAddress from{0, 0};
  platform::SocketHandle handle = platform::accept_on_socket(listener.socket, from.ip, from.port);
  if (handle == platform::NO_SOCKET) {
    store_platform_error();
    return -1;
  }
  SocketTable& t = table();
  std::lock_guard<std::mutex> guard(t.table_lock);
  int32_t fresh = claimable_slot_locked(t);
  if (fresh < 0) {
    platform::close_socket(handle);
    return -1;
  }
  t.slots[fresh] = SocketSlot{handle, from, listener.is_udp};
  if (peer != nullptr) *peer = from;
  platform::set_socket_nonblocking(handle, true);
  store_platform_error();
  return fresh;
}

int32_t tcp_connect(NetAddress destination, int32_t timeout_ms) {
  if (is_none(destination)) return -1;
  SocketTable& t = table();
  int32_t slot;
  platform::SocketHandle handle;
  {
    std::lock_guard<std::mutex> guard(t.table_lock);
    slot = claimable_slot_locked(t);
    if (slot < 0) return -1;
    handle = platform::open_tcp_socket();
    if (handle == platform::NO_SOCKET) {
      store_platform_error();
      return -1;
    }
    t.slots[slot] = SocketSlot{handle, destination, 0};
    add_hold_locked(t, handle);
    platform::set_socket_nonblocking(handle, true);
  }
  struct Release {
    platform::SocketHandle socket;
    ~Release() { drop_hold(socket); }
  } release{handle};
  if (!platform::connect_socket(handle, destination.ip, destination.port)) {
    int32_t error = platform::socket_error();
    if (error != platform::SOCKET_ERROR_WOULD_BLOCK && error != platform::SOCKET_ERROR_IN_PROGRESS) {
      close_slot(slot, handle);
      set_error(error);
      return -1;
    }
    if (timeout_ms <= 0 || timeout_ms > CONNECT_TIMEOUT_MAX_MS) timeout_ms = CONNECT_TIMEOUT_MAX_MS;
    int32_t ready = 0;
    WaitResult waited = wait_until(handle, platform::SOCKET_WRITABLE, now_ms() + timeout_ms, ready);
    if (waited == WaitResult::TIMED_OUT) {
      close_slot(slot, handle);
      set_error(SOCKET_ERROR_TIMED_OUT);
      return -1;
    }
    // A refused connect also shows as writable here: its pending error
    // tells.
    error = waited == WaitResult::READY ? platform::take_socket_pending_error(handle)
                                        : platform::socket_error();
    if (waited != WaitResult::READY || error != 0) {
      close_slot(slot, handle);
      set_error(error);
      return -1;
    }
  }
  set_error(0);
  return slot;
}

int32_t udp_open(uint16_t port) {
  SocketTable& t = table();
  std::lock_guard<std::mutex> guard(t.table_lock);
  int32_t slot = claimable_slot_locked(t);
  if (slot < 0) return -1;
  NetAddress address{0, net_order16(port)};
  platform::SocketHandle handle = platform::open_udp_socket();
  store_platform_error();
  if (handle == platform::NO_SOCKET) return -1;
  platform::set_socket_reuse_address(handle);
  if (port != 0) {
    if (!platform::bind_socket(handle, 0, address.port) ||
        !platform::socket_local_address(handle, address.ip, address.port)) {
      store_platform_error();
      platform::close_socket(handle);
      return -1;
    }
  }
  platform::set_socket_broadcast(handle);
  platform::set_socket_nonblocking(handle, true);
  store_platform_error();
  t.slots[slot] = SocketSlot{handle, address, 1};
  return slot;
}

int32_t socket_open_pair(int32_t& other) {
  SocketTable& t = table();
  std::lock_guard<std::mutex> guard(t.table_lock);
  int32_t first = claimable_slot_locked(t);
  if (first < 0) return -1;
  t.slots[first].socket = -2;  // held while the second slot is found
  int32_t second = claimable_slot_locked(t);
  t.slots[first].socket = platform::NO_SOCKET;
  if (second < 0) return -1;
  platform::SocketHandle a, b;
  if (!platform::open_socket_pair(a, b)) {
    store_platform_error();
    return -1;
  }
  platform::set_socket_nonblocking(a, true);
  platform::set_socket_nonblocking(b, true);
  t.slots[first] = SocketSlot{a, NetAddress{0, 0}, 0};
  t.slots[second] = SocketSlot{b, NetAddress{0, 0}, 0};
  set_error(0);
  other = second;
  return first;
}

int32_t socket_close(int32_t slot) {
  if (!slot_in_range(slot)) {
    set_error(platform::SOCKET_ERROR_NOT_SOCKET);
    return -1;
  }
  int32_t result = close_slot(slot);
  store_platform_error();
  return result;
}

int32_t socket_set_blocking(int32_t slot, bool blocking) {
  SocketHold hold;
  if (!hold.take(slot)) return platform::SOCKET_ERROR_NOT_SOCKET;
  platform::set_socket_nonblocking(hold.slot().socket, !blocking);
  store_platform_error();
  return platform::socket_error();
}

int32_t socket_set_no_delay(int32_t slot) {
  SocketHold hold;
  if (!hold.take(slot)) return platform::SOCKET_ERROR_NOT_SOCKET;
  platform::set_socket_no_delay(hold.slot().socket);
  store_platform_error();
  return platform::socket_error();
}

int32_t socket_send(int32_t slot, const void* data, int32_t length, NetAddress destination) {
  if (!slot_in_range(slot)) {
    set_error(platform::SOCKET_ERROR_NOT_SOCKET);
    return -1;
  }
  SocketTable& t = table();
  std::lock_guard<std::mutex> send_guard(t.send_locks[slot]);
  SocketSlot s = read_slot(slot);
  if (s.socket == platform::NO_SOCKET) {
    set_error(platform::SOCKET_ERROR_NOT_SOCKET);
    return -1;
  }
  if (s.is_udp && is_none(destination)) return -1;
  if (length <= 0) return 0;
  if (data == nullptr) {
    set_error(platform::SOCKET_ERROR_FAULT);
    return -1;
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  int32_t sent = 0;
  int64_t deadline = -1;
  while (sent < length) {
    int32_t n = s.is_udp ? platform::send_on_socket_to(s.socket, bytes + sent, length - sent,
                                                        destination.ip, destination.port)
                         : platform::send_on_socket(s.socket, bytes + sent, length - sent);
    store_platform_error();
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && platform::socket_error() != platform::SOCKET_ERROR_WOULD_BLOCK) return -1;
    // No room yet: wait for it, not spin.
    if (deadline < 0) deadline = now_ms() + socket_layer.send_wait_limit_ms.load();
    int32_t ready = 0;
    if (wait_until(s.socket, platform::SOCKET_WRITABLE, deadline, ready) != WaitResult::READY) {
      store_platform_error();
      return -1;
    }
  }
  return sent;
}

int32_t socket_receive(int32_t slot, void* buffer, int32_t size, bool wait_all) {
  SocketHold hold;
  if (!hold.take(slot)) return -1;
  const SocketSlot& s = hold.slot();
  if (size <= 0) return wait_all ? size : 0;
  if (buffer == nullptr) {
    set_error(platform::SOCKET_ERROR_FAULT);
    return -1;
  }
  SocketTable& t = table();
  if (s.is_udp) {
    std::lock_guard<std::mutex> guard(t.table_lock);
    if (t.slots[slot].socket == s.socket) t.slots[slot].address = NetAddress{0, 0};
  }
  uint8_t* bytes = static_cast<uint8_t*>(buffer);
  int32_t got = 0;
  int64_t deadline = -1;
  for (;;) {
    int32_t n;
    if (s.is_udp) {
      NetAddress from{0, 0};
      n = platform::receive_on_socket_from(s.socket, bytes + got, size - got, from.ip, from.port);
      int32_t error = platform::socket_error();
      if (n >= 0) {
        std::lock_guard<std::mutex> guard(t.table_lock);
        if (t.slots[slot].socket == s.socket) t.slots[slot].address = from;
      }
      platform::set_socket_error(error);
    } else {
      n = platform::receive_on_socket(s.socket, bytes + got, size - got);
    }
    // A close while the call waited shut the socket down: that is no end
    // of the peer's data.
    if (n <= 0 && hold.closed_meanwhile()) return -1;
    store_platform_error();
    int32_t error = platform::socket_error();
    if (n == 0 || (n < 0 && error == platform::SOCKET_ERROR_CONNECTION_RESET)) return 0;
    if (n < 0 && error != platform::SOCKET_ERROR_WOULD_BLOCK) return -1;
    if (!wait_all) return n > 0 ? n : -2;
    if (n > 0) {
      got += n;
      if (got == size) return size;
      continue;
    }
    if (got == 0) return -2;
    // Part of the buffer came: wait for the rest, for a bounded time.
    if (deadline < 0) deadline = now_ms() + socket_layer.receive_wait_limit_ms.load();
    int32_t ready = 0;
    if (wait_until(s.socket, platform::SOCKET_READABLE, deadline, ready) != WaitResult::READY) {
      if (hold.closed_meanwhile()) return -1;
      store_platform_error();
      return -1;
    }
  }
}

int32_t socket_readable(int32_t slot) {
  SocketHold hold;
  if (!hold.take(slot)) return -1;
  int32_t ready = platform::wait_for_socket(hold.slot().socket, platform::SOCKET_READABLE, 0);
  store_platform_error();
  if (ready < 0) return -1;
  return ready != 0 ? 1 : -2;
}

int32_t sockets_wait_readable(const int32_t* slots, int32_t count, int32_t timeout_ms, uint8_t* ready) {
  if (count <= 0) return 0;
  // A worker looks at all its connections every pass: the holds are taken
  // and dropped under one lock each, and up to LOOKED sockets need no heap.
  constexpr int32_t LOOKED = 256;
  platform::SocketHandle local_sockets[LOOKED];
  int32_t local_taken[LOOKED];
  uint8_t local_found[LOOKED];
  std::vector<platform::SocketHandle> heap_sockets;
  std::vector<int32_t> heap_taken;
  std::vector<uint8_t> heap_found;
  platform::SocketHandle* sockets = local_sockets;
  int32_t* taken = local_taken;
  uint8_t* found = local_found;
  if (count > LOOKED) {
    heap_sockets.resize(static_cast<size_t>(count));
    heap_taken.resize(static_cast<size_t>(count));
    heap_found.resize(static_cast<size_t>(count));
    sockets = heap_sockets.data();
    taken = heap_taken.data();
    found = heap_found.data();
  }
  SocketTable& t = table();
  int32_t n = 0;
  {
    std::lock_guard<std::mutex> guard(t.table_lock);
    for (int32_t i = 0; i < count; ++i) {
      if (ready != nullptr) ready[i] = 0;
      if (!slot_in_range(slots[i])) continue;
      const platform::SocketHandle socket = t.slots[slots[i]].socket;
      if (socket == platform::NO_SOCKET) continue;
      add_hold_locked(t, socket);
      sockets[n] = socket;
      taken[n] = i;
      ++n;
    }
  }
  const int32_t result = platform::wait_for_any_socket(sockets, n, timeout_ms, found);
  const int32_t error = platform::socket_error();
  drop_holds(sockets, n);
  platform::set_socket_error(error);
  store_platform_error();
  if (ready != nullptr && result > 0) {
    for (int32_t k = 0; k < n; ++k) ready[taken[k]] = found[k];
  }
  return result;
}

NetAddress socket_peer_address(int32_t slot) {
  if (!slot_in_range(slot)) {
    set_error(platform::SOCKET_ERROR_NOT_SOCKET);
    return NetAddress{0, 0};
  }
  SocketSlot s = read_slot(slot);
  if (s.socket == platform::NO_SOCKET) return NetAddress{0, 0};
  return s.address;
}

NetAddress resolve_address(const char* name, uint16_t port) {
  uint32_t ip = 0;
  if (name != nullptr && name[0] != 0) {
    bool ok = platform::resolve_ipv4(name, ip);
    store_platform_error();
    return ok ? resolved(ip, port) : NetAddress{0, 0};
  }
  int32_t count = 0;
  const char* list = local_address_list(count, "\n");
  if (list != nullptr && count >= 1) {
    std::string first_address(list, std::strcspn(list, "\n"));
    if (first_address.size() > 1023) first_address.resize(1023);
    bool ok = platform::resolve_ipv4(first_address.c_str(), ip);
    store_platform_error();
    if (ok) return resolved(ip, port);
  }
  bool ok = platform::resolve_ipv4(LOOPBACK_ADDRESS_TEXT, ip);
  store_platform_error();
  if (ok) return resolved(ip, port);
  ok = platform::resolve_ipv4(LOCAL_HOST_NAME, ip);
  store_platform_error();
  return ok ? resolved(ip, port) : NetAddress{0, 0};
}

const char* local_address_list(int32_t& count, const char* separator) {
  thread_local char buffer[LOCAL_ADDRESS_LIST_SIZE];
  count = 0;
  buffer[0] = 0;
  if (separator == nullptr) separator = "";
  std::vector<uint32_t> addresses;
  bool ok = platform::host_addresses(addresses);
  store_platform_error();
  if (!ok) return nullptr;
  const uint64_t limit = LOCAL_ADDRESS_LIST_SIZE - 1;
  const uint64_t separator_length = std::strlen(separator);
  uint32_t used = 0;
  uint64_t counted = 0;  // the text so far plus a loopback entry held back
  bool loopback_seen = false;
  for (uint32_t ip : addresses) {
    char text[16];
    format_dotted(ip, text);
    uint64_t step = std::strlen(text) + separator_length;
    if (counted + step > limit) break;
    counted += step;
    if (std::strcmp(text, LOOPBACK_ADDRESS_TEXT) == 0) {
      loopback_seen = true;
      continue;
    }
    append_text(buffer, used, text);
    append_text(buffer, used, separator);
    ++count;
  }
  if (loopback_seen) {
    append_text(buffer, used, LOOPBACK_ADDRESS_TEXT);
    append_text(buffer, used, separator);
    ++count;
  }
  return buffer;
}

const char* address_to_text(uint32_t ip) {
  thread_local char text[16];
  format_dotted(ip, text);
  return text;
}

uint32_t address_ip_host_order(NetAddress address) { return net_order32(address.ip); }
uint16_t address_port_host_order(NetAddress address) { return net_order16(address.port); }

NetAddress make_net_address(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  uint8_t bytes[4] = {a, b, c, d};
  uint32_t ip;
  std::memcpy(&ip, bytes, 4);
  return NetAddress{ip, net_order16(port)};
}

int32_t socket_last_error() { return socket_layer.last_error_word.load(); }
void socket_set_last_error(int32_t value) { set_error(value); }

const char* socket_error_message(int32_t code) {
  for (const ErrorMessage& m : ERROR_MESSAGES) {
    if (m.code == code) return m.text;
  }
  return nullptr;
}

const char* socket_last_error_text() {
  thread_local char text[SOCKET_ERROR_TEXT_SIZE];
  int32_t code = socket_last_error();
  const char* message = socket_error_message(code);
  if (message == nullptr) return "";
  std::snprintf(text, sizeof text, "%d %s", code, message);
  return text;
}

int32_t socket_find_free_slot() {
  SocketTable& t = table();
  std::lock_guard<std::mutex> guard(t.table_lock);
  int32_t slot = find_free_locked(t);
  if (slot < 0) set_error(SOCKET_ERROR_TABLE_FULL);
  return slot;
}

void set_socket_wait_limits(int32_t send_ms, int32_t receive_ms) {
  socket_layer.send_wait_limit_ms.store(send_ms < 0 ? 0 : send_ms);
  socket_layer.receive_wait_limit_ms.store(receive_ms < 0 ? 0 : receive_ms);
}

void set_socket_wait_cancel(const std::atomic<bool>* flag) { wait_cancel = flag; }
