#include "files/text_store_io.h"

#include <cstring>

#include "core/engine_globals.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files/file_replacement.h"
#include "files/media_pack.h"

int32_t resolve_store_name(const char* name, char* result) {
  static MediaPackResolver without_pack = {1, "", "", 0};
  MediaPackResolver* resolver = engine_globals.memory_resolver ? engine_globals.memory_resolver : &without_pack;
  return resolve_media_file(*resolver, name, result, 1);
}

bool write_store_file(const char* name, const std::string& bytes, const char* log_text) {
  if (replace_file_bytes(name, bytes)) return true;
  std::string line = log_text ? log_text : "";
  line += log_name(name);
  line += "\n";
  append_error_log(line.c_str());
  return false;
}

void skip_byte_order_mark(FileChannel& channel) {
  if (channel.position != 0 || channel.size < 3) return;
  unsigned char head[3];
  if (file_channel_read(channel, head, 3) && std::memcmp(head, UTF8_BYTE_ORDER_MARK, 3) == 0) return;
  file_channel_seek(channel, 0, ChannelSeek::FROM_START);
}
