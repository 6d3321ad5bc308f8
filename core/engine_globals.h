// The engine's process-wide singletons, clocks and flags.
#pragma once
#include <cstdint>

#include "core/project_options.h"

struct Orlumex3D;
struct OpenGLOrlumex;
struct NetGame;
struct MediaPackResolver;
struct SoundSlot;
struct SoundDevice;
struct InputManager;

// Windows are named by their small integer ids; 0 is no window.
using WindowId = uint32_t;

constexpr int32_t SOUND_SLOT_COUNT = 4096;

struct EngineGlobals {
  Orlumex3D* engine3d;
  OpenGLOrlumex* screen;  // null: the engine is not running
  NetGame* net_game;
  int32_t current_font;
  int32_t paused;
  double last_frame_ms;
  double previous_frame_ms;
  double start_ms;
  ProjectOptions project_options;
  MediaPackResolver* temp_file_resolver;
  MediaPackResolver* memory_resolver;
  int32_t key_query_count;
  double (*win32_msg_hook)();
  int32_t win32_msg_hook_state;  // -1 not looked up, 0 absent, 1 found
  double music_restart_ms;
  WindowId music_window;
  double music_volume;
  WindowId main_window;
  int32_t activation_request;
  int32_t source_marker;
  SoundSlot* sound_slots;
  SoundDevice* sound_device;
  InputManager* input;
  int32_t auto_pause;
  int32_t escape_ends_program;
};

extern EngineGlobals engine_globals;

// The values every field holds at process start.
constexpr EngineGlobals ENGINE_GLOBALS_INITIAL = {
    nullptr, nullptr, nullptr, 0, 0, 0.0, 0.0, 0.0, ProjectOptions{}, nullptr, nullptr, 0, nullptr, -1,
    0.0, 0, -1.0, 0, 0, 0, nullptr, nullptr, nullptr, 1, 1,
};
