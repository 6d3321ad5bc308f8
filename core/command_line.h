// The process-wide command-line and application-name strings.
#pragma once
#include "core/engine_string.h"

EngineString& command_line();
void set_command_line(const char* text);
EngineString get_command_line();
EngineString& application_name();
