// The game language's text, font, screen, background and frame-timing
// commands, over the renderer with the engine globals' screen object and
// current font.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// The command a failed load names in the engine log.
constexpr const char* LOAD_FONT_COMMAND = "load_font";

// A font number outside 0..31.
constexpr int32_t ERROR_FONT_OUT_OF_RANGE = 7;

int32_t print_text(const EngineString& text, double x, double y, int32_t kerning);
// Two entry points, one behaviour.
int32_t text_width(const EngineString& text, int32_t kerning);
int32_t get_text_width(const EngineString& text, int32_t kerning);
void load_font(const EngineString& name, int32_t font);
void set_current_font(int32_t font);
void get_font_size(double& width, double& height);
void get_font_size_int(int32_t& width, int32_t& height);
int32_t new_font_id();

// R | G << 8 | B << 16 clears every frame (the background picture dropped);
// -1 stops clearing.
void set_background_colour(int32_t colour);
// The drawing target's logical size.
void get_screen_size(double& width, double& height);
void get_screen_size_int(int32_t& width, int32_t& height);
void get_desktop_size(double& width, double& height);
void get_desktop_size_int(int32_t& width, int32_t& height);
void set_frame_rate_limit(double frames_per_second);
// Milliseconds between the last two presented frames, at least 1.
double frame_time();
