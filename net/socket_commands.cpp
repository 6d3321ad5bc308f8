/*
 * Turns the game language's socket commands into socket layer calls. Ports keep their low 16 bits,
 * host-order integer IPs are put into network order going in and back to host order coming out,
 * and EngineStrings are passed as data and length or filled by a receive. Each command makes one
 * layer call and passes its value through, so the layer's error word stays set for
 * net_last_error_text.
 */
#include "net/socket_commands.h"

#include <cstring>

#include "net/socket_layer.h"

namespace {

// For example, 70000 keeps its low 16 bits and becomes 4464.
uint16_t low_port(int32_t port) { return static_cast<uint16_t>(static_cast<uint32_t>(port) & 0xFFFFu); }

int32_t host_order_ip(NetAddress address) {
  return static_cast<int32_t>(address_ip_host_order(address));
}

}  // namespace

int32_t net_start() { return socket_layer_acquire() != 0 ? 1 : 0; }

int32_t net_stop() { return socket_layer_release(); }

int32_t net_tcp_listen(int32_t port) { return tcp_listen(low_port(port)); }

int32_t net_tcp_connect(const EngineString& host, int32_t port, int32_t timeout_ms) {
  NetAddress address = resolve_address(host.data, low_port(port));
  // resolve_address gives the all-zero address when the name fails, so no connect is tried.
  if (address.ip == 0 && address.port == 0) return -1;
  return tcp_connect(address, timeout_ms);
}

int32_t net_tcp_accept(int32_t slot, int32_t& ip) {
  NetAddress peer{0, 0};
  int32_t fresh = tcp_accept(slot, &peer);
  if (fresh >= 0) ip = host_order_ip(peer);
  return fresh;
}

int32_t net_udp_open(int32_t port) { return udp_open(low_port(port)); }

int32_t net_send(int32_t slot, const EngineString& text) {
  return socket_send(slot, text.data, text.length, NetAddress{0, 0});
}

int32_t net_send_to(int32_t slot, const EngineString& text, int32_t ip, int32_t port) {
  NetAddress to{net_order32(static_cast<uint32_t>(ip)), net_order16(low_port(port))};
  return socket_send(slot, text.data, text.length, to);
}

int32_t net_receive(int32_t slot, EngineString& text, int32_t size) {
  if (size <= 0) {
    string_release(text);
    return 0;
  }
  char* buffer = string_buffer(text, static_cast<uint32_t>(size));
  int32_t n = socket_receive(slot, buffer, size, false);
  if (n > 0) {
    // A terminator goes after the bytes and length takes the count.
    buffer[n] = 0;
    text.length = n;
    return n;
  }
  // On 0, -1 or -2 the string is released, so text is left empty.
  string_release(text);
  return n;
}

int32_t net_resolve(const EngineString& host) {
  NetAddress address = resolve_address(host.data, 0);
  if (address.ip == 0 && address.port == 0) return -1;
  return host_order_ip(address);
}

EngineString net_address_text(int32_t ip) {
  return EngineString(address_to_text(net_order32(static_cast<uint32_t>(ip))));
}

int32_t net_remote_ip(int32_t slot) { return host_order_ip(socket_peer_address(slot)); }

int32_t net_remote_port(int32_t slot) { return address_port_host_order(socket_peer_address(slot)); }

// socket_close gives close's result, which is 0 on success.
int32_t net_close(int32_t slot) { return socket_close(slot) == 0 ? 1 : 0; }

int32_t net_set_blocking(int32_t slot, int32_t flag) { return socket_set_blocking(slot, flag != 0); }

EngineString net_local_ip_list() {
  // The call takes its own hold on the layer and gives it back below.
  socket_layer_acquire();
  int32_t count = 0;
  const char* list = local_address_list(count, NET_LOCAL_IP_SEPARATOR);
  EngineString result;
  if (list != nullptr) {
    char buffer[NET_LOCAL_IP_BUFFER_SIZE];
    // A list longer than 4095 bytes is cut short here.
    std::strncpy(buffer, list, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = 0;
    // The separator after the last address goes.
    if (char* last = std::strrchr(buffer, NET_LOCAL_IP_SEPARATOR[0])) *last = 0;
    if (count >= 1) result = EngineString(buffer);
  }
  socket_layer_release();
  return result;
}

EngineString net_last_error_text() { return EngineString(socket_last_error_text()); }
