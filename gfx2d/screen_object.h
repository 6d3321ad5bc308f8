// The screen object: the main window, its GL context, the frame pacing values
// and every 2D resource. One per process, held in engine_globals.screen. The
// 2D renderer and the 3D engine work on its fields; the shell makes the
// window and the context in it and tears them down before it goes.
#pragma once
#include <cstdint>

#include "core/engine_globals.h"
#include "core/grow_list.h"
#include "draw/draw_layer.h"
#include "gfx2d/screen_records.h"

struct Orlumex3D;

// The module the windows belong to; carried through, unused on this platform.
using ModuleInstance = uintptr_t;

constexpr int32_t TEXT_VERTEX_GROW_STEP = 128;
constexpr int32_t TEXT_VERTEX_FIRST_CAPACITY = 512;

struct OpenGLOrlumex {
  // Every field starts as declared here. A failed allocation of the sprite
  // table propagates.
  OpenGLOrlumex();
  // Frees the sprite table. The shell tears the window and its context
  // down first (destroy_screen_object), while the GL objects can still go.
  virtual ~OpenGLOrlumex();
  OpenGLOrlumex(const OpenGLOrlumex&) = delete;
  OpenGLOrlumex& operator=(const OpenGLOrlumex&) = delete;

  GrowList<TextVertex> text_vertices{TEXT_VERTEX_GROW_STEP, TEXT_VERTEX_FIRST_CAPACITY};
  int32_t bound_sprite = 0;  // arguments of the last bind_sprite_texture
  int32_t bound_second_sprite = 0;
  int32_t bound_mipmapped = 0;
  GlyphMetrics glyphs[FONT_SLOTS][GLYPHS_PER_FONT] = {};
  SpriteRecord* sprites = new SpriteRecord[SPRITE_RECORD_COUNT]();  // the sprite table, zero, owned
  float alpha = 0.0f;               // drawing alpha of the 2D renderer
  float alpha_ref = 0.0f;           // alpha-test threshold in effect
  uint8_t clear_colour_each_frame = 1;
  uint8_t clear_depth_next_frame = 1;
  uint8_t bgra_supported = 0;
  OffscreenSurface surfaces[SURFACE_SLOTS];       // each idle
  int32_t current_surface = -1;                   // -1 = the back buffer
  uint8_t* alpha_cache[SPRITE_RECORD_COUNT] = {};  // per-sprite masks, owned per sprite
  ImageSlot image_slots[IMAGE_SLOTS] = {};        // slot 0 is the background
  uint8_t smoothing = 1;                          // 1 = linear texture filtering
  WindowId window = 0;
  int32_t width = 0;  // the frame buffer in pixels
  int32_t height = 0;
  int32_t bits_per_pixel = 0;
  uint8_t fullscreen = 0;
  int32_t samples = 0;           // multisample count of the window's format, kept for re-creation
  int32_t viewport[4] = {};      // x, y, w, h of the current 2D viewport, logical pixels
  int32_t orientation = 0;       // quarter turns, 0 to 3
  uint32_t transparent_colour = DEFAULT_TRANSPARENT_COLOUR;
  uint32_t font_colour_key = 0;
  Orlumex3D* scene = nullptr;    // not owned
  double frame_deadline = 0.0;   // ms on the clock_ms scale
  double frame_interval = 0.0;   // ms between frames
  ModuleInstance instance = 0;
  platform::GlContextId gl_context = 0;
};
