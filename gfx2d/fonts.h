// Bitmap fonts: a picture of 16 glyph cells per row uploaded as a font
// sprite (font n is sprite FONT_SPRITE_BASE + n) with per-glyph metrics, the
// built-in 5 x 6 font, and text drawn as one strip per string.
#pragma once
#include <cstdint>

#include "gfx2d/image_buffer.h"
#include "gfx2d/screen_records.h"

struct OpenGLOrlumex;

constexpr int32_t GLYPH_COLUMNS = 16;
// The built-in font: 96 glyphs from code 32, 5 x 6 pixels in 8 x 8 cells of
// a 128 x 64 picture.
constexpr int32_t BUILTIN_GLYPH_COUNT = 96;
constexpr int32_t BUILTIN_FIRST_CODE = 32;
constexpr int32_t BUILTIN_FONT_WIDTH = 128;
constexpr int32_t BUILTIN_FONT_HEIGHT = 64;
constexpr int32_t BUILTIN_CELL = 8;
constexpr uint8_t BUILTIN_OUTLINE = 8;  // outline pixels are (8, 8, 8, 255)
// Entry t is code 32 + t; bit 5 * row + column lights that pixel.
extern const uint32_t BUILTIN_FONT_GLYPHS[BUILTIN_GLYPH_COUNT];
// Glyph widths are 8-bit: a wider cell cannot be described.
constexpr int32_t MAX_FONT_CELL_WIDTH = 255;

// The glyph grid of a font picture: 128 glyphs in 8 rows when W >= H, else
// 256 in 16 rows.
struct FontLayout {
  int32_t glyphs;
  int32_t rows;
  int32_t cell_width;
  int32_t cell_height;
};
FontLayout font_layout(int32_t width, int32_t height);

// The metrics of every glyph of a font picture (alpha scan, the space as
// wide as j, copies above 128 for a 128-glyph font). Glyphs past the
// picture's count are left as they are.
void scan_font_metrics(const ImageBuffer& picture, GlyphMetrics glyphs[GLYPHS_PER_FONT]);

// Font n (0..31, checked by the caller) from a BMP or PNG picture keyed on
// font_colour_key. False, and the font freed, when it cannot be read.
bool load_font_image(OpenGLOrlumex& screen, int32_t font, const char* file_name);
void render_builtin_glyphs(ImageBuffer& picture);
void install_builtin_font(OpenGLOrlumex& screen, int32_t font);

// Builds the text's vertices in screen.text_vertices (four per glyph drawn,
// a strip); the number of glyphs.
int32_t build_text_vertices(OpenGLOrlumex& screen, int32_t font, const char* text, float x, float y, float z,
                            int32_t kerned);
// Draws the text at ceil(x), ceil(y). Returns 0.
int32_t render_text(OpenGLOrlumex& screen, int32_t font, const char* text, float x, float y, float z, int32_t kerned);
int32_t measure_text(const OpenGLOrlumex& screen, int32_t font, const char* text, int32_t kerned);
void font_cell_size(const OpenGLOrlumex& screen, int32_t font, int32_t& width, int32_t& height);
// The highest font from 31 down whose sprite is narrower than 16 pixels;
// -1 when every font is in use.
int32_t find_free_font(const OpenGLOrlumex& screen);
