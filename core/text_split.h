// Splitting a text into a string array of tokens.
#pragma once
#include <cstdint>

#include "core/engine_array.h"
#include "core/engine_string.h"

// Empties tokens (a string array; its storage is kept) and fills it with the
// tokens of text between bytes of the delimiter set. With skip_empty 0 a
// leading delimiter and two in a row give empty tokens, a trailing one none;
// with skip_empty set no token is empty. The text ends at its first zero
// byte; it may be an element of tokens.
// Returns the number of tokens.
int32_t split_string(const EngineString& text, EngineArray& tokens, const EngineString& delimiters,
                     int32_t skip_empty);
