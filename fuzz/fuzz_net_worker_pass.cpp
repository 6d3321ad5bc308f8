// One pass of the hosting worker over bytes a client sent: the first byte
// picks how much of the input is a host-connection stream, the rest goes to
// a client connection whose player has joined.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/net_game.h"
#include "net/net_worker.h"
#include "net/socket_layer.h"

namespace {

void send_all(int32_t slot, const uint8_t* data, size_t size) {
  if (size > 0) socket_send(slot, data, static_cast<int32_t>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  set_socket_wait_limits(0, 0);
  socket_layer_acquire();
  NetGame* game = net_game_create();
  int32_t host_far = -1, client_far = -1, unused = -1;
  game->client_slot = socket_open_pair(host_far);
  game->listen_slot = socket_open_pair(unused);
  game->is_host = 1;
  game->stop_requested.store(false);
  list_append(game->local_players, player_record_new(-1, 101, 0, "local"));
  std::unique_ptr<NetWorker> worker(new NetWorker());
  net_worker_init(*worker, game);
  int32_t client_near = socket_open_pair(client_far);
  net_worker_add_client(*worker, client_near);
  list_append(game->players, player_record_new(client_near, 101, 0, "joined"));

  size_t split = size > 0 ? (data[0] * (size - 1)) / 255 : 0;
  const uint8_t* rest = size > 0 ? data + 1 : data;
  size_t rest_size = size > 0 ? size - 1 : 0;
  if (split > rest_size) split = rest_size;
  send_all(host_far, rest, split);
  send_all(client_far, rest + split, rest_size - split);
  for (int32_t i = 0; i < 4; ++i) {
    bool activity = false;
    if (net_worker_pass(game, *worker, activity) == NetPassResult::EXIT) break;
  }
  net_worker_exit(game, *worker);
  net_game_free(game);
  for (int32_t i = 0; i < 4; ++i) socket_layer_release();
  return 0;
}
