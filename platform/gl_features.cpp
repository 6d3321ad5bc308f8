// The optional OpenGL features: which entry points make up each group, which
// extension tokens decide it, and the OpenGL 1.1 names that every context has.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "platform/gl.h"

namespace platform {

GlExtensionFunctions gl_functions = {};

namespace {

// The group treated as absent even when the driver lists it; GL_GROUP_NONE means no group is.
// gl_fetch_group, gl_group_available and gl_entry_point_listed honour it, while gl_group_listed
// ignores it.
GlFeatureGroup test_switch = GL_GROUP_NONE;

// Casts the untyped address to the field's own function pointer type, so one lambda shape serves
// every field; a null address stores null.
template <typename F>
void store_entry(F& field, void* address) {
  field = reinterpret_cast<F>(address);
}

// The token a group needs; BGRA is decided by either of its two substrings.
constexpr const char* GROUP_CONDITION[GL_GROUP_COUNT] = {
    "GL_ARB_multitexture",
    "GL_ARB_fragment_program",
    "GL_EXT_framebuffer_object",
    nullptr,
};
// These are matched with strstr as plain substrings, not as whole tokens, so any extension token
// that contains one of them makes BGRA listed. BGRA's slot in GROUP_CONDITION is null, and
// group_listed_in handles BGRA before it would index that slot.
constexpr const char* BGRA_SUBSTRINGS[] = {"_texture_format_BGRA8888", "GL_EXT_bgra"};

// Besides its group's token, each entry point needs the extension that
// defines it: a name looked up here is never null, so a listed token is the
// only sign that the driver has the function.
struct EntryPoint {
  // Both the string handed to gl_get_proc_address and the key find_entry compares exactly.
  const char* name;
  GlFeatureGroup group;
  // entry_listed checks each non-null one as a whole token. For example, glGetHandleARB also needs
  // GL_ARB_fragment_shader, so on a driver without it that pointer stays null while the rest of
  // its group is fetched.
  const char* needs[2];  // further tokens, null when none
  // Writes the address, or null, into this entry's own field of gl_functions.
  void (*store)(void* address);
};

// Stringizing fn ties the looked-up name to the field it fills, so the two cannot drift apart. The
// lambda captures nothing, so it converts to the plain function pointer that store holds.
#define KVX_GL_ENTRY(fn, group, first, second) \
  EntryPoint { #fn, group, {first, second}, [](void* a) { store_entry(gl_functions.fn, a); } }

constexpr const char* MULTITEXTURE = "GL_ARB_multitexture";
constexpr const char* BUFFERS = "GL_ARB_vertex_buffer_object";
constexpr const char* SHADERS = "GL_ARB_shader_objects";
constexpr const char* VERTEX_SHADER = "GL_ARB_vertex_shader";
constexpr const char* FRAGMENT_SHADER = "GL_ARB_fragment_shader";
constexpr const char* FRAMEBUFFERS = "GL_EXT_framebuffer_object";

// In fetch order within each group.
const EntryPoint ENTRY_POINTS[] = {
    KVX_GL_ENTRY(glActiveTextureARB, GL_GROUP_MULTITEXTURE_BUFFERS, MULTITEXTURE, nullptr),
    KVX_GL_ENTRY(glMultiTexCoord2fARB, GL_GROUP_MULTITEXTURE_BUFFERS, MULTITEXTURE, nullptr),
    KVX_GL_ENTRY(glClientActiveTextureARB, GL_GROUP_MULTITEXTURE_BUFFERS, MULTITEXTURE, nullptr),
    KVX_GL_ENTRY(glGenBuffersARB, GL_GROUP_MULTITEXTURE_BUFFERS, BUFFERS, nullptr),
    KVX_GL_ENTRY(glBindBufferARB, GL_GROUP_MULTITEXTURE_BUFFERS, BUFFERS, nullptr),
    KVX_GL_ENTRY(glBufferDataARB, GL_GROUP_MULTITEXTURE_BUFFERS, BUFFERS, nullptr),
    KVX_GL_ENTRY(glDeleteBuffersARB, GL_GROUP_MULTITEXTURE_BUFFERS, BUFFERS, nullptr),
    KVX_GL_ENTRY(glMapBufferARB, GL_GROUP_MULTITEXTURE_BUFFERS, BUFFERS, nullptr),
    KVX_GL_ENTRY(glUnmapBufferARB, GL_GROUP_MULTITEXTURE_BUFFERS, BUFFERS, nullptr),
    KVX_GL_ENTRY(glGetBufferParameterivARB, GL_GROUP_MULTITEXTURE_BUFFERS, BUFFERS, nullptr),
    // The shader functions are used together, so they come as one set.
    KVX_GL_ENTRY(glCreateProgramObjectARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glDeleteObjectARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glCreateShaderObjectARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glShaderSourceARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glCompileShaderARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glGetObjectParameterivARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glAttachObjectARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glGetInfoLogARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glLinkProgramARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glUseProgramObjectARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glGetUniformLocationARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glUniform1fARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glUniform1iARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glGetAttribLocationARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glVertexAttrib1fARB, GL_GROUP_SHADER_OBJECTS, SHADERS, VERTEX_SHADER),
    KVX_GL_ENTRY(glGetHandleARB, GL_GROUP_SHADER_OBJECTS, SHADERS, FRAGMENT_SHADER),
    KVX_GL_ENTRY(glBindRenderbufferEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
    KVX_GL_ENTRY(glDeleteRenderbuffersEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
    KVX_GL_ENTRY(glGenRenderbuffersEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
    KVX_GL_ENTRY(glRenderbufferStorageEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
    KVX_GL_ENTRY(glBindFramebufferEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
    KVX_GL_ENTRY(glDeleteFramebuffersEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
    KVX_GL_ENTRY(glGenFramebuffersEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
    KVX_GL_ENTRY(glCheckFramebufferStatusEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
    KVX_GL_ENTRY(glFramebufferTexture2DEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
    KVX_GL_ENTRY(glFramebufferRenderbufferEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
    KVX_GL_ENTRY(glGetFramebufferAttachmentParameterivEXT, GL_GROUP_FRAMEBUFFER_OBJECTS, FRAMEBUFFERS, nullptr),
};

#undef KVX_GL_ENTRY

// Every function of OpenGL 1.0 and 1.1, sorted bytewise.
const char* const GL_1_1_FUNCTIONS[] = {
    "glAccum", "glAlphaFunc", "glAreTexturesResident", "glArrayElement", "glBegin", "glBindTexture",
    "glBitmap", "glBlendFunc", "glCallList", "glCallLists", "glClear", "glClearAccum", "glClearColor",
    "glClearDepth", "glClearIndex", "glClearStencil", "glClipPlane", "glColor3b", "glColor3bv", "glColor3d",
    "glColor3dv", "glColor3f", "glColor3fv", "glColor3i", "glColor3iv", "glColor3s", "glColor3sv",
    "glColor3ub", "glColor3ubv", "glColor3ui", "glColor3uiv", "glColor3us", "glColor3usv", "glColor4b",
    "glColor4bv", "glColor4d", "glColor4dv", "glColor4f", "glColor4fv", "glColor4i", "glColor4iv",
    "glColor4s", "glColor4sv", "glColor4ub", "glColor4ubv", "glColor4ui", "glColor4uiv", "glColor4us",
    "glColor4usv", "glColorMask", "glColorMaterial", "glColorPointer", "glCopyPixels", "glCopyTexImage1D",
    "glCopyTexImage2D", "glCopyTexSubImage1D", "glCopyTexSubImage2D", "glCullFace", "glDeleteLists",
    "glDeleteTextures", "glDepthFunc", "glDepthMask", "glDepthRange", "glDisable", "glDisableClientState",
    "glDrawArrays", "glDrawBuffer", "glDrawElements", "glDrawPixels", "glEdgeFlag", "glEdgeFlagPointer",
    "glEdgeFlagv", "glEnable", "glEnableClientState", "glEnd", "glEndList", "glEvalCoord1d", "glEvalCoord1dv",
    "glEvalCoord1f", "glEvalCoord1fv", "glEvalCoord2d", "glEvalCoord2dv", "glEvalCoord2f", "glEvalCoord2fv",
    "glEvalMesh1", "glEvalMesh2", "glEvalPoint1", "glEvalPoint2", "glFeedbackBuffer", "glFinish", "glFlush",
    "glFogf", "glFogfv", "glFogi", "glFogiv", "glFrontFace", "glFrustum", "glGenLists", "glGenTextures",
    "glGetBooleanv", "glGetClipPlane", "glGetDoublev", "glGetError", "glGetFloatv", "glGetIntegerv",
    "glGetLightfv", "glGetLightiv", "glGetMapdv", "glGetMapfv", "glGetMapiv", "glGetMaterialfv",
    "glGetMaterialiv", "glGetPixelMapfv", "glGetPixelMapuiv", "glGetPixelMapusv", "glGetPointerv",
    "glGetPolygonStipple", "glGetString", "glGetTexEnvfv", "glGetTexEnviv", "glGetTexGendv", "glGetTexGenfv",
    "glGetTexGeniv", "glGetTexImage", "glGetTexLevelParameterfv", "glGetTexLevelParameteriv",
    "glGetTexParameterfv", "glGetTexParameteriv", "glHint", "glIndexMask", "glIndexPointer", "glIndexd",
    "glIndexdv", "glIndexf", "glIndexfv", "glIndexi", "glIndexiv", "glIndexs", "glIndexsv", "glIndexub",
    "glIndexubv", "glInitNames", "glInterleavedArrays", "glIsEnabled", "glIsList", "glIsTexture",
    "glLightModelf", "glLightModelfv", "glLightModeli", "glLightModeliv", "glLightf", "glLightfv", "glLighti",
    "glLightiv", "glLineStipple", "glLineWidth", "glListBase", "glLoadIdentity", "glLoadMatrixd",
    "glLoadMatrixf", "glLoadName", "glLogicOp", "glMap1d", "glMap1f", "glMap2d", "glMap2f", "glMapGrid1d",
    "glMapGrid1f", "glMapGrid2d", "glMapGrid2f", "glMaterialf", "glMaterialfv", "glMateriali", "glMaterialiv",
    "glMatrixMode", "glMultMatrixd", "glMultMatrixf", "glNewList", "glNormal3b", "glNormal3bv", "glNormal3d",
    "glNormal3dv", "glNormal3f", "glNormal3fv", "glNormal3i", "glNormal3iv", "glNormal3s", "glNormal3sv",
    "glNormalPointer", "glOrtho", "glPassThrough", "glPixelMapfv", "glPixelMapuiv", "glPixelMapusv",
    "glPixelStoref", "glPixelStorei", "glPixelTransferf", "glPixelTransferi", "glPixelZoom", "glPointSize",
    "glPolygonMode", "glPolygonOffset", "glPolygonStipple", "glPopAttrib", "glPopClientAttrib", "glPopMatrix",
    "glPopName", "glPrioritizeTextures", "glPushAttrib", "glPushClientAttrib", "glPushMatrix", "glPushName",
    "glRasterPos2d", "glRasterPos2dv", "glRasterPos2f", "glRasterPos2fv", "glRasterPos2i", "glRasterPos2iv",
    "glRasterPos2s", "glRasterPos2sv", "glRasterPos3d", "glRasterPos3dv", "glRasterPos3f", "glRasterPos3fv",
    "glRasterPos3i", "glRasterPos3iv", "glRasterPos3s", "glRasterPos3sv", "glRasterPos4d", "glRasterPos4dv",
    "glRasterPos4f", "glRasterPos4fv", "glRasterPos4i", "glRasterPos4iv", "glRasterPos4s", "glRasterPos4sv",
    "glReadBuffer", "glReadPixels", "glRectd", "glRectdv", "glRectf", "glRectfv", "glRecti", "glRectiv",
    "glRects", "glRectsv", "glRenderMode", "glRotated", "glRotatef", "glScaled", "glScalef", "glScissor",
    "glSelectBuffer", "glShadeModel", "glStencilFunc", "glStencilMask", "glStencilOp", "glTexCoord1d",
    "glTexCoord1dv", "glTexCoord1f", "glTexCoord1fv", "glTexCoord1i", "glTexCoord1iv", "glTexCoord1s",
    "glTexCoord1sv", "glTexCoord2d", "glTexCoord2dv", "glTexCoord2f", "glTexCoord2fv", "glTexCoord2i",
    "glTexCoord2iv", "glTexCoord2s", "glTexCoord2sv", "glTexCoord3d", "glTexCoord3dv", "glTexCoord3f",
    "glTexCoord3fv", "glTexCoord3i", "glTexCoord3iv", "glTexCoord3s", "glTexCoord3sv", "glTexCoord4d",
    "glTexCoord4dv", "glTexCoord4f", "glTexCoord4fv", "glTexCoord4i", "glTexCoord4iv", "glTexCoord4s",
    "glTexCoord4sv", "glTexCoordPointer", "glTexEnvf", "glTexEnvfv", "glTexEnvi", "glTexEnviv", "glTexGend",
    "glTexGendv", "glTexGenf", "glTexGenfv", "glTexGeni", "glTexGeniv", "glTexImage1D", "glTexImage2D",
    "glTexParameterf", "glTexParameterfv", "glTexParameteri", "glTexParameteriv", "glTexSubImage1D",
    "glTexSubImage2D", "glTranslated", "glTranslatef", "glVertex2d", "glVertex2dv", "glVertex2f",
    "glVertex2fv", "glVertex2i", "glVertex2iv", "glVertex2s", "glVertex2sv", "glVertex3d", "glVertex3dv",
    "glVertex3f", "glVertex3fv", "glVertex3i", "glVertex3iv", "glVertex3s", "glVertex3sv", "glVertex4d",
    "glVertex4dv", "glVertex4f", "glVertex4fv", "glVertex4i", "glVertex4iv", "glVertex4s", "glVertex4sv",
    "glVertexPointer", "glViewport",
};

// Guards every index into GROUP_CONDITION. Anything outside 0 to GL_GROUP_COUNT - 1 is rejected.
bool valid_group(GlFeatureGroup group) { return group >= 0 && group < GL_GROUP_COUNT; }

// Linear scan of ENTRY_POINTS with an exact, case-sensitive strcmp; the first match wins. A null
// or unknown name gives null.
const EntryPoint* find_entry(const char* name) {
  if (name == nullptr) return nullptr;
  for (const EntryPoint& entry : ENTRY_POINTS) {
    if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  return nullptr;
}

// True only when the group's token and every non-null token in needs appear as whole tokens in the
// list. A missing list gives false, because extension_list_has_token rejects null.
bool entry_listed(const EntryPoint& entry, const char* list) {
  if (!extension_list_has_token(list, GROUP_CONDITION[entry.group])) return false;
  for (const char* token : entry.needs) {
    if (token != nullptr && !extension_list_has_token(list, token)) return false;
  }
  return true;
}

// BGRA is decided by substring and every other group by its whole token. A null list or an invalid
// group is never listed.
bool group_listed_in(GlFeatureGroup group, const char* list) {
  if (list == nullptr || !valid_group(group)) return false;
  if (group == GL_GROUP_BGRA) {
    for (const char* part : BGRA_SUBSTRINGS) {
      if (std::strstr(list, part) != nullptr) return true;
    }
    return false;
  }
  return extension_list_has_token(list, GROUP_CONDITION[group]);
}

}  // namespace

// A hit counts only when it starts the list or follows a space, and ends at the NUL or a space.
// For example, for "GL_EXT_bgra" in "GL_EXT_bgra_ext GL_EXT_bgra", the first hit is followed by
// '_' and is rejected. The search resumes one byte later, and the second hit follows a space and
// ends at the NUL, so the result is true. An empty name is refused, since strstr would find it
// everywhere.
bool extension_list_has_token(const char* list, const char* name) {
  if (list == nullptr || name == nullptr || *name == '\0') return false;
  const size_t length = std::strlen(name);
  // Restarting at hit + 1 rather than past the whole match keeps a later overlapping occurrence
  // from being skipped.
  for (const char* hit = std::strstr(list, name); hit != nullptr; hit = std::strstr(hit + 1, name)) {
    const bool starts = hit == list || hit[-1] == ' ';
    const bool ends = hit[length] == '\0' || hit[length] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// Whole-token test against the current driver's extension string.
bool gl_has_extension(const char* name) { return extension_list_has_token(gl_extension_string(), name); }

// What the driver lists, regardless of the test switch.
bool gl_group_listed(GlFeatureGroup group) { return group_listed_in(group, gl_extension_string()); }

// Visits every entry of the group and stores either its looked-up address or null. Calling it
// again therefore also clears pointers left from an earlier fetch when the group is no longer
// wanted or a further token is missing. An invalid group returns false and leaves every pointer as
// it was.
bool gl_fetch_group(GlFeatureGroup group) {
  if (!valid_group(group)) return false;
  const char* list = gl_extension_string();
  // A group switched off for tests is fetched as if the driver lacked it.
  const bool wanted = group_listed_in(group, list) && test_switch != group;
  for (const EntryPoint& entry : ENTRY_POINTS) {
    if (entry.group != group) continue;
    const bool fetch = wanted && entry_listed(entry, list);
    // The address is only looked up when the tokens say the driver has the function, because a
    // non-null lookup result proves nothing on its own.
    entry.store(fetch ? gl_get_proc_address(entry.name) : nullptr);
  }
  // Reports the group as wanted even when some of its entries stayed null for lack of their
  // further tokens. BGRA has no entries, so for it this is only the listed test.
  return wanted;
}

// Same answer gl_fetch_group would return, without touching any pointer.
bool gl_group_available(GlFeatureGroup group) { return gl_group_listed(group) && test_switch != group; }

// An out-of-range group clears the switch instead of being stored.
void set_gl_test_switch(GlFeatureGroup group) { test_switch = valid_group(group) ? group : GL_GROUP_NONE; }

GlFeatureGroup gl_test_switch() { return test_switch; }

// GL_GROUP_NONE for a null or unknown name.
GlFeatureGroup gl_entry_point_group(const char* name) {
  const EntryPoint* entry = find_entry(name);
  return entry ? entry->group : GL_GROUP_NONE;
}

// Whether gl_fetch_group would store a real address for this name now. A listed entry of the
// switched-off group reports false.
bool gl_entry_point_listed(const char* name) {
  const EntryPoint* entry = find_entry(name);
  if (entry == nullptr || test_switch == entry->group) return false;
  return entry_listed(*entry, gl_extension_string());
}

// Binary search, which only works while GL_1_1_FUNCTIONS stays in strcmp order. A name inserted
// out of order can make lookups of other names fail too.
bool is_gl_1_1_function(const char* name) {
  if (name == nullptr) return false;
  const char* const* begin = std::begin(GL_1_1_FUNCTIONS);
  const char* const* end = std::end(GL_1_1_FUNCTIONS);
  // lower_bound returns the first name not less than the query; the strcmp below confirms it is
  // equal. For "glColor", it lands on "glColor3b", which differs, so the result is false.
  const char* const* found =
      std::lower_bound(begin, end, name, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  return found != end && std::strcmp(*found, name) == 0;
}

}  // namespace platform
