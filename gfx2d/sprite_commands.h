// The game language's picture, sprite, drawing and drawing-state commands:
// thin entry points over the 2D renderer with the one screen object of the
// engine globals. Sprite numbers are checked here, once: outside 0..65536 a
// command draws and writes nothing and a query answers 0.
#pragma once
#include <cstdint>

#include "core/engine_array.h"
#include "core/engine_string.h"

constexpr int32_t LAST_SPRITE_NUMBER = 65536;
// The commands a failed load names in the engine log.
constexpr const char* LOAD_SPRITE_COMMAND = "load_sprite";
constexpr const char* LOAD_ANIM_SPRITE_COMMAND = "load_anim_sprite";
constexpr const char* LOAD_BUMP_SPRITE_COMMAND = "load_bump_sprite";
constexpr const char* LOAD_PICTURE_PIXELS_COMMAND = "load_picture_pixels";
// Pictures made from pixel arrays stay within the readers' caps.
constexpr int32_t PICTURE_SIDE_LIMIT = 32767;
constexpr int64_t PICTURE_PIXEL_LIMIT = int64_t{1} << 26;

bool sprite_number_valid(int32_t sprite);
// The media name through the memory resolver (MEDIA_PATH_LIMIT bytes of
// result); true when it resolves.
bool resolve_2d_media_name(const EngineString& name, char* result);

// Pictures and sprites.
void load_sprite(const EngineString& name, int32_t sprite);
void load_anim_sprite(const EngineString& name, int32_t sprite, int32_t cell_width, int32_t cell_height);
void load_bump_sprite(const EngineString& name, int32_t sprite);
void set_anim_frame_size(int32_t sprite, int32_t cell_width, int32_t cell_height);
// Pixel ints R | G << 8 | B << 16 | A << 24, rows top-down; 1 on success.
int32_t sprite_from_pixels(const EngineArray& pixels, int32_t sprite, int32_t width, int32_t height);
int32_t load_picture_pixels(const EngineString& name, int32_t& width, int32_t& height, EngineArray& pixels);
void get_sprite_size(double sprite, double& width, double& height);
void get_sprite_size_int(int32_t sprite, int32_t& width, int32_t& height);
int32_t sprite_texture_id(int32_t sprite);
int32_t new_sprite_id();
void set_colour_key(int32_t colour);

// Drawing.
void draw_sprite(int32_t sprite, int32_t x, int32_t y);
void draw_sprite_stretched(int32_t sprite, int32_t x, int32_t y, int32_t width, int32_t height);
void draw_sprite_rotated(int32_t sprite, int32_t x, int32_t y, double angle);
void draw_sprite_rotozoom(int32_t sprite, int32_t x, int32_t y, double angle, double zoom);
void draw_sprite_zoomed(int32_t sprite, int32_t x, int32_t y, double zoom_x, double zoom_y);
// The stretched rectangle draw_sprite_zoomed gives a w x h sprite.
struct ZoomedRect {
  int32_t x, y, width, height;
};
ZoomedRect zoomed_rect(int32_t x, int32_t y, int32_t w, int32_t h, double zoom_x, double zoom_y);
void draw_anim_frame(int32_t sprite, int32_t frame, int32_t x, int32_t y);
void draw_anim_frame_stretched(int32_t sprite, int32_t frame, int32_t x, int32_t y, int32_t width, int32_t height);
void draw_anim_frame_rotozoom(int32_t sprite, int32_t frame, int32_t x, int32_t y, double angle, double zoom);
void draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour);
void set_pixel(int32_t x, int32_t y, int32_t colour);
void fill_rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t colour);
int32_t get_pixel(int32_t x, int32_t y);
void start_polygon(int32_t sprite, int32_t mode);
void add_polygon_vertex(double x, double y, double texel_x, double texel_y, int32_t colour);
void new_polygon_strip();
void end_polygon();

// Drawing state.
// Blending and drawing alpha from one number: 0 opaque, above 0 additive,
// below 0 translucent, the alpha |a| at most 1.
void set_alpha_mode(double alpha);
// What set_alpha_mode puts into effect for a number.
struct AlphaMode {
  bool blend;
  bool additive;  // destination factor GL_ONE, else GL_ONE_MINUS_SRC_ALPHA
  float alpha;
};
AlphaMode alpha_mode_for(double alpha);
void set_alpha_test(double threshold);
void set_smoothing(int32_t on);
// set_orientation and set_2d_viewport leave 3D drawing: gfx3d/viewport_commands.h.
int32_t get_orientation();
void get_viewport(double& x, double& y, double& width, double& height);
void get_viewport_int(int32_t& x, int32_t& y, int32_t& width, int32_t& height);
int32_t is_fullscreen();
