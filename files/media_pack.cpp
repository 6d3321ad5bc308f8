#include "files/media_pack.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "core/ascii_case.h"
#include "core/engine_globals.h"
#include "core/exit_release.h"
#include "files/engine_log.h"
#include "files/executable_end.h"
#include "files/file_channel.h"
#include "files/memory_blocks.h"
#include "files/packed_codec.h"
#include "platform/files.h"

namespace {

constexpr int32_t MAX_ENTRY_NAME_LENGTH = 255;

int32_t read_le32(const uint8_t* bytes) {
  return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                              static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

void put_le32(std::vector<uint8_t>& out, int32_t value) {
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

bool equal_ignoring_case(const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

void copy_text(char* destination, const char* text) {
  size_t n = std::strlen(text);
  if (n >= MEDIA_PATH_LIMIT) n = MEDIA_PATH_LIMIT - 1;
  std::memcpy(destination, text, n);
  destination[n] = 0;
}

// Reads exactly n bytes at offset of the pack, which must lie wholly below
// limit; nothing outside the pack is ever read.
bool read_pack_at(FileChannel& pack, int64_t offset, void* destination, int32_t n, int64_t limit) {
  if (offset < 0 || n < 0 || offset + n > limit) return false;
  if (!file_channel_seek(pack, static_cast<int32_t>(offset), ChannelSeek::FROM_START)) return false;
  return file_channel_read(pack, destination, n);
}

// Without a view, the directory is read through a window of the pack's
// bytes: a walk costs one read per window, not a seek and a read per field.
constexpr int32_t PACK_WINDOW_SIZE = 64 * 1024;

// The pack's bytes for one lookup: a view of them in memory (a pack kept
// mapped, or one held in a memory block), else read from the open channel.
struct PackBytes {
  FileChannel& channel;
  const uint8_t* view = nullptr;
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> window;
  int64_t window_start = 0;   // pack offset of window[0]
  int64_t window_length = 0;  // bytes held
  // The kept mapping's verdict on the whole pack, or null: checked anew.
  int8_t* damaged = nullptr;

  explicit PackBytes(FileChannel& open_channel) : channel(open_channel) {}

  // Exactly n bytes at offset, which must lie wholly below limit; without a
  // view, served from the window, which moves to offset when it does not
  // hold the bytes.
  bool read(int64_t offset, void* destination, int32_t n, int64_t limit) {
    if (offset < 0 || n < 0 || offset + n > limit || limit > size) return false;
    // A mapped pack can be cut short by someone else while it is read.
    if (view != nullptr) return platform::copy_from_mapping(destination, view + offset, static_cast<uint64_t>(n));
    if (n > PACK_WINDOW_SIZE) return read_pack_at(channel, offset, destination, n, limit);
    if (offset < window_start || offset + n > window_start + window_length) {
      if (!window) window.reset(new uint8_t[PACK_WINDOW_SIZE]);
      const int64_t left = size - offset;
      const int32_t want = left < PACK_WINDOW_SIZE ? static_cast<int32_t>(left) : PACK_WINDOW_SIZE;
      window_length = 0;
      if (!read_pack_at(channel, offset, window.get(), want, size)) return false;
      window_start = offset;
      window_length = want;
    }
    std::memcpy(destination, window.get() + (offset - window_start), static_cast<size_t>(n));
    return true;
  }

  // The n bytes at offset (wholly inside the pack): in place in the view, or
  // read into holder; null when they cannot be read.
  const uint8_t* bytes_at(int64_t offset, int32_t n, std::unique_ptr<uint8_t[]>& holder) {
    if (offset < 0 || n < 0 || offset + n > size) return nullptr;
    if (view != nullptr) return view + offset;
    holder.reset(new uint8_t[n == 0 ? 1 : static_cast<size_t>(n)]);
    return read_pack_at(channel, offset, holder.get(), n, offset + n) ? holder.get() : nullptr;
  }
};

// Packs kept mapped for the process, one per resolver's path, so a lookup
// reads the directory and unpacks the stored bytes in place: no copy from
// the file and no open per lookup. A mapping is used only while its path
// still names that file unchanged; anything else maps afresh or reads.
constexpr int KEPT_PACK_SLOTS = 2;

struct KeptPack {
  char path[MEDIA_PATH_LIMIT];
  platform::MappedFile mapped;
  uint64_t last_use;
  int8_t damaged;  // the whole pack's check of this mapping: -1 not yet made, else 0 or 1
};

struct KeptPacks {
  KeptPack slots[KEPT_PACK_SLOTS];
  uint64_t uses = 0;
};

void release_kept_packs();

// Never destroyed: released by the exit steps.
KeptPacks& kept_packs() {
  static KeptPacks* packs = [] {
    KeptPacks* made = new KeptPacks();
    register_exit_release(release_kept_packs);
    return made;
  }();
  return *packs;
}

void release_kept_packs() {
  for (KeptPack& slot : kept_packs().slots) {
    platform::unmap_file(slot.mapped);
    slot.path[0] = 0;
  }
}

// The pack at path made readable into bytes: in place when it is a memory
// file or mapped, else through channel. False when it cannot be opened.
bool open_pack(const char* path, FileChannel& channel, PackBytes& bytes) {
  if (has_memory_file_prefix(path)) {
    if (!file_channel_open_read(channel, path)) return false;
    bytes.view = channel.memory;
    bytes.size = channel.size;
    return true;
  }
  KeptPacks& packs = kept_packs();
  KeptPack* slot = nullptr;
  for (KeptPack& candidate : packs.slots) {
    if (candidate.mapped.bytes != nullptr && std::strcmp(candidate.path, path) == 0) slot = &candidate;
  }
  if (slot != nullptr) {
    slot->last_use = ++packs.uses;
    if (platform::mapped_file_current(path, slot->mapped)) {
      bytes.view = slot->mapped.bytes;
      bytes.size = slot->mapped.size;
      bytes.damaged = &slot->damaged;
      return true;
    }
    platform::unmap_file(slot->mapped);
  }
  if (!file_channel_open_read(channel, path)) return false;
  bytes.size = file_channel_size(channel);
  if (bytes.size <= 0) return true;
  platform::MappedFile mapped;
  if (!platform::map_file(channel.handle, mapped)) return true;
  if (mapped.size != bytes.size) {  // grown past 32-bit sizes, or changed meanwhile
    platform::unmap_file(mapped);
    return true;
  }
  if (slot == nullptr) {
    slot = &packs.slots[0];
    for (KeptPack& candidate : packs.slots) {
      if (candidate.mapped.bytes == nullptr || candidate.last_use < slot->last_use) slot = &candidate;
      if (slot->mapped.bytes == nullptr) break;
    }
    platform::unmap_file(slot->mapped);
    copy_text(slot->path, path);
    slot->last_use = ++packs.uses;
  }
  slot->mapped = mapped;
  slot->damaged = -1;
  bytes.view = mapped.bytes;
  bytes.damaged = &slot->damaged;
  file_channel_close(channel);
  return true;
}

// The temporary file's name: "vfq", two letters from the entry's offset and
// size, and the entry's name when that is safe inside a path.
std::string temp_entry_name(const char* entry_name, int32_t data_offset, int32_t stored_size, std::string& safe) {
  std::string letters;
  letters += static_cast<char>('A' + (static_cast<uint32_t>(data_offset) & 0xFFu) % 26);
  letters += static_cast<char>('A' + (static_cast<uint32_t>(stored_size) & 0xFFu) % 26);
  safe = entry_name;
  if (safe.find('/') != std::string::npos || safe.find('\\') != std::string::npos ||
      safe.find("..") != std::string::npos) {
    safe = MEDIA_TEMP_SAFE_NAME;
  }
  return std::string(MEDIA_TEMP_PREFIX) + letters;
}

// Why the pack as a whole cannot be read, "" when it can: start-up's check.
std::string pack_damage(PackBytes& pack);

// A pack that start-up would name damaged is read for nothing: a lookup
// in it finds no entry. Checked once per kept mapping, else per lookup.
bool pack_is_damaged(PackBytes& pack) {
  if (pack.damaged != nullptr && *pack.damaged >= 0) return *pack.damaged != 0;
  const bool damaged = !pack_damage(pack).empty();
  if (pack.damaged != nullptr) *pack.damaged = damaged ? 1 : 0;
  return damaged;
}

struct FoundEntry {
  char name[MAX_ENTRY_NAME_LENGTH + 1];
  int32_t data_offset;
  int32_t stored_size;
  int64_t data_at;  // offset of the stored bytes in the pack; -1 when outside it
};

enum class PackLookup { FOUND, MISSING, FOREIGN, UNUSABLE };

// Steps through the trailer and the directory for the last `wanted_length`
// bytes of wanted.
PackLookup find_pack_entry(PackBytes& window, const uint8_t* wanted, size_t wanted_length, FoundEntry& entry) {
  const int64_t size = window.size;
  if (size < MEDIA_PACK_TRAILER_SIZE) return PackLookup::UNUSABLE;
  const int64_t limit = size - MEDIA_PACK_TRAILER_SIZE;
  uint8_t trailer[MEDIA_PACK_TRAILER_SIZE];
  if (!window.read(limit, trailer, 3, size)) return PackLookup::UNUSABLE;
  if (std::memcmp(trailer, MEDIA_PACK_MAGIC, 3) != 0) return PackLookup::FOREIGN;
  if (!window.read(limit + 3, trailer + 3, 4, size)) return PackLookup::UNUSABLE;
  const int32_t directory_offset = read_le32(trailer + 3);
  const bool from_end = directory_offset < 0;
  int64_t at = from_end ? size + directory_offset : directory_offset;

  for (;;) {
    uint8_t name_length = 0;
    if (!window.read(at, &name_length, 1, limit) || name_length == 0) return PackLookup::MISSING;
    uint8_t record[MAX_ENTRY_NAME_LENGTH + 8];
    if (!window.read(at + 1, record, name_length + 8, limit)) return PackLookup::MISSING;
    at += 1 + name_length + 8;
    if (name_length != wanted_length || !equal_ignoring_case(record, wanted, wanted_length)) continue;
    std::memcpy(entry.name, record, name_length);
    entry.name[name_length] = 0;
    entry.data_offset = read_le32(record + name_length);
    entry.stored_size = read_le32(record + name_length + 4);
    break;
  }

  const int64_t data_at = from_end ? size + entry.data_offset : entry.data_offset;
  // A stored size below the size field, or a range outside the pack, is a
  // damaged entry: it reads as an empty file.
  const bool inside = entry.stored_size >= 4 && data_at >= 0 && data_at + entry.stored_size <= limit;
  entry.data_at = inside ? data_at : -1;
  return PackLookup::FOUND;
}

struct EntryUnpack {
  const uint8_t* stored;
  int32_t stored_size;
  uint8_t* destination;
  uint32_t capacity;
  uint32_t produced;
  bool unpacked;
};

void unpack_stored_bytes(void* context) {
  EntryUnpack* unpack = static_cast<EntryUnpack*>(context);
  unpack->unpacked = packed_lzo_unpack_into(unpack->stored, unpack->stored_size, unpack->destination,
                                            unpack->capacity, unpack->produced);
}

// The entry's bytes, unpacked straight into the block a memory file will
// own; size is 0 (and bytes null) for a damaged entry. The stored bytes may
// lie in a mapping that is cut short meanwhile: then the entry is damaged.
std::unique_ptr<uint8_t[]> unpack_entry(PackBytes& pack, const FoundEntry& entry, uint32_t& size) {
  size = 0;
  if (entry.data_at < 0) return nullptr;
  std::unique_ptr<uint8_t[]> holder;
  const uint8_t* stored = pack.bytes_at(entry.data_at, entry.stored_size, holder);
  if (stored == nullptr) return nullptr;
  // The stated size alone, read safely: the check needs only those bytes and
  // the stored size.
  uint8_t size_field[4];
  if (!platform::copy_from_mapping(size_field, stored, sizeof size_field)) return nullptr;
  uint32_t stated = 0;
  if (!packed_lzo_stated_size(size_field, entry.stored_size, stated)) return nullptr;
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[stated == 0 ? 1 : stated]);  // no zeroing: LZO writes it
  EntryUnpack unpack = {stored, entry.stored_size, bytes.get(), stated, 0, false};
  if (!platform::run_reading_mapping(unpack_stored_bytes, &unpack) || !unpack.unpacked) return nullptr;
  size = unpack.produced;
  return bytes;
}

}  // namespace

MediaPackResolver* create_media_pack_resolver() {
  MediaPackResolver* resolver = new MediaPackResolver();
  resolver->enabled = 1;
  resolver->pack_path[0] = 0;
  resolver->extracted_temp_path[0] = 0;
  resolver->extracted_block = 0;
  return resolver;
}

void destroy_media_pack_resolver(MediaPackResolver* resolver) {
  if (resolver == nullptr) return;
  release_media_extraction(*resolver);
  delete resolver;
}

void create_media_pack_resolvers() {
  if (engine_globals.memory_resolver == nullptr) engine_globals.memory_resolver = create_media_pack_resolver();
  if (engine_globals.temp_file_resolver == nullptr) {
    engine_globals.temp_file_resolver = create_media_pack_resolver();
  }
}

void destroy_media_pack_resolvers() {
  destroy_media_pack_resolver(engine_globals.memory_resolver);
  engine_globals.memory_resolver = nullptr;
  destroy_media_pack_resolver(engine_globals.temp_file_resolver);
  engine_globals.temp_file_resolver = nullptr;
}

void release_media_extraction(MediaPackResolver& resolver) {
  if (resolver.extracted_block != 0) {
    unregister_memory_block(resolver.extracted_block);
    resolver.extracted_block = 0;
  }
  if (resolver.extracted_temp_path[0] != 0) {
    if (platform::path_kind(resolver.extracted_temp_path) == platform::PathKind::FOLDER) {
      platform::remove_folder(resolver.extracted_temp_path);
    } else {
      platform::delete_file(resolver.extracted_temp_path);
    }
    resolver.extracted_temp_path[0] = 0;
  }
}

void set_media_pack_paths(const EngineString& memory_pack_path, const EngineString& temp_pack_path) {
  MediaPackResolver* resolvers[2] = {engine_globals.memory_resolver, engine_globals.temp_file_resolver};
  const EngineString* paths[2] = {&memory_pack_path, &temp_pack_path};
  for (int i = 0; i < 2; ++i) {
    MediaPackResolver* resolver = resolvers[i];
    if (resolver == nullptr) continue;
    resolver->enabled = 1;
    release_media_extraction(*resolver);
    // A path that does not fit is no pack (cutting it would name another file).
    if (static_cast<uint32_t>(paths[i]->length) >= MEDIA_PATH_LIMIT) {
      resolver->pack_path[0] = 0;
    } else {
      copy_text(resolver->pack_path, paths[i]->data);
    }
  }
}

int32_t resolve_media_file(MediaPackResolver& resolver, const char* name, char* result, int32_t to_memory) {
  // Only the name of a live block passes through, and the resolver's own
  // extraction (which it may be) stays.
  if (name != nullptr && open_memory_file(name)) {
    copy_text(result, name);
    return 1;
  }
  release_media_extraction(resolver);
  result[0] = 0;
  if (name == nullptr || name[0] == 0) return 0;
  const size_t name_length = std::strlen(name);
  if (name_length >= MEDIA_PATH_LIMIT) return 0;
  std::memcpy(result, name, name_length + 1);

  // Any other "mem://" name is a media name for the pack, never an OS path.
  if (!has_memory_file_prefix(name) && platform::path_kind(name) == platform::PathKind::FILE) return 1;
  if (resolver.enabled == 0) return 0;
  if (resolver.pack_path[0] == 0) {
    resolver.enabled = 0;
    return 0;
  }
  FileChannel pack;
  PackBytes pack_bytes(pack);
  if (!open_pack(resolver.pack_path, pack, pack_bytes)) {
    resolver.enabled = 0;
    return 0;
  }

  size_t last = name_length;
  while (last > 0 && name[last - 1] != '/' && name[last - 1] != '\\') --last;
  const uint8_t* wanted = reinterpret_cast<const uint8_t*>(name + last);
  FoundEntry entry{};
  PackLookup lookup = find_pack_entry(pack_bytes, wanted, name_length - last, entry);
  if (lookup == PackLookup::FOREIGN) {
    file_channel_close(pack);
    resolver.enabled = 0;
    return 0;
  }
  if (lookup != PackLookup::FOUND || pack_is_damaged(pack_bytes)) {
    file_channel_close(pack);
    result[0] = 0;
    return 0;
  }
  uint32_t unpacked = 0;
  std::unique_ptr<uint8_t[]> bytes = unpack_entry(pack_bytes, entry, unpacked);
  file_channel_close(pack);

  if (to_memory != 0) {
    resolver.extracted_block = register_memory_block(std::move(bytes), unpacked);
    format_memory_file_name(unpacked, resolver.extracted_block, result);
    return 1;
  }

  std::string safe_name;
  std::string prefix = temp_entry_name(entry.name, entry.data_offset, entry.stored_size, safe_name);
  std::string path;
  platform::FileHandle file =
      platform::create_unique_file(platform::temp_folder(), prefix + safe_name, prefix, safe_name, path);
  if (file == platform::NO_FILE || path.size() >= MEDIA_PATH_LIMIT) {
    if (file != platform::NO_FILE) {
      platform::close_file(file);
      platform::delete_file(path.c_str());
    }
    return 0;
  }
  if (unpacked > 0) platform::write_file(file, bytes.get(), unpacked);
  platform::close_file(file);
  copy_text(resolver.extracted_temp_path, path.c_str());
  copy_text(result, path.c_str());
  return 1;
}

namespace {

std::string lowered(const std::string& name) {
  std::string key = name;
  for (char& c : key) c = lower_ascii(c);
  return key;
}

std::string quoted_name(const std::string& name) { return "\"" + printable_name(name) + "\""; }

std::string count_text(uint64_t n) {
  char text[32];
  std::snprintf(text, sizeof text, "%" PRIu64, n);
  return text;
}

const char* const DAMAGED = "the pack at its end is damaged: ";

bool read_from_memory(void* context, uint64_t offset, void* destination, uint32_t n) {
  const std::pair<const uint8_t*, uint64_t>& file = *static_cast<const std::pair<const uint8_t*, uint64_t>*>(context);
  if (offset > file.second || n > file.second - offset) return false;
  std::memcpy(destination, file.first + offset, n);
  return true;
}

bool read_from_pack(void* context, uint64_t offset, void* destination, uint32_t n) {
  PackBytes& pack = *static_cast<PackBytes*>(context);
  if (offset > static_cast<uint64_t>(pack.size) || n > static_cast<uint64_t>(INT32_MAX)) return false;
  return pack.read(static_cast<int64_t>(offset), destination, static_cast<int32_t>(n), pack.size);
}

enum class TailPack { NONE, PACK, DAMAGED };

// The pack whose trailer ends at `end` (the file's end, or where a later
// pack begins): its entries and where it starts, every record and entry
// inside it and each stated size one the stored bytes could give.
TailPack read_pack_before(ExecutableRead read, void* context, int64_t end, std::vector<MediaPackEntry>& entries,
                          int64_t& start, std::string& error) {
  entries.clear();
  uint8_t trailer[MEDIA_PACK_TRAILER_SIZE];
  if (end < MEDIA_PACK_TRAILER_SIZE ||
      !read(context, static_cast<uint64_t>(end - MEDIA_PACK_TRAILER_SIZE), trailer, MEDIA_PACK_TRAILER_SIZE) ||
      std::memcmp(trailer, MEDIA_PACK_MAGIC, 3) != 0) {
    return TailPack::NONE;
  }
  if (end > INT32_MAX) {
    error = "the pack at its end is beyond 32-bit offsets";
    return TailPack::DAMAGED;
  }
  const int64_t limit = end - MEDIA_PACK_TRAILER_SIZE;
  const int32_t directory_offset = read_le32(trailer + 3);
  const bool from_end = directory_offset < 0;
  const int64_t directory_at = from_end ? end + directory_offset : directory_offset;
  if (directory_at < 0 || directory_at >= limit) {
    error = std::string(DAMAGED) + "its directory lies outside the file";
    return TailPack::DAMAGED;
  }
  start = directory_at;
  int64_t end_of_directory = directory_at;  // its terminating byte
  for (int64_t at = directory_at;;) {
    uint8_t record[1 + MAX_ENTRY_NAME_LENGTH + 8];
    if (at >= limit || !read(context, static_cast<uint64_t>(at), record, 1)) {
      error = std::string(DAMAGED) + "its directory runs into the trailer";
      return TailPack::DAMAGED;
    }
    const uint8_t name_length = record[0];
    if (name_length == 0) {
      end_of_directory = at;
      break;
    }
    if (at + 1 + name_length + 8 > limit ||
        !read(context, static_cast<uint64_t>(at + 1), record + 1, name_length + 8u)) {
      error = std::string(DAMAGED) + "its directory runs into the trailer";
      return TailPack::DAMAGED;
    }
    MediaPackEntry entry;
    entry.name.assign(reinterpret_cast<const char*>(record + 1), name_length);
    const int32_t data_offset = read_le32(record + 1 + name_length);
    entry.stored_size = read_le32(record + 1 + name_length + 4);
    at += 1 + name_length + 8;
    const int64_t data_at = from_end ? end + data_offset : data_offset;
    uint8_t size_field[4];
    if (entry.stored_size < 4 || data_at < 0 || data_at + entry.stored_size > limit ||
        !read(context, static_cast<uint64_t>(data_at), size_field, sizeof size_field)) {
      error = std::string(DAMAGED) + "entry " + quoted_name(entry.name) + " lies outside it";
      return TailPack::DAMAGED;
    }
    if (!packed_lzo_stated_size(size_field, entry.stored_size, entry.size)) {
      error = std::string(DAMAGED) + "entry " + quoted_name(entry.name) + " does not unpack";
      return TailPack::DAMAGED;
    }
    entry.data_at = static_cast<uint64_t>(data_at);
    if (data_at < start) start = data_at;
    entries.push_back(std::move(entry));
  }
  // Stored bytes that are the directory's own would be read as an entry's:
  // what the directory says cannot also be what it points at.
  const int64_t directory_end = end_of_directory + 1;
  for (const MediaPackEntry& entry : entries) {
    const int64_t from = static_cast<int64_t>(entry.data_at);
    if (from < directory_end && from + entry.stored_size > directory_at) {
      error = std::string(DAMAGED) + "entry " + quoted_name(entry.name) + " runs into its directory";
      return TailPack::DAMAGED;
    }
  }
  return TailPack::PACK;
}

// Entries that share stored bytes would each be unpacked (and kept) in full:
// a small file could stand for any amount of memory.
bool check_no_shared_bytes(const std::vector<MediaPackEntry>& entries, std::string& error) {
  std::vector<const MediaPackEntry*> order;
  order.reserve(entries.size());
  for (const MediaPackEntry& entry : entries) order.push_back(&entry);
  std::stable_sort(order.begin(), order.end(),
                   [](const MediaPackEntry* a, const MediaPackEntry* b) { return a->data_at < b->data_at; });
  for (size_t i = 1; i < order.size(); ++i) {
    if (order[i - 1]->data_at + static_cast<uint64_t>(order[i - 1]->stored_size) > order[i]->data_at) {
      error = std::string(DAMAGED) + "entries " + quoted_name(order[i - 1]->name) + " and " +
              quoted_name(order[i]->name) + " share stored bytes";
      return false;
    }
  }
  return true;
}

// Unpacks entry into destination, which holds entry.size bytes or more.
bool unpack_whole(const uint8_t* bytes, const MediaPackEntry& entry, uint8_t* destination, std::string& error) {
  uint32_t produced = 0;
  if (!packed_lzo_unpack_into(bytes + entry.data_at, entry.stored_size, destination, entry.size, produced) ||
      produced != entry.size) {
    error = std::string(DAMAGED) + "entry " + quoted_name(entry.name) + " does not unpack";
    return false;
  }
  return true;
}

// A file that is no executable this reader knows and ends with the first
// bytes of a trailer, the directory's end before them: a pack cut 1 to 5
// bytes short (after more, nothing tells a pack's bytes from any others).
bool ends_inside_a_trailer(ExecutableRead read, void* context, uint64_t size) {
  constexpr uint32_t MOST_CUT = 5;
  uint8_t tail[MEDIA_PACK_TRAILER_SIZE];
  for (uint32_t cut = 1; cut <= MOST_CUT; ++cut) {
    const uint32_t kept = MEDIA_PACK_TRAILER_SIZE - cut;  // trailer bytes left
    if (size < kept + 1u || !read(context, size - kept - 1, tail, kept + 1)) continue;
    const uint32_t magic = kept < 3 ? kept : 3;
    if (tail[0] == 0 && std::memcmp(tail + 1, MEDIA_PACK_MAGIC, magic) == 0) return true;
  }
  return false;
}

// Where the packs start (`start`, after taking every one) against where the
// executable's headers say its program ends; "" when they agree or the
// file is no executable this reader knows (and shows no cut trailer).
std::string program_end_damage(ExecutableRead read, void* context, uint64_t size, uint64_t start, bool any_pack) {
  uint64_t program_end = 0;
  if (!executable_program_end(read, context, size, program_end)) {
    if (!any_pack && ends_inside_a_trailer(read, context, size)) {
      return std::string(DAMAGED) + "the file ends inside its trailer (it may have been cut short)";
    }
    return "";
  }
  if (program_end == start) return "";
  if (start > program_end) {
    if (!any_pack) {
      return std::string(DAMAGED) + "the " + count_text(start - program_end) +
             " bytes after the program do not end with a pack's trailer (the file may have been cut short)";
    }
    return std::string(DAMAGED) + count_text(start - program_end) + " bytes between the program and its pack are no pack";
  }
  // A whole pack ends the file: its headers, not the file, are at fault.
  if (!any_pack) {
    return "the file is cut short: its program's headers reach " + count_text(program_end - size) +
           " bytes past its end";
  }
  return std::string(DAMAGED) + "it begins " + count_text(program_end - start) + " bytes inside the program";
}

}  // namespace

std::string printable_name(const std::string& name) { return log_name(name.data(), name.size()); }

bool append_media_pack(std::vector<uint8_t>& pack, const std::vector<MediaPackSource>& sources,
                       std::string& error) {
  std::unordered_set<std::string> names;
  names.reserve(sources.size());
  for (const MediaPackSource& source : sources) {
    const std::string& name = source.name;
    if (name.empty() || name.size() > static_cast<size_t>(MAX_ENTRY_NAME_LENGTH)) {
      error = "entry name must be 1 to 255 bytes: " + quoted_name(name);
      return false;
    }
    if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
      error = "entry name must not hold a folder: " + quoted_name(name);
      return false;
    }
    if (!names.insert(lowered(name)).second) {
      error = "duplicate entry name (letter case is ignored): " + quoted_name(name);
      return false;
    }
    if (source.stored == nullptr && source.bytes.size() > PACKED_CODEC_MAX_UNPACKED_SIZE) {
      error = "file too large for the pack: " + quoted_name(name);
      return false;
    }
  }

  std::vector<uint8_t> data;
  std::vector<uint64_t> starts;
  auto codec = make_packed_codec(PACKED_CODEC_MODE_LZO1X);
  for (const MediaPackSource& source : sources) {
    starts.push_back(data.size());
    if (source.stored != nullptr) {
      data.insert(data.end(), source.stored, source.stored + source.stored_size);
      continue;
    }
    int32_t n = packed_codec_pack(*codec, source.bytes.data(), static_cast<int32_t>(source.bytes.size()));
    if (n <= 0) {
      error = "cannot pack " + quoted_name(source.name);
      return false;
    }
    data.insert(data.end(), codec->output.get(), codec->output.get() + n);
  }
  uint64_t directory_size = 1;
  for (const MediaPackSource& source : sources) directory_size += 1 + source.name.size() + 8;
  const uint64_t data_start = pack.size();
  const uint64_t directory_start = data_start + data.size();
  const uint64_t total = directory_start + directory_size + MEDIA_PACK_TRAILER_SIZE;
  if (total > static_cast<uint64_t>(INT32_MAX)) {
    error = "pack too large for 32-bit offsets";
    return false;
  }
  const int64_t end = static_cast<int64_t>(total);

  pack.insert(pack.end(), data.begin(), data.end());
  for (size_t i = 0; i < sources.size(); ++i) {
    const std::string& name = sources[i].name;
    pack.push_back(static_cast<uint8_t>(name.size()));
    pack.insert(pack.end(), name.begin(), name.end());
    uint64_t stored_end = i + 1 < starts.size() ? starts[i + 1] : data.size();
    put_le32(pack, static_cast<int32_t>(static_cast<int64_t>(data_start + starts[i]) - end));
    put_le32(pack, static_cast<int32_t>(stored_end - starts[i]));
  }
  pack.push_back(0);
  pack.insert(pack.end(), MEDIA_PACK_MAGIC, MEDIA_PACK_MAGIC + 3);
  put_le32(pack, static_cast<int32_t>(static_cast<int64_t>(directory_start) - end));
  return true;
}

bool read_media_packs(const uint8_t* bytes, size_t size, MediaPackContents& contents, std::string& error) {
  contents = MediaPackContents();
  std::pair<const uint8_t*, uint64_t> file(bytes, size);
  std::vector<std::vector<MediaPackEntry>> last_first;
  std::unique_ptr<uint8_t[]> scratch;
  uint32_t scratch_size = 0;
  int64_t end = static_cast<int64_t>(size);
  for (;;) {
    std::vector<MediaPackEntry> entries;
    int64_t start = end;
    const TailPack found = read_pack_before(read_from_memory, &file, end, entries, start, error);
    if (found == TailPack::DAMAGED) return false;
    if (found == TailPack::NONE) break;
    last_first.push_back(std::move(entries));
    end = start;
  }
  // What start-up's check names comes first, so both name the same damage.
  error = program_end_damage(read_from_memory, &file, size, static_cast<uint64_t>(end), !last_first.empty());
  if (!error.empty()) return false;
  for (const std::vector<MediaPackEntry>& entries : last_first) {
    if (!check_no_shared_bytes(entries, error)) return false;
    for (const MediaPackEntry& entry : entries) {
      if (entry.size >= scratch_size) {  // grown by doubling: sizes rising one by one cost no more
        const uint64_t doubled = 2 * static_cast<uint64_t>(scratch_size);
        const uint64_t cap = static_cast<uint64_t>(PACKED_CODEC_MAX_UNPACKED_SIZE) + 1;
        scratch_size = static_cast<uint32_t>(std::max<uint64_t>(entry.size + 1u, std::min(doubled, cap)));
        scratch.reset(new uint8_t[scratch_size]);
      }
      if (!unpack_whole(bytes, entry, scratch.get(), error)) return false;
    }
  }
  contents.program_size = static_cast<uint64_t>(end);
  contents.packs.reserve(last_first.size());
  for (size_t i = last_first.size(); i > 0; --i) contents.packs.push_back(std::move(last_first[i - 1]));
  return true;
}

std::vector<MediaPackSource> repack_media_sources(const uint8_t* bytes, const MediaPackContents& contents,
                                                  std::vector<MediaPackSource> given) {
  std::unordered_set<std::string> taken;
  for (const MediaPackSource& source : given) taken.insert(lowered(source.name));
  // Later packs first, so each name keeps the entry the engine read last.
  // Two of one name within one pack both stay, a duplicate the pack refuses.
  std::vector<std::vector<const MediaPackEntry*>> kept(contents.packs.size());
  std::vector<std::string> names;
  for (size_t p = contents.packs.size(); p > 0; --p) {
    names.clear();
    for (const MediaPackEntry& entry : contents.packs[p - 1]) {
      names.push_back(lowered(entry.name));
      if (taken.count(names.back()) == 0) kept[p - 1].push_back(&entry);
    }
    taken.insert(names.begin(), names.end());
  }
  std::vector<MediaPackSource> sources;
  for (const std::vector<const MediaPackEntry*>& pack : kept) {
    for (const MediaPackEntry* entry : pack) {
      MediaPackSource source;
      source.name = entry->name;
      source.stored = bytes + entry->data_at;
      source.stored_size = entry->stored_size;
      sources.push_back(std::move(source));
    }
  }
  for (MediaPackSource& source : given) sources.push_back(std::move(source));
  return sources;
}

bool split_media_pack(const uint8_t* bytes, size_t size, size_t& program_size, std::vector<MediaPackSource>& entries,
                      std::string& error) {
  program_size = size;
  entries.clear();
  std::pair<const uint8_t*, uint64_t> file(bytes, size);
  std::vector<MediaPackEntry> found;
  int64_t start = static_cast<int64_t>(size);
  const TailPack tail = read_pack_before(read_from_memory, &file, static_cast<int64_t>(size), found, start, error);
  if (tail == TailPack::NONE) return true;
  if (tail == TailPack::DAMAGED || !check_no_shared_bytes(found, error)) return false;
  for (const MediaPackEntry& entry : found) {
    MediaPackSource source;
    source.name = entry.name;
    // Room for one byte even for an empty file: the unpacker wants a destination.
    source.bytes.resize(entry.size == 0 ? 1 : entry.size);
    if (!unpack_whole(bytes, entry, source.bytes.data(), error)) return false;
    source.bytes.resize(entry.size);
    entries.push_back(std::move(source));
  }
  program_size = static_cast<size_t>(start);
  return true;
}

namespace {

std::string pack_damage(PackBytes& pack) {
  std::string error;
  std::vector<std::vector<MediaPackEntry>> last_first;
  int64_t end = pack.size;
  for (;;) {
    std::vector<MediaPackEntry> entries;
    int64_t start = end;
    const TailPack found = read_pack_before(read_from_pack, &pack, end, entries, start, error);
    if (found == TailPack::DAMAGED) return error;
    if (found == TailPack::NONE) break;
    last_first.push_back(std::move(entries));
    end = start;
  }
  // In the order the tool checks, so both name the same damage.
  error = program_end_damage(read_from_pack, &pack, static_cast<uint64_t>(pack.size), static_cast<uint64_t>(end),
                             !last_first.empty());
  if (!error.empty()) return error;
  for (const std::vector<MediaPackEntry>& entries : last_first) {
    if (!check_no_shared_bytes(entries, error)) return error;
  }
  return "";
}

}  // namespace

std::string media_pack_damage(const char* path) {
  FileChannel channel;
  PackBytes pack(channel);
  if (path == nullptr || path[0] == 0 || !open_pack(path, channel, pack)) return "";
  const std::string error = pack_damage(pack);
  if (pack.damaged != nullptr) *pack.damaged = error.empty() ? 0 : 1;
  file_channel_close(channel);
  return error;
}
