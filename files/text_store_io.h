// What the INI and numbered-line stores share: finding their file through
// the memory resolver, and writing a whole store back without ever losing
// the old file (the bytes go to a new sibling file, which then replaces the
// target).
#pragma once
#include <cstdint>
#include <string>

// resolve_media_file on the engine's memory resolver, extracting into
// memory; result holds MEDIA_PATH_LIMIT bytes. Before start-up has made the
// resolver, a resolver without a pack answers (files and memory files only).
int32_t resolve_store_name(const char* name, char* result);

// Writes bytes as the file of that name through a sibling file that
// replaces it once every byte is written; logs nothing. Only a regular file
// (or an empty folder, removed first) is ever replaced. True when the file
// now holds the bytes; on failure the old file is left as it was.
bool replace_file_bytes(const char* name, const std::string& bytes);

// replace_file_bytes (the existing file's own letter case when the name
// matches one only ignoring case); on failure log_text + name + "\n" is
// appended to the engine log.
bool write_store_file(const char* name, const std::string& bytes, const char* log_text);

// The sibling's name: the target's name followed by this, in its folder.
constexpr const char* STORE_SIBLING_SUFFIX = ".kvx-new";
