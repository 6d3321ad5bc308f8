// What the INI and numbered-line stores share: finding their file through
// the memory resolver, and writing a whole store back without ever losing
// the old file (files/file_replacement.h).
#pragma once
#include <cstdint>
#include <string>

// resolve_media_file on the engine's memory resolver, extracting into
// memory; result holds MEDIA_PATH_LIMIT bytes. Before start-up has made the
// resolver, a resolver without a pack answers (files and memory files only).
int32_t resolve_store_name(const char* name, char* result);

// replace_file_bytes (the existing file's own letter case when the name
// matches one only ignoring case); on failure log_text + name + "\n" is
// appended to the engine log.
bool write_store_file(const char* name, const std::string& bytes, const char* log_text);
