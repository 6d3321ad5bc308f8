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

// Writes bytes as the file of that name (the existing file's own letter
// case when the name matches one only ignoring case). An empty folder of
// that name is removed first. On failure the target is left as it was, the
// sibling file removed, and log_text + name + "\n" appended to the engine
// log. True when the file now holds the bytes.
bool write_store_file(const char* name, const std::string& bytes, const char* log_text);

// The sibling's name: the target's name followed by this, in its folder.
constexpr const char* STORE_SIBLING_SUFFIX = ".kvx-new";
