// The 3D commands of the game language: scene, camera, transforms, switches,
// lights, debug drawing, drawing objects, collision queries and the
// world-screen projection. Reals arrive as doubles; the engine works in f32.
#pragma once
#include <cstdint>

#include "core/engine_array.h"

// What the 3D commands remember between calls.
struct SceneCommandState {
  // The culling mode last set by set_cull_mode.
  int32_t cull_mode = 0;
  // Sprites of 3D drawing (-1 none) and whether binds take the mipmapped copy.
  int32_t selected_texture_a = -1;
  int32_t selected_texture_b = -1;
  int32_t texture_mipmapping = 0;
  // First corner of the triangle the last box, sphere or ray query hit, or -1.
  int32_t last_hit_index = -1;
};
extern SceneCommandState scene_command_state;

// Scene and camera.
void start_3d_scene(double near_distance, double far_distance, double fov);
void end_3d_scene();
void set_camera(double eye_x, double eye_y, double eye_z, double target_x, double target_y, double target_z);
void set_camera_up(double x, double y, double z);

// Transform stack.
void rotate_transform(double angle, double x, double y, double z);
void translate_transform(double x, double y, double z);
void scale_transform(double x, double y, double z);
void multiply_transform(const EngineArray& values);
void push_transform();
void pop_transform();
void get_object_matrix(EngineArray& out);
void get_view_matrix(EngineArray& out);

// Depth, fog and culling.
void set_depth_test(int32_t flag);
void clear_depth();
void set_cull_mode(int32_t n);
void set_fog(double colour, double exponential, double a, double b);

// Lights.
void set_light(int32_t n, int32_t colour, double px, double py, double pz, double dx, double dy, double dz,
               double cutoff);
void set_eye_light(int32_t n, int32_t colour);

// Debug drawing.
void draw_axes(double x, double y, double z);
void draw_point_3d(double x, double y, double z, double size, int32_t colour);
void draw_line_3d(double x1, double y1, double z1, double x2, double y2, double z2, double width, double colour);

// Drawing objects.
void draw_object(int32_t slot, int32_t frame);
void draw_object_blended(int32_t slot, int32_t a, int32_t b, double x, int32_t wrap);
void select_3d_textures(int32_t a, int32_t b);
void set_texture_mipmapping(int32_t flag);
void set_texture_offset(double u, double v);
void set_sphere_mapping(int32_t flag);
// The cel-shading ramp, values conventionally 0 to 1; an empty array ends
// the program through the bounds report.
void set_cel_ramp(const EngineArray& values);

// Collision queries.
int32_t sphere_hits_object(int32_t slot, int32_t frame, double radius, double x, double y, double z);
int32_t box_hits_object(int32_t slot, int32_t frame, double x, double y, double z, double size_x, double size_y,
                        double size_z);
int32_t sphere_hits_box(double x, double y, double z, double radius, double size_x, double size_y, double size_z);
double ray_object_distance(int32_t slot, int32_t frame, double x, double y, double z, double dx, double dy,
                           double dz);
int32_t get_last_hit_face();
int32_t last_hit_face();
void get_face_data(int32_t slot, int32_t frame, int32_t face, EngineArray& out);

// World and screen.
int32_t world_to_screen(double x, double y, double z, double& screen_x, double& screen_y, double& depth);
int32_t screen_to_world(double screen_x, double screen_y, double depth, double& x, double& y, double& z);
