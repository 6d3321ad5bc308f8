// Counting wrappers around the extension table's entry points.
#include "gl_call_count.h"
#include "platform/gl.h"

// Counts calls made through the extension table. Each non-null entry point in
// platform::gl_functions is swapped for a wrapper that adds one to the shared counter and to its
// own record, then calls the saved pointer. count_extension_calls must run once, after the context
// has filled the table. append_extension_counts then reports the records in the order they were
// wrapped.
extern "C" long long kvx_gl_call_counter;

namespace {

// One record per wrapped entry point. Its count is a plain increment, unlike the shared counter.
struct ExtensionCount {
  const char* name;
  int64_t count;
};
ExtensionCount extension_counts[64];
int32_t extension_count_used = 0;

template <int I, typename F>
struct Counted;

template <int I, typename R, typename... A>
struct Counted<I, R(APIENTRY*)(A...)> {
  static inline R(APIENTRY* real)(A...) = nullptr;
  static inline int64_t* own = nullptr;
  static R APIENTRY call(A... a) {
    __atomic_add_fetch(&kvx_gl_call_counter, 1, __ATOMIC_RELAXED);
    ++*own;
    return real(a...);
  }
};

// Null slots, meaning entry points the context did not fetch, are skipped. Past 64 records the
// rest stay unwrapped and uncounted.
template <int I, typename F>
void wrap(F& slot, const char* name) {
  if (slot == nullptr || extension_count_used >= 64) return;
  ExtensionCount& c = extension_counts[extension_count_used++];
  c.name = name;
  // Both statics are set before the slot is replaced, so the wrapper never runs with them null.
  Counted<I, F>::own = &c.count;
  Counted<I, F>::real = slot;
  slot = &Counted<I, F>::call;
}

}  // namespace

void count_extension_calls() {
  // Wrapping twice would wrap a wrapper and count each call twice.
  static bool done = false;
  if (done || !gl_calls_countable()) return;
  done = true;
  auto& f = platform::gl_functions;
// __COUNTER__ gives every expansion a distinct I.
#define KVX_WRAP(field) wrap<__COUNTER__>(f.field, #field);
  KVX_WRAP(glActiveTextureARB) KVX_WRAP(glMultiTexCoord2fARB) KVX_WRAP(glClientActiveTextureARB)
  KVX_WRAP(glGenBuffersARB) KVX_WRAP(glBindBufferARB) KVX_WRAP(glBufferDataARB) KVX_WRAP(glDeleteBuffersARB)
  KVX_WRAP(glMapBufferARB) KVX_WRAP(glUnmapBufferARB) KVX_WRAP(glGetBufferParameterivARB)
  KVX_WRAP(glCreateProgramObjectARB) KVX_WRAP(glDeleteObjectARB) KVX_WRAP(glCreateShaderObjectARB)
  KVX_WRAP(glShaderSourceARB) KVX_WRAP(glCompileShaderARB) KVX_WRAP(glGetObjectParameterivARB)
  KVX_WRAP(glAttachObjectARB) KVX_WRAP(glGetInfoLogARB) KVX_WRAP(glLinkProgramARB) KVX_WRAP(glUseProgramObjectARB)
  KVX_WRAP(glGetUniformLocationARB) KVX_WRAP(glUniform1fARB) KVX_WRAP(glUniform1iARB)
  KVX_WRAP(glGetAttribLocationARB) KVX_WRAP(glVertexAttrib1fARB) KVX_WRAP(glGetHandleARB)
  KVX_WRAP(glBindRenderbufferEXT) KVX_WRAP(glDeleteRenderbuffersEXT) KVX_WRAP(glGenRenderbuffersEXT)
  KVX_WRAP(glRenderbufferStorageEXT) KVX_WRAP(glBindFramebufferEXT) KVX_WRAP(glDeleteFramebuffersEXT)
  KVX_WRAP(glGenFramebuffersEXT) KVX_WRAP(glCheckFramebufferStatusEXT) KVX_WRAP(glFramebufferTexture2DEXT)
  KVX_WRAP(glFramebufferRenderbufferEXT) KVX_WRAP(glGetFramebufferAttachmentParameterivEXT)
#undef KVX_WRAP
}

void append_extension_counts(std::vector<std::pair<std::string, int64_t>>& out) {
  for (int32_t i = 0; i < extension_count_used; ++i) out.emplace_back(extension_counts[i].name, extension_counts[i].count);
}
