#include "gfx3d/position_arrays.h"

#include <algorithm>

#include "draw/draw_layer.h"

namespace {

// The units the engine ever gives texture coordinates.
constexpr int32_t COORDINATE_UNITS = 2;

}  // namespace

void use_position_array(const float* positions, int32_t components) {
  draw::bind_buffer(GL_ARRAY_BUFFER_ARB, 0);
  draw::client_array(GL_NORMAL_ARRAY, false);
  draw::client_array(GL_COLOR_ARRAY, false);
  for (int32_t unit = std::min(COORDINATE_UNITS, draw::texture_units()) - 1; unit >= 0; --unit) {
    draw::unit_coord_array(unit, false);
  }
  // Unit 0 is left selected, as the other array draws expect.
  draw::client_texture_unit(0);
  draw::client_array(GL_VERTEX_ARRAY, true);
  draw::vertex_pointer(components, GL_FLOAT, 0, positions);
}
