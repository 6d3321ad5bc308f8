#include "gfx3d/object_loading.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/number_text.h"
#include "core/string_operators.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files/ini_store.h"
#include "files/load_report.h"
#include "files/media_pack.h"
#include "files/memory_blocks.h"
#include "files/text_store_io.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/model_file.h"
#include "platform/files.h"

namespace {

// The name up to and including its last '/' or '\'.
EngineString folder_of(const char* name) {
  const char* cut = nullptr;
  for (const char* p = name; *p != 0; ++p) {
    if (*p == '/' || *p == '\\') cut = p + 1;
  }
  EngineString folder;
  if (cut != nullptr) string_assign_cstr(folder, std::string(name, static_cast<size_t>(cut - name)).c_str());
  return folder;
}

// What ini_document_get answers for the keys of one scene section ("count"
// and the numbered entries), each its first pair, letter case ignored: the
// numbered keys are read as numbers into flat tables in one pass over the
// pairs, so a key costs the same however many the section holds.
class SceneSection {
 public:
  // Entry kinds: the part's file ("1"), its first texture ("1ta"), its second ("1tb").
  enum Kind { FILE_NAME = 0, TEXTURE_A = 1, TEXTURE_B = 2, KINDS = 3 };

  SceneSection(const IniDocument& document, const char* name)
      : section_(ini_document_find_section(document, EngineString(name))) {
    if (section_ == nullptr) return;
    const IniPair* count = ini_section_find_pair(*section_, EngineString(SCENE_COUNT_KEY));
    if (count != nullptr) count_ = &count->value;
  }

  int32_t count() const { return number_of(count_); }

  // Indexes the entries numbered 1 to n (n no larger than the file's size).
  void index_entries(int32_t n) {
    if (section_ == nullptr || n <= 0) return;
    entries_.assign(static_cast<size_t>(n) * KINDS, nullptr);
    for (int32_t k = 0; k < section_->pairs.count; ++k) {
      const IniPair& pair = section_->pairs.data[k];
      const int64_t at = entry_slot(pair.key, n);
      if (at >= 0 && entries_[static_cast<size_t>(at)] == nullptr) entries_[static_cast<size_t>(at)] = &pair.value;
    }
  }

  // Entry j (1 to n) of the kind; the missing value when there is none.
  const char* text(int32_t j, Kind kind) const {
    const EngineString* value = entry(j, kind);
    return value == nullptr ? SCENE_MISSING_VALUE : value->data;
  }
  int32_t number(int32_t j, Kind kind) const { return number_of(entry(j, kind)); }

 private:
  static int32_t number_of(const EngineString* value) {
    static const int32_t missing = string_to_int(EngineString(SCENE_MISSING_VALUE));
    return value == nullptr ? missing : string_to_int(*value);
  }

  const EngineString* entry(int32_t j, Kind kind) const {
    const size_t at = static_cast<size_t>(j - 1) * KINDS + kind;
    return at < entries_.size() ? entries_[at] : nullptr;
  }

  // The table position of a key that is the decimal text of some j in 1..n
  // (as std::to_string writes it: no sign, no leading zero), alone or
  // followed by one of the suffixes; -1 for any other key.
  static int64_t entry_slot(const EngineString& key, int32_t n) {
    int32_t i = 0;
    int64_t j = 0;
    if (key.length == 0 || key.data[0] < '1' || key.data[0] > '9') return -1;
    for (; i < key.length && key.data[i] >= '0' && key.data[i] <= '9'; ++i) {
      j = 10 * j + (key.data[i] - '0');
      if (j > n) return -1;
    }
    const char* suffix = key.data + i;
    const int32_t suffix_length = key.length - i;
    int32_t kind;
    if (suffix_length == 0) {
      kind = FILE_NAME;
    } else if (ini_names_equal(suffix, suffix_length, SCENE_TEXTURE_A_SUFFIX)) {
      kind = TEXTURE_A;
    } else if (ini_names_equal(suffix, suffix_length, SCENE_TEXTURE_B_SUFFIX)) {
      kind = TEXTURE_B;
    } else {
      return -1;
    }
    return (j - 1) * KINDS + kind;
  }

  const IniSection* section_;
  const EngineString* count_ = nullptr;
  std::vector<const EngineString*> entries_;
};

// A texture number of the file (counting from 1) as an index into the
// slot's textures; -1, no texture, when the list has no such entry.
int32_t texture_index(int32_t number, int32_t texture_count) {
  const int32_t index = number > 0 ? number - 1 : number;
  return index >= texture_count ? -1 : index;
}

// Finds the scene's files and tells which entries name the same one: a file
// on disk by its device and inode (whatever "./", links or letter case the
// entry spells it with), a live memory block by its name, a pack entry by
// its last path component as the pack compares names (letter case
// ignored). Each path is keyed once per scene, with no lookup in the pack:
// a scene of many entries naming one default keys it once.
class SceneFiles {
 public:
  explicit SceneFiles(const char* scene_name) : folder_(folder_of(scene_name)) {}

  // The name an entry is looked up by.
  std::string path_of(const char* value) const {
    const EngineString path = string_plus_cstr(folder_, value);
    return std::string(path.data, static_cast<size_t>(path.length));
  }

  // The file folder + value names; "" for a name no lookup can find.
  const std::string& key_of(const char* value) {
    std::string path = path_of(value);
    const auto known = keys_.find(path);
    if (known != keys_.end()) return known->second;
    std::string key = key_for(path);
    return keys_.emplace(std::move(path), std::move(key)).first->second;
  }

  // The found name of folder + value into resolved, "" when not found. A
  // pack entry's block lasts until the next lookup.
  void resolve(const char* value, char* resolved) {
    const std::string path = path_of(value);
    if (resolve_store_name(path.c_str(), resolved) == 0) resolved[0] = 0;
  }

 private:
  // Resolution takes a live memory block first, then a file on disk, then
  // the pack, as resolve_media_file does.
  static std::string key_for(const std::string& path) {
    if (path.empty() || path.size() >= MEDIA_PATH_LIMIT) return "";
    if (open_memory_file(path.c_str())) return "block:" + path;
    if (!has_memory_file_prefix(path.c_str()) && platform::path_kind(path.c_str()) == platform::PathKind::FILE) {
      uint64_t device = 0, inode = 0;
      if (!platform::file_identity(path.c_str(), device, inode)) return "path:" + path;
      return "file:" + std::to_string(device) + ":" + std::to_string(inode);
    }
    size_t last = path.size();
    while (last > 0 && path[last - 1] != '/' && path[last - 1] != '\\') --last;
    std::string key = "pack:" + path.substr(last);
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return key;
  }

  EngineString folder_;
  std::unordered_map<std::string, std::string> keys_;  // path -> file
};

// The size of a file to read, 0 when it cannot be opened.
int64_t file_size_of(const char* resolved) {
  FileChannel channel;
  return resolved[0] != 0 && file_channel_open_read(channel, resolved) ? channel.size : 0;
}

// What a scene may hold for the bytes of its files.
int64_t scene_bound(int64_t file_bytes) { return SCENE_HELD_BYTES_FREE + SCENE_HELD_BYTES_PER_BYTE * file_bytes; }

// The refusal of a scene past its bound, which the line names.
void note_scene_past_bound(int64_t file_bytes) {
  begin_load_report();
  note_load_failure(LOAD_READER_SCENE, LoadCause::TOO_LARGE,
                    "parts and pictures of more than " + grouped_digits(scene_bound(file_bytes)) + " bytes, " +
                        grouped_digits(SCENE_HELD_BYTES_FREE) + " and " + std::to_string(SCENE_HELD_BYTES_PER_BYTE) +
                        " a byte of its " + grouped_digits(file_bytes) + " bytes of files");
}

// A part's triangle lists and bounds are built frame by frame while the
// reader goes (a frame's nodes are still cached right after they are read,
// and a large model's are not once all of them are); a text model, which
// tells of no frames, is built whole afterwards.
class PartBuild {
 public:
  explicit PartBuild(MeshObjectX& part) : part_(part), listener_{frame_read, this} {}
  // The listener names this very object.
  PartBuild(const PartBuild&) = delete;
  PartBuild& operator=(const PartBuild&) = delete;

  const ModelFrameListener* listener() const { return &listener_; }

  // After the read: what the reader did not hand over frame by frame is
  // built now (a failed read left the part empty).
  void finish() {
    if (frames_built_ == part_.frames.count) {
      part_.finish_triangles_and_bounds();
    } else {
      part_.build_triangles_and_bounds();
    }
  }

 private:
  static void frame_read(MeshObject&, int32_t frame, void* context) {
    PartBuild& build = *static_cast<PartBuild*>(context);
    build.part_.build_frame_triangles_and_bounds(frame);
    ++build.frames_built_;
  }

  MeshObjectX& part_;
  ModelFrameListener listener_;
  int32_t frames_built_ = 0;
};

// The records a part holds: every frame's nodes and triangle corners, and
// the render list.
int64_t part_mesh_bytes(const MeshObjectX& part) {
  int64_t records = part.render.count;
  for (int32_t f = 0; f < part.frames.count; ++f) {
    records += part.frames.data[f].nodes.count + part.frames.data[f].triangles.count;
  }
  return records * static_cast<int64_t>(sizeof(MeshVertex));
}

// One model file of a scene, read and built once for all parts naming it.
struct SceneModel {
  MeshObjectX mesh;
  bool read = false;  // false: the parts stay empty
  int32_t uses = 1;   // parts naming it still to be given their copy
  int64_t file_size = 0;
  int64_t mesh_bytes = 0;
};

// A file counts towards the scene's bound only once it has loaded as a
// model: one that fails to load holds nothing.
void read_scene_model(SceneModel& model, const char* resolved) {
  const int64_t file_size = file_size_of(resolved);
  PartBuild build(model.mesh);
  model.read = read_model_file(model.mesh, resolved, build.listener());
  build.finish();
  if (!model.read) return;
  model.file_size = file_size;
  model.mesh_bytes = part_mesh_bytes(model.mesh);
}

}  // namespace

bool load_scene_file(const char* name, ObjectSlot& slot, int32_t colour_key) {
  slot.valid = 1;
  slot.multi_part = 1;
  int64_t scene_size = 0;
  {
    FileChannel channel;
    if (file_channel_open_read(channel, name)) scene_size = channel.size;
  }
  IniDocument document;
  ini_document_load(document, EngineString(name));
  SceneSection texture_keys(document, SCENE_TEXTURES_SECTION);
  SceneSection object_keys(document, SCENE_OBJECTS_SECTION);
  const int32_t textures = texture_keys.count();
  const int32_t parts = object_keys.count();
  // A count never sizes more than the file's bytes could describe.
  if (textures > scene_size || parts > scene_size) {
    note_load_failure(LOAD_READER_SCENE, LoadCause::DAMAGED, "counts larger than the file");
    ObjectSlot::clear(slot, true);
    return false;
  }
  texture_keys.index_entries(textures);
  object_keys.index_entries(parts);
  SceneFiles files(name);
  char resolved[MEDIA_PATH_LIMIT];
  if (textures > 0) {
    reserve(slot.textures, textures);
    std::memset(slot.textures.data, 0, sizeof(uint32_t) * static_cast<size_t>(textures));
    slot.textures.count = textures;
  }
  // A file that does not load gets one line, named as the first entry
  // naming it names it, however many entries name it.
  bool whole = true;
  int64_t file_bytes = scene_size;
  // The scene's own document is held as long as its parts and pictures.
  int64_t held = ini_document_held_bytes(document);
  // The texture each picture file became; entries naming it share it.
  std::unordered_map<std::string, uint32_t> texture_of_file;
  for (int32_t i = 1; i <= textures; ++i) {
    const char* value = texture_keys.text(i, SceneSection::FILE_NAME);
    const std::string& key = files.key_of(value);
    const auto known = texture_of_file.find(key);
    if (known != texture_of_file.end()) {
      slot.textures.data[i - 1] = known->second;
      continue;
    }
    begin_load_report();
    resolved[0] = 0;
    if (!key.empty()) files.resolve(value, resolved);
    // The picture may take its own file's share of the bound; the file
    // counts only once it has decoded as a picture.
    const int64_t file_size = file_size_of(resolved);
    int64_t pixel_bytes = 0;
    uint32_t texture = 0;
    bool past_bound = false;
    {
      ImageByteAllowance allowance(scene_bound(file_bytes + file_size) - held);
      texture = load_scene_texture(resolved, colour_key, &pixel_bytes);
      past_bound = allowance.refused();
    }
    if (past_bound) {
      note_scene_past_bound(file_bytes + file_size);
      ObjectSlot::clear(slot, true);
      return false;
    }
    const bool decoded = texture != 0 || pixel_bytes > 0;
    if (decoded) file_bytes += file_size;
    held += pixel_bytes;
    slot.textures.data[i - 1] = texture;
    texture_of_file.emplace(key, texture);
    // A picture decoded with no context to upload into is not the file's
    // fault, whatever the readers before the one that took it said.
    if (!decoded && load_failure_noted()) {
      log_load_failure(LOAD_OBJECT_COMMAND, files.path_of(value).c_str());
      whole = false;
    }
  }
  // Each model the parts name is read and built once; the parts take
  // copies, the last of them the model itself. Before any copy is made the
  // parts' records together must stay within the scene's bound.
  std::vector<SceneModel> models;
  std::vector<int32_t> model_of_part(static_cast<size_t>(parts > 0 ? parts : 0));
  {
    std::unordered_map<std::string, int32_t> model_of_file;
    for (int32_t j = 1; j <= parts; ++j) {
      const char* value = object_keys.text(j, SceneSection::FILE_NAME);
      const std::string& key = files.key_of(value);
      const auto known = model_of_file.find(key);
      if (known != model_of_file.end()) {
        model_of_part[static_cast<size_t>(j - 1)] = known->second;
        ++models[static_cast<size_t>(known->second)].uses;
        continue;
      }
      begin_load_report();
      resolved[0] = 0;
      if (!key.empty()) files.resolve(value, resolved);
      models.emplace_back();
      read_scene_model(models.back(), resolved);
      if (!models.back().read) {
        log_load_failure(LOAD_OBJECT_COMMAND, files.path_of(value).c_str());
        whole = false;
      }
      const int32_t index = static_cast<int32_t>(models.size() - 1);
      model_of_file.emplace(key, index);
      model_of_part[static_cast<size_t>(j - 1)] = index;
    }
  }
  for (const SceneModel& model : models) {
    file_bytes += model.file_size;
    held += model.uses * model.mesh_bytes;
  }
  if (held > scene_bound(file_bytes)) {
    note_scene_past_bound(file_bytes);
    ObjectSlot::clear(slot, true);
    return false;
  }
  if (parts > 0) {
    reserve_parts(slot.parts, parts);
    slot.parts.count = parts;
  }
  const int32_t count = slot.textures.count;
  for (int32_t j = 1; j <= parts; ++j) {
    MeshObjectX& part = slot.parts.data[j - 1];
    SceneModel& model = models[static_cast<size_t>(model_of_part[static_cast<size_t>(j - 1)])];
    if (model.read) {
      const uint32_t version = model.mesh.triangles_version;
      if (--model.uses == 0) {
        part = static_cast<MeshObjectX&&>(model.mesh);
      } else {
        part = model.mesh;
      }
      part.triangles_version = version;
    }
    part.texture_a = texture_index(object_keys.number(j, SceneSection::TEXTURE_A), count);
    part.texture_b = texture_index(object_keys.number(j, SceneSection::TEXTURE_B), count);
  }
  begin_load_report();
  if (!whole) note_load_failure(LOAD_READER_SCENE, LoadCause::DAMAGED, "entries not loaded");
  return true;
}

namespace {

bool load_into_slot(const char* name, ObjectSlot& slot, int32_t colour_key) {
  ObjectSlot::clear(slot, true);
  char head[4] = {0, 0, 0, 0};
  {
    FileChannel channel;
    if (!file_channel_open_read(channel, name)) {
      note_load_failure(LOAD_READER_MODEL, LoadCause::NOT_FOUND, "cannot open");
      return false;
    }
    // The INI reader passes over a byte-order mark before the scene's text.
    skip_byte_order_mark(channel);
    if (channel.size - channel.position >= 4) file_channel_read(channel, head, 4);
  }
  if (std::memcmp(head, SCENE_FILE_MAGIC, 4) == 0) return load_scene_file(name, slot, colour_key);
  reserve_parts(slot.parts, 1);
  slot.parts.count = 1;
  MeshObjectX& part = slot.parts.data[0];
  PartBuild build(part);
  const bool read = read_model_file(part, name, build.listener());
  if (read && part.frames.count == 0) note_load_failure(LOAD_READER_MODEL, LoadCause::DAMAGED, "no frames");
  if (read && part.frames.count > 0 && part.frames.data[0].nodes.count == 0) {
    note_load_failure(LOAD_READER_MODEL, LoadCause::DAMAGED, "no nodes");
  }
  if (!read || part.frames.count == 0 || part.frames.data[0].nodes.count == 0) {
    ObjectSlot::clear(slot, true);
    return false;
  }
  slot.valid = 1;
  slot.multi_part = 0;
  build.finish();
  return true;
}

}  // namespace

bool Orlumex3D::load_object(const EngineString& name, int32_t slot_number) {
  ObjectSlot* slot = slot_at(slot_number);
  if (slot == nullptr) return false;
  const int32_t colour_key =
      static_cast<int32_t>(screen != nullptr ? screen->transparent_colour : DEFAULT_TRANSPARENT_COLOUR);
  // A model or scene that memory cannot hold fails its load like a damaged
  // file: the slot cleared, the process going on.
  try {
    return load_into_slot(name.data, *slot, colour_key);
  } catch (const std::bad_alloc&) {
    ObjectSlot::clear(*slot, true);
    note_load_failure(LOAD_READER_MODEL, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
    return false;
  }
}

int32_t Orlumex3D::save_object(const EngineString& name, int32_t slot_number) {
  ObjectSlot* slot = slot_at(slot_number);
  if (slot == nullptr || slot->parts.count == 0) return 0;
  return write_model_file(slot->parts.data[0], name.data) ? 1 : 0;
}

void load_object(const EngineString& name, int32_t slot) {
  Orlumex3D* engine = engine_globals.engine3d;
  if (engine == nullptr || engine->slot_at(slot) == nullptr) return;
  char resolved[MEDIA_PATH_LIMIT];
  begin_load_report();
  // A lookup that memory cannot hold finds nothing: the slot stays as it was.
  bool loaded = false;
  try {
    // Not found sets no error code: the slot keeps what it held.
    if (resolve_store_name(name.data, resolved) == 0) {
      log_load_failure(LOAD_OBJECT_COMMAND, name.data);
      return;
    }
    loaded = engine->load_object(EngineString(resolved), slot);
  } catch (const std::bad_alloc&) {
    note_load_failure(LOAD_READER_MODEL, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
    log_load_failure(LOAD_OBJECT_COMMAND, name.data);
    return;
  }
  // A scene that loaded with entries missing has logged each of them.
  if (noted_load_cause() != LoadCause::NOT_FOUND || !loaded) {
    if (!loaded) log_load_failure(LOAD_OBJECT_COMMAND, name.data);
    set_last_error(ERROR_NO_SUCH_FILE);
  }
}

int32_t save_object(const EngineString& name, int32_t slot) {
  Orlumex3D* engine = engine_globals.engine3d;
  return engine == nullptr ? 0 : engine->save_object(name, slot);
}
