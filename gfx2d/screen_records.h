// The plain records the screen object holds for the 2D renderer: sprites,
// glyph metrics, off-screen surfaces, image slots and the vertex records of
// the shared vertex-array submitters.
#pragma once
#include <cstdint>

#include "draw/vertices.h"

// Sprites 0..65503 are the game's, 65504..65535 the 32 fonts; the table has
// one record more, which nothing uses.
constexpr int32_t SPRITE_RECORD_COUNT = 65537;
constexpr int32_t FONT_SPRITE_BASE = 65504;
constexpr int32_t FONT_SLOTS = 32;
constexpr int32_t GLYPHS_PER_FONT = 256;
constexpr int32_t SURFACE_SLOTS = 32;
constexpr int32_t IMAGE_SLOTS = 8;
// An image slot has up to 8 columns and 8 rows of tiles; tile (c, r) is
// entry c * 8 + r.
constexpr int32_t IMAGE_SLOT_SIDE = 8;
constexpr int32_t IMAGE_SLOT_TILES = IMAGE_SLOT_SIDE * IMAGE_SLOT_SIDE;
// Sprite pictures are keyed on this colour (R | G << 8 | B << 16) by default.
constexpr uint32_t DEFAULT_TRANSPARENT_COLOUR = 0x8000FF;

struct SpriteRecord {
  int32_t gl_texture;      // 0 = none
  int32_t gl_mip_texture;  // mipmapped copy, 0 = none
  float u_extent;          // image_width / texture_width
  float v_extent;          // image_height / texture_height
  int16_t texture_width;   // power of two; -1 after the sprite is freed
  int16_t texture_height;
  int16_t image_width;  // 0 = the record is free
  int16_t image_height;
  int16_t frame_width;  // animation cell size; 0 = no cells
  int16_t frame_height;
};

struct GlyphMetrics {
  uint8_t left;   // first non-transparent column in the cell
  uint8_t width;  // advance of kerned drawing
  float u0;       // texture u of the glyph's left edge
  float u1;       // and of its right edge
};

struct OffscreenSurface {
  uint32_t framebuffer = 0;         // 0 = none
  uint32_t depth_renderbuffer = 0;  // 0 = none
  int32_t saved_binding = -1;       // binding before this surface was bound; -1 = not bound
  int32_t width = 0;
  int32_t height = 0;
  int32_t sprite = 0;  // the sprite whose texture receives the drawing
};

constexpr OffscreenSurface OFFSCREEN_SURFACE_IDLE = {0, 0, -1, 0, 0, 0};

struct ImageSlot {
  uint32_t texture[IMAGE_SLOT_TILES];  // GL ids, 0 = none
  int16_t texture_width[IMAGE_SLOT_TILES];
  int16_t texture_height[IMAGE_SLOT_TILES];
  int16_t used_width[IMAGE_SLOT_TILES];
  int16_t used_height[IMAGE_SLOT_TILES];
  uint8_t columns;  // 0 = empty slot
  uint8_t rows;
};

// QuadVertex and TextVertex: draw/vertices.h.
