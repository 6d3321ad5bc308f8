// OpenGL: the GL headers, the GL context of a window, and the extension entry
// points. The engine calls OpenGL 1.1 directly (it is the engine's graphics
// API); everything beyond 1.1 goes through gl_functions.
#pragma once
#include <cstdint>

#if defined(_WIN32) && !defined(APIENTRY)
// The Windows GL header wants these from the system header, which the engine
// never includes outside platform/.
#define APIENTRY __stdcall
#define WINGDIAPI __declspec(dllimport)
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include "platform/window.h"

namespace platform {

// GL contexts are small integer ids too; 0 is none.
using GlContextId = uint32_t;

// The surface every window of the engine asks for: compatibility profile,
// double buffered, RGB 8/8/8, depth 24, stencil 8. With samples above 0 a
// multisampled surface with an 8-bit alpha channel is asked for. Applies to
// the windows created after the call.
void gl_request_surface(int32_t samples);

// A new context for the window (made current by creation); 0 on failure.
GlContextId gl_create_context(WindowId window);
// Deleting the current context leaves no context current. A stale id is a
// no-op.
void gl_delete_context(GlContextId context);
// Makes the context current on the window and sets swap interval 0. False
// when either is stale or the driver refuses.
bool gl_make_current(WindowId window, GlContextId context);
// Leaves no context current on this thread.
void gl_release_current();
// Whether a context is current on this thread: GL calls without one are
// skipped by the engine, not issued.
bool gl_context_is_current();
GlContextId gl_current_context();
void gl_swap_window(WindowId window);
// The address the driver gives for a name. Never trusted as a sign that the
// feature exists: on this platform it is non-null even for unknown names.
void* gl_get_proc_address(const char* name);
// GL_EXTENSIONS of the current context, or null without one.
const char* gl_extension_string();
// glGetString of GL_RENDERER, or null without a context.
const char* gl_renderer_string();
// glGetString of GL_VERSION, or null without a context.
const char* gl_version_string();

// Whole-token search of a blank-separated extension list: a hit counts only
// at the start of the list or after a blank, and before a blank or the end.
bool extension_list_has_token(const char* list, const char* name);
// extension_list_has_token on the current context's list (false without one).
bool gl_has_extension(const char* name);

// The groups of optional features, each decided by the extension string.
enum GlFeatureGroup : int32_t {
  GL_GROUP_NONE = -1,
  GL_GROUP_MULTITEXTURE_BUFFERS = 0,  // ARB multitexture and vertex buffer objects
  GL_GROUP_SHADER_OBJECTS = 1,        // ARB shader objects
  GL_GROUP_FRAMEBUFFER_OBJECTS = 2,   // EXT framebuffer objects
  GL_GROUP_BGRA = 3,                  // BGRA pixel transfers (a flag, no entry points)
  GL_GROUP_COUNT = 4,
};

struct GlExtensionFunctions {
  // Multitexture (GL_ARB_multitexture) and buffer objects.
  PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
  PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB;
  PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB;
  PFNGLGENBUFFERSARBPROC glGenBuffersARB;
  PFNGLBINDBUFFERARBPROC glBindBufferARB;
  PFNGLBUFFERDATAARBPROC glBufferDataARB;
  PFNGLDELETEBUFFERSARBPROC glDeleteBuffersARB;
  PFNGLMAPBUFFERARBPROC glMapBufferARB;
  PFNGLUNMAPBUFFERARBPROC glUnmapBufferARB;
  PFNGLGETBUFFERPARAMETERIVARBPROC glGetBufferParameterivARB;
  // Shader objects.
  PFNGLCREATEPROGRAMOBJECTARBPROC glCreateProgramObjectARB;
  PFNGLDELETEOBJECTARBPROC glDeleteObjectARB;
  PFNGLCREATESHADEROBJECTARBPROC glCreateShaderObjectARB;
  PFNGLSHADERSOURCEARBPROC glShaderSourceARB;
  PFNGLCOMPILESHADERARBPROC glCompileShaderARB;
  PFNGLGETOBJECTPARAMETERIVARBPROC glGetObjectParameterivARB;
  PFNGLATTACHOBJECTARBPROC glAttachObjectARB;
  PFNGLGETINFOLOGARBPROC glGetInfoLogARB;
  PFNGLLINKPROGRAMARBPROC glLinkProgramARB;
  PFNGLUSEPROGRAMOBJECTARBPROC glUseProgramObjectARB;
  PFNGLGETUNIFORMLOCATIONARBPROC glGetUniformLocationARB;
  PFNGLUNIFORM1FARBPROC glUniform1fARB;
  PFNGLUNIFORM1IARBPROC glUniform1iARB;
  PFNGLGETATTRIBLOCATIONARBPROC glGetAttribLocationARB;
  PFNGLVERTEXATTRIB1FARBPROC glVertexAttrib1fARB;
  // Null unless fragment stages are listed too: only the 2D batch's program,
  // which has one, asks it.
  PFNGLGETHANDLEARBPROC glGetHandleARB;
  // Framebuffer objects.
  PFNGLBINDRENDERBUFFEREXTPROC glBindRenderbufferEXT;
  PFNGLDELETERENDERBUFFERSEXTPROC glDeleteRenderbuffersEXT;
  PFNGLGENRENDERBUFFERSEXTPROC glGenRenderbuffersEXT;
  PFNGLRENDERBUFFERSTORAGEEXTPROC glRenderbufferStorageEXT;
  PFNGLBINDFRAMEBUFFEREXTPROC glBindFramebufferEXT;
  PFNGLDELETEFRAMEBUFFERSEXTPROC glDeleteFramebuffersEXT;
  PFNGLGENFRAMEBUFFERSEXTPROC glGenFramebuffersEXT;
  PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC glCheckFramebufferStatusEXT;
  PFNGLFRAMEBUFFERTEXTURE2DEXTPROC glFramebufferTexture2DEXT;
  PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC glFramebufferRenderbufferEXT;
  PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVEXTPROC glGetFramebufferAttachmentParameterivEXT;
};

// The process-wide table the 2D and 3D renderers call through. Every pointer
// is null while its feature is not available.
extern GlExtensionFunctions gl_functions;

// The extension tokens the current context must list for the group's
// features; without a current context, false.
bool gl_group_listed(GlFeatureGroup group);
// Fetches the group's entry points into gl_functions when the group is
// listed, else nulls them; then nulls them again when the test switch names
// this group. Returns whether the group is available afterwards.
bool gl_fetch_group(GlFeatureGroup group);
// Whether the group is listed and not switched off (BGRA included).
bool gl_group_available(GlFeatureGroup group);

// The test switch: one group that counts as missing after every fetch, so a
// driver with every feature can run each "without the feature" path.
// GL_GROUP_NONE switches nothing off.
void set_gl_test_switch(GlFeatureGroup group);
GlFeatureGroup gl_test_switch();

// The group an entry point of gl_functions belongs to, or GL_GROUP_NONE for
// any other name.
GlFeatureGroup gl_entry_point_group(const char* name);
// Whether the name is an entry point of gl_functions whose extensions the
// current context lists and whose group the test switch leaves on.
bool gl_entry_point_listed(const char* name);
// Whether the name is one of the OpenGL 1.1 functions.
bool is_gl_1_1_function(const char* name);

}  // namespace platform
