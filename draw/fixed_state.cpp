// The fixed state: colour, blending, depth, culling, stencil, masks, hints,
// lights, fog, texture generation and the polygon mode.
#include "draw/fixed_state.h"

#include "draw/driver_record.h"

namespace draw {

using namespace detail;

namespace {

// Sends the colour unless the driver is known to hold it. Colours compare by all four floats and
// by how they were sent, so colour_ub(255, 0, 0, 255), kept as {255, 0, 0, 255} with bytes set,
// never equals colour(1, 0, 0, 1): switching between the forms always sends.
void set_colour(const Colour& c) {
  if (!ready()) return;
  DriverState& s = st();
  // An open run's put-back may set the colour over this one.
  if (s.colour.is(c) && !run_touches(TOUCH_COLOUR)) return;
  flush();
  // Checked again after the run is drawn, since drawing it may change the record.
  if (s.colour.is(c)) return;
  if (c.bytes) {
    // Byte colours are kept as floats 0 to 255, so the cast gives the bytes back: 200.0f becomes
    // 200.
    const auto b = [&c](int i) { return static_cast<GLubyte>(c.f[i]); };
    note("glColor4ub", {I(b(0)), I(b(1)), I(b(2)), I(b(3))});
    glColor4ub(b(0), b(1), b(2), b(3));
  } else {
    note("glColor4f", {F(c.f[0]), F(c.f[1]), F(c.f[2]), F(c.f[3])});
    glColor4f(c.f[0], c.f[1], c.f[2], c.f[3]);
  }
  s.colour.set(c);
}

}  // namespace

void colour(float r, float g, float b, float a) { set_colour(Colour{{r, g, b, a}, false}); }

void colour_ub(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { set_colour(Colour{{float(r), float(g), float(b), float(a)}, true}); }

// Opaque white is the answer with no context. A float colour the layer set is answered without a
// call; a byte colour or an unknown one (as after a draw with a colour array) is asked of the
// driver, which alone knows how it turned the bytes into floats.
void current_colour(GLfloat out[4]) {
  for (int32_t i = 0; i < 4; ++i) out[i] = 1.0f;
  if (!ready()) return;
  const Known<Colour>& c = st().colour;
  if (c.known && !c.value.bytes) {
    for (int32_t i = 0; i < 4; ++i) out[i] = c.value.f[i];
    return;
  }
  note("glGetFloatv", {E(GL_CURRENT_COLOR)});
  glGetFloatv(GL_CURRENT_COLOR, out);
}

void blend_func(GLenum source, GLenum destination) {
  keep(st().blend, std::make_pair(source, destination), [&] {
    note("glBlendFunc", {E(source), E(destination)});
    glBlendFunc(source, destination);
  });
}

void alpha_func(GLenum function, float reference) {
  // keep returns at once when the record matches, so a run whose put-back touches the alpha test
  // is drawn here first, putting its setting back before this one.
  if (run_touches(TOUCH_ALPHA_TEST)) flush();
  keep(st().alpha, std::make_pair(function, reference), [&] {
    note("glAlphaFunc", {E(function), F(reference)});
    glAlphaFunc(function, reference);
  });
}

void depth_func(GLenum function) {
  keep(st().depth_func, function, [&] {
    note("glDepthFunc", {E(function)});
    glDepthFunc(function);
  });
}

void depth_mask(bool write) {
  keep(st().depth_mask, write, [&] {
    note("glDepthMask", {I(write)});
    glDepthMask(write ? GL_TRUE : GL_FALSE);
  });
}

void colour_mask(bool r, bool g, bool b, bool a) {
  // The four flags packed red in bit 0 to alpha in bit 3, compared at once: red, green and blue on
  // with alpha off gives 7.
  const uint32_t bits = (r ? 1u : 0u) | (g ? 2u : 0u) | (b ? 4u : 0u) | (a ? 8u : 0u);
  keep(st().colour_mask, bits, [&] {
    note("glColorMask", {I(r), I(g), I(b), I(a)});
    glColorMask(r, g, b, a);
  });
}

void cull_face(GLenum face) {
  keep(st().cull_face, face, [&] {
    note("glCullFace", {E(face)});
    glCullFace(face);
  });
}

void front_face(GLenum winding) {
  // The open run's put-back may set the winding again, so a touching run is drawn even when the
  // record already holds this value.
  keep_touched(st().front_face, winding, TOUCH_SCENE_STATE, [&] {
    note("glFrontFace", {E(winding)});
    glFrontFace(winding);
  });
}

void shade_model(GLenum model) {
  keep_touched(st().shade_model, model, TOUCH_SCENE_STATE, [&] {
    note("glShadeModel", {E(model)});
    glShadeModel(model);
  });
}

void stencil_func(GLenum function, GLint reference, GLuint mask) {
  DriverState& s = st();
  if (!ready()) return;
  // Only the function has a known flag; the reference and mask are plain fields, meaningful only
  // while it is known.
  if (s.stencil_func.is(function) && s.stencil_ref == reference && s.stencil_func_mask == mask) return;
  flush();
  note("glStencilFunc", {E(function), I(reference), I(mask)});
  glStencilFunc(function, reference, mask);
  s.stencil_func.set(function);
  s.stencil_ref = reference;
  s.stencil_func_mask = mask;
}

void stencil_op(GLenum fail, GLenum depth_fail, GLenum pass) {
  DriverState& s = st();
  if (!ready()) return;
  if (s.stencil_fail.is(fail) && s.stencil_depth_fail == depth_fail && s.stencil_pass == pass) return;
  flush();
  note("glStencilOp", {E(fail), E(depth_fail), E(pass)});
  glStencilOp(fail, depth_fail, pass);
  s.stencil_fail.set(fail);
  s.stencil_depth_fail = depth_fail;
  s.stencil_pass = pass;
}

void stencil_mask(GLuint mask) {
  keep(st().stencil_mask, mask, [&] {
    note("glStencilMask", {I(mask)});
    glStencilMask(mask);
  });
}

// Takes the slot holding this target, else the first free one (target 0); a target keeps its slot
// once set. With all eight held by other targets the hint is sent each time and never kept.
void hint(GLenum target, GLenum mode) {
  if (!ready()) return;
  DriverState& s = st();
  DriverState::Hint* slot = nullptr;
  for (DriverState::Hint& h : s.hints) {
    if (h.target == target || (slot == nullptr && h.target == 0)) slot = &h;
    if (h.target == target) break;
  }
  const auto known = [&] { return slot != nullptr && slot->target == target && slot->known && slot->mode == mode; };
  if (known() && !run_touches(TOUCH_SCENE_STATE)) return;
  flush();
  if (known()) return;
  note("glHint", {E(target), E(mode)});
  glHint(target, mode);
  if (slot != nullptr) *slot = DriverState::Hint{target, mode, true};
}

void line_width(float width) {
  keep(st().line_width, width, [&] {
    note("glLineWidth", {F(width)});
    glLineWidth(width);
  });
}

void point_size(float size) {
  keep(st().point_size, size, [&] {
    note("glPointSize", {F(size)});
    glPointSize(size);
  });
}

namespace {

// Whether GL takes the value (a refused one leaves the old in place).
bool accepted_light_value(GLenum name, const GLfloat* values) {
  // Only the first value is checked, against the ranges GL takes: a cut-off of 0 to 90 or exactly
  // 180, an exponent of 0 to 128, attenuations of 0 or more.
  const float v = values[0];
  switch (name) {
    case GL_SPOT_CUTOFF: return (v >= 0.0f && v <= 90.0f) || v == 180.0f;
    case GL_SPOT_EXPONENT: return v >= 0.0f && v <= 128.0f;
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION: return v >= 0.0f;
    default: return true;
  }
}

// Sends a light or light model setting unless the driver is known to have
// it; light 0 stands for the light model.
template <typename F>
void keep_light_setting(GLenum light, GLenum name, const GLfloat* values, F&& call) {
  if (!ready()) return;
  // n is 0 for positions, spot directions and other unkept names: no slot is sought and the
  // setting is always sent.
  const int32_t n = kept_light_values(name);
  DriverState::LightSetting* slot = nullptr;
  if (n > 0) {
    // This light's slot for the name, else the first free one; with all 48 taken by others the
    // setting is sent and not kept.
    for (DriverState::LightSetting& k : st().light_settings) {
      const bool same = k.known && k.light == light && k.name == name;
      if (same || (slot == nullptr && !k.known)) slot = &k;
      if (same) break;
    }
    if (slot != nullptr && slot->known && std::memcmp(slot->values, values, sizeof(GLfloat) * n) == 0) return;
  }
  flush();
  call();
  if (slot == nullptr) return;
  // A refused value, such as a cut-off of 120, leaves a setting the layer may not know, so the
  // slot is forgotten and the next call sends.
  if (!accepted_light_value(name, values)) {
    slot->known = false;
    return;
  }
  slot->light = light;
  slot->name = name;
  std::memcpy(slot->values, values, sizeof(GLfloat) * n);
  slot->known = true;
}

}  // namespace

void light_fv(GLenum light, GLenum name, const GLfloat* values) {
  keep_light_setting(light, name, values, [&] {
    note("glLightfv", {E(light), E(name), P(values)});
    glLightfv(light, name, values);
  });
}

void light_f(GLenum light, GLenum name, GLfloat value) {
  keep_light_setting(light, name, &value, [&] {
    note("glLightf", {E(light), E(name), F(value)});
    glLightf(light, name, value);
  });
}

void light_model_f(GLenum name, GLfloat value) {
  keep_light_setting(0, name, &value, [&] {
    note("glLightModelf", {E(name), F(value)});
    glLightModelf(name, value);
  });
}

void light_model_fv(GLenum name, const GLfloat* values) {
  keep_light_setting(0, name, values, [&] {
    note("glLightModelfv", {E(name), P(values)});
    glLightModelfv(name, values);
  });
}

void material_fv(GLenum face, GLenum name, const GLfloat* values) {
  send("glMaterialfv", {E(face), E(name), P(values)}, [&] { glMaterialfv(face, name, values); });
}

void colour_material(GLenum face, GLenum mode) {
  keep(st().colour_material, std::make_pair(face, mode), [&] {
    note("glColorMaterial", {E(face), E(mode)});
    glColorMaterial(face, mode);
  });
}

void fog_f(GLenum name, GLfloat value) {
  send("glFogf", {E(name), F(value)}, [&] { glFogf(name, value); });
}

void fog_fv(GLenum name, const GLfloat* values) {
  send("glFogfv", {E(name), P(values)}, [&] { glFogfv(name, values); });
}

void fog_i(GLenum name, GLint value) {
  send("glFogi", {E(name), I(value)}, [&] { glFogi(name, value); });
}

void tex_gen_i(GLenum coordinate, GLenum name, GLint value) {
  send("glTexGeni", {E(coordinate), E(name), I(value)}, [&] { glTexGeni(coordinate, name, value); });
}

void tex_gen_fv(GLenum coordinate, GLenum name, const GLfloat* values) {
  send("glTexGenfv", {E(coordinate), E(name), P(values)}, [&] { glTexGenfv(coordinate, name, values); });
}

void polygon_mode(GLenum face, GLenum mode) {
  send("glPolygonMode", {E(face), E(mode)}, [&] { glPolygonMode(face, mode); });
  // send skips the call with no context, so the record changes only with one. Both faces at once
  // make the pair known; one face alone forgets it, so polygons_filled asks the driver.
  if (!ready()) return;
  DriverState& s = st();
  if (face == GL_FRONT_AND_BACK) {
    s.polygon_modes.set(std::make_pair(mode, mode));
  } else {
    s.polygon_modes.known = false;
  }
}

// Filled with no context. An unknown pair is asked once and kept; front GL_LINE with back GL_FILL
// answers false.
bool polygons_filled() {
  if (!ready()) return true;
  DriverState& s = st();
  if (!s.polygon_modes.known) {
    GLint modes[2] = {GL_FILL, GL_FILL};
    note("glGetIntegerv", {E(GL_POLYGON_MODE)});
    glGetIntegerv(GL_POLYGON_MODE, modes);
    s.polygon_modes.set(std::make_pair(static_cast<GLenum>(modes[0]), static_cast<GLenum>(modes[1])));
  }
  return s.polygon_modes.value.first == GL_FILL && s.polygon_modes.value.second == GL_FILL;
}

}  // namespace draw
