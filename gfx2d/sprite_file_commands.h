// The game language's commands that read sprites back: pixels into an
// array, screen rectangles grabbed, sprites and the screen saved as picture
// files, and pixel-exact collision. Sprite numbers outside 0..65536 read and write nothing.
#pragma once
#include <cstdint>

#include "core/engine_array.h"
#include "core/engine_string.h"

// One int per pixel, R | G << 8 | B << 16 | A << 24, rows top-down; 1 on
// success, 0 for a free sprite or one that cannot be read.
int32_t sprite_to_pixels(EngineArray& pixels, int32_t sprite);
// The logical screen rectangle into the sprite; width or height 0 or less
// frees it.
void grab_sprite(int32_t sprite, int32_t x, int32_t y, int32_t width, int32_t height);
// Error 0, or 3 when nothing is saved, with one engine-log line:
//   <command>: cannot save "<file>": <cause>
void save_sprite(const EngineString& path, int32_t sprite);
void save_screen(const EngineString& path);
constexpr const char* SAVE_SPRITE_COMMAND = "save_sprite";
constexpr const char* SAVE_SCREEN_COMMAND = "save_screen";
constexpr const char* SAVE_REFUSAL_TEXT = ": cannot save \"";
constexpr const char* SAVE_NO_SCREEN = "nothing to save: no screen is open";
constexpr const char* SAVE_NO_SPRITE = "nothing to save: the sprite holds no picture";
constexpr const char* SAVE_NO_FREE_SPRITE = "nothing to save: no sprite is free to grab the screen into";
// 1 when some pixel is non-transparent in both, else 0.
int32_t sprites_collide(int32_t sprite1, int32_t x1, int32_t y1, int32_t sprite2, int32_t x2, int32_t y2);
int32_t anim_frames_collide(int32_t sprite1, int32_t frame1, int32_t x1, int32_t y1, int32_t sprite2, int32_t frame2,
                            int32_t x2, int32_t y2);
