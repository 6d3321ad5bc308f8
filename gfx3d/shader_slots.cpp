// Shader slots: loading GLSL sources into a slot, making a slot current,
// uniforms and attributes of the current program, and the commands.
#include <memory>

#include "core/call_by_name.h"
#include "core/engine_globals.h"
#include "core/last_error.h"
#include "draw/draw_layer.h"
#include "files/file_channel.h"
#include "files/load_report.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/shader_commands.h"

namespace {

// Cleared by the first report of missing support.
bool support_notice_due = true;

GLhandleARB handle(int32_t h) { return static_cast<GLhandleARB>(h); }

void report(ShaderMessageCallback callback, const char* text) {
  if (callback != nullptr) callback(text);
}

void report_info_log(GLhandleARB object, ShaderMessageCallback callback) {
  if (callback == nullptr) return;
  callback(draw::object_info_log(object).c_str());
}

// The whole source with a NUL after it, or null when the file cannot be
// opened or read in full. Memory files come through the block registry.
std::unique_ptr<char[]> read_source(const char* name) {
  FileChannel channel;
  if (!file_channel_open_read(channel, name)) return nullptr;
  const int32_t size = file_channel_size(channel);
  if (size < 0) return nullptr;
  std::unique_ptr<char[]> text(new char[static_cast<size_t>(size) + 1]);
  if (size > 0 && !file_channel_read(channel, text.get(), size)) {
    note_load_failure(LOAD_READER_SHADER, LoadCause::DAMAGED, "cut short");
    return nullptr;
  }
  text[static_cast<size_t>(size)] = 0;
  return text;
}

// A source that cannot be read has its line in the engine log.
std::unique_ptr<char[]> read_source_or_log(const char* name) {
  begin_load_report();
  std::unique_ptr<char[]> text = read_source(name);
  if (!text) log_load_failure(LOAD_SHADER_COMMAND, name);
  return text;
}

// Creates and compiles one stage into object; true when it compiled.
bool compile_stage(GLenum type, const char* source, int32_t& object, const char* failure,
                   ShaderMessageCallback callback) {
  // A stage that fails stays in the slot: a program linked with it fails too.
  const GLhandleARB shader = draw::compile_shader_object(type, source);
  object = static_cast<int32_t>(shader);
  if (check_shader_status(shader, true, callback) != 0) return true;
  report(callback, failure);
  return false;
}

Orlumex3D* engine() { return engine_globals.engine3d; }

}  // namespace

void shader_message_callback(const char* text) {
  if (engine_globals.project_options.debug_mode == 0) return;
  EngineString line(text);
  string_append_cstr(line, "\n");
  debug_output(line);
}

int32_t check_shader_status(uint32_t object, bool compile, ShaderMessageCallback callback) {
  if (draw::object_parameter(object, compile ? GL_OBJECT_COMPILE_STATUS_ARB : GL_OBJECT_LINK_STATUS_ARB) != 0) {
    return 1;
  }
  report_info_log(object, callback);
  return 0;
}

void reset_shader_support_notice() { support_notice_due = true; }

bool Orlumex3D::load_shader(uint32_t slot, const char* vertex_name, const char* fragment_name,
                            ShaderMessageCallback callback) {
  if (slot >= SHADER_SLOT_COUNT) return false;
  if (!draw::has_shader_objects()) {
    if (callback != nullptr && support_notice_due) {
      callback(NO_SHADER_SUPPORT_TEXT);
      support_notice_due = false;
    }
    return false;
  }
  if (!platform::gl_context_is_current()) return false;
  delete_shader(slot);

  // A stage whose source cannot be read fails the whole load before any
  // object is made: a program of the other stage alone is not what was asked.
  const bool has_vertex = vertex_name != nullptr && vertex_name[0] != 0;
  const bool has_fragment = fragment_name != nullptr && fragment_name[0] != 0;
  std::unique_ptr<char[]> vertex_source = has_vertex ? read_source_or_log(vertex_name) : nullptr;
  std::unique_ptr<char[]> fragment_source = has_fragment ? read_source_or_log(fragment_name) : nullptr;
  if ((has_vertex && !vertex_source) || (has_fragment && !fragment_source)) {
    set_last_error(ERROR_NO_SUCH_FILE);
    return false;
  }

  ShaderSlot& s = shaders[slot];
  bool ok = false;
  if (has_vertex) {
    ok = compile_stage(GL_VERTEX_SHADER_ARB, vertex_source.get(), s.vertex_shader, VERTEX_SHADER_FAILED_TEXT, callback);
  }
  // The fragment stage's outcome decides whether the program is linked.
  if (has_fragment) {
    ok = compile_stage(GL_FRAGMENT_SHADER_ARB, fragment_source.get(), s.fragment_shader, FRAGMENT_SHADER_FAILED_TEXT,
                       callback);
  }
  if (ok && (s.vertex_shader != 0 || s.fragment_shader != 0)) {
    const GLhandleARB program = draw::link_program_object(handle(s.vertex_shader), handle(s.fragment_shader));
    s.program = static_cast<int32_t>(program);
    ok = check_shader_status(program, false, callback) != 0;
    if (!ok) report(callback, LINK_SHADER_FAILED_TEXT);
  }
  return ok;
}

void Orlumex3D::use_shader(uint32_t slot) {
  if (!draw::has_shader_objects()) return;
  const bool in_table = slot < SHADER_SLOT_COUNT;
  current_shader = in_table ? static_cast<int32_t>(slot) : -1;
  draw::use_program(in_table ? handle(shaders[slot].program) : 0);
}

namespace {

void report_undefined(const char* what, const char* name, ShaderMessageCallback callback) {
  if (callback == nullptr) return;
  callback(what);
  callback(name);
}

// The location of the name in the current slot's program, or -1: none is
// current, or the program lacks the name (reported). A slot never loaded
// has no program to ask.
GLint uniform_to_set(const Orlumex3D& e, const char* name, ShaderMessageCallback callback) {
  if (!draw::has_shader_objects() || e.current_shader < 0 || !draw::ready()) return -1;
  const int32_t program = e.shaders[e.current_shader].program;
  const GLint location = program != 0 ? draw::uniform_location(handle(program), name) : -1;
  if (location == -1) report_undefined(UNDEFINED_UNIFORM_TEXT, name, callback);
  return location;
}

}  // namespace

void Orlumex3D::set_uniform_float(const char* name, float value, ShaderMessageCallback callback) {
  const GLint location = uniform_to_set(*this, name, callback);
  if (location != -1) draw::uniform_1f(location, value);
}

void Orlumex3D::set_uniform_int(const char* name, int32_t value, ShaderMessageCallback callback) {
  const GLint location = uniform_to_set(*this, name, callback);
  if (location != -1) draw::uniform_1i(location, value);
}

void Orlumex3D::set_attribute_float(const char* name, float value, ShaderMessageCallback callback) {
  if (!draw::has_shader_objects() || current_shader < 0 || !draw::ready()) return;
  const int32_t program = shaders[current_shader].program;
  const GLint location = program != 0 ? draw::attrib_location(handle(program), name) : -1;
  if (location == -1) {
    report_undefined(UNDEFINED_ATTRIB_TEXT, name, callback);
    return;
  }
  draw::vertex_attrib_1f(static_cast<GLuint>(location), value);
}

void Orlumex3D::delete_shader(uint32_t slot) {
  if (slot >= SHADER_SLOT_COUNT || !draw::has_shader_objects()) return;
  ShaderSlot& s = shaders[slot];
  // Without a current context the objects went with it; nothing is issued.
  for (int32_t object : {s.program, s.vertex_shader, s.fragment_shader}) draw::delete_object(handle(object));
  s = ShaderSlot{0, 0, 0};
}

void Orlumex3D::set_sampler_uniforms() {
  if (current_shader < 0) return;
  set_uniform_int(TEXTURE_UNIFORM_A, 0, nullptr);
  set_uniform_int(TEXTURE_UNIFORM_B, 1, nullptr);
}

int32_t load_shader(int32_t slot, const EngineString& vertex_name, const EngineString& fragment_name) {
  Orlumex3D* e = engine();
  if (e == nullptr) return 0;
  return e->load_shader(static_cast<uint32_t>(slot), vertex_name.c_str(), fragment_name.c_str(),
                        shader_message_callback)
             ? 1
             : 0;
}

void use_shader(int32_t slot) {
  if (engine() != nullptr) engine()->use_shader(static_cast<uint32_t>(slot));
}

void set_shader_float(const EngineString& name, double value) {
  if (engine() != nullptr)
    engine()->set_uniform_float(name.c_str(), static_cast<float>(value), shader_message_callback);
}
