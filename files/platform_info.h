// The game language's questions about the machine: system_info keys and the
// environment.
#pragma once
#include <cstdint>

#include "core/engine_string.h"
#include "platform/system_info.h"

constexpr const char* SYSTEM_INFO_NO_DATA = "NO_DATA";
constexpr const char* SYSTEM_INFO_PLATFORM = "WIN32";
constexpr const char* SYSTEM_INFO_DEVICE = "DESKTOP";
constexpr const char* SYSTEM_INFO_GLEXT_PREFIX = "GLEXT:";
constexpr const char* SYSTEM_INFO_APPDATA_FOLDER = "/Korvex";
constexpr const char* SYSTEM_INFO_FULL_BATTERY = "100";
constexpr const char* SYSTEM_INFO_DEFAULT_LOCALE = "us";

// Fixed halves of the "ID" answer; the same in every build of the engine.
constexpr uint32_t MACHINE_SERIAL_FALLBACK = 0x4B565831u;
constexpr uint32_t MACHINE_SERIAL_MIX = 0x5A3C96E1u;

// Answers a key of the platform-information table ("NO_DATA" for an
// unknown one). Never sets the last error.
EngineString system_info(EngineString key);

// The variable's value, "" when it is not set; for the empty name every
// entry of the environment, each followed by "\n".
EngineString get_environment(EngineString name);
// Sets the variable as "name=value" would: the name ends at the first '='
// of that text, and an empty value removes the variable.
void set_environment(EngineString name, EngineString value);

// Whether the current OpenGL context has an entry point of that name. The
// window code installs the real probe with its context; without one the
// answer is "0".
using GlEntryProbe = bool (*)(const char* name);
void set_gl_entry_probe(GlEntryProbe probe);

// The stored code of a language identifier ("UK" for 0x0409), or null.
const char* language_code_for_id(uint16_t language_id);
// The "LOCALE" answer for a language identifier.
EngineString locale_answer(uint16_t language_id);
// The "TIME" and "UTCTIME" form: 2024-03-07 09:05:03.
EngineString calendar_text(const platform::CalendarTime& time);
// The "ID" answer for a serial.
EngineString machine_id_text(uint32_t serial);
