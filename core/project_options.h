// The start-up options that the compiled game writes before the engine starts.
#pragma once
#include <cstdint>

struct ProjectOptions {
  int32_t fullscreen;
  int32_t exclusive_mouse;
  int32_t frame_rate;
  int32_t debug_mode;
  int32_t multisample;
  int32_t desktop_height;
  int32_t desktop_width;
  int32_t screen_height;
  int32_t screen_width;
};
