// Sprites and text inside a running 3D scene: a sprite drawn as a quad that
// faces the camera, and text laid out in world space or printed on the
// screen at a projected world point.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

struct OpenGLOrlumex;

// Sprite k as a camera-facing quad (axes from the current modelview matrix)
// whose bottom edge is centred on (x, y, z): iw / 2 * scale wide and ih / 2 *
// scale high. The quad runs counter-clockwise as the camera sees it. A number
// outside the sprite table draws nothing.
void render_sprite_billboard(OpenGLOrlumex& screen, int32_t k, float x, float y, float z, float scale);

// Text of font n (0..31) with the matrices of the screen's 3D engine. Scale
// 0: printed on the screen centred on the projected point, its top one
// eighth of the font picture's height above it (nothing when the point
// projects with w = 0). Otherwise: glyph squares of (W >> 4) * scale units
// along the camera's right axis, centred on the point, which is on the
// baseline. Face culling and lighting are off while it draws and are put
// back as they were.
void render_text_3d(OpenGLOrlumex& screen, int32_t n, const char* text, float x, float y, float z, float scale);

// The commands. draw_billboard draws with back faces culled and counter-
// clockwise fronts, then applies the scene's own cull mode again; a sprite
// outside 0..65536 draws nothing and leaves culling alone. print_text_3d
// uses the current font.
void draw_billboard(int32_t k, double x, double y, double z, double scale);
void print_text_3d(const EngineString& text, double x, double y, double z, double scale);
