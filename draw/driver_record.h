// The draw layer's record of the driver's state and the helpers its files
// share: what each setting was last sent as, whether it is known, and the
// counting and recording of every call. For the layer's own files only.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "draw/batch.h"
#include "draw/draw_layer.h"
#include "draw/run.h"
#include "draw/state_cache.h"

namespace draw {
namespace detail {
constexpr int32_t MAX_UNITS = 8;

// A setting the layer may or may not know the driver to have.
template <typename T>
struct Known {
  T value{};
  bool known = false;
  bool is(const T& v) const { return known && value == v; }
  void set(const T& v) {
    value = v;
    known = true;
  }
};

struct Colour {
  float f[4];
  bool bytes;  // sent as bytes: the driver's conversion, not ours
  bool operator==(const Colour& o) const { return bytes == o.bytes && std::memcmp(f, o.f, sizeof f) == 0; }
};

struct Pointer {
  GLint size;
  GLenum type;
  GLsizei stride;
  const void* pointer;
  GLuint buffer;
  bool operator==(const Pointer& o) const {
    return size == o.size && type == o.type && stride == o.stride && pointer == o.pointer && buffer == o.buffer;
  }
};

struct Unit {
  Known<GLuint> texture;
  Known<bool> enabled;
  std::unordered_map<GLenum, bool> targets;  // known other texture targets
  std::unordered_map<GLenum, GLint> env;  // known environment settings
  Known<bool> coord_array;
  Known<Pointer> coord_pointer;
};

// Wrap S, wrap T, magnify, minify of one texture.
struct TextureParameters {
  Known<GLint> values[4];
};

inline int32_t parameter_index(GLenum name) {
  switch (name) {
    case GL_TEXTURE_WRAP_S: return 0;
    case GL_TEXTURE_WRAP_T: return 1;
    case GL_TEXTURE_MAG_FILTER: return 2;
    case GL_TEXTURE_MIN_FILTER: return 3;
    default: return -1;
  }
}

template <typename A, typename B>
bool pair_is(const Known<std::pair<A, B>>& k, A a, B b) {
  return k.is(std::make_pair(a, b));
}

inline GlStateCache undetermined_cache() {
  GlStateCache c;
  for (int32_t& entry : c.entries) entry = GL_STATE_UNDETERMINED;
  return c;
}

// The top of the projection or modelview stack as loaded: a matrix, then
// (with_ortho) multiplied by a parallel projection.
struct MatrixTop {
  GLfloat base[16];
  GLdouble ortho[6];
  bool with_ortho;
  bool operator==(const MatrixTop& o) const {
    return with_ortho == o.with_ortho && std::memcmp(base, o.base, sizeof base) == 0 &&
           (!with_ortho || std::memcmp(ortho, o.ortho, sizeof ortho) == 0);
  }
};

inline MatrixTop matrix_top(const GLfloat* base) {
  MatrixTop t{};
  for (int32_t i = 0; i < 16; ++i) t.base[i] = base != nullptr ? base[i] : (i % 5 == 0 ? 1.0f : 0.0f);
  return t;
}

struct DriverState {
  std::unordered_map<GLenum, bool> capabilities;  // other than the cache's 22
  Known<Colour> colour;
  Known<std::pair<GLenum, GLenum>> blend;
  Known<std::pair<GLenum, float>> alpha;
  Known<GLenum> depth_func;
  Known<bool> depth_mask;
  Known<uint32_t> colour_mask;
  Known<GLenum> cull_face;
  Known<GLenum> front_face;
  Known<GLenum> shade_model;
  Known<GLenum> stencil_func;
  GLint stencil_ref = 0;
  GLuint stencil_func_mask = 0;
  Known<GLenum> stencil_fail;
  GLenum stencil_depth_fail = 0;
  GLenum stencil_pass = 0;
  Known<GLuint> stencil_mask;
  // Hints kept in place: forgetting them each frame allocates nothing.
  struct Hint {
    GLenum target = 0;
    GLenum mode = 0;
    bool known = false;
  } hints[8];
  Known<float> line_width;
  Known<float> point_size;
  Unit units[MAX_UNITS];
  Known<int32_t> active_unit;
  Known<int32_t> client_unit;
  std::unordered_map<GLuint, TextureParameters> textures;
  std::unordered_map<GLenum, GLint> pixel_store;
  Known<GLuint> array_buffer;
  Known<GLuint> element_buffer;
  Known<bool> vertex_array;
  Known<bool> normal_array;
  Known<bool> colour_array;
  Known<Pointer> vertex_pointer;
  Known<Pointer> normal_pointer;
  Known<Pointer> colour_pointer;
  Known<GLenum> matrix_mode;
  Known<std::pair<std::pair<GLint, GLint>, std::pair<GLsizei, GLsizei>>> viewport;
  Known<GLuint> framebuffer;
  Known<GLuint> renderbuffer;
  Known<GLenum> read_buffer;
  Known<Colour> clear_colour;
  Known<GLhandleARB> program;
  Known<bool> texture_identity;
  Known<MatrixTop> projection_top;
  Known<MatrixTop> modelview_top;
  Known<std::pair<GLenum, GLenum>> polygon_modes;
  // Settings of the lights and the light model that GL keeps as given (not
  // through the modelview matrix, as positions and spot directions are),
  // kept in place like the hints.
  struct LightSetting {
    GLenum light = 0;  // 0 for the light model
    GLenum name = 0;
    GLfloat values[4] = {};
    bool known = false;
  } light_settings[48];
  Known<std::pair<GLenum, GLenum>> colour_material;
};

// The one record of the driver's state: what the layer last sent (state),
// the state cache's table of the 22 managed capabilities, which outlives a
// forgetting of the rest (only the 2D reset and a new context mark it
// undetermined), and what is known of the back buffer's depth.
struct Layer {
  DriverState state;
  GlStateCache cache = undetermined_cache();
  bool back_depth_clear = false;
  platform::GlContextId context = 0;
  bool foreign = false;
  std::vector<std::string>* recorder = nullptr;
  int64_t calls = 0;
};

inline Layer& layer() {
  // Never freed: GL may be called while the program's statics go.
  static Layer* the_layer = new Layer;
  return *the_layer;
}

inline DriverState& st() { return layer().state; }

// One argument of a recorded call.
struct Arg {
  enum Kind { ENUM, INT, FLOAT, POINTER } kind;
  double number;
  Arg(GLenum e, bool) : kind(ENUM), number(e) {}
  static Arg e(GLenum v) { return Arg(v, true); }
  static Arg i(int64_t v) { return Arg(INT, static_cast<double>(v)); }
  static Arg f(double v) { return Arg(FLOAT, v); }
  static Arg p(const void* v) { return Arg(POINTER, v == nullptr ? 0.0 : 1.0); }

 private:
  Arg(Kind k, double n) : kind(k), number(n) {}
};

// Counts a call and, while recording, writes it down.
void write_down(const char* name, std::initializer_list<Arg> args);
inline void note(const char* name, std::initializer_list<Arg> args = {}) {
  Layer& l = layer();
  ++l.calls;
  if (l.recorder != nullptr) write_down(name, args);
}

inline Arg E(GLenum v) { return Arg::e(v); }
inline Arg I(int64_t v) { return Arg::i(v); }
inline Arg F(double v) { return Arg::f(v); }
inline Arg P(const void* v) { return Arg::p(v); }

inline const platform::GlExtensionFunctions& ext() { return platform::gl_functions; }

// The open run's draws were gathered under the state in effect: sent before
// anything changes it.
inline void flush() { end_run(); }

inline int32_t* cache_entry(GLenum capability) {
  for (int32_t i = 0; i < GL_STATE_CACHE_ENTRIES; ++i) {
    if (gl_cache_capability(i) == capability) return &layer().cache.entries[i];
  }
  return nullptr;
}

inline void send_active_unit(int32_t unit) {
  DriverState& s = st();
  if (s.active_unit.is(unit)) return;
  const auto active = ext().glActiveTextureARB;
  if (active == nullptr) {
    s.active_unit.set(0);
    return;
  }
  note("glActiveTextureARB", {E(static_cast<GLenum>(GL_TEXTURE0_ARB + unit))});
  active(static_cast<GLenum>(GL_TEXTURE0_ARB + unit));
  s.active_unit.set(unit);
}

inline void send_client_unit(int32_t unit) {
  DriverState& s = st();
  if (s.client_unit.is(unit)) return;
  const auto client = ext().glClientActiveTextureARB;
  if (client == nullptr) {
    s.client_unit.set(0);
    return;
  }
  note("glClientActiveTextureARB", {E(static_cast<GLenum>(GL_TEXTURE0_ARB + unit))});
  client(static_cast<GLenum>(GL_TEXTURE0_ARB + unit));
  s.client_unit.set(unit);
}

inline bool is_texture_target(GLenum capability) {
  return capability == GL_TEXTURE_1D || capability == GL_TEXTURE_3D || capability == GL_TEXTURE_CUBE_MAP ||
         capability == GL_TEXTURE_RECTANGLE_ARB;
}

inline bool valid_unit(int32_t unit) { return unit >= 0 && unit < MAX_UNITS && unit < texture_units(); }

// Asked of the driver when not known (0 without multitexture).
inline int32_t known_unit(Known<int32_t>& record, GLenum query, bool present) {
  if (record.known) return record.value;
  GLint unit = GL_TEXTURE0_ARB;
  if (present) {
    note("glGetIntegerv", {E(query)});
    glGetIntegerv(query, &unit);
  }
  record.set(std::max<int32_t>(0, std::min<int32_t>(unit - GL_TEXTURE0_ARB, MAX_UNITS - 1)));
  return record.value;
}

inline int32_t selected_unit() {
  return known_unit(st().active_unit, GL_ACTIVE_TEXTURE_ARB, ext().glActiveTextureARB != nullptr);
}

inline int32_t selected_client_unit() {
  return known_unit(st().client_unit, GL_CLIENT_ACTIVE_TEXTURE_ARB, ext().glClientActiveTextureARB != nullptr);
}

// Binds texture on the selected unit (the layer's record kept).
inline void bind_on_selected(GLuint texture) {
  Unit& u = st().units[selected_unit()];
  if (u.texture.is(texture)) return;
  flush();
  note("glBindTexture", {E(GL_TEXTURE_2D), I(texture)});
  glBindTexture(GL_TEXTURE_2D, texture);
  u.texture.set(texture);
}

// Selects a unit the texture is known to be bound on, if any, so that
// binding it for a parameter changes no other unit's texture.
inline void select_unit_holding(GLuint texture) {
  const DriverState& s = st();
  if (s.units[selected_unit()].texture.is(texture)) return;
  for (int32_t unit = 0; unit < texture_units(); ++unit) {
    if (s.units[unit].texture.is(texture)) {
      send_active_unit(unit);
      return;
    }
  }
}

inline TextureParameters fresh_texture() {
  TextureParameters p;
  p.values[0].set(GL_REPEAT);
  p.values[1].set(GL_REPEAT);
  p.values[2].set(GL_LINEAR);
  p.values[3].set(GL_NEAREST_MIPMAP_LINEAR);
  return p;
}

inline Known<bool>* array_record(GLenum array) {
  DriverState& s = st();
  switch (array) {
    case GL_VERTEX_ARRAY: return &s.vertex_array;
    case GL_NORMAL_ARRAY: return &s.normal_array;
    case GL_COLOR_ARRAY: return &s.colour_array;
    case GL_TEXTURE_COORD_ARRAY: return &s.units[selected_client_unit()].coord_array;
    default: return nullptr;
  }
}

inline GLuint current_array_buffer() {
  const DriverState& s = st();
  return s.array_buffer.known ? s.array_buffer.value : 0;
}

// After a draw with a colour array on, the current colour is the driver's.
inline void after_draw() {
  DriverState& s = st();
  if (!s.colour_array.known || s.colour_array.value) s.colour.known = false;
}

// How many values of a light or light model setting the layer keeps; 0 for
// those it does not (positions and spot directions go through the
// modelview matrix in force, so the same values may mean another place).
inline int32_t kept_light_values(GLenum name) {
  switch (name) {
    case GL_AMBIENT:
    case GL_DIFFUSE:
    case GL_SPECULAR:
    case GL_LIGHT_MODEL_AMBIENT: return 4;
    case GL_SPOT_CUTOFF:
    case GL_SPOT_EXPONENT:
    case GL_CONSTANT_ATTENUATION:
    case GL_LINEAR_ATTENUATION:
    case GL_QUADRATIC_ATTENUATION:
    case GL_LIGHT_MODEL_TWO_SIDE:
    case GL_LIGHT_MODEL_LOCAL_VIEWER: return 1;
    default: return 0;
  }
}

// A pass-through setting: the batch drawn first, the call counted.
template <typename F>
void send(const char* name, std::initializer_list<Arg> args, F&& call) {
  if (!ready()) return;
  flush();
  note(name, args);
  call();
}

// Sets a kept value: nothing when the driver has it, else the batch is
// drawn and the call sent.
template <typename T, typename F>
void keep(Known<T>& record, const T& value, F&& call) {
  if (!ready() || record.is(value)) return;
  flush();
  if (record.is(value)) return;
  call();
  record.set(value);
}

// keep for a setting an open run's put-back may set again (touch): then it
// ends the run even where the driver has the value already.
template <typename T, typename F>
void keep_touched(Known<T>& record, const T& value, uint32_t touch, F&& call) {
  if (!ready() || (record.is(value) && !run_touches(touch))) return;
  flush();
  if (record.is(value)) return;
  call();
  record.set(value);
}

}  // namespace detail
}  // namespace draw
