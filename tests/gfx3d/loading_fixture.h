// Loading objects into slots: a scratch folder with the engine log, one
// engine object in the globals, resolvers over an optional media pack, and
// small model, scene and picture files built byte by byte.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "files/media_pack.h"
#include "files/scratch_folder.h"
#include "gfx3d/engine3d.h"
#include "mesh_builders.h"

namespace loading_test {

// A 2 x 2 24-bit BMP of one colour (B, G, R bytes).
inline std::string bmp_bytes(uint8_t r, uint8_t g, uint8_t b) {
  mesh_test::Bytes out;
  out.data = "BM";
  out.i32(54 + 16).i32(0).i32(54);
  out.i32(40).i32(2).i32(2).u8(1).u8(0).u8(24).u8(0).i32(0).i32(16).i32(2835).i32(2835).i32(0).i32(0);
  for (int row = 0; row < 2; ++row) {
    for (int x = 0; x < 2; ++x) out.u8(b).u8(g).u8(r);
    out.u8(0).u8(0);
  }
  return out.data;
}

// A model of n fan triangles, each a marker and three corners.
inline std::string triangles_model(int32_t n) {
  std::vector<mesh_test::FileNode> nodes;
  std::vector<std::pair<float, float>> pairs;
  for (int32_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(i);
    nodes.push_back({0, 0, 0, 0, 0});
    nodes.push_back({x, 0, 0, 0, 1});
    nodes.push_back({x + 1, 0, 0, 0, 1});
    nodes.push_back({x, 1, 0, 0, 1});
    for (int k = 0; k < 4; ++k) pairs.push_back({0, 0});
  }
  return mesh_test::model_bytes({-3, 0x00FF00}, pairs, {nodes});
}

inline std::string scene_text(const std::vector<std::string>& lines) {
  std::string text = ";VXW\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class Loading : public scratch::ScratchWithLog {
 protected:
  void SetUp() override {
    ScratchWithLog::SetUp();
    saved_engine_ = engine_globals.engine3d;
    saved_memory_ = engine_globals.memory_resolver;
    saved_temp_ = engine_globals.temp_file_resolver;
    engine_globals.memory_resolver = nullptr;
    engine_globals.temp_file_resolver = nullptr;
    create_media_pack_resolvers();
    engine_ = new Orlumex3D(nullptr);
    engine_globals.engine3d = engine_;
  }
  void TearDown() override {
    delete engine_;
    engine_globals.engine3d = saved_engine_;
    destroy_media_pack_resolvers();
    engine_globals.memory_resolver = saved_memory_;
    engine_globals.temp_file_resolver = saved_temp_;
    ScratchWithLog::TearDown();
  }
  // Points both resolvers at a pack of these files.
  void use_pack(const std::vector<MediaPackSource>& sources) {
    std::vector<uint8_t> pack = {'E', 'X', 'E'};
    std::string error;
    ASSERT_TRUE(append_media_pack(pack, sources, error)) << error;
    const std::string path = (root() / "game.pack").string();
    scratch::write_bytes(path, std::string(pack.begin(), pack.end()));
    set_media_pack_paths(EngineString(path.c_str()), EngineString(path.c_str()));
  }
  static MediaPackSource source(const std::string& name, const std::string& bytes) {
    return {name, std::vector<uint8_t>(bytes.begin(), bytes.end())};
  }
  ObjectSlot& slot(int32_t n) { return engine_->object_slots.data[n]; }

  Orlumex3D* engine_ = nullptr;

 private:
  Orlumex3D* saved_engine_ = nullptr;
  MediaPackResolver* saved_memory_ = nullptr;
  MediaPackResolver* saved_temp_ = nullptr;
};

}  // namespace loading_test
