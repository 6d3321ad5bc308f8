// Off-screen surfaces: drawing into a sprite instead of the screen, through a
// framebuffer object whose colour attachment is the sprite's texture, or,
// where none can be had, in the back buffer's top-left corner copied into
// the sprite at the end (the copy-back fallback).
#pragma once
#include <cstdint>

#include "gfx2d/screen_records.h"

struct OpenGLOrlumex;

constexpr const char* LOG_NO_FRAMEBUFFER_OBJECTS = "can't use framebuffer object\n";
constexpr const char* LOG_FRAMEBUFFER_BAD_SIZE_FORMAT = "can't create FBO for neg dims %dx%d\n";
constexpr const char* LOG_GEN_FRAMEBUFFER_FAILED = "glGenFramebuffersExt failed\n";
constexpr const char* LOG_GEN_RENDERBUFFER_FAILED = "glGenRenderbuffersExt failed\n";
constexpr const char* LOG_DEPTH_24_FAILED = "depth 24 failed, try 32\n";
constexpr const char* LOG_DEPTH_32_FAILED = "depth 32 failed, try 16\n";
constexpr const char* LOG_FRAMEBUFFER_INCOMPLETE_FORMAT = "glBindRenderbufferExt failed %x\n";
constexpr const char* LOG_FRAMEBUFFER_REBIND = "Trying to rebind the same FBO again. Need to end first\n";

// Fetches the framebuffer entry points; the extension list and the test
// switch alone decide whether they count as there. Logs when they do not.
void load_framebuffer_functions();
bool framebuffer_objects_supported();

// (Re)builds the surface's framebuffer around an existing texture, with a
// depth renderbuffer when asked; false (the record released) on failure.
bool create_framebuffer(OffscreenSurface& surface, int32_t width, int32_t height, uint32_t texture,
                        uint8_t with_depth);
// Unbinds and deletes what the record holds and marks it idle.
void release_framebuffer(OffscreenSurface& surface);
bool bind_framebuffer(OffscreenSurface& surface);
bool unbind_framebuffer(OffscreenSurface& surface);
int32_t current_framebuffer_binding();
int32_t attached_colour_texture();

// Surface n (0..31) draws into the sprite, a fresh transparent w x h picture
// in a power-of-two texture of at least 2 x 2. Sides are cut at the maximum
// texture size; a negative side counts as 0.
void create_offscreen_surface(OpenGLOrlumex& screen, int32_t n, int32_t sprite, int32_t width, int32_t height);
// Drawing goes to surface n until the end. Any other number, or a surface
// whose sprite lies outside the table, leaves drawing on the back buffer.
void begin_offscreen_surface(OpenGLOrlumex& screen, int32_t n);
// Drawing goes back to the whole back buffer; a copy-back surface gets the
// corner's picture and the corner what it held before.
void end_offscreen_surface(OpenGLOrlumex& screen);
// The screen's surfaces at its end, while its context is current: a running
// surface finished, then every framebuffer deleted.
void release_offscreen_surfaces(OpenGLOrlumex& screen);
