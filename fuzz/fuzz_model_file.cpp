// The model reader over arbitrary bytes in a memory file, binary and text
// variants alike: a read either fails with the mesh cleared or gives a mesh
// whose every frame has frame 0's layout, which the rest of the engine then
// walks (triangle lists, bounds, normals and tangents).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "files/memory_blocks.h"
#include "gfx3d/mesh.h"
#include "gfx3d/model_file.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader refuses a text model whose frames would repeat its faces
  // past a few nodes per byte, so inputs this large still run quickly.
  if (size > 1 << 17) return 0;
  const uint32_t id = register_memory_copy(data, static_cast<uint32_t>(size));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  format_memory_file_name(static_cast<uint32_t>(size), id, name);
  MeshObjectX mesh;
  const bool read = read_model_file(mesh, name);
  unregister_memory_block(id);
  if (!read) {
    check(mesh.frames.count == 0 && mesh.palette.count == 0);
    return 0;
  }
  check(mesh.normals_done == 1);
  for (int32_t f = 0; f < mesh.frames.count; ++f) {
    check(mesh.frames.data[f].nodes.count == mesh.frames.data[0].nodes.count);
    for (int32_t j = 0; j < mesh.frames.data[f].nodes.count; ++j) {
      check(mesh.frames.data[f].nodes.data[j].palette_index < mesh.palette.count ||
            mesh.palette.count > 256);
    }
  }
  mesh.build_triangles();
  mesh.compute_bounds();
  mesh.normals_done = 0;
  mesh.build_normals(true, true, true);
  for (int32_t f = 0; f < mesh.frames.count; ++f) {
    check(mesh.frames.data[f].triangles.count % 3 == 0);
  }
  return 0;
}
