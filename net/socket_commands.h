// The game language's socket commands: thin layers over the socket layer that
// turn the language's values (ints, strings, host-order IPv4 integers
// a<<24 | b<<16 | c<<8 | d) into slots and network-order addresses. Ports are
// ints of which the low 16 bits count. Failures pass the layer's values
// through; net_last_error_text tells the reason.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// The separator of net_local_ip_list.
constexpr const char* NET_LOCAL_IP_SEPARATOR = "|";
constexpr uint32_t NET_LOCAL_IP_BUFFER_SIZE = 4096;

int32_t net_start();
int32_t net_stop();
int32_t net_tcp_listen(int32_t port);
// -1 when the host does not resolve; the time-out as tcp_connect takes it.
int32_t net_tcp_connect(const EngineString& host, int32_t port, int32_t timeout_ms);
// The peer's address goes to ip on success only.
int32_t net_tcp_accept(int32_t slot, int32_t& ip);
int32_t net_udp_open(int32_t port);
// -1 on a UDP slot (it needs a destination).
int32_t net_send(int32_t slot, const EngineString& text);
int32_t net_send_to(int32_t slot, const EngineString& text, int32_t ip, int32_t port);
// One receive of at most size bytes into text: the count, 0 closed, -2
// nothing waiting, -1 error; text is empty unless bytes came. A size of 0
// or less receives nothing and gives 0.
int32_t net_receive(int32_t slot, EngineString& text, int32_t size);
// The first address, -1 when the name does not resolve (255.255.255.255
// reads the same).
int32_t net_resolve(const EngineString& host);
EngineString net_address_text(int32_t ip);
// The slot's stored address (the peer, or the last UDP sender); 0 for a
// free slot.
int32_t net_remote_ip(int32_t slot);
int32_t net_remote_port(int32_t slot);
// 1 closed, else 0.
int32_t net_close(int32_t slot);
// The error word after the call.
int32_t net_set_blocking(int32_t slot, int32_t flag);
// The addresses separated by "|", loopback last, no "|" at the end; "" when
// there is none.
EngineString net_local_ip_list();
EngineString net_last_error_text();
