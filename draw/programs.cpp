// Shader and program objects, and their uniforms.
#include "draw/programs.h"

#include "draw/driver_record.h"

namespace draw {

using namespace detail;

void use_program(GLhandleARB program) {
  // Without the entry point nothing is sent, and the kept program stays as it was.
  if (ext().glUseProgramObjectARB == nullptr) return;
  keep(st().program, program, [&] {
    note("glUseProgramObjectARB", {I(program)});
    ext().glUseProgramObjectARB(program);
  });
}

// Returns 0 without a context or without glGetHandleARB, even when a program is kept. It asks the
// driver only when the kept value is unknown.
GLhandleARB program_in_use() {
  if (!ready() || ext().glGetHandleARB == nullptr) return 0;
  DriverState& s = st();
  if (!s.program.known) return ask_program();
  return s.program.value;
}

// Always queries the driver and stores the answer as known, so program_in_use then returns it
// without a query.
GLhandleARB ask_program() {
  if (!ready() || ext().glGetHandleARB == nullptr) return 0;
  DriverState& s = st();
  {
    note("glGetHandleARB", {E(GL_PROGRAM_OBJECT_ARB)});
    s.program.set(ext().glGetHandleARB(GL_PROGRAM_OBJECT_ARB));
  }
  return s.program.value;
}

namespace {

// The log is read into a fixed 4096-byte buffer, so a longer one is cut. The reported length is
// clamped to 0..4096 before the copy; for example, 5000 gives 4096 characters and -1 gives an
// empty log.
void take_log(GLhandleARB object, std::string* log) {
  if (log == nullptr || ext().glGetInfoLogARB == nullptr) return;
  char text[4096];
  GLsizei length = 0;
  note("glGetInfoLogARB", {I(object)});
  ext().glGetInfoLogARB(object, sizeof text, &length, text);
  log->assign(text, static_cast<size_t>(std::max<GLsizei>(0, std::min<GLsizei>(length, sizeof text))));
}

}  // namespace

// The log is taken before the delete because the object is gone afterwards. A nonzero status
// counts as compiled, and 0 from object_parameter (for example without a context) counts as
// failed.
GLhandleARB compile_shader(GLenum kind, const char* source, std::string* log) {
  if (!has_shader_objects()) return 0;
  const GLhandleARB shader = compile_shader_object(kind, source);
  if (shader == 0) return 0;
  if (object_parameter(shader, GL_OBJECT_COMPILE_STATUS_ARB) != 0) return shader;
  take_log(shader, log);
  delete_object(shader);
  return 0;
}

// The stages are not deleted here, whether the link succeeds or fails.
GLhandleARB link_program(GLhandleARB vertex, GLhandleARB fragment, std::string* log) {
  if (!has_shader_objects()) return 0;
  const GLhandleARB program = link_program_object(vertex, fragment);
  if (program == 0) return 0;
  if (object_parameter(program, GL_OBJECT_LINK_STATUS_ARB) != 0) return program;
  take_log(program, log);
  delete_object(program);
  return 0;
}

// All fifteen entry points must be present. glGetHandleARB is not among them, so program_in_use
// can still give 0 when this is true.
bool has_shader_objects() {
  const platform::GlExtensionFunctions& f = ext();
  return f.glCreateShaderObjectARB != nullptr && f.glShaderSourceARB != nullptr && f.glCompileShaderARB != nullptr &&
         f.glCreateProgramObjectARB != nullptr && f.glAttachObjectARB != nullptr && f.glLinkProgramARB != nullptr &&
         f.glGetObjectParameterivARB != nullptr && f.glGetInfoLogARB != nullptr && f.glDeleteObjectARB != nullptr &&
         f.glUseProgramObjectARB != nullptr && f.glGetUniformLocationARB != nullptr &&
         f.glGetAttribLocationARB != nullptr && f.glUniform1iARB != nullptr && f.glUniform1fARB != nullptr &&
         f.glVertexAttrib1fARB != nullptr;
}

GLhandleARB compile_shader_object(GLenum kind, const char* source) {
  if (!ready() || !has_shader_objects()) return 0;
  const platform::GlExtensionFunctions& f = ext();
  note("glCreateShaderObjectARB", {E(kind)});
  const GLhandleARB shader = f.glCreateShaderObjectARB(kind);
  if (shader == 0) return 0;
  // The source is passed as a one-element array with null lengths, so it must be NUL-terminated.
  note("glShaderSourceARB", {I(shader), I(1), P(source), P(nullptr)});
  f.glShaderSourceARB(shader, 1, &source, nullptr);
  note("glCompileShaderARB", {I(shader)});
  f.glCompileShaderARB(shader);
  return shader;
}

GLhandleARB link_program_object(GLhandleARB vertex, GLhandleARB fragment) {
  if (!ready() || !has_shader_objects()) return 0;
  const platform::GlExtensionFunctions& f = ext();
  note("glCreateProgramObjectARB");
  const GLhandleARB program = f.glCreateProgramObjectARB();
  if (program == 0) return 0;
  // A 0 stage is skipped; with both 0 the program is linked with nothing attached.
  for (GLhandleARB stage : {vertex, fragment}) {
    if (stage == 0) continue;
    note("glAttachObjectARB", {I(program), I(stage)});
    f.glAttachObjectARB(program, stage);
  }
  note("glLinkProgramARB", {I(program)});
  f.glLinkProgramARB(program);
  return program;
}

// value starts at 0, so when no query is made the result is 0.
GLint object_parameter(GLhandleARB object, GLenum name) {
  if (!ready() || ext().glGetObjectParameterivARB == nullptr) return 0;
  GLint value = 0;
  note("glGetObjectParameterivARB", {I(object), E(name)});
  ext().glGetObjectParameterivARB(object, name, &value);
  return value;
}

std::string object_info_log(GLhandleARB object) {
  // The string is sized to the reported length and then cut to what the driver wrote, clamped to
  // 0..length. For example, length 12 and written 11 give 11 characters, which drops the
  // terminator.
  const GLint length = object_parameter(object, GL_OBJECT_INFO_LOG_LENGTH_ARB);
  if (length <= 0 || ext().glGetInfoLogARB == nullptr) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  note("glGetInfoLogARB", {I(object)});
  ext().glGetInfoLogARB(object, length, &written, &text[0]);
  text.resize(static_cast<size_t>(std::max<GLsizei>(0, std::min<GLsizei>(written, length))));
  return text;
}

void delete_object(GLhandleARB object) {
  // The kept program is not cleared, so program_in_use may return a deleted handle.
  if (object == 0 || !ready() || ext().glDeleteObjectARB == nullptr) return;
  // A program in use stays in use, deleted, until another is chosen: the
  // record naming it still holds.
  flush();
  note("glDeleteObjectARB", {I(object)});
  ext().glDeleteObjectARB(object);
}

GLint uniform_location(GLhandleARB program, const char* name) {
  // -1 without a context or entry point, the same value the driver gives for a name it does not
  // find.
  if (!ready() || ext().glGetUniformLocationARB == nullptr) return -1;
  note("glGetUniformLocationARB", {I(program), P(name)});
  return ext().glGetUniformLocationARB(program, name);
}

GLint attrib_location(GLhandleARB program, const char* name) {
  if (!ready() || ext().glGetAttribLocationARB == nullptr) return -1;
  note("glGetAttribLocationARB", {I(program), P(name)});
  return ext().glGetAttribLocationARB(program, name);
}

void uniform_1i(GLint location, GLint value) {
  // These go through send, unlike use_program, and a location of -1 is passed to the driver as it
  // is.
  if (ext().glUniform1iARB == nullptr) return;
  send("glUniform1iARB", {I(location), I(value)}, [&] { ext().glUniform1iARB(location, value); });
}

void uniform_1f(GLint location, GLfloat value) {
  if (ext().glUniform1fARB == nullptr) return;
  send("glUniform1fARB", {I(location), F(value)}, [&] { ext().glUniform1fARB(location, value); });
}

void vertex_attrib_1f(GLuint index, GLfloat value) {
  if (ext().glVertexAttrib1fARB == nullptr) return;
  send("glVertexAttrib1fARB", {I(index), F(value)}, [&] { ext().glVertexAttrib1fARB(index, value); });
}

}  // namespace draw
