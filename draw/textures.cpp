// Texture units, their environment, textures and their parameters, uploads
// and the pixel store.
#include "draw/textures.h"

#include "draw/driver_record.h"

namespace draw {

using namespace detail;

int32_t texture_units() {
  // Without glActiveTextureARB only unit 0 exists.
  if (ext().glActiveTextureARB == nullptr) return 1;
  static platform::GlContextId asked = 0;
  static GLint units = 1;
  const platform::GlContextId context = platform::gl_current_context();
  // The statics cache the answer per context, so the driver is asked once for each new current
  // context. With no context current (id 0), the last answer is reused.
  if (context != 0 && context != asked) {
    asked = context;
    note("glGetIntegerv", {E(GL_MAX_TEXTURE_UNITS_ARB)});
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  }
  // Clamped to at least 1 and at most MAX_UNITS, so a driver answer of 0 still gives 1 unit.
  return std::max<GLint>(1, std::min<GLint>(units, MAX_UNITS));
}

void active_texture(int32_t unit) {
  if (!ready() || !valid_unit(unit)) return;
  // Selecting the unit already recorded as active costs no flush and no driver call.
  if (st().active_unit.is(unit)) return;
  flush();
  send_active_unit(unit);
}

int32_t active_texture_unit() { return ready() ? selected_unit() : 0; }

int32_t client_texture_unit_selected() { return ready() ? selected_client_unit() : 0; }

void ask_units() {
  if (!ready()) return;
  DriverState& s = st();
  // Forgetting both records makes selected_unit and selected_client_unit find nothing recorded.
  // This lets them take the driver's current selection.
  s.active_unit.known = false;
  s.client_unit.known = false;
  selected_unit();
  selected_client_unit();
}

void bind_texture(int32_t unit, GLuint texture) {
  if (!ready() || !valid_unit(unit)) return;
  // A texture already recorded on the unit is not bound again. Otherwise the batch is drawn before
  // the unit is selected and the texture is bound on it.
  if (st().units[unit].texture.is(texture)) return;
  flush();
  send_active_unit(unit);
  bind_on_selected(texture);
}

void texture_enabled(int32_t unit, bool on) {
  if (!ready() || !valid_unit(unit)) return;
  Unit& u = st().units[unit];
  if (u.enabled.is(on)) return;
  flush();
  send_active_unit(unit);
  if (on) {
    note("glEnable", {E(GL_TEXTURE_2D)});
    glEnable(GL_TEXTURE_2D);
  } else {
    note("glDisable", {E(GL_TEXTURE_2D)});
    glDisable(GL_TEXTURE_2D);
  }
  // The record is written only after the driver call, so it matches what was sent.
  u.enabled.set(on);
}

GLuint bound_texture(int32_t unit) {
  if (!ready() || !valid_unit(unit)) return 0;
  Unit& u = st().units[unit];
  // When the binding is unknown, the unit is selected and the driver is asked. The answer is
  // cached in the unit's record.
  if (u.texture.known) return u.texture.value;
  send_active_unit(unit);
  GLint bound = 0;
  note("glGetIntegerv", {E(GL_TEXTURE_BINDING_2D)});
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  u.texture.set(static_cast<GLuint>(bound));
  return u.texture.value;
}

void texture_env_i(int32_t unit, GLenum name, GLint value) {
  if (!ready() || !valid_unit(unit)) return;
  Unit& u = st().units[unit];
  const auto has = [&u, name, value] {
    const auto it = u.env.find(name);
    return it != u.env.end() && it->second == value;
  };
  // The first check skips only when the value is recorded and the pending run does not touch the
  // texture environment. If the run does touch it, the run is drawn first and the record is
  // checked again, in case drawing left a different value recorded.
  if (has() && !run_touches(TOUCH_TEXTURE_ENV)) return;
  flush();
  if (has()) return;
  send_active_unit(unit);
  note("glTexEnvi", {E(GL_TEXTURE_ENV), E(name), E(static_cast<GLenum>(value))});
  glTexEnvi(GL_TEXTURE_ENV, name, value);
  // Only integer settings are recorded. texture_env_fv values are sent every time and never
  // recorded.
  u.env[name] = value;
}

void texture_env_fv(int32_t unit, GLenum name, const GLfloat* values) {
  if (!ready() || !valid_unit(unit)) return;
  flush();
  send_active_unit(unit);
  note("glTexEnvfv", {E(GL_TEXTURE_ENV), E(name), P(values)});
  glTexEnvfv(GL_TEXTURE_ENV, name, values);
}

GLint texture_env_mode(int32_t unit) {
  // GL_MODULATE is returned without a context or with an invalid unit.
  if (!ready() || !valid_unit(unit)) return GL_MODULATE;
  Unit& u = st().units[unit];
  const auto it = u.env.find(GL_TEXTURE_ENV_MODE);
  if (it != u.env.end()) return it->second;
  return ask_texture_env_mode(unit);
}

GLint ask_texture_env_mode(int32_t unit) {
  if (!ready() || !valid_unit(unit)) return GL_MODULATE;
  Unit& u = st().units[unit];
  send_active_unit(unit);
  GLint mode = GL_MODULATE;
  note("glGetTexEnviv", {E(GL_TEXTURE_ENV), E(GL_TEXTURE_ENV_MODE)});
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  // This overwrites any recorded mode with the driver's, so texture_env_mode and texture_env_i
  // compare against it afterwards.
  u.env[GL_TEXTURE_ENV_MODE] = mode;
  return mode;
}

void texture_parameter(GLuint texture, GLenum name, GLint value) {
  if (!ready()) return;
  DriverState& s = st();
  // A negative index marks a parameter that is not kept. Such a value is always sent and never
  // recorded.
  const int32_t index = parameter_index(name);
  if (index >= 0) {
    const auto it = s.textures.find(texture);
    // The call is skipped only when the texture already has a record holding the same value.
    // Example: a texture created with create_texture then given GL_LINEAR twice sends the second
    // call nowhere.
    if (it != s.textures.end() && it->second.values[index].is(value)) return;
  }
  flush();
  // The texture is bound on a unit before glTexParameteri, because the call acts on the bound
  // texture.
  select_unit_holding(texture);
  bind_on_selected(texture);
  note("glTexParameteri", {E(GL_TEXTURE_2D), E(name), E(static_cast<GLenum>(value))});
  glTexParameteri(GL_TEXTURE_2D, name, value);
  // operator[] creates a record for a texture never seen, for example one not made through
  // create_texture.
  if (index >= 0) s.textures[texture].values[index].set(value);
}

void texture_wrap(GLuint texture, GLint wrap) {
  // Each wrap is checked separately, so a texture that already has the right S wrap sends only the
  // T call.
  texture_parameter(texture, GL_TEXTURE_WRAP_S, wrap);
  texture_parameter(texture, GL_TEXTURE_WRAP_T, wrap);
}

void texture_filter(GLuint texture, GLint magnify, GLint minify) {
  texture_parameter(texture, GL_TEXTURE_MAG_FILTER, magnify);
  texture_parameter(texture, GL_TEXTURE_MIN_FILTER, minify);
}

bool unit_target_enabled(int32_t unit, GLenum target) {
  if (!ready() || !valid_unit(unit)) return false;
  Unit& u = st().units[unit];
  // GL_TEXTURE_2D is answered from the enabled record and other targets from the unit's target
  // map. Only when neither knows is the unit selected and the driver asked, and that answer is not
  // stored here.
  if (target == GL_TEXTURE_2D && u.enabled.known) return u.enabled.value;
  if (const auto it = u.targets.find(target); it != u.targets.end()) return it->second;
  send_active_unit(unit);
  return is_enabled(target);
}

GLuint create_texture() {
  if (!ready()) return 0;
  GLuint texture = 0;
  note("glGenTextures", {I(1)});
  glGenTextures(1, &texture);
  // Only a non-zero name gets a record. The fresh record replaces any left over under a reused
  // name.
  if (texture != 0) st().textures[texture] = fresh_texture();
  return texture;
}

void delete_texture(GLuint texture) {
  if (texture == 0 || !ready()) return;
  flush();
  note("glDeleteTextures", {I(1), I(texture)});
  glDeleteTextures(1, &texture);
  DriverState& s = st();
  s.textures.erase(texture);
  // The driver unbinds a deleted texture from every unit of the context.
  for (Unit& u : s.units) {
    if (u.texture.is(texture)) u.texture.set(0);
  }
}

void texture_image(GLuint texture, GLint level, GLint internal_format, GLsizei width, GLsizei height,
                   GLenum format, GLenum type, const void* pixels) {
  if (!ready()) return;
  flush();
  // The upload goes to the texture bound on the selected unit, so that selection decides which
  // unit's binding changes.
  bind_on_selected(texture);
  note("glTexImage2D", {E(GL_TEXTURE_2D), I(level), E(static_cast<GLenum>(internal_format)), I(width), I(height),
                        I(0), E(format), E(type), P(pixels)});
  glTexImage2D(GL_TEXTURE_2D, level, internal_format, width, height, 0, format, type, pixels);
}

void texture_sub_image(GLuint texture, GLint level, GLint x, GLint y, GLsizei width, GLsizei height,
                       GLenum format, GLenum type, const void* pixels) {
  if (!ready()) return;
  flush();
  bind_on_selected(texture);
  note("glTexSubImage2D", {E(GL_TEXTURE_2D), I(level), I(x), I(y), I(width), I(height), E(format), E(type),
                           P(pixels)});
  glTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, format, type, pixels);
}

void copy_texture_sub_image(GLuint texture, GLint x_offset, GLint y_offset, GLint x, GLint y, GLsizei width,
                            GLsizei height) {
  if (!ready()) return;
  flush();
  bind_on_selected(texture);
  note("glCopyTexSubImage2D", {E(GL_TEXTURE_2D), I(0), I(x_offset), I(y_offset), I(x), I(y), I(width), I(height)});
  // Always writes level 0 of the texture.
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x_offset, y_offset, x, y, width, height);
}

void texture_size(GLuint texture, GLint* width, GLint* height) {
  // The outputs are zeroed first, so they hold 0 when there is no context.
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (!ready()) return;
  bind_on_selected(texture);
  if (width != nullptr) {
    note("glGetTexLevelParameteriv", {E(GL_TEXTURE_2D), I(0), E(GL_TEXTURE_WIDTH)});
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, width);
  }
  if (height != nullptr) {
    note("glGetTexLevelParameteriv", {E(GL_TEXTURE_2D), I(0), E(GL_TEXTURE_HEIGHT)});
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, height);
  }
}

bool read_texture_image(GLuint texture, GLenum format, void* out, GLint* width, GLint* height) {
  if (!ready()) return false;
  flush();
  GLint w = 0;
  GLint h = 0;
  // The size is read first, so nothing is written to out for an empty or never-uploaded texture.
  texture_size(texture, &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  if (out != nullptr && w > 0 && h > 0) {
    // Alignment 1 and row length 0 pack rows tightly. For example, a 64×32 GL_RGBA texture writes
    // 64 × 32 × 4 = 8192 bytes, and out must hold that many.
    pixel_store(GL_PACK_ALIGNMENT, 1);
    pixel_store(GL_PACK_ROW_LENGTH, 0);
    note("glGetTexImage", {E(GL_TEXTURE_2D), I(0), E(format), E(GL_UNSIGNED_BYTE), P(out)});
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out);
  }
  // True even when out is null or the texture is empty: it only reports that a context was there.
  return true;
}

void pixel_store(GLenum name, GLint value) {
  if (!ready()) return;
  DriverState& s = st();
  const auto it = s.pixel_store.find(name);
  // Each setting is recorded per name, and a value equal to the record is not sent again.
  if (it != s.pixel_store.end() && it->second == value) return;
  // Pixel store settings shape only transfers, never a draw: no flush.
  note("glPixelStorei", {E(name), I(value)});
  glPixelStorei(name, value);
  s.pixel_store[name] = value;
}

}  // namespace draw
