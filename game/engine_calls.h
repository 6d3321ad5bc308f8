// The engine commands the game calls, as one table: the game reaches the
// 2D, 3D and shell commands through it, so its frame can be run over a
// recording stand-in. The runtime core (numbers, random numbers, arrays,
// strings, the end of the program) is called directly.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

struct GameEngineCalls {
  // 3D scene, camera and transforms.
  void (*start_3d_scene)(double near_distance, double far_distance, double fov);
  void (*end_3d_scene)();
  void (*set_camera)(double eye_x, double eye_y, double eye_z, double target_x, double target_y, double target_z);
  void (*set_camera_up)(double x, double y, double z);
  void (*translate_transform)(double x, double y, double z);
  void (*rotate_transform)(double angle, double x, double y, double z);
  void (*scale_transform)(double x, double y, double z);
  // Lights, debug drawing, objects and picking.
  void (*set_light)(int32_t n, int32_t colour, double px, double py, double pz, double dx, double dy, double dz,
                    double cutoff);
  void (*set_eye_light)(int32_t n, int32_t colour);
  void (*draw_line_3d)(double x1, double y1, double z1, double x2, double y2, double z2, double width,
                       double colour);
  void (*draw_point_3d)(double x, double y, double z, double size, int32_t colour);
  void (*draw_object)(int32_t slot, int32_t frame);
  void (*load_object)(const EngineString& name, int32_t slot);
  double (*ray_object_distance)(int32_t slot, int32_t frame, double x, double y, double z, double dx, double dy,
                                double dz);
  int32_t (*screen_to_world)(double screen_x, double screen_y, double depth, double& x, double& y, double& z);
  // 2D text and the screen.
  int32_t (*print_text)(const EngineString& text, double x, double y, int32_t kerning);
  void (*get_desktop_size)(double& width, double& height);
  // Shell: frames, devices, screen mode.
  void (*present_frame)();
  int32_t (*key_state)(uint32_t code);
  void (*mouse_state)(double& x, double& y, double& button1, double& button2);
  void (*set_screen)(int32_t width, int32_t height, int32_t fullscreen);
  int32_t (*main_window_focused)();
};

// The engine's own commands.
extern const GameEngineCalls ENGINE_CALLS;
// What the game calls; &ENGINE_CALLS unless a test put its own table there.
extern const GameEngineCalls* game_engine;
