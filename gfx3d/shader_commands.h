// GLSL programs in the 3D engine's shader slots: the language's commands and
// the message path they report through.
#pragma once
#include <cstdint>

#include "core/engine_string.h"
#include "gfx3d/engine3d.h"

// The command a failed load names in the engine log.
constexpr const char* LOAD_SHADER_COMMAND = "load_shader";
constexpr const char* NO_SHADER_SUPPORT_TEXT = "No OpenGL 2.0 Shader Support";
constexpr const char* VERTEX_SHADER_FAILED_TEXT = "vertex shader failed";
constexpr const char* FRAGMENT_SHADER_FAILED_TEXT = "fragment shader failed";
constexpr const char* LINK_SHADER_FAILED_TEXT = "link shader failed";
constexpr const char* UNDEFINED_UNIFORM_TEXT = "undefined uniform:";
constexpr const char* UNDEFINED_ATTRIB_TEXT = "undefined attrib:";
// The sampler uniforms of the two texture units.
constexpr const char* TEXTURE_UNIFORM_A = "TextureID1";
constexpr const char* TEXTURE_UNIFORM_B = "TextureID2";

// The text and a line end to the debug output, only while debug_mode is on.
void shader_message_callback(const char* text);

// 1 when the object compiled (compile set) or linked (compile clear);
// otherwise the object's info log goes to the callback and 0 comes back.
int32_t check_shader_status(uint32_t object, bool compile, ShaderMessageCallback callback);

// The missing-support text comes once per run; tests start the run afresh.
void reset_shader_support_notice();

// Commands.
int32_t load_shader(int32_t slot, const EngineString& vertex_name, const EngineString& fragment_name);
void use_shader(int32_t slot);
void set_shader_float(const EngineString& name, double value);
