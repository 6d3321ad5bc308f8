// The GL 1.1 functions the engine calls, defined here so that every call the
// engine's objects make lands on a jump that counts it first. No GL header
// is seen by the definitions: they take whatever arguments the caller put
// in registers and on the stack and pass them on untouched.
#include "gl_call_count.h"

#include <dlfcn.h>

extern "C" {
long long kvx_gl_call_counter = 0;
}

#define KVX_GL_11_FUNCTIONS(X)                                                                                     \
  X(glAlphaFunc) X(glBegin) X(glBindTexture) X(glBlendFunc) X(glClear) X(glClearColor) X(glColor3f) X(glColor4f)  \
  X(glColor4ub) X(glColorMask) X(glColorMaterial) X(glColorPointer) X(glCopyTexSubImage2D) X(glCullFace)          \
  X(glDeleteTextures) X(glDepthFunc) X(glDepthMask) X(glDisable) X(glDisableClientState) X(glDrawArrays)          \
  X(glDrawElements) X(glEnable) X(glEnableClientState) X(glEnd) X(glFogf) X(glFogfv) X(glFrontFace)               \
  X(glGenTextures) X(glGetError) X(glGetFloatv) X(glGetIntegerv) X(glGetString) X(glGetTexEnviv) X(glGetTexImage) \
  X(glGetTexLevelParameteriv) X(glHint) X(glIsEnabled) X(glLightModelf) X(glLightf) X(glLightfv) X(glLineWidth)   \
  X(glLoadIdentity) X(glLoadMatrixf) X(glMatrixMode) X(glMultMatrixf) X(glNormal3f) X(glNormal3fv)                \
  X(glNormalPointer) X(glOrtho) X(glPixelStorei) X(glPointSize) X(glPopMatrix) X(glPushMatrix) X(glReadBuffer)    \
  X(glReadPixels) X(glRotatef) X(glScalef) X(glShadeModel) X(glStencilFunc) X(glStencilOp) X(glTexCoord2f)        \
  X(glTexCoordPointer) X(glTexEnvf) X(glTexEnvi) X(glTexGeni) X(glTexImage2D) X(glTexParameterf)                  \
  X(glTexParameteri) X(glTexSubImage2D) X(glTranslatef) X(glVertex2f) X(glVertex2i) X(glVertex3f) X(glVertex3fv)  \
  X(glVertex4f) X(glVertexPointer) X(glViewport) X(glFlush) X(glColor4fv) X(glTexCoord2fv) X(glDepthRange)        \
  X(glClearDepth) X(glClearStencil) X(glLineStipple) X(glPolygonMode) X(glPolygonOffset) X(glScissor)             \
  X(glLoadMatrixd) X(glMultMatrixd) X(glGetBooleanv) X(glGetDoublev) X(glPixelZoom) X(glRasterPos2i)             \
  X(glDrawPixels) X(glCopyPixels) X(glFinish)

#if defined(__x86_64__) && defined(__linux__)

#define KVX_TRAMPOLINE(name)                                                                     \
  extern "C" {                                                                                   \
  void* kvx_real_##name = nullptr;                                                               \
  long long kvx_count_##name = 0;                                                                \
  __attribute__((naked, used, visibility("default"))) void name() {                              \
    asm volatile("lock incq kvx_gl_call_counter(%rip)\n\tlock incq kvx_count_" #name              \
                 "(%rip)\n\tjmp *kvx_real_" #name "(%rip)");                                     \
  }                                                                                              \
  }
KVX_GL_11_FUNCTIONS(KVX_TRAMPOLINE)

namespace {

struct NamedCount {
  const char* name;
  long long* count;
};
#define KVX_NAMED(name) {#name, &kvx_count_##name},
const NamedCount NAMED_COUNTS[] = {KVX_GL_11_FUNCTIONS(KVX_NAMED)};

}  // namespace

std::vector<std::pair<std::string, int64_t>> gl_calls_by_name() {
  std::vector<std::pair<std::string, int64_t>> out;
  for (const NamedCount& c : NAMED_COUNTS) out.emplace_back(c.name, __atomic_load_n(c.count, __ATOMIC_RELAXED));
  append_extension_counts(out);
  return out;
}

namespace {

struct Resolver {
  Resolver() {
    // With every GL function defined here the linker may have dropped the
    // driver's library: it is opened by name then.
    void* library = dlopen("libGL.so.1", RTLD_NOW | RTLD_GLOBAL);
#define KVX_RESOLVE(name) \
  kvx_real_##name = library != nullptr ? dlsym(library, #name) : nullptr; \
  if (kvx_real_##name == nullptr) kvx_real_##name = dlsym(RTLD_NEXT, #name);
    KVX_GL_11_FUNCTIONS(KVX_RESOLVE)
  }
};
// Before main: the window is made later.
const Resolver resolver;

}  // namespace

bool gl_calls_countable() { return true; }

#else

bool gl_calls_countable() { return false; }

std::vector<std::pair<std::string, int64_t>> gl_calls_by_name() { return {}; }

#endif

int64_t gl_call_count() { return __atomic_load_n(&kvx_gl_call_counter, __ATOMIC_RELAXED); }
