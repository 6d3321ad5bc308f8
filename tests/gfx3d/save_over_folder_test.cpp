// Every saver of the engine (pictures, models, the INI and numbered-line
// stores) meets a folder at its name: the save fails and the folder, empty
// or not, stays as it was, with nothing left beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/engine_string.h"
#include "files/ini_store.h"
#include "files/line_store.h"
#include "files/media_pack.h"
#include "files/scratch_folder.h"
#include "gfx2d/image_buffer.h"
#include "gfx2d/image_writers.h"
#include "gfx3d/model_file.h"
#include "mesh_builders.h"

namespace {

namespace fs = std::filesystem;

class SaveOverFolder : public scratch::ScratchWithLog {
 protected:
  void SetUp() override {
    ScratchWithLog::SetUp();
    create_media_pack_resolvers();
    forget_stores();
    size_image_buffer(image_, 2, 2);
    std::memset(image_.pixels, 200, 2 * 2 * 4);
    mesh_test::add_frame(mesh_, {mesh_test::marker(MARKER_FAN), mesh_test::node_at(0, 0, 0),
                                 mesh_test::node_at(1, 0, 0), mesh_test::node_at(0, 1, 0)});
  }
  void TearDown() override {
    forget_stores();
    release_image_buffer(image_);
    destroy_media_pack_resolvers();
    ScratchWithLog::TearDown();
  }
  // The process-wide stores close without writing what an earlier test left.
  static void forget_stores() {
    ini_document_instance().dirty = 0;
    ini_open(EngineString(""));
    line_file_store().dirty = 0;
    line_file_switch(line_file_store(), nullptr);
  }
  // The names in a folder; a file where the folder was reads as no folder.
  static std::vector<std::string> entries(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::is_directory(folder)) return {"(not a folder)"};
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  ImageBuffer image_;
  MeshObjectX mesh_;
};

TEST_F(SaveOverFolder, EverySaveRefusesAFolderAndChangesNothing) {
  // Each saver, and whether it succeeded as its caller sees it: a store
  // writes back without a result, so its failure is the line it logs.
  struct Saver {
    const char* name;
    std::function<bool(const char*)> save;
  };
  const Saver savers[] = {
      {"picture.bmp", [&](const char* path) { return write_bmp_file(path, image_); }},
      {"picture.png", [&](const char* path) { return write_png_file(path, image_.pixels, 2, 2); }},
      {"picture.jpg", [&](const char* path) { return write_jpeg_file(path, image_.pixels, 2, 2); }},
      {"saved.bmp", [&](const char* path) { return save_image(path, image_); }},
      {"model.vxm", [&](const char* path) { return write_model_file(mesh_, path); }},
      {"store.ini",
       [&](const char* path) {
         ini_open(EngineString(path));
         ini_set(EngineString("S"), EngineString("K"), EngineString("V"));
         ini_open(EngineString(""));
         return log().find(std::string(INI_WRITE_BACK_FAILED) + path + "\n") == std::string::npos;
       }},
      {"lines.txt",
       [&](const char* path) {
         line_file_put(path, 0, EngineString("text"));
         line_file_switch(line_file_store(), nullptr);
         return log().find(std::string(LINE_FILE_WRITE_BACK_FAILED) + path + "\n") == std::string::npos;
       }},
  };
  for (const Saver& saver : savers) {
    for (const bool empty : {true, false}) {
      const std::string what = std::string(saver.name) + (empty ? ", empty folder" : ", folder with a file");
      const fs::path folder = root() / (empty ? "empty" : "full");
      fs::create_directories(folder / saver.name);
      if (!empty) scratch::write_bytes(folder / saver.name / "inside", "kept");
      const std::vector<std::string> before = entries(folder);
      EXPECT_FALSE(saver.save((folder / saver.name).c_str())) << what;
      EXPECT_TRUE(fs::is_directory(folder / saver.name)) << what;
      EXPECT_EQ(entries(folder), before) << what;
      EXPECT_EQ(entries(folder / saver.name), empty ? std::vector<std::string>{} : std::vector<std::string>{"inside"})
          << what;
      if (!empty) {
        EXPECT_EQ(scratch::read_bytes(folder / saver.name / "inside"), "kept") << what;
      }
    }
  }
}

}  // namespace
