// The screen object: the main window, its GL context, the frame pacing values
// and every 2D resource. One per process, held in engine_globals.screen. The
// 2D renderer and the 3D engine work on its fields; the shell, which owns
// the window and the context, makes and destroys it (shell/screen_object.cpp).
#pragma once
#include <cstdint>

#include "core/engine_globals.h"
#include "core/grow_list.h"
#include "gfx2d/screen_records.h"
#include "platform/gl.h"

struct Orlumex3D;

// The module the windows belong to; carried through, unused on this platform.
using ModuleInstance = uintptr_t;

constexpr int32_t TEXT_VERTEX_GROW_STEP = 128;
constexpr int32_t TEXT_VERTEX_FIRST_CAPACITY = 512;

struct OpenGLOrlumex {
  OpenGLOrlumex();
  // Releases the window, the context and the sprite table.
  virtual ~OpenGLOrlumex();
  OpenGLOrlumex(const OpenGLOrlumex&) = delete;
  OpenGLOrlumex& operator=(const OpenGLOrlumex&) = delete;

  GrowList<TextVertex> text_vertices;
  int32_t bound_sprite;         // arguments of the last bind_sprite_texture
  int32_t bound_second_sprite;
  int32_t bound_mipmapped;
  GlyphMetrics glyphs[FONT_SLOTS][GLYPHS_PER_FONT];
  SpriteRecord* sprites;  // the sprite table, SPRITE_RECORD_COUNT records, owned
  float alpha;            // drawing alpha of the 2D renderer
  float alpha_ref;        // alpha-test threshold in effect
  uint8_t clear_colour_each_frame;
  uint8_t clear_depth_next_frame;
  uint8_t bgra_supported;
  OffscreenSurface surfaces[SURFACE_SLOTS];
  int32_t current_surface;  // -1 = the back buffer
  uint8_t* alpha_cache[SPRITE_RECORD_COUNT];  // per-sprite masks, owned per sprite
  ImageSlot image_slots[IMAGE_SLOTS];  // slot 0 is the background
  uint8_t smoothing;                   // 1 = linear texture filtering
  WindowId window;
  int32_t width;  // the frame buffer in pixels
  int32_t height;
  int32_t bits_per_pixel;
  uint8_t fullscreen;
  int32_t samples;      // multisample count of the window's format, kept for re-creation
  int32_t viewport[4];  // x, y, w, h of the current 2D viewport, logical pixels
  int32_t orientation;  // quarter turns, 0 to 3
  uint32_t transparent_colour;
  uint32_t font_colour_key;
  Orlumex3D* scene;  // not owned
  double frame_deadline;  // ms on the clock_ms scale
  double frame_interval;  // ms between frames
  ModuleInstance instance;
  platform::GlContextId gl_context;
};
