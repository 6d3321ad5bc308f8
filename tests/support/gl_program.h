// A GL program of a test's or a benchmark's own, made through shader-object
// entry points fetched here rather than the engine's, which a test switch
// may take away.
#pragma once
#include <utility>

#include "platform/gl.h"

namespace gl_testing {

class OwnProgram {
 public:
  // Fetches the entry points; false when the context has no shader objects.
  bool load() {
    fetch(create_shader_, "glCreateShaderObjectARB");
    fetch(shader_source_, "glShaderSourceARB");
    fetch(compile_shader_, "glCompileShaderARB");
    fetch(create_program_, "glCreateProgramObjectARB");
    fetch(attach_, "glAttachObjectARB");
    fetch(bind_attribute_, "glBindAttribLocationARB");
    fetch(link_, "glLinkProgramARB");
    fetch(parameter_, "glGetObjectParameterivARB");
    fetch(use_program_, "glUseProgramObjectARB");
    fetch(delete_object_, "glDeleteObjectARB");
    return platform::gl_has_extension("GL_ARB_shader_objects") && create_shader_ != nullptr &&
           shader_source_ != nullptr && compile_shader_ != nullptr && create_program_ != nullptr &&
           attach_ != nullptr && bind_attribute_ != nullptr && link_ != nullptr && parameter_ != nullptr &&
           use_program_ != nullptr && delete_object_ != nullptr;
  }
  // Compiles and links the two stages, with the attributes at the locations
  // given (names null-ended); false when a stage or the link fails.
  bool make(const char* vertex, const char* fragment, const std::pair<GLuint, const char*>* attributes = nullptr) {
    program_ = create_program_();
    for (const auto& [kind, text] : {std::pair<GLenum, const char*>{GL_VERTEX_SHADER_ARB, vertex},
                                     std::pair<GLenum, const char*>{GL_FRAGMENT_SHADER_ARB, fragment}}) {
      const GLhandleARB shader = create_shader_(kind);
      const GLcharARB* source = text;
      shader_source_(shader, 1, &source, nullptr);
      compile_shader_(shader);
      GLint compiled = 0;
      parameter_(shader, GL_OBJECT_COMPILE_STATUS_ARB, &compiled);
      if (compiled) attach_(program_, shader);
      delete_object_(shader);
      if (!compiled) return false;
    }
    for (const std::pair<GLuint, const char*>* a = attributes; a != nullptr && a->second != nullptr; ++a) {
      bind_attribute_(program_, a->first, a->second);
    }
    link_(program_);
    GLint linked = 0;
    parameter_(program_, GL_OBJECT_LINK_STATUS_ARB, &linked);
    return linked != 0;
  }
  void use(bool on) const { use_program_(on ? program_ : 0); }
  GLhandleARB handle() const { return program_; }
  void release() {
    if (program_ != 0) delete_object_(program_);
    program_ = 0;
  }
  ~OwnProgram() { release(); }

  template <typename F>
  static void fetch(F& f, const char* name) {
    f = reinterpret_cast<F>(platform::gl_get_proc_address(name));
  }

 private:
  PFNGLCREATESHADEROBJECTARBPROC create_shader_ = nullptr;
  PFNGLSHADERSOURCEARBPROC shader_source_ = nullptr;
  PFNGLCOMPILESHADERARBPROC compile_shader_ = nullptr;
  PFNGLCREATEPROGRAMOBJECTARBPROC create_program_ = nullptr;
  PFNGLATTACHOBJECTARBPROC attach_ = nullptr;
  PFNGLBINDATTRIBLOCATIONARBPROC bind_attribute_ = nullptr;
  PFNGLLINKPROGRAMARBPROC link_ = nullptr;
  PFNGLGETOBJECTPARAMETERIVARBPROC parameter_ = nullptr;
  PFNGLUSEPROGRAMOBJECTARBPROC use_program_ = nullptr;
  PFNGLDELETEOBJECTARBPROC delete_object_ = nullptr;
  GLhandleARB program_ = 0;
};

}  // namespace gl_testing
