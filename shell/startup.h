// The program entry and the engine's start-up.
#pragma once
#include <cstdint>

#include "core/engine_string.h"
#include "gfx2d/screen_object.h"

// Engine-log lines of start-up, in the order they are written.
constexpr const char* LOG_STARTUP_TIMER = "timer\n";
constexpr const char* LOG_STARTUP_SCREEN = "olmx\n";
constexpr const char* LOG_STARTUP_SCREEN_DONE = "olmx init\n";
constexpr const char* LOG_STARTUP_CAPTION = "Cptn\n";
constexpr const char* LOG_STARTUP_INPUT = "Input\n";
constexpr const char* LOG_STARTUP_WINDOW_MODE = "Window mode\n";
constexpr const char* LOG_STARTUP_INPUT_DEVICES = "Create DXin\n";
constexpr const char* LOG_STARTUP_POINTERS = "reptr\n";
constexpr const char* LOG_STARTUP_EXECUTABLE = "getexe\n";
constexpr const char* LOG_STARTUP_CHANGE_FOLDER = "cd\n";
constexpr const char* LOG_STARTUP_FOLDER_FORMAT = "exepath=curdir= %s\n";
constexpr const char* LOG_STARTUP_DONE = "Init Finalized\n";
// Once, after the folder line, when the executable's own pack is damaged:
// the executable's path (control bytes as \xNN) and why.
constexpr const char* LOG_STARTUP_PACK_DAMAGED_FORMAT = "cannot read the media pack of \"%s\": %s\n";
// Written when the window and its GL context cannot be made; the reason the
// media layer gives follows.
constexpr const char* LOG_STARTUP_WINDOW_FAILED_FORMAT = "create_gl_window failed: %s\n";

// The default font, the first of these found (beside the program or in its
// media pack) going into font 0.
constexpr const char* DEFAULT_FONT_FILES[] = {"Media/smalfont.png", "Media/smalfont.bmp", "smalfont.png",
                                             "smalfont.bmp"};

// Show commands: 0 starts the window hidden.
constexpr int32_t SHOW_HIDDEN = 0;
constexpr int32_t SHOW_NORMAL = 1;

// The program entry: stores the command line, lets the game set its options,
// starts the engine and runs game_main, then ends the program. An engine
// whose window could not be made runs no game and ends with exit code 1.
// Returns only when the end is intercepted (tests): 0, or 1 after a failed
// start.
int32_t win_main(ModuleInstance instance, ModuleInstance previous, const char* command_text, int32_t show);
// Starts the engine without a game. Returns 1.
int32_t start_engine_only(ModuleInstance instance, uint32_t reason, void* reserved);
// Creates every singleton of the engine in order. Returns 0 in every case;
// engine_started tells whether it got through.
int32_t engine_startup(ModuleInstance instance, int32_t show, const char* application_name);
// True when the last engine_startup made its window and finished.
bool engine_started();

// The executable's folder as start-up makes it current: the full path cut at
// its last separator ('/' or '\'); a path without one stays whole, and one
// whose only separator leads stays the root.
EngineString executable_folder_of(const char* path);
