#include <SDL.h>

#include "platform/gl.h"

namespace platform {
namespace {

// Context id n is entry n - 1; a deleted context leaves a null entry, so ids
// are never reused within a run (a new context is made only when an old one
// cannot be moved to a new window, so the table does not run out in practice;
// when it does, creation fails).
constexpr uint32_t CONTEXT_SLOTS = 256;
struct GlContextTable {
  SDL_GLContext contexts[CONTEXT_SLOTS] = {};
  uint32_t used = 0;
};
GlContextTable context_table;

SDL_GLContext find_context(GlContextId context) {
  if (context == 0 || context > context_table.used) return nullptr;
  return context_table.contexts[context - 1];
}

SDL_Window* find_window(WindowId window) {
  if (window == NO_WINDOW || !video_is_running()) return nullptr;
  return SDL_GetWindowFromID(window);
}

}  // namespace

void gl_request_surface(int32_t samples) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, samples > 0 ? 8 : 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
  SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples > 0 ? samples : 0);
}

GlContextId gl_create_context(WindowId window) {
  SDL_Window* w = find_window(window);
  if (w == nullptr || context_table.used == CONTEXT_SLOTS) return 0;
  SDL_GLContext context = SDL_GL_CreateContext(w);
  if (context == nullptr) return 0;
  SDL_GL_SetSwapInterval(0);
  context_table.contexts[context_table.used++] = context;
  return context_table.used;
}

void gl_delete_context(GlContextId context) {
  SDL_GLContext found = find_context(context);
  if (found == nullptr) return;
  SDL_GL_DeleteContext(found);
  context_table.contexts[context - 1] = nullptr;
}

bool gl_make_current(WindowId window, GlContextId context) {
  SDL_Window* w = find_window(window);
  SDL_GLContext found = find_context(context);
  if (w == nullptr || found == nullptr) return false;
  if (SDL_GL_MakeCurrent(w, found) != 0) return false;
  // The engine's own limiter paces the frames, never the swap.
  SDL_GL_SetSwapInterval(0);
  return true;
}

void gl_release_current() {
  if (video_is_running()) SDL_GL_MakeCurrent(nullptr, nullptr);
}

bool gl_context_is_current() { return video_is_running() && SDL_GL_GetCurrentContext() != nullptr; }

GlContextId gl_current_context() {
  if (!video_is_running()) return 0;
  SDL_GLContext current = SDL_GL_GetCurrentContext();
  if (current == nullptr) return 0;
  for (uint32_t i = 0; i < context_table.used; ++i) {
    if (context_table.contexts[i] == current) return i + 1;
  }
  return 0;
}

void gl_swap_window(WindowId window) {
  if (SDL_Window* w = find_window(window)) SDL_GL_SwapWindow(w);
}

void* gl_get_proc_address(const char* name) {
  if (!video_is_running() || name == nullptr) return nullptr;
  return SDL_GL_GetProcAddress(name);
}

const char* gl_extension_string() {
  if (!gl_context_is_current()) return nullptr;
  return reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
}

const char* gl_version_string() {
  if (!gl_context_is_current()) return nullptr;
  return reinterpret_cast<const char*>(glGetString(GL_VERSION));
}

const char* gl_renderer_string() {
  if (!gl_context_is_current()) return nullptr;
  return reinterpret_cast<const char*>(glGetString(GL_RENDERER));
}

}  // namespace platform
