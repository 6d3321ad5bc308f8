// Screen orientation: logical (game) coordinates against frame-buffer
// coordinates for a picture turned by quarter turns, and the 2D viewport and
// projection that realise the turn.
#pragma once
#include <cstdint>

struct OpenGLOrlumex;

// Frame-buffer point to logical point under the screen's orientation.
void screen_to_logical(const OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t& out_x, int32_t& out_y);
// The inverse: where a logical pixel lands on the frame buffer.
void logical_to_screen(const OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t& out_x, int32_t& out_y);
// A direction turned without offset.
void logical_to_screen_vector(const OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t& out_x, int32_t& out_y);

struct ViewportRect {
  int32_t x;
  int32_t y;
  int32_t width;  // negative: the rectangle extends toward smaller x
  int32_t height;
};
// The corner mapped with logical_to_screen, the sizes turned and signed.
ViewportRect logical_to_screen_rect(const OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t width, int32_t height);

// The logical size of the back buffer: width x height, turned for
// orientations 1 and 3.
void logical_screen_size(const OpenGLOrlumex& screen, int32_t& width, int32_t& height);

// The size of what drawing goes to: the current surface's picture, else the
// logical back buffer (turned at orientations 1 and 3).
void drawing_target_size(const OpenGLOrlumex& screen, int32_t& width, int32_t& height);

// The GL viewport and an orthographic 2D projection for the logical
// rectangle (width or height 0 or less: the whole render target); stored in
// screen.viewport.
void set_viewport(OpenGLOrlumex& screen, int32_t x, int32_t y, int32_t width, int32_t height);
// width and height, then the whole-target viewport.
void set_screen_size(OpenGLOrlumex& screen, int32_t width, int32_t height);
// A shared static copy of screen.viewport (x, y, w, h); every call
// overwrites it.
const int32_t* get_viewport_rect(const OpenGLOrlumex& screen);
