// World points to screen pixels and back, from the engine's own view and
// projection matrices and the screen's current viewport.
#include "core/engine_globals.h"
#include "gfx2d/orientation.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/scene_math.h"

int32_t world_to_screen(double x, double y, double z, double& screen_x, double& screen_y, double& depth) {
  Orlumex3D* e = engine_globals.engine3d;
  if (e == nullptr || e->screen == nullptr) return 0;
  float wx;
  float wy;
  float wz;
  if (!project_to_window(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), wx, wy, wz,
                         get_viewport_rect(*e->screen), e->projection, e->view)) {
    return 0;
  }
  screen_x = wx;
  screen_y = wy;
  depth = wz;
  return 1;
}

int32_t screen_to_world(double screen_x, double screen_y, double depth, double& x, double& y, double& z) {
  Orlumex3D* e = engine_globals.engine3d;
  if (e == nullptr || e->screen == nullptr) return 0;
  const int32_t* rect = get_viewport_rect(*e->screen);
  int32_t logical_width = 0;
  int32_t logical_height = 0;
  logical_screen_size(*e->screen, logical_width, logical_height);
  // y counts upward from the logical screen's bottom edge, and so does the
  // viewport handed on.
  const float height = static_cast<float>(logical_height);
  const float upward_y = (height - 1.0f) - static_cast<float>(screen_y);
  const int32_t viewport[4] = {rect[0], logical_height - rect[1] - rect[3], rect[2], rect[3]};
  float wx;
  float wy;
  float wz;
  if (!unproject_from_window(static_cast<float>(screen_x), upward_y, static_cast<float>(depth), wx, wy, wz, viewport,
                             e->projection, e->view)) {
    return 0;
  }
  x = wx;
  y = wy;
  z = wz;
  return 1;
}
