// What is drawn into: the viewport, framebuffers and renderbuffers, the read
// buffer.
#include "draw/targets.h"

#include "draw/driver_record.h"

namespace draw {

using namespace detail;

void viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  keep(st().viewport, std::make_pair(std::make_pair(x, y), std::make_pair(width, height)), [&] {
    note("glViewport", {I(x), I(y), I(width), I(height)});
    glViewport(x, y, width, height);
  });
}

void bind_framebuffer(GLuint framebuffer) {
  // Without the framebuffer entry point this returns before keep is called, so the recorded
  // binding stays unchanged and no call is noted.
  if (ext().glBindFramebufferEXT == nullptr) return;
  keep(st().framebuffer, framebuffer, [&] {
    note("glBindFramebufferEXT", {E(GL_FRAMEBUFFER_EXT), I(framebuffer)});
    ext().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  });
}

// Checks nine entry points. glFramebufferRenderbufferEXT and
// glGetFramebufferAttachmentParameterivEXT are not among them, so framebuffer_renderbuffer and
// framebuffer_colour_texture still test their own pointer.
bool has_framebuffer_objects() {
  const platform::GlExtensionFunctions& f = ext();
  return f.glBindFramebufferEXT != nullptr && f.glGenFramebuffersEXT != nullptr && f.glGenRenderbuffersEXT != nullptr &&
         f.glBindRenderbufferEXT != nullptr && f.glRenderbufferStorageEXT != nullptr &&
         f.glCheckFramebufferStatusEXT != nullptr && f.glFramebufferTexture2DEXT != nullptr &&
         f.glDeleteFramebuffersEXT != nullptr && f.glDeleteRenderbuffersEXT != nullptr;
}

GLuint bound_framebuffer() {
  // Without a context or the extension the answer is 0, the same as the window's framebuffer.
  if (!ready() || ext().glBindFramebufferEXT == nullptr) return 0;
  DriverState& s = st();
  // The driver is asked only while the binding is not known, and its answer is recorded. Later
  // calls, and bind_framebuffer's comparison, then use the record without another query.
  if (!s.framebuffer.known) {
    GLint binding = 0;
    note("glGetIntegerv", {E(GL_FRAMEBUFFER_BINDING_EXT)});
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
    s.framebuffer.set(static_cast<GLuint>(binding));
  }
  return s.framebuffer.value;
}

GLuint create_framebuffer() {
  // Returns 0 without a context or entry point, the same value as when the driver gives no name.
  // Callers must treat 0 as failure.
  if (!ready() || ext().glGenFramebuffersEXT == nullptr) return 0;
  GLuint framebuffer = 0;
  note("glGenFramebuffersEXT", {I(1)});
  ext().glGenFramebuffersEXT(1, &framebuffer);
  return framebuffer;
}

void delete_framebuffer(GLuint framebuffer) {
  if (framebuffer == 0 || !ready() || ext().glDeleteFramebuffersEXT == nullptr) return;
  // The pending batch is drawn first, while the framebuffer it targets still exists.
  flush();
  note("glDeleteFramebuffersEXT", {I(1), I(framebuffer)});
  ext().glDeleteFramebuffersEXT(1, &framebuffer);
  // Deleting the bound framebuffer binds the window's.
  if (st().framebuffer.is(framebuffer)) st().framebuffer.set(0);
}

GLuint create_renderbuffer() {
  if (!ready() || ext().glGenRenderbuffersEXT == nullptr) return 0;
  GLuint renderbuffer = 0;
  note("glGenRenderbuffersEXT", {I(1)});
  ext().glGenRenderbuffersEXT(1, &renderbuffer);
  return renderbuffer;
}

void delete_renderbuffer(GLuint renderbuffer) {
  // Name 0 is ignored. As in delete_framebuffer, the batch is drawn first and a matching recorded
  // binding falls back to 0.
  if (renderbuffer == 0 || !ready() || ext().glDeleteRenderbuffersEXT == nullptr) return;
  flush();
  note("glDeleteRenderbuffersEXT", {I(1), I(renderbuffer)});
  ext().glDeleteRenderbuffersEXT(1, &renderbuffer);
  if (st().renderbuffer.is(renderbuffer)) st().renderbuffer.set(0);
}

void bind_renderbuffer(GLuint renderbuffer) {
  if (ext().glBindRenderbufferEXT == nullptr) return;
  keep(st().renderbuffer, renderbuffer, [&] {
    note("glBindRenderbufferEXT", {E(GL_RENDERBUFFER_EXT), I(renderbuffer)});
    ext().glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
  });
}

// Acts on whichever renderbuffer is bound, so callers bind it with bind_renderbuffer first. This
// function binds nothing itself.
void renderbuffer_storage(GLenum internal_format, GLsizei width, GLsizei height) {
  if (!ready() || ext().glRenderbufferStorageEXT == nullptr) return;
  flush();
  note("glRenderbufferStorageEXT", {E(GL_RENDERBUFFER_EXT), E(internal_format), I(width), I(height)});
  ext().glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internal_format, width, height);
}

void framebuffer_texture(GLenum attachment, GLuint texture) {
  if (!ready() || ext().glFramebufferTexture2DEXT == nullptr) return;
  flush();
  // Always attaches level 0 of a two-dimensional texture. Other targets and mipmap levels cannot
  // be attached through this call.
  note("glFramebufferTexture2DEXT", {E(GL_FRAMEBUFFER_EXT), E(attachment), E(GL_TEXTURE_2D), I(texture), I(0)});
  ext().glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_2D, texture, 0);
}

void framebuffer_renderbuffer(GLenum attachment, GLuint renderbuffer) {
  if (!ready() || ext().glFramebufferRenderbufferEXT == nullptr) return;
  flush();
  note("glFramebufferRenderbufferEXT", {E(GL_FRAMEBUFFER_EXT), E(attachment), E(GL_RENDERBUFFER_EXT), I(renderbuffer)});
  ext().glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, renderbuffer);
}

GLenum framebuffer_status() {
  // Without the entry point the answer is 0. That is not GL_FRAMEBUFFER_COMPLETE_EXT, so a caller
  // testing for completeness sees an incomplete framebuffer.
  if (!ready() || ext().glCheckFramebufferStatusEXT == nullptr) return 0;
  note("glCheckFramebufferStatusEXT", {E(GL_FRAMEBUFFER_EXT)});
  return ext().glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
}

GLuint framebuffer_colour_texture() {
  const auto query = ext().glGetFramebufferAttachmentParameterivEXT;
  // The window's framebuffer (binding 0) has no attachment objects to query, so 0 is returned
  // without asking.
  if (!ready() || query == nullptr || bound_framebuffer() == 0) return 0;
  GLint type = GL_NONE;
  note("glGetFramebufferAttachmentParameterivEXT",
       {E(GL_FRAMEBUFFER_EXT), E(GL_COLOR_ATTACHMENT0_EXT), E(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT)});
  // The type is asked first because the object name is a texture name only when the type is
  // GL_TEXTURE. A renderbuffer or an empty attachment gives 0.
  query(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, &type);
  if (type != GL_TEXTURE) return 0;
  GLint name = 0;
  note("glGetFramebufferAttachmentParameterivEXT",
       {E(GL_FRAMEBUFFER_EXT), E(GL_COLOR_ATTACHMENT0_EXT), E(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT)});
  query(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
  return static_cast<GLuint>(name);
}

void read_buffer(GLenum buffer) {
  // The read buffer is handed to keep with its own record, apart from the framebuffer binding.
  keep(st().read_buffer, buffer, [&] {
    note("glReadBuffer", {E(buffer)});
    glReadBuffer(buffer);
  });
}

}  // namespace draw
