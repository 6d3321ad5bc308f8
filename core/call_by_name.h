// Game functions called by name: the script callbacks and the language's
// call-by-name command; and the debug-output channel.
#pragma once
#include "core/engine_string.h"
#include "core/game_unit.h"

// The game's window-message callback: no arguments, its result ignored.
using MessageCallback = double (*)();

// The game's script callbacks; each is optional.
constexpr const char* QUIT_CALLBACK_NAME = "KVX_ON_QUIT";
constexpr const char* PAUSE_CALLBACK_NAME = "KVX_ON_PAUSE";
constexpr const char* RESUME_CALLBACK_NAME = "KVX_ON_RESUME";
constexpr const char* MESSAGE_CALLBACK_NAME = "KVX_WIN32_MSG";

// Every text sent to the debugger starts with this.
constexpr const char* DEBUG_OUTPUT_PREFIX = "TX";
// A failed call by name reports CALL_FAILED_PREFIX, the name, CALL_FAILED_SUFFIX.
constexpr const char* CALL_FAILED_PREFIX = "CALLBYNAME \"";
constexpr const char* CALL_FAILED_SUFFIX = "\" *** failed ***\n";

// The first function of the game's table whose name equals name exactly
// (strcmp), or null.
GameFunction find_named_function(const EngineString& name);
// Calls the named function and returns 1.0, or returns 0.0 when the game has
// none; a miss is reported to the debugger, except for the quit and the
// window-message callbacks, which a game may well leave out.
double call_by_name(const EngineString& name);
// Pauses (flag != 0, only while auto_pause is on) or resumes, raising the
// pause or resume callback when the state changes.
void update_pause_state(int32_t flag);
// Switching the automatic pause off while paused resumes the program.
void set_auto_pause(int32_t flag);
// Sends DEBUG_OUTPUT_PREFIX and text to an attached debugger; nothing without one.
void debug_output(const EngineString& text);
void debug_output(const char* text);
