// Shader and program objects and their uniforms.
#pragma once
#include <cstdint>
#include <string>

#include "platform/gl.h"

namespace draw {

// The program in use (0: the fixed pipeline), kept.
void use_program(GLhandleARB program);
GLhandleARB program_in_use();
GLhandleARB ask_program();
// A compiled stage (GL_VERTEX_SHADER_ARB, GL_FRAGMENT_SHADER_ARB), or 0 with
// the driver's log in log (when given).
GLhandleARB compile_shader(GLenum kind, const char* source, std::string* log);
// A program linked from the stages (0 to skip one), or 0 with the log.
// The stages stay the caller's.
GLhandleARB link_program(GLhandleARB vertex, GLhandleARB fragment, std::string* log);
// Whether the driver has the shader-object entry points (the test switch
// may have taken them).
bool has_shader_objects();
// A stage made from source and compiled, kept whether it compiled or not
// (0 only when the driver made none): its status and log are the caller's.
GLhandleARB compile_shader_object(GLenum kind, const char* source);
// A program of the stages (0 skips one) linked and kept whether it linked
// or not, as above.
GLhandleARB link_program_object(GLhandleARB vertex, GLhandleARB fragment);
// glGetObjectParameterivARB of one value (0 without a context).
GLint object_parameter(GLhandleARB object, GLenum name);
// The object's whole info log.
std::string object_info_log(GLhandleARB object);
// Deletes a shader or program object (0 is ignored); a program in use stays
// in use, as in the driver, until another is chosen.
void delete_object(GLhandleARB object);
GLint uniform_location(GLhandleARB program, const char* name);
GLint attrib_location(GLhandleARB program, const char* name);
// Uniforms of the program in use.
void uniform_1i(GLint location, GLint value);
void uniform_1f(GLint location, GLfloat value);
void vertex_attrib_1f(GLuint index, GLfloat value);

}  // namespace draw
