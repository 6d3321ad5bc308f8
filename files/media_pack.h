// The media pack appended to the executable, and the resolvers that turn a
// media name into a name a loader can open.
//
// Pack layout (integers signed 32-bit little-endian): entries' stored data,
// then the directory (records of name length, name, data offset, stored
// size, ended by a name length of 0), then the trailer: "vfQ" and the
// directory offset. A negative directory offset counts from the end of the
// file, and then so do the data offsets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/engine_string.h"

constexpr const char* MEDIA_PACK_MAGIC = "vfQ";
constexpr int32_t MEDIA_PACK_TRAILER_SIZE = 7;
constexpr uint32_t MEDIA_PATH_LIMIT = 1024;
// Extracted temporary files are named "vfq" + two letters + the entry name.
constexpr const char* MEDIA_TEMP_PREFIX = "vfq";
// Stands for an entry name that must not become part of a path.
constexpr const char* MEDIA_TEMP_SAFE_NAME = "entry";

struct MediaPackResolver {
  uint8_t enabled;                                // 1: the pack may be searched
  char pack_path[MEDIA_PATH_LIMIT];               // "" = none
  char extracted_temp_path[MEDIA_PATH_LIMIT];     // last temporary file made, "" = none
  uint32_t extracted_block;                       // memory-block id of the last extraction, 0 = none
};

// A resolver as start-up makes it: enabled, no pack, nothing extracted.
MediaPackResolver* create_media_pack_resolver();
// Releases its extraction, then frees it.
void destroy_media_pack_resolver(MediaPackResolver* resolver);
// Start-up: both resolvers of the engine globals, when missing.
void create_media_pack_resolvers();
// Shutdown: release_media_extraction on both resolvers, then destroy them.
void destroy_media_pack_resolvers();

// Turns name into an openable name in result (MEDIA_PATH_LIMIT bytes, always
// written); 1 when result names a file, a memory file or the extracted
// temporary file, 0 otherwise.
int32_t resolve_media_file(MediaPackResolver& resolver, const char* name, char* result, int32_t to_memory);
// Points both resolvers of the engine globals at their packs, enabled.
void set_media_pack_paths(const EngineString& memory_pack_path, const EngineString& temp_pack_path);
// Frees the last extracted block, deletes the last extracted temporary file.
void release_media_extraction(MediaPackResolver& resolver);

// One file to pack: its entry name (no folders) and its bytes, or an entry
// kept as it was stored (mode 1): stored points at its stored bytes, which
// the caller holds while the pack is written.
struct MediaPackSource {
  std::string name;
  std::vector<uint8_t> bytes;
  const uint8_t* stored = nullptr;
  int32_t stored_size = 0;
};

// Appends a media pack of the sources to pack (whatever precedes it, e.g. an
// executable): each entry packed in mode 1 (a stored one copied as it is),
// the directory, "vfQ" and the directory offset, all offsets counted from
// the end. False, with a reason in error and pack unchanged, for a bad entry
// name (empty, over 255 bytes, with a folder, a duplicate ignoring case) or
// a pack too large for 32-bit offsets.
bool append_media_pack(std::vector<uint8_t>& pack, const std::vector<MediaPackSource>& sources,
                       std::string& error);

// One entry as its pack's directory gives it.
struct MediaPackEntry {
  std::string name;
  uint64_t data_at;     // where its stored bytes begin in the file
  int32_t stored_size;  // stored bytes
  uint32_t size;        // what they unpack to
};

// The packs at the end of a file and the program before them. A file packed
// by appending again and again holds several, one after another; the engine
// reads the last.
struct MediaPackContents {
  uint64_t program_size = 0;
  std::vector<std::vector<MediaPackEntry>> packs;  // earliest first, each in directory order
};

// Reads every pack at the end of a file and checks it whole: its directory
// and entries inside it, no two entries sharing stored bytes and none
// reaching into the directory, each entry
// unpacking to its stated size, and, in an executable whose headers say
// where its program ends, the packs starting right there. Memory: one entry
// unpacked at a time; time: what the entries unpack to, at most 256 bytes
// per stored byte. False with the reason in error.
bool read_media_packs(const uint8_t* bytes, size_t size, MediaPackContents& contents, std::string& error);

// What packing the file again writes: each old entry that no later pack and
// no given file replaces (names compared ignoring case), stored as it is,
// the earliest pack's first, then the given files. The entries point into
// bytes.
std::vector<MediaPackSource> repack_media_sources(const uint8_t* bytes, const MediaPackContents& contents,
                                                  std::vector<MediaPackSource> given);

// Splits a file that may end with a media pack: program_size is the length
// of what precedes the pack (the whole size when none ends it) and entries
// the pack's files, unpacked, in directory order. A file that ends with a
// pack that cannot be read whole (a directory or an entry outside the file,
// an entry that does not unpack, entries sharing stored bytes) answers false
// with the reason in error.
bool split_media_pack(const uint8_t* bytes, size_t size, size_t& program_size, std::vector<MediaPackSource>& entries,
                      std::string& error);

// Start-up's check of the executable at path: "" when it ends with a
// readable pack or with none, else why its pack is damaged, as
// read_media_packs names it (entries sharing stored bytes or reaching into
// the directory included). Reads the headers, trailers and directories
// only, nothing is unpacked.
std::string media_pack_damage(const char* path);

// A name for a message or a listing, escaped and cut as log_name shows it.
std::string printable_name(const std::string& name);
