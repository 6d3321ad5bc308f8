/*
 * Turns font pictures into sprite textures with per-glyph metrics and lays text out as textured
 * quads. A font's picture is either read from a file (load_font_image) or drawn from the built-in
 * bit table (install_builtin_font); in both cases it lands in sprite FONT_SPRITE_BASE + font and
 * fills screen.glyphs[font]. build_text_vertices writes four strip vertices per character into
 * screen.text_vertices. render_text either submits those vertices directly as a triangle strip or,
 * while 2D batching is on, expands them into six triangle-list vertices per glyph. measure_text,
 * font_cell_size and find_free_font read the same sprite record and glyph widths, so a font must
 * be installed before they give meaningful sizes.
 */
#include "gfx2d/fonts.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "files/load_report.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/texture_pixels.h"
#include "gfx2d/texture_upload.h"

// render_builtin_glyphs places entry t in column t % GLYPH_COLUMNS of cell row 2 + t /
// GLYPH_COLUMNS. Each entry holds 30 bits, read by builtin_lit as bit 5 * (py - 1) + (px - 1).
const uint32_t BUILTIN_FONT_GLYPHS[BUILTIN_GLYPH_COUNT] = {
    0x00000000, 0x08021080, 0x00002940, 0x15F57D40, 0x08E619C4, 0x14222140, 0x0ED114E0, 0x00001080,  // 32-39
    0x08210880, 0x04421040, 0x09575480, 0x08471080, 0x04400000, 0x00070000, 0x08000000, 0x04222100,  // 40-47
    0x00E5294E, 0x004210C4, 0x00E1390E, 0x00E4390E, 0x0084394A, 0x00E4384E, 0x00E5384E, 0x0042210E,  // 48-55
    0x00E5394E, 0x00E4394E, 0x00020080, 0x00220080, 0x00820888, 0x000701C0, 0x00222082, 0x0040310E,  // 56-63
    0x00E0B526, 0x00A5394E, 0x00E5194E, 0x00E5094E, 0x00E52946, 0x00E1384E, 0x0021384E, 0x00E5284E,  // 64-71
    0x00A5394A, 0x00E2108E, 0x00E5210C, 0x00A5194A, 0x00E10842, 0x015AD6BF, 0x00A5294E, 0x00E5294E,  // 72-79
    0x0021394E, 0x00F294A7, 0x00A5194E, 0x00E4384E, 0x0042108E, 0x00E5294A, 0x0045294A, 0x01FAD6B5,  // 80-87
    0x00A5114A, 0x0042394A, 0x00E1110E, 0x00610846, 0x01041041, 0x00621086, 0x00000144, 0x00E00000,  // 88-95
    0x00000082, 0x00E53000, 0x00E53842, 0x00E13800, 0x00E53908, 0x08273800, 0x00423888, 0x08873800,  // 96-103
    0x00A51842, 0x00421004, 0x04421004, 0x00A32842, 0x00421084, 0x015ABC00, 0x00A51800, 0x00E53800,  // 104-111
    0x04E51800, 0x10E53000, 0x00253800, 0x00E409C0, 0x00C23884, 0x00C52800, 0x00452800, 0x00EAD400,  // 112-119
    0x00A22800, 0x1C872800, 0x00E121C0, 0x00821888, 0x00421084, 0x00223082, 0x0002A800, 0x3F18C63F,  // 120-127
};

namespace {

// Pixels of a built-in cell: the glyph sits at 1..5 x 1..6.
bool builtin_lit(uint32_t bits, int32_t px, int32_t py) {
  // Row 0, column 0 and anything past column 5 or row 6 are unlit, so the outline pass can probe
  // neighbours at -1 and +1 without its own bounds checks. Example: px 3, py 2 reads bit 5 * 1 + 2
  // = 7.
  if (px < 1 || px > 5 || py < 1 || py > 6) return false;
  return (bits >> (5 * (py - 1) + (px - 1)) & 1u) != 0;
}

int32_t font_sprite(int32_t font) { return FONT_SPRITE_BASE + font; }

// The glyph's metrics from the alpha bytes of its cell.
GlyphMetrics scan_glyph(const ImageBuffer& picture, int32_t cx, int32_t cy, const FontLayout& layout, float tw) {
  const int32_t cw = layout.cell_width;
  // A column counts as lit when any pixel in it has a nonzero alpha byte (byte 3 of each RGBA
  // pixel). The cell must lie inside the picture, because nothing here checks the bounds.
  const auto column_lit = [&](int32_t x) {
    for (int32_t y = 0; y < layout.cell_height; ++y) {
      const int64_t at = (static_cast<int64_t>(cy + y) * picture.width + cx + x) * 4 + 3;
      if (picture.pixels[at] != 0) return true;
    }
    return false;
  };
  int32_t first = 0;
  while (first < cw && !column_lit(first)) ++first;
  GlyphMetrics glyph{};
  // A fully transparent cell still advances by the whole cell width, but with u0 equal to u1 it
  // samples no texture span.
  if (first == cw) {
    glyph.left = 0;
    glyph.width = static_cast<uint8_t>(cw);
    glyph.u0 = glyph.u1 = static_cast<float>(cx) / tw;
    return glyph;
  }
  int32_t last = cw - 1;
  while (last > first && !column_lit(last)) --last;
  // Example: cw 16, first 2, last 9 gives span 8; 2 + 8 < 16, so width is 9 and u runs from cx + 2
  // to cx + 11 over tw. tw is the texture's side, not the picture's width, so u is measured in
  // texture space.
  const int32_t span = last - first + 1;
  // One column of spacing unless the glyph reaches its cell's right edge.
  const int32_t width = first + span < cw ? span + 1 : span;
  glyph.left = static_cast<uint8_t>(first);
  glyph.width = static_cast<uint8_t>(width);
  glyph.u0 = static_cast<float>(cx + first) / tw;
  glyph.u1 = static_cast<float>(cx + first + width) / tw;
  return glyph;
}

constexpr int32_t GLYPH_J = 106;
constexpr int32_t GLYPH_SPACE = 32;
constexpr int32_t HALF_GLYPHS = 128;

}  // namespace

// A picture at least as wide as it is high holds 128 glyphs in 8 rows; a taller one holds 256
// glyphs in 16 rows. Example: a height of 128 with 8 rows gives 16-pixel-high cells. The integer
// divisions drop any remainder pixels.
FontLayout font_layout(int32_t width, int32_t height) {
  FontLayout layout{};
  layout.cell_width = width / GLYPH_COLUMNS;
  if (width >= height) {
    layout.glyphs = 128;
    layout.rows = 8;
  } else {
    layout.glyphs = 256;
    layout.rows = 16;
  }
  layout.cell_height = height / layout.rows;
  return layout;
}

void scan_font_metrics(const ImageBuffer& picture, GlyphMetrics glyphs[GLYPHS_PER_FONT]) {
  if (picture.pixels == nullptr) return;
  const FontLayout layout = font_layout(picture.width, picture.height);
  const float tw = static_cast<float>(texture_side_for(picture.width));
  for (int32_t g = 0; g < layout.glyphs; ++g) {
    const int32_t cx = (g % GLYPH_COLUMNS) * layout.cell_width;
    const int32_t cy = (g / GLYPH_COLUMNS) * layout.cell_height;
    glyphs[g] = scan_glyph(picture, cx, cy, layout, tw);
    // Glyph 106 is scanned after glyph 32, so this overwrites the space's own scan result with j's
    // width.
    if (g == GLYPH_J) {
      // The space always advances by the width of j.
      glyphs[GLYPH_SPACE].width = glyphs[g].width;
      glyphs[GLYPH_SPACE].u0 = 0.0f;
      glyphs[GLYPH_SPACE].u1 = glyphs[g].u1 - glyphs[g].u0;
    }
    // In a 128-glyph font, codes 128 to 255 receive copies of the metrics of codes 0 to 127.
    if (layout.glyphs == HALF_GLYPHS) glyphs[g + HALF_GLYPHS] = glyphs[g];
  }
}

bool load_font_image(OpenGLOrlumex& screen, int32_t font, const char* file_name) {
  const int32_t sprite = font_sprite(font);
  ImageBuffer picture;
  const int32_t key = static_cast<int32_t>(screen.font_colour_key);
  // BMP is tried first, then PNG, both with the font's colour key.
  const bool read = read_bmp(picture, file_name, key) || read_png(picture, file_name, key);
  // Any failure, whether the file could not be read or the cells are too wide, frees the font's
  // sprite, so the font ends up empty. Only the too-wide case is reported here.
  if (!read || picture.width / GLYPH_COLUMNS > MAX_FONT_CELL_WIDTH) {
    if (read) {
      note_load_failure(LOAD_READER_PICTURE, LoadCause::TOO_LARGE,
                        "glyph cells wider than " + std::to_string(MAX_FONT_CELL_WIDTH) + " pixels");
    }
    free_sprite(screen, sprite);
    release_image_buffer(picture);
    return false;
  }
  bool uploaded = false;
  try {
    // The metrics are written before the upload, so screen.glyphs[font] holds the scanned values
    // even when the upload fails.
    scan_font_metrics(picture, screen.glyphs[font]);
    uploaded = upload_sprite(screen, sprite, picture, key, false);
    if (!uploaded) note_load_failure(LOAD_READER_PICTURE, LoadCause::DAMAGED, "no pixels");
  } catch (const std::bad_alloc&) {
    // An upload memory cannot hold fails the load as a picture too large
    // does; the font is left empty.
    free_sprite(screen, sprite);
    note_load_failure(LOAD_READER_PICTURE, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
  }
  release_image_buffer(picture);
  return uploaded;
}

void render_builtin_glyphs(ImageBuffer& picture) {
  // Cells start two cell rows down, so the first two rows, 32 cells at 16 columns, stay blank.
  size_image_buffer(picture, BUILTIN_FONT_WIDTH, BUILTIN_FONT_HEIGHT);
  picture.has_alpha = 1;
  std::memset(picture.pixels, 0, static_cast<size_t>(BUILTIN_FONT_WIDTH) * BUILTIN_FONT_HEIGHT * 4);
  for (int32_t t = 0; t < BUILTIN_GLYPH_COUNT; ++t) {
    const uint32_t bits = BUILTIN_FONT_GLYPHS[t];
    const int32_t cell_x = (t % GLYPH_COLUMNS) * BUILTIN_CELL;
    const int32_t cell_y = (2 + t / GLYPH_COLUMNS) * BUILTIN_CELL;
    // Column 7 stays transparent: glyphs keep a gap.
    for (int32_t py = 0; py < BUILTIN_CELL; ++py) {
      for (int32_t px = 0; px < BUILTIN_CELL - 1; ++px) {
        uint8_t* pixel = picture.pixels + ((cell_y + py) * BUILTIN_FONT_WIDTH + cell_x + px) * 4;
        if (builtin_lit(bits, px, py)) {
          pixel[0] = pixel[1] = pixel[2] = pixel[3] = 255;
        } else if (builtin_lit(bits, px - 1, py) || builtin_lit(bits, px + 1, py) || builtin_lit(bits, px, py - 1) ||
                   builtin_lit(bits, px, py + 1)) {
          pixel[0] = pixel[1] = pixel[2] = BUILTIN_OUTLINE;
          pixel[3] = 255;
        }
      }
    }
  }
}

void install_builtin_font(OpenGLOrlumex& screen, int32_t font) {
  ImageBuffer picture;
  SpriteRecord& record = screen.sprites[font_sprite(font)];
  // The upload reuses the sprite's texture name.
  uint32_t texture = static_cast<uint32_t>(record.gl_texture);
  try {
    render_builtin_glyphs(picture);
    upload_texture(picture, 0, 0, 0, 0, texture, nullptr, false, true);
  } catch (const std::bad_alloc&) {
    // With no memory for its picture the font stays empty: text in it
    // draws nothing.
    record.gl_texture = static_cast<int32_t>(texture);
    free_sprite(screen, font_sprite(font));
    release_image_buffer(picture);
    return;
  }
  record.gl_texture = static_cast<int32_t>(texture);
  record.texture_width = record.image_width = BUILTIN_FONT_WIDTH;
  record.texture_height = record.image_height = BUILTIN_FONT_HEIGHT;
  record.u_extent = record.v_extent = 1.0f;
  // Every built-in glyph gets the same fixed advance, no left offset and a whole cell of u; no
  // alpha scan is made here.
  for (int32_t g = 0; g < GLYPHS_PER_FONT; ++g) {
    GlyphMetrics& glyph = screen.glyphs[font][g];
    const int32_t x = (g % GLYPH_COLUMNS) * BUILTIN_CELL;
    glyph.left = 0;
    glyph.width = BUILTIN_FONT_WIDTH / GLYPH_COLUMNS;
    glyph.u0 = static_cast<float>(x) / BUILTIN_FONT_WIDTH;
    glyph.u1 = static_cast<float>(x + BUILTIN_CELL) / BUILTIN_FONT_WIDTH;
  }
  release_image_buffer(picture);
}

int32_t build_text_vertices(OpenGLOrlumex& screen, int32_t font, const char* text, float x, float y, float z,
                            int32_t kerned) {
  GrowList<TextVertex>& list = screen.text_vertices;
  // Resetting the count discards the previous text's vertices; the return value counts only the
  // glyphs actually written.
  list.count = 0;
  const size_t length = std::strlen(text);
  if (length == 0) return 0;
  // The list's counts are 32-bit: a longer text is drawn up to that much.
  const int32_t chars = length > 0x1FFFFFFF ? 0x1FFFFFFF : static_cast<int32_t>(length);
  reserve(list, 4 * chars);
  const SpriteRecord& record = screen.sprites[font_sprite(font)];
  const int32_t w = record.image_width;
  const int32_t h = record.image_height;
  // This is the same tall-versus-wide rule as font_layout. ch is the cell height in pixels, and m
  // is one cell row in v units scaled by v_extent.
  const bool many = w < h;
  const uint32_t count = many ? 256 : 128;
  const int32_t rows = many ? 16 : 8;
  const float ch = static_cast<float>(many ? h >> 4 : h >> 3);
  const float m = record.v_extent * (many ? 0.0625f : 0.125f);
  const float cw = static_cast<float>(w >> 4);
  const GlyphMetrics* glyphs = screen.glyphs[font];
  // The starting pen position is rounded up to a whole pixel.
  float X = std::ceil(x);
  const float Y = std::ceil(y);
  int32_t drawn = 0;
  for (int32_t i = 0; i < chars; ++i) {
    // Codes wrap at the glyph count: in a 128-glyph font, byte 200 draws glyph 72, and byte 128
    // wraps to 0, which ends the text there.
    const uint32_t code = static_cast<uint8_t>(text[i]) % count;
    if (code == 0) break;
    const int32_t row = static_cast<int32_t>(code / 16);
    // Rows are counted from the texture's bottom. Example: 8 rows, v_extent 1 and code 65 give row
    // 4, vb 0.125 * 3 = 0.375 and vt 0.5.
    const float vb = m * static_cast<float>(rows - 1 - row);
    const float vt = vb + m;
    TextVertex* v = list.data + list.count;
    // Kerned text advances by the scanned width with the scanned u span. Unkerned text advances by
    // w / 16 and uses the uniform sixteenth-wide u grid.
    if (kerned) {
      const GlyphMetrics& glyph = glyphs[code];
      const float advance = glyph.width;
      v[0] = TextVertex{X, Y + ch, z, glyph.u0, vb};
      v[1] = TextVertex{X, Y, z, glyph.u0, vt};
      v[2] = TextVertex{X + advance, Y + ch, z, glyph.u1, vb};
      v[3] = TextVertex{X + advance, Y, z, glyph.u1, vt};
      X += advance;
    } else {
      const float u0 = static_cast<float>(code % 16) * record.u_extent * 0.0625f;
      const float u1 = u0 + record.u_extent * 0.0625f;
      v[0] = TextVertex{X, Y + ch, z, u0, vb};
      v[1] = TextVertex{X, Y, z, u0, vt};
      X += cw;
      v[2] = TextVertex{X, Y + ch, z, u1, vb};
      v[3] = TextVertex{X, Y, z, u1, vt};
    }
    list.count += 4;
    ++drawn;
  }
  return drawn;
}

int32_t render_text(OpenGLOrlumex& screen, int32_t font, const char* text, float x, float y, float z, int32_t kerned) {
  if (text == nullptr || text[0] == '\0') return 0;
  const int32_t sprite = font_sprite(font);
  // Without batching the strip is bound and drawn at once; both paths return 0, not the glyph
  // count.
  if (!batching_2d()) {
    draw::begin_2d_draw();
    bind_sprite_texture(screen, sprite, -1, 0, nullptr);
    build_text_vertices(screen, font, text, x, y, z, kerned);
    submit_text_vertices(screen, GL_TRIANGLE_STRIP);
    return 0;
  }
  const int32_t glyphs = build_text_vertices(screen, font, text, x, y, z, kerned);
  // The strip's two triangles per glyph, in the driver's order; the joins
  // between glyphs have no area and are left out.
  TextVertex* out = batch_textured_draw(screen, sprite, GL_TRIANGLES, GL_REPEAT, false, glyphs * 6);
  const TextVertex* strip = screen.text_vertices.data;
  for (int32_t g = 0; g < glyphs; ++g) {
    for (int32_t t = 0; t < 2; ++t) {
      int32_t index[3];
      // strip_triangle gives the three strip indices of triangle t in the four vertices that start
      // at g * 4.
      strip_triangle(g * 4 + t, index);
      for (int32_t j = 0; j < 3; ++j) *out++ = strip[index[j]];
    }
  }
  end_2d_draw();
  return 0;
}

int32_t measure_text(const OpenGLOrlumex& screen, int32_t font, const char* text, int32_t kerned) {
  if (text == nullptr) return 0;
  if (!kerned) {
    // Unkerned width is the byte length times the cell width (image_width >> 4), capped at
    // INT32_MAX.
    const int64_t width = static_cast<int64_t>(std::strlen(text)) * (screen.sprites[font_sprite(font)].image_width >> 4);
    return width > INT32_MAX ? INT32_MAX : static_cast<int32_t>(width);
  }
  int64_t width = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
    // Widths are indexed by the raw byte; this loop stops only at the terminating zero, not at a
    // code that wraps to 0.
    width += screen.glyphs[font][*p].width;
  }
  return width > INT32_MAX ? INT32_MAX : static_cast<int32_t>(width);
}

void font_cell_size(const OpenGLOrlumex& screen, int32_t font, int32_t& width, int32_t& height) {
  const SpriteRecord& record = screen.sprites[font_sprite(font)];
  width = record.image_width / 16;
  // The cell height uses the same rule: 16 rows when the picture is taller than wide, 8 otherwise.
  height = record.image_width < record.image_height ? record.image_height / 16 : record.image_height / 8;
}

int32_t find_free_font(const OpenGLOrlumex& screen) {
  // The search runs from the highest slot down. A slot whose sprite is under 16 pixels wide counts
  // as free, and -1 means every slot is taken.
  for (int32_t font = FONT_SLOTS - 1; font >= 0; --font) {
    if (screen.sprites[font_sprite(font)].image_width / 16 == 0) return font;
  }
  return -1;
}
