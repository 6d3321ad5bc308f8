#include "gfx3d/object_loading.h"

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/string_operators.h"
#include "files/file_channel.h"
#include "files/ini_store.h"
#include "files/media_pack.h"
#include "files/text_store_io.h"
#include "gfx3d/model_file.h"
#include "shell/engine_globals.h"
#include "shell/screen_object.h"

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

std::string lower_ascii(const char* text, int32_t length) {
  std::string out(text, static_cast<size_t>(length));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// One section of the scene document indexed by key in one pass: what
// ini_document_get answers (the first section of the name, its first pair
// of the key, letter case ignored), found by hash instead of a walk.
class SceneSection {
 public:
  SceneSection(const IniDocument& document, const char* name) {
    const std::string wanted = lower_ascii(name, static_cast<int32_t>(std::strlen(name)));
    for (int32_t i = 0; i < document.sections.count; ++i) {
      const IniSection& section = document.sections.data[i];
      if (lower_ascii(section.name.data, section.name.length) != wanted) continue;
      values_.reserve(static_cast<size_t>(section.pairs.count));
      for (int32_t k = 0; k < section.pairs.count; ++k) {
        const IniPair& pair = section.pairs.data[k];
        values_.emplace(lower_ascii(pair.key.data, pair.key.length), &pair.value);
      }
      return;
    }
  }
  const char* value(const std::string& key) const {
    const auto found = values_.find(key);
    return found == values_.end() ? SCENE_MISSING_VALUE : found->second->data;
  }
  int32_t number(const std::string& key) const { return string_to_int(EngineString(value(key))); }

 private:
  std::unordered_map<std::string, const EngineString*> values_;
};

// A texture number of the file (counting from 1) as an index into the
// slot's textures; -1, no texture, when the list has no such entry.
int32_t texture_index(int32_t number, int32_t texture_count) {
  const int32_t index = number > 0 ? number - 1 : number;
  return index >= texture_count ? -1 : index;
}

// Finds the scene's files; a name found nowhere is looked up once per scene
// (a scene of many missing entries names the same default again and again,
// and each lookup may scan folders and the pack).
class SceneLookup {
 public:
  explicit SceneLookup(const char* scene_name) : folder_(folder_of(scene_name)) {}
  // The found name of folder + value into resolved, "" when not found.
  void resolve(const char* value, char* resolved) {
    const EngineString path = string_plus_cstr(folder_, value);
    const std::string key(path.data, static_cast<size_t>(path.length));
    if (missing_.count(key) != 0) {
      resolved[0] = 0;
      return;
    }
    if (resolve_store_name(path.data, resolved) == 0) {
      resolved[0] = 0;
      missing_.insert(key);
    }
  }

 private:
  EngineString folder_;
  std::unordered_set<std::string> missing_;
};

void build_part(MeshObjectX& part) {
  part.build_triangles_and_bounds();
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
  const SceneSection texture_keys(document, SCENE_TEXTURES_SECTION);
  const SceneSection object_keys(document, SCENE_OBJECTS_SECTION);
  const int32_t textures = texture_keys.number(SCENE_COUNT_KEY);
  const int32_t parts = object_keys.number(SCENE_COUNT_KEY);
  // A count never sizes more than the file's bytes could describe.
  if (textures > scene_size || parts > scene_size) {
    ObjectSlot::clear(slot, true);
    return false;
  }
  SceneLookup lookup(name);
  char resolved[MEDIA_PATH_LIMIT];
  if (textures > 0) {
    reserve(slot.textures, textures);
    std::memset(slot.textures.data, 0, sizeof(uint32_t) * static_cast<size_t>(textures));
    slot.textures.count = textures;
  }
  for (int32_t i = 1; i <= textures; ++i) {
    lookup.resolve(texture_keys.value(std::to_string(i)), resolved);
    slot.textures.data[i - 1] = load_scene_texture(resolved, colour_key);
  }
  if (parts > 0) {
    reserve_parts(slot.parts, parts);
    slot.parts.count = parts;
  }
  const int32_t count = slot.textures.count;
  for (int32_t j = 1; j <= parts; ++j) {
    MeshObjectX& part = slot.parts.data[j - 1];
    const std::string number = std::to_string(j);
    lookup.resolve(object_keys.value(number), resolved);
    read_model_file(part, resolved);
    part.texture_a = texture_index(object_keys.number(number + SCENE_TEXTURE_A_SUFFIX), count);
    part.texture_b = texture_index(object_keys.number(number + SCENE_TEXTURE_B_SUFFIX), count);
    build_part(part);
  }
  return true;
}

bool Orlumex3D::load_object(const EngineString& name, int32_t slot_number) {
  ObjectSlot* slot = slot_at(slot_number);
  if (slot == nullptr) return false;
  ObjectSlot::clear(*slot, true);
  char head[4] = {0, 0, 0, 0};
  {
    FileChannel channel;
    if (!file_channel_open_read(channel, name.data)) return false;
    if (channel.size >= 4) file_channel_read(channel, head, 4);
  }
  if (std::memcmp(head, SCENE_FILE_MAGIC, 4) == 0) {
    const int32_t colour_key =
        static_cast<int32_t>(screen != nullptr ? screen->transparent_colour : DEFAULT_TRANSPARENT_COLOUR);
    return load_scene_file(name.data, *slot, colour_key);
  }
  reserve_parts(slot->parts, 1);
  slot->parts.count = 1;
  MeshObjectX& part = slot->parts.data[0];
  if (!read_model_file(part, name.data) || part.frames.count == 0 || part.frames.data[0].nodes.count == 0) {
    ObjectSlot::clear(*slot, true);
    return false;
  }
  slot->valid = 1;
  slot->multi_part = 0;
  build_part(part);
  return true;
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
  if (resolve_store_name(name.data, resolved) == 0) return;
  engine->load_object(EngineString(resolved), slot);
}

int32_t save_object(const EngineString& name, int32_t slot) {
  Orlumex3D* engine = engine_globals.engine3d;
  return engine == nullptr ? 0 : engine->save_object(name, slot);
}
