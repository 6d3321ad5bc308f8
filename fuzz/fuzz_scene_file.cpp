// The scene loader over arbitrary bytes in a memory block. Names in a scene
// from memory all begin "mem://", so they are found in the media pack by
// their last component: a pack of a small model ("tri.vxm") and a picture
// ("pic.bmp") is made first, and the seeds name them. Without a GL context
// no texture is made.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "files/media_pack.h"
#include "files/memory_blocks.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/object_loading.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void put_i32(std::string& out, int32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

// One fan triangle, version 2.0.
std::string model_block() {
  std::string out;
  put_i32(out, 13021975);
  out += std::string("\0\0\0\0\0\0\0\x40", 8);
  put_i32(out, 1);
  put_i32(out, 2);
  put_i32(out, 4);
  put_i32(out, -3);
  put_i32(out, 0xFF);
  out += std::string(32, '\0');
  put_i32(out, 4);
  const float corners[4][3] = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int j = 0; j < 4; ++j) {
    out.append(reinterpret_cast<const char*>(corners[j]), 12);
    out += static_cast<char>(0);
    out += static_cast<char>(j == 0 ? 0 : 1);
  }
  return out;
}

// A 1 x 1 24-bit BMP.
std::string picture_block() {
  std::string out = "BM";
  put_i32(out, 58);
  put_i32(out, 0);
  put_i32(out, 54);
  put_i32(out, 40);
  put_i32(out, 1);
  put_i32(out, 1);
  out += std::string("\x01\0\x18\0", 4);
  for (int i = 0; i < 6; ++i) put_i32(out, 0);
  out += std::string("\x10\x20\x30\0", 4);
  return out;
}

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The pack has a name of its own (fuzzers may run side by side), removed
// when the fuzzer ends.
struct ScratchPack {
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("kvx-fuzz-scene-" + std::to_string(std::random_device()()) + ".pack");
  ~ScratchPack() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

void make_pack() {
  static ScratchPack scratch;
  static const bool made = [] {
    std::vector<uint8_t> pack = bytes_of("EXE");
    std::string error;
    check(append_media_pack(pack, {{"tri.vxm", bytes_of(model_block())}, {"pic.bmp", bytes_of(picture_block())}},
                            error));
    const std::string path = scratch.path.string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(pack.data()),
                                                static_cast<std::streamsize>(pack.size()));
    create_media_pack_resolvers();
    set_media_pack_paths(EngineString(path.c_str()), EngineString(path.c_str()));
    return true;
  }();
  (void)made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 14) return 0;
  make_pack();
  const uint32_t id = register_memory_copy(data, static_cast<uint32_t>(size));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(size), id, name);
  ObjectSlot slot;
  const bool loaded = load_scene_file(name, slot, 0x8000FF);
  unregister_memory_block(id);
  if (!loaded) {
    check(slot.valid == 0 && slot.parts.count == 0 && slot.textures.count == 0);
    return 0;
  }
  check(slot.valid == 1 && slot.multi_part == 1);
  for (int32_t i = 0; i < slot.textures.count; ++i) check(slot.textures.data[i] == 0);
  // The parts hold no more than the bound of every file there is to name.
  static const int64_t pack_bytes = static_cast<int64_t>(model_block().size() + picture_block().size());
  int64_t held = 0;
  for (int32_t j = 0; j < slot.parts.count; ++j) {
    const MeshObjectX& part = slot.parts.data[j];
    check(part.texture_a < slot.textures.count && part.texture_b < slot.textures.count);
    if (part.frames.count > 0) check(part.frames.data[0].triangles.count % 3 == 0);
    held += part.render.count;
    for (int32_t f = 0; f < part.frames.count; ++f) {
      held += part.frames.data[f].nodes.count + part.frames.data[f].triangles.count;
    }
  }
  check(held * static_cast<int64_t>(sizeof(MeshVertex)) <=
        SCENE_HELD_BYTES_FREE + SCENE_HELD_BYTES_PER_BYTE * (static_cast<int64_t>(size) + pack_bytes));
  return 0;
}
