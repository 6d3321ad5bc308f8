// Shader slots: loading GLSL sources into a slot, making a slot current,
// uniforms and attributes of the current program, and the commands.
#include <memory>

#include "core/call_by_name.h"
#include "core/engine_globals.h"
#include "core/last_error.h"
#include "files/file_channel.h"
#include "files/load_report.h"
#include "gfx3d/draw_runs.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/shader_commands.h"
#include "platform/gl.h"

namespace {

// Cleared by the first report of missing support.
bool support_notice_due = true;

const platform::GlExtensionFunctions& gl() { return platform::gl_functions; }

GLhandleARB handle(int32_t h) { return static_cast<GLhandleARB>(h); }

void report(ShaderMessageCallback callback, const char* text) {
  if (callback != nullptr) callback(text);
}

void report_info_log(GLhandleARB object, ShaderMessageCallback callback) {
  if (callback == nullptr) return;
  GLint length = 0;
  gl().glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
  const size_t capacity = length > 0 ? static_cast<size_t>(length) : 0;
  std::unique_ptr<char[]> log(new char[capacity + 1]());
  GLsizei written = 0;
  if (length > 0) gl().glGetInfoLogARB(object, length, &written, log.get());
  log[written >= 0 && static_cast<size_t>(written) <= capacity ? static_cast<size_t>(written) : capacity] = 0;
  callback(log.get());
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
  const GLhandleARB shader = gl().glCreateShaderObjectARB(type);
  object = static_cast<int32_t>(shader);
  const GLcharARB* strings[1] = {source};
  gl().glShaderSourceARB(shader, 1, strings, nullptr);
  gl().glCompileShaderARB(shader);
  if (check_shader_status(shader, true, callback) != 0) return true;
  report(callback, failure);
  return false;
}

bool shaders_compiled_and_linked() {
  return gl().glCreateShaderObjectARB != nullptr && gl().glCompileShaderARB != nullptr &&
         gl().glLinkProgramARB != nullptr;
}

Orlumex3D* engine() { return engine_globals.engine3d; }

}  // namespace

void shader_message_callback(const char* text) {
  if (engine_globals.project_options.debug_mode == 0) return;
  EngineString line(text);
  string_append_cstr(line, "\n");
  debug_output(line);
}

int32_t check_shader_status(GLhandleARB object, bool compile, ShaderMessageCallback callback) {
  GLint status = 0;
  gl().glGetObjectParameterivARB(object, compile ? GL_OBJECT_COMPILE_STATUS_ARB : GL_OBJECT_LINK_STATUS_ARB, &status);
  if (status != 0) return 1;
  report_info_log(object, callback);
  return 0;
}

void reset_shader_support_notice() { support_notice_due = true; }

bool Orlumex3D::load_shader(uint32_t slot, const char* vertex_name, const char* fragment_name,
                            ShaderMessageCallback callback) {
  end_draw_run();
  if (slot >= SHADER_SLOT_COUNT) return false;
  if (!shaders_compiled_and_linked()) {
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
    const GLhandleARB program = gl().glCreateProgramObjectARB();
    s.program = static_cast<int32_t>(program);
    if (s.vertex_shader != 0) gl().glAttachObjectARB(program, handle(s.vertex_shader));
    if (s.fragment_shader != 0) gl().glAttachObjectARB(program, handle(s.fragment_shader));
    gl().glLinkProgramARB(program);
    ok = check_shader_status(program, false, callback) != 0;
    if (!ok) report(callback, LINK_SHADER_FAILED_TEXT);
  }
  return ok;
}

void Orlumex3D::use_shader(uint32_t slot) {
  end_draw_run();
  if (gl().glUseProgramObjectARB == nullptr) return;
  const bool in_table = slot < SHADER_SLOT_COUNT;
  current_shader = in_table ? static_cast<int32_t>(slot) : -1;
  if (platform::gl_context_is_current()) gl().glUseProgramObjectARB(in_table ? handle(shaders[slot].program) : 0);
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
  if (gl().glGetUniformLocationARB == nullptr || e.current_shader < 0 || !platform::gl_context_is_current()) {
    return -1;
  }
  const int32_t program = e.shaders[e.current_shader].program;
  const GLint location = program != 0 ? gl().glGetUniformLocationARB(handle(program), name) : -1;
  if (location == -1) report_undefined(UNDEFINED_UNIFORM_TEXT, name, callback);
  return location;
}

}  // namespace

void Orlumex3D::set_uniform_float(const char* name, float value, ShaderMessageCallback callback) {
  end_draw_run();
  const GLint location = uniform_to_set(*this, name, callback);
  if (location != -1) gl().glUniform1fARB(location, value);
}

void Orlumex3D::set_uniform_int(const char* name, int32_t value, ShaderMessageCallback callback) {
  end_draw_run();
  const GLint location = uniform_to_set(*this, name, callback);
  if (location != -1) gl().glUniform1iARB(location, value);
}

void Orlumex3D::set_attribute_float(const char* name, float value, ShaderMessageCallback callback) {
  end_draw_run();
  if (gl().glGetAttribLocationARB == nullptr || gl().glVertexAttrib1fARB == nullptr || current_shader < 0 ||
      !platform::gl_context_is_current()) {
    return;
  }
  const int32_t program = shaders[current_shader].program;
  const GLint location = program != 0 ? gl().glGetAttribLocationARB(handle(program), name) : -1;
  if (location == -1) {
    report_undefined(UNDEFINED_ATTRIB_TEXT, name, callback);
    return;
  }
  gl().glVertexAttrib1fARB(static_cast<GLuint>(location), value);
}

void Orlumex3D::delete_shader(uint32_t slot) {
  end_draw_run();
  if (slot >= SHADER_SLOT_COUNT || gl().glDeleteObjectARB == nullptr) return;
  ShaderSlot& s = shaders[slot];
  // Without a current context the objects went with it; nothing is issued.
  if (platform::gl_context_is_current()) {
    for (int32_t object : {s.program, s.vertex_shader, s.fragment_shader}) {
      if (object != 0) gl().glDeleteObjectARB(handle(object));
    }
  }
  s = ShaderSlot{0, 0, 0};
}

void Orlumex3D::set_sampler_uniforms() {
  end_draw_run();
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
