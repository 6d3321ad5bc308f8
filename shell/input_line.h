// The game's text prompt: a line typed at a screen position over a frozen
// copy of the screen, with a blinking cursor, a frame presented every pass.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// The image slot that holds the frozen screen while a prompt runs; whatever
// a game kept there is lost.
constexpr int32_t INPUT_LINE_SLOT = 3;
// Idle passes after which the cursor changes: it flips once the counter
// exceeds this.
constexpr int32_t INPUT_LINE_BLINK_PASSES = 20;
constexpr const char* INPUT_LINE_CURSOR = "_";

// Reads typed characters into text (which keeps what it held) until Return;
// backspace cuts the last byte. kerned 0 draws in fixed cells, otherwise with
// the font's glyph widths (the first frame always uses fixed cells).
void input_line(EngineString& text, int32_t x, int32_t y, int32_t kerned);
// From an empty text: the line as an integer or a real.
int32_t input_line_int(int32_t& out, int32_t x, int32_t y, int32_t kerned);
double input_line_float(double& out, int32_t x, int32_t y, int32_t kerned);
