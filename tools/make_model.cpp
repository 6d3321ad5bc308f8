// make_model: turns a model description in the text model format into a
// model file of version 2.0.
//
//   make_model DESCRIPTION OUTPUT
//
// The description is read with the engine's own model reader and written
// with its own writer, so the file holds exactly what the engine makes of
// the text.
#include <cstdio>

#include "gfx3d/mesh.h"
#include "gfx3d/model_file.h"

namespace {
constexpr const char* MAKE_MODEL_USAGE_TEXT =
    "usage: make_model DESCRIPTION OUTPUT\n"
    "Reads DESCRIPTION, a text model, and writes OUTPUT, a model file (.vxm) of\n"
    "version 2.0. The text is numbers separated by blanks or line ends; '#' starts\n"
    "a comment to the end of its line:\n"
    "  VXMA 1.1\n"
    "  PAIRS                then PAIRS texture pairs: u v\n"
    "  FACES                then FACES faces: r g b CORNERS, then per corner\n"
    "                       a vertex index and a pair index (counter-clockwise\n"
    "                       seen from outside; drawn as a fan from the first)\n"
    "  FRAMES               then per frame: VERTICES, then per vertex\n"
    "                       x y z nx ny nz (version 1.1; below it x y z only)\n"
    "Every corner must name a vertex of every frame (and a pair, when there are\n"
    "pairs). See game/models/Square-Tile.txt.\n";
constexpr const char* MAKE_MODEL_CANNOT_READ_TEXT = "make_model: cannot read \"%s\" as a model\n";
constexpr const char* MAKE_MODEL_CANNOT_WRITE_TEXT = "make_model: cannot write \"%s\"\n";
constexpr int MAKE_MODEL_EXIT_FAILED = 1;
constexpr int MAKE_MODEL_EXIT_USAGE = 2;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs(MAKE_MODEL_USAGE_TEXT, stderr);
    return MAKE_MODEL_EXIT_USAGE;
  }
  MeshObject mesh;
  // A text the reader only half understands gives no frames: refuse it
  // rather than write an empty model.
  if (!read_model_file(mesh, argv[1]) || mesh.frames.count == 0) {
    std::fprintf(stderr, MAKE_MODEL_CANNOT_READ_TEXT, argv[1]);
    return MAKE_MODEL_EXIT_FAILED;
  }
  if (!write_model_file(mesh, argv[2])) {
    std::fprintf(stderr, MAKE_MODEL_CANNOT_WRITE_TEXT, argv[2]);
    return MAKE_MODEL_EXIT_FAILED;
  }
  return 0;
}
