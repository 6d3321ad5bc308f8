// The message pump and what the main window does with its events: close,
// focus (activation and the automatic pause) and the window caption.
#pragma once
#include <cstdint>

#include "core/engine_string.h"
#include "platform/events.h"
#include "shell/window.h"

// Appended to the title while the window is inactive (debug_mode off).
constexpr const char* PAUSE_TITLE_SUFFIX = " <pause>";

// Handles every pending event. With a callback it is called once for each
// event before that event is taken off the queue (it learns nothing about
// the event); without one the events are just taken. Each event taken goes
// to the input state, then to handle_window_event. Never blocks; always 1.
int32_t pump_messages(OpenGLOrlumex& screen, MessageCallback callback);

// The main window's rules for one taken event: a close ends the program
// (and, when the program is already ending, destroys the window); focus
// lost and gained retitle and pause or resume unless debug_mode is on.
// Events of other windows are ignored here.
void handle_window_event(OpenGLOrlumex& screen, const platform::Event& event);

// The game's "KVX_WIN32_MSG" function, looked up on the first call only;
// null when the game has none.
MessageCallback resolve_message_hook();

// The caption string, made empty on first use and released at exit; the
// title is the caption, with PAUSE_TITLE_SUFFIX while paused by the focus.
EngineString& window_caption();
void release_window_caption();
