// What the INI and numbered-line stores share: finding their file through
// the memory resolver, and writing a whole store back without ever losing
// the old file (files/file_replacement.h).
#pragma once
#include <cstdint>
#include <string>

struct FileChannel;

// resolve_media_file on the engine's memory resolver, extracting into
// memory; result holds MEDIA_PATH_LIMIT bytes. Before start-up has made the
// resolver, a resolver without a pack answers (files and memory files only).
int32_t resolve_store_name(const char* name, char* result);

// replace_file_bytes (the existing file's own letter case when the name
// matches one only ignoring case); on failure log_text + name + "\n" is
// appended to the engine log.
bool write_store_file(const char* name, const std::string& bytes, const char* log_text);

// A UTF-8 byte-order mark at the very start of a file that both stores
// read: Windows editors write one, and it is no text of the file.
constexpr unsigned char UTF8_BYTE_ORDER_MARK[3] = {0xEF, 0xBB, 0xBF};
// Passes over a byte-order mark when the channel stands at the start of its
// file; anything else is left to be read.
void skip_byte_order_mark(FileChannel& channel);
