/*
 * Sends fixed-function OpenGL calls only when the layer does not already know the driver holds the
 * wanted value. One Layer holds a DriverState of Known records. Each setter calls ready() first,
 * checks the record, draws the pending 2D batch (flush) so batched draws keep the state they were
 * gathered under, counts and optionally records the call through note, issues it, and then stores
 * the new value. ready() drops every call while no context is current, and it wipes the record
 * when the context changes, when foreign GL may run, or while a declared library function is
 * bound. Queries answer from the record and ask the driver only for unknown values, keeping the
 * answer.
 */
#include "draw/draw_layer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "draw/batch.h"
#include "draw/state_cache.h"
#include "files/declared_functions.h"

namespace draw {

namespace {

// Fixes the size of the per-unit record; texture_units and known_unit clamp to it even when the
// driver has more units.
constexpr int32_t MAX_UNITS = 8;

// A setting the layer may or may not know the driver to have.
template <typename T>
struct Known {
  // Holds meaning only while known is true; code that clears known alone leaves a stale value
  // here, which is() then ignores.
  T value{};
  bool known = false;
  // False for any unknown setting, so a setting the layer has not seen is always sent.
  bool is(const T& v) const { return known && value == v; }
  void set(const T& v) {
    value = v;
    known = true;
  }
};

// Compared bit for bit with memcmp, so 0.0f and -0.0f differ. The bytes flag is part of the
// identity, so colour(1,1,1,1) and colour_ub(1,1,1,1) are never the same record.
struct Colour {
  float f[4];
  bool bytes;  // sent as bytes: the driver's conversion, not ours
  bool operator==(const Colour& o) const { return bytes == o.bytes && std::memcmp(f, o.f, sizeof f) == 0; }
};

// The bound array buffer is part of the identity: the same offset taken in another buffer is a
// different pointer and is sent again.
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

// What the layer knows of one texture unit's server state and of the matching client unit's
// coordinate array and pointer.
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
  // Indexed by parameter_index; a texture missing from DriverState::textures has every value
  // unknown.
  Known<GLint> values[4];
};

// Returns -1 for any other parameter name, so texture_parameter always sends such names and never
// records them.
int32_t parameter_index(GLenum name) {
  switch (name) {
    case GL_TEXTURE_WRAP_S: return 0;
    case GL_TEXTURE_WRAP_T: return 1;
    case GL_TEXTURE_MAG_FILTER: return 2;
    case GL_TEXTURE_MIN_FILTER: return 3;
    default: return -1;
  }
}

// True only when the record is known and equals the pair built from a and b.
template <typename A, typename B>
bool pair_is(const Known<std::pair<A, B>>& k, A a, B b) {
  return k.is(std::make_pair(a, b));
}

// A value-initialised DriverState means all unknown. Assigning DriverState{} is how the layer
// forgets, and the fixed arrays mean forgetting does no per-entry work.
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
  // These two values count only together with stencil_func.known; stencil_func() compares all
  // three before skipping.
  GLint stencil_ref = 0;
  GLuint stencil_func_mask = 0;
  Known<GLenum> stencil_fail;
  // These two values count only together with stencil_fail.known and are compared as one triple by
  // stencil_op().
  GLenum stencil_depth_fail = 0;
  GLenum stencil_pass = 0;
  Known<GLuint> stencil_mask;
  // Hints kept in place: forgetting them each frame allocates nothing.
  struct Hint {
    // A target of 0 marks a free slot. At most 8 distinct targets are kept; any more are sent
    // every time.
    GLenum target = 0;
    GLenum mode = 0;
    bool known = false;
  } hints[8];
  Known<float> line_width;
  Known<float> point_size;
  // Indexed by unit number, 0 to MAX_UNITS-1, checked by valid_unit.
  Unit units[MAX_UNITS];
  Known<int32_t> active_unit;
  Known<int32_t> client_unit;
  // Parameter records by texture name: create_texture adds GL's defaults, delete_texture erases
  // the entry, and texture_parameter adds an all-unknown entry for names it has not seen.
  std::unordered_map<GLuint, TextureParameters> textures;
  // The last value sent for each glPixelStorei name; names never sent are absent and are sent on
  // first use.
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
  // Holds x and y, then width and height, so one Known covers the whole glViewport call.
  Known<std::pair<std::pair<GLint, GLint>, std::pair<GLsizei, GLsizei>>> viewport;
  Known<GLuint> framebuffer;
  Known<GLuint> renderbuffer;
  Known<GLenum> read_buffer;
  Known<Colour> clear_colour;
  Known<GLhandleARB> program;
  // Whether the texture matrix is the identity. touch_matrix sets it to unknown after any matrix
  // operation that may change it.
  Known<bool> texture_identity;
  // The front mode, then the back mode, in the order glGetIntegerv(GL_POLYGON_MODE) returns them.
  Known<std::pair<GLenum, GLenum>> polygon_modes;
  // Settings of the lights and the light model that GL keeps as given (not
  // through the modelview matrix, as positions and spot directions are),
  // kept in place like the hints.
  struct LightSetting {
    GLenum light = 0;  // 0 for the light model
    GLenum name = 0;
    GLfloat values[4] = {};
    // A slot with known false is free and is reused by keep_light_setting. Light 0 marks a light
    // model setting.
    bool known = false;
  } light_settings[48];
  Known<std::pair<GLenum, GLenum>> colour_material;
};

// The single state of the layer. A context of 0 means none has been seen yet. foreign is set by
// foreign_gl_may_run and cleared by begin_2d_draw. The recorder is borrowed and not owned.
struct Layer {
  DriverState state;
  platform::GlContextId context = 0;
  bool foreign = false;
  std::vector<std::string>* recorder = nullptr;
  // Counts every note call, whether or not a recorder is set.
  int64_t calls = 0;
};

Layer& layer() {
  // Allocated on first use and never deleted, so later calls still find it during static
  // destruction.
  static Layer* the_layer = new Layer;
  return *the_layer;
}

DriverState& st() { return layer().state; }

// --- Recording ---

struct EnumName {
  // A GL constant paired with the spelling used when a call is recorded.
  GLenum value;
  const char* name;
};

#define KVX_ENUM(e) {e, #e}
// Searched linearly by put_argument; a value not listed is written in hex.
const EnumName ENUM_NAMES[] = {
    KVX_ENUM(GL_TEXTURE_2D),        KVX_ENUM(GL_BLEND),          KVX_ENUM(GL_ALPHA_TEST),
    KVX_ENUM(GL_DEPTH_TEST),        KVX_ENUM(GL_CULL_FACE),      KVX_ENUM(GL_LIGHTING),
    KVX_ENUM(GL_COLOR_MATERIAL),    KVX_ENUM(GL_STENCIL_TEST),   KVX_ENUM(GL_FOG),
    KVX_ENUM(GL_DITHER),            KVX_ENUM(GL_TRIANGLES),      KVX_ENUM(GL_QUADS),
    KVX_ENUM(GL_TRIANGLE_FAN),      KVX_ENUM(GL_TRIANGLE_STRIP), KVX_ENUM(GL_POINTS),
    KVX_ENUM(GL_LINES),             KVX_ENUM(GL_VERTEX_ARRAY),   KVX_ENUM(GL_TEXTURE_COORD_ARRAY),
    KVX_ENUM(GL_COLOR_ARRAY),       KVX_ENUM(GL_NORMAL_ARRAY),   KVX_ENUM(GL_TEXTURE_WRAP_S),
    KVX_ENUM(GL_TEXTURE_WRAP_T),    KVX_ENUM(GL_TEXTURE_MAG_FILTER), KVX_ENUM(GL_TEXTURE_MIN_FILTER),
    KVX_ENUM(GL_REPEAT),            KVX_ENUM(GL_CLAMP_TO_EDGE),  KVX_ENUM(GL_LINEAR),
    KVX_ENUM(GL_NEAREST),           KVX_ENUM(GL_PROJECTION),     KVX_ENUM(GL_MODELVIEW),
    KVX_ENUM(GL_FLOAT),             KVX_ENUM(GL_UNSIGNED_BYTE),  KVX_ENUM(GL_RGBA),
    KVX_ENUM(GL_BGRA),              KVX_ENUM(GL_BACK),           KVX_ENUM(GL_GREATER),
    KVX_ENUM(GL_SRC_ALPHA),         KVX_ENUM(GL_ONE_MINUS_SRC_ALPHA), KVX_ENUM(GL_FLAT),
    KVX_ENUM(GL_SMOOTH),            KVX_ENUM(GL_TEXTURE0_ARB),   KVX_ENUM(GL_TEXTURE1_ARB),
    KVX_ENUM(GL_ARRAY_BUFFER_ARB),  KVX_ENUM(GL_ELEMENT_ARRAY_BUFFER_ARB), KVX_ENUM(GL_UNSIGNED_INT),
    KVX_ENUM(GL_COLOR_ATTACHMENT0_EXT),
};
#undef KVX_ENUM

// With as_enum set, GL_BLEND is written "GL_BLEND", and a constant missing from the table is
// written as 0x and hex digits. Without as_enum, the value is written as unsigned decimal.
void put_argument(std::string& out, GLenum value, bool as_enum) {
  if (as_enum) {
    for (const EnumName& e : ENUM_NAMES) {
      if (e.value == value) {
        out += e.name;
        return;
      }
    }
  }
  char text[24];
  std::snprintf(text, sizeof text, as_enum ? "0x%X" : "%u", value);
  out += text;
}

// One argument of a recorded call.
struct Arg {
  // Every kind is carried in one double: INT values stay exact only up to 2^53, and POINTER keeps
  // only 0 or 1.
  enum Kind { ENUM, INT, FLOAT, POINTER } kind;
  double number;
  // The bool only picks this overload over the private (Kind, double) constructor.
  Arg(GLenum e, bool) : kind(ENUM), number(e) {}
  static Arg e(GLenum v) { return Arg(v, true); }
  static Arg i(int64_t v) { return Arg(INT, static_cast<double>(v)); }
  static Arg f(double v) { return Arg(FLOAT, v); }
  // Keeps only whether the pointer is null, so recordings contain no addresses.
  static Arg p(const void* v) { return Arg(POINTER, v == nullptr ? 0.0 : 1.0); }

 private:
  Arg(Kind k, double n) : kind(k), number(n) {}
};

// Counts a call and, while recording, writes it down.
void note(const char* name, std::initializer_list<Arg> args = {}) {
  Layer& l = layer();
  // Counted before the recorder check, so calls_issued includes calls made while recording is off.
  ++l.calls;
  // Without a recorder the string is never built, so counting costs only the increment.
  if (l.recorder == nullptr) return;
  std::string line = name;
  line += '(';
  bool first = true;
  for (const Arg& a : args) {
    if (!first) line += ", ";
    first = false;
    char text[32];
    switch (a.kind) {
      case Arg::ENUM: put_argument(line, static_cast<GLenum>(a.number), true); break;
      case Arg::INT:
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(a.number));
        line += text;
        break;
      case Arg::FLOAT:
        std::snprintf(text, sizeof text, "%g", a.number);
        line += text;
        break;
      // Written "ptr" or "null" from the 1.0 or 0.0 that Arg::p stored.
      case Arg::POINTER: line += a.number != 0.0 ? "ptr" : "null"; break;
    }
  }
  line += ')';
  l.recorder->push_back(std::move(line));
}

// Short builders used inside note argument lists.
Arg E(GLenum v) { return Arg::e(v); }
Arg I(int64_t v) { return Arg::i(v); }
Arg F(double v) { return Arg::f(v); }
Arg P(const void* v) { return Arg::p(v); }

const platform::GlExtensionFunctions& ext() { return platform::gl_functions; }

// The batch's draws were gathered under the state in effect: drawn before
// anything changes it.
void flush() { draw_2d_batch(); }

// Returns a pointer into gl_state_cache's entries by linear search, or null for a capability the
// cache does not hold. Entry values 0 and 1 mean known off and on; any other value is read as
// unknown.
int32_t* cache_entry(GLenum capability) {
  for (int32_t i = 0; i < GL_STATE_CACHE_ENTRIES; ++i) {
    if (gl_cache_capability(i) == capability) return &gl_state_cache.entries[i];
  }
  return nullptr;
}

// Does not flush; each caller flushes first. Without glActiveTextureARB the record is set to unit
// 0 with no call, because texture_units then reports a single unit.
void send_active_unit(int32_t unit) {
  DriverState& s = st();
  if (s.active_unit.is(unit)) return;
  const auto active = ext().glActiveTextureARB;
  if (active == nullptr) {
    s.active_unit.set(0);
    return;
  }
  // Units are sent as GL_TEXTURE0_ARB plus the index, so unit 1 becomes GL_TEXTURE1_ARB.
  note("glActiveTextureARB", {E(static_cast<GLenum>(GL_TEXTURE0_ARB + unit))});
  active(static_cast<GLenum>(GL_TEXTURE0_ARB + unit));
  s.active_unit.set(unit);
}

// The client-side twin of send_active_unit: no flush, and unit 0 is recorded when
// glClientActiveTextureARB is missing.
void send_client_unit(int32_t unit) {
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

// These targets are switched per unit but kept apart from GL_TEXTURE_2D, in Unit::targets rather
// than DriverState::capabilities.
bool is_texture_target(GLenum capability) {
  return capability == GL_TEXTURE_1D || capability == GL_TEXTURE_3D || capability == GL_TEXTURE_CUBE_MAP ||
         capability == GL_TEXTURE_RECTANGLE_ARB;
}

// Example: with 4 units reported, unit 5 is refused; with 16 reported, unit 8 is still refused by
// MAX_UNITS.
bool valid_unit(int32_t unit) { return unit >= 0 && unit < MAX_UNITS && unit < texture_units(); }

// Asked of the driver when not known (0 without multitexture).
int32_t known_unit(Known<int32_t>& record, GLenum query, bool present) {
  // The driver is asked only once the record is unknown, and the answer is kept.
  if (record.known) return record.value;
  // Starting at GL_TEXTURE0_ARB makes the result unit 0 when the entry point is missing and
  // nothing is asked.
  GLint unit = GL_TEXTURE0_ARB;
  if (present) {
    note("glGetIntegerv", {E(query)});
    glGetIntegerv(query, &unit);
  }
  // The result is clamped into 0 to 7: GL_TEXTURE0_ARB+3 gives 3, and GL_TEXTURE0_ARB+12 gives 7.
  record.set(std::max<int32_t>(0, std::min<int32_t>(unit - GL_TEXTURE0_ARB, MAX_UNITS - 1)));
  return record.value;
}

int32_t selected_unit() {
  return known_unit(st().active_unit, GL_ACTIVE_TEXTURE_ARB, ext().glActiveTextureARB != nullptr);
}

int32_t selected_client_unit() {
  return known_unit(st().client_unit, GL_CLIENT_ACTIVE_TEXTURE_ARB, ext().glClientActiveTextureARB != nullptr);
}

// Binds texture on the selected unit (the layer's record kept).
void bind_on_selected(GLuint texture) {
  // Binds on whichever unit is selected; callers that need a given unit select it first.
  Unit& u = st().units[selected_unit()];
  if (u.texture.is(texture)) return;
  // The batch is drawn before the binding changes, because its draws use the texture now bound.
  flush();
  note("glBindTexture", {E(GL_TEXTURE_2D), I(texture)});
  glBindTexture(GL_TEXTURE_2D, texture);
  u.texture.set(texture);
}

// Selects a unit the texture is known to be bound on, if any, so that
// binding it for a parameter changes no other unit's texture.
void select_unit_holding(GLuint texture) {
  // Any unit already holding the texture is used, so the later bind changes nothing.
  const DriverState& s = st();
  if (s.units[selected_unit()].texture.is(texture)) return;
  // Takes the first unit known to hold it. If none does, the selected unit stays, and its binding
  // is replaced.
  for (int32_t unit = 0; unit < texture_units(); ++unit) {
    if (s.units[unit].texture.is(texture)) {
      send_active_unit(unit);
      return;
    }
  }
}

// GL's defaults for a new 2D texture: REPEAT on both axes, LINEAR magnify, NEAREST_MIPMAP_LINEAR
// minify. Setting these values right after create_texture sends nothing.
TextureParameters fresh_texture() {
  TextureParameters p;
  p.values[0].set(GL_REPEAT);
  p.values[1].set(GL_REPEAT);
  p.values[2].set(GL_LINEAR);
  p.values[3].set(GL_NEAREST_MIPMAP_LINEAR);
  return p;
}

// The coordinate-array record depends on which client unit is selected when this is called.
// Capabilities that are not client arrays get null.
Known<bool>* array_record(GLenum array) {
  DriverState& s = st();
  switch (array) {
    case GL_VERTEX_ARRAY: return &s.vertex_array;
    case GL_NORMAL_ARRAY: return &s.normal_array;
    case GL_COLOR_ARRAY: return &s.colour_array;
    case GL_TEXTURE_COORD_ARRAY: return &s.units[selected_client_unit()].coord_array;
    default: return nullptr;
  }
}

// An unknown binding counts as 0 (client memory) in the Pointer identity.
GLuint current_array_buffer() {
  const DriverState& s = st();
  return s.array_buffer.known ? s.array_buffer.value : 0;
}

// After a draw with a colour array on, the current colour is the driver's.
void after_draw() {
  DriverState& s = st();
  // GL leaves the current colour undefined after a draw with the colour array enabled; an unknown
  // array state counts as enabled.
  if (!s.colour_array.known || s.colour_array.value) s.colour.known = false;
}

// A pass-through setting: the batch drawn first, the call counted.
template <typename F>
void send(const char* name, std::initializer_list<Arg> args, F&& call) {
  // Pass-through calls keep no record, so each repeat is sent again.
  if (!ready()) return;
  flush();
  note(name, args);
  call();
}

}  // namespace

// --- Context, bookkeeping and recording ---

bool ready() {
  // Without a current context every entry point returns early and sends nothing.
  const platform::GlContextId context = platform::gl_current_context();
  if (context == 0) return false;
  Layer& l = layer();
  if (context != l.context) {
    // Another context: nothing of the old one's state holds here, the
    // state cache's entries neither.
    l.context = context;
    // The old context's record is cleared along with the state cache's entries, because both
    // described the old context.
    l.state = DriverState{};
    gl_cache_forget_all();
  }
  // Foreign calls may have changed anything since the last call; while a
  // library function of the game's is bound, it may call GL at any time.
  if (l.foreign || declared_function_bound()) l.state = DriverState{};
  // true means a context is current and the record matches it, or has just been reset to unknown.
  return true;
}

// Also clears the state cache's entries; begin_2d_draw only resets the layer's own record.
void forget_state() {
  layer().state = DriverState{};
  gl_cache_forget_all();
}

void foreign_gl_may_run() {
  // The batch goes out now, under the state the layer set, before outside code can change that
  // state.
  if (ready()) flush();
  layer().foreign = true;
}

void begin_2d_draw() {
  Layer& l = layer();
  // The record is reset only when foreign GL may have run or a declared function is bound;
  // otherwise it carries over between 2D draws.
  if (l.foreign || declared_function_bound()) {
    l.foreign = false;
    l.state = DriverState{};
  }
}

bool foreign_gl_pending() { return layer().foreign; }

// null stops recording. The vector is borrowed and must outlive the recording.
void record_calls(std::vector<std::string>* out) { layer().recorder = out; }

int64_t calls_issued() { return layer().calls; }

// --- Capabilities ---

void set_enabled(GLenum capability, bool on) {
  // Ignored without a context: nothing is sent and nothing is recorded.
  if (!ready()) return;
  if (capability == GL_TEXTURE_2D) {
    // GL_TEXTURE_2D belongs to the selected unit and goes through texture_enabled.
    texture_enabled(selected_unit(), on);
    return;
  }
  int32_t* entry = cache_entry(capability);
  // Other texture targets are recorded per selected unit, with no state cache entry.
  if (is_texture_target(capability)) {
    auto& targets = st().units[selected_unit()].targets;
    const auto it = targets.find(capability);
    // Sent only when the unit's target is unknown or differs.
    if (it != targets.end() && it->second == on) return;
    flush();
    note(on ? "glEnable" : "glDisable", {E(capability)});
    if (on) {
      glEnable(capability);
    } else {
      glDisable(capability);
    }
    st().units[selected_unit()].targets[capability] = on;
    return;
  }
  const int32_t wanted = on ? 1 : 0;
  DriverState& s = st();
  // A lambda, so the check can run again after flush, because drawing the batch may change the
  // entry or the record.
  const auto known = [&] {
    if (entry != nullptr) return *entry == wanted;
    const auto it = s.capabilities.find(capability);
    return it != s.capabilities.end() && it->second == on;
  };
  // When the batch will put the alpha test back, a match now may not last: the batch is drawn
  // first, and the check runs again below.
  if (known() && !(capability == GL_ALPHA_TEST && batch_puts_back())) return;
  flush();
  // Once the batch is drawn, its put-back may already have left the wanted value in place.
  if (known()) return;
  if (on) {
    note("glEnable", {E(capability)});
    glEnable(capability);
  } else {
    note("glDisable", {E(capability)});
    glDisable(capability);
  }
  // The state cache entry and the capabilities map are both updated, so either one answers later.
  if (entry != nullptr) *entry = wanted;
  // What the driver has, kept beside the state cache's entry: forgetting
  // the entry (the 2D reset) changes nothing in the driver.
  s.capabilities[capability] = on;
}

bool is_enabled(GLenum capability) {
  // Returns false without a context, and the driver is not asked.
  if (!ready()) return false;
  DriverState& s = st();
  Unit& unit = s.units[selected_unit()];
  int32_t* entry = cache_entry(capability);
  Known<bool>* array = array_record(capability);
  if (capability == GL_TEXTURE_2D) {
    if (unit.enabled.known) return unit.enabled.value;
  } else if (entry != nullptr) {
    // Values other than 0 or 1 fall through to the capabilities map, then to the driver.
    if (*entry == 0 || *entry == 1) return *entry == 1;
    if (const auto it = s.capabilities.find(capability); it != s.capabilities.end()) return it->second;
  } else if (is_texture_target(capability)) {
    if (const auto it = unit.targets.find(capability); it != unit.targets.end()) return it->second;
  } else if (array != nullptr) {
    if (array->known) return array->value;
  } else if (const auto it = s.capabilities.find(capability); it != s.capabilities.end()) {
    return it->second;
  }
  // Reached when nothing answers: the driver is asked, and its answer is kept.
  return ask_enabled(capability);
}

bool ask_enabled(GLenum capability) {
  // Asks the driver even when the answer is already known, for checks against calls made behind
  // the layer.
  if (!ready()) return false;
  DriverState& s = st();
  Unit& unit = s.units[selected_unit()];
  int32_t* entry = cache_entry(capability);
  Known<bool>* array = array_record(capability);
  note("glIsEnabled", {E(capability)});
  // Any nonzero answer counts as enabled.
  const bool on = glIsEnabled(capability) != GL_FALSE;
  // What the driver answers is known from here on.
  if (capability == GL_TEXTURE_2D) {
    // Each kind of capability keeps the answer in the same place is_enabled later reads it from.
    unit.enabled.set(on);
  } else if (entry != nullptr) {
    // The state cache's entries change only by switching.
    s.capabilities[capability] = on;
  } else if (is_texture_target(capability)) {
    unit.targets[capability] = on;
  } else if (array != nullptr) {
    array->set(on);
  } else {
    s.capabilities[capability] = on;
  }
  return on;
}

// --- Fixed state ---

namespace {

void set_colour(const Colour& c) {
  // Ignored without a context; nothing is recorded.
  if (!ready()) return;
  DriverState& s = st();
  // The batch's put back would set the colour over this one.
  if (s.colour.is(c) && !batch_puts_back()) return;
  // After the batch is drawn, its put-back may have set this very colour, which the check below
  // catches.
  flush();
  if (s.colour.is(c)) return;
  // Byte colours are sent as glColor4ub, truncating the stored floats; colour_ub stores 0 to 255,
  // so the truncation is exact.
  if (c.bytes) {
    const auto b = [&c](int i) { return static_cast<GLubyte>(c.f[i]); };
    note("glColor4ub", {I(b(0)), I(b(1)), I(b(2)), I(b(3))});
    glColor4ub(b(0), b(1), b(2), b(3));
  } else {
    note("glColor4f", {F(c.f[0]), F(c.f[1]), F(c.f[2]), F(c.f[3])});
    glColor4f(c.f[0], c.f[1], c.f[2], c.f[3]);
  }
  // The colour stays known until after_draw with a colour array, or a reset, makes it unknown.
  s.colour.set(c);
}

// Sets a kept value: nothing when the driver has it, else the batch is
// drawn and the call sent.
template <typename T, typename F>
void keep(Known<T>& record, const T& value, F&& call) {
  // Nothing is sent without a context or for a known match. The check repeats after flush because
  // drawing the batch can set the record.
  if (!ready() || record.is(value)) return;
  flush();
  if (record.is(value)) return;
  call();
  record.set(value);
}

}  // namespace

// Floats are sent unchanged through glColor4f.
void colour(float r, float g, float b, float a) { set_colour(Colour{{r, g, b, a}, false}); }

// Bytes are stored as floats with bytes set, so they are compared apart from float colours.
void colour_ub(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { set_colour(Colour{{float(r), float(g), float(b), float(a)}, true}); }

void current_colour(GLfloat out[4]) {
  // Fills opaque white first, so a caller without a context still gets defined values.
  for (int32_t i = 0; i < 4; ++i) out[i] = 1.0f;
  if (!ready()) return;
  const Known<Colour>& c = st().colour;
  // A byte colour is not read back from the record, since the driver's conversion to floats
  // decides its value; the driver is asked instead.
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
  // The batch's put-back resets the alpha function, so it is drawn before the record is compared.
  if (batch_puts_back()) flush();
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
  // Packs the four flags: red and green on with blue and alpha off gives 3.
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
  keep(st().front_face, winding, [&] {
    note("glFrontFace", {E(winding)});
    glFrontFace(winding);
  });
}

void shade_model(GLenum model) {
  keep(st().shade_model, model, [&] {
    note("glShadeModel", {E(model)});
    glShadeModel(model);
  });
}

void stencil_func(GLenum function, GLint reference, GLuint mask) {
  // Takes the record before ready(), which may reset it; the reference stays valid because the
  // reset assigns in place.
  DriverState& s = st();
  if (!ready()) return;
  // Skipped only when the function is known and the reference and mask match too.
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
  // The two fields beside stencil_fail count only while stencil_fail is known.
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

void hint(GLenum target, GLenum mode) {
  // Ignored without a context.
  if (!ready()) return;
  DriverState& s = st();
  DriverState::Hint* slot = nullptr;
  for (DriverState::Hint& h : s.hints) {
    // Picks the slot already holding this target, or else the first free slot; the loop stops at
    // an exact match.
    if (h.target == target || (slot == nullptr && h.target == 0)) slot = &h;
    if (h.target == target) break;
  }
  // Skipped only for a slot holding this target with a known, equal mode.
  if (slot != nullptr && slot->target == target && slot->known && slot->mode == mode) return;
  flush();
  note("glHint", {E(target), E(mode)});
  glHint(target, mode);
  // With all 8 slots taken by other targets, the hint is sent but not recorded.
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

// How many values of a light or light model setting the layer keeps; 0 for
// those it does not (positions and spot directions go through the
// modelview matrix in force, so the same values may mean another place).
int32_t kept_values(GLenum name) {
  // Positions and spot directions return 0 and are therefore never kept.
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

// Whether GL takes the value (a refused one leaves the old in place).
bool accepted_light_value(GLenum name, const GLfloat* values) {
  // Only the first value is range-checked; the 4-value colour settings are always accepted.
  const float v = values[0];
  switch (name) {
    // GL accepts a cutoff in 0 to 90, or exactly 180; 45 is kept, and 120 is refused.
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
  // n is 0 for settings the layer does not keep, so slot stays null and the call is always sent.
  const int32_t n = kept_values(name);
  DriverState::LightSetting* slot = nullptr;
  if (n > 0) {
    for (DriverState::LightSetting& k : st().light_settings) {
      const bool same = k.known && k.light == light && k.name == name;
      // Reuses the slot for this light and name, or else takes the first free one.
      if (same || (slot == nullptr && !k.known)) slot = &k;
      if (same) break;
    }
    // Compares only the n values kept: 4 for colours, 1 for scalars.
    if (slot != nullptr && slot->known && std::memcmp(slot->values, values, sizeof(GLfloat) * n) == 0) return;
  }
  flush();
  call();
  // Nothing is recorded when all 48 slots are taken or the setting is not kept.
  if (slot == nullptr) return;
  if (!accepted_light_value(name, values)) {
    // The slot becomes unknown, so the next setting of it is sent whatever its value.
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
  // Records the light, the name, and whether values is null, never the values themselves.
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
  // Light 0 makes the slot a light model setting, kept apart from every light.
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
  // Material settings are not kept: each call is sent.
  send("glMaterialfv", {E(face), E(name), P(values)}, [&] { glMaterialfv(face, name, values); });
}

void colour_material(GLenum face, GLenum mode) {
  // Kept as a face and mode pair; either one changing sends the call.
  keep(st().colour_material, std::make_pair(face, mode), [&] {
    note("glColorMaterial", {E(face), E(mode)});
    glColorMaterial(face, mode);
  });
}

void fog_f(GLenum name, GLfloat value) {
  // Fog settings are not kept: each call is sent after the batch.
  send("glFogf", {E(name), F(value)}, [&] { glFogf(name, value); });
}

void fog_fv(GLenum name, const GLfloat* values) {
  send("glFogfv", {E(name), P(values)}, [&] { glFogfv(name, values); });
}

void fog_i(GLenum name, GLint value) {
  send("glFogi", {E(name), I(value)}, [&] { glFogi(name, value); });
}

void tex_gen_i(GLenum coordinate, GLenum name, GLint value) {
  // Texture generation settings are sent every time and not recorded.
  send("glTexGeni", {E(coordinate), E(name), I(value)}, [&] { glTexGeni(coordinate, name, value); });
}

void tex_gen_fv(GLenum coordinate, GLenum name, const GLfloat* values) {
  send("glTexGenfv", {E(coordinate), E(name), P(values)}, [&] { glTexGenfv(coordinate, name, values); });
}

// --- Texture units ---

int32_t texture_units() {
  // Without multitexture exactly one unit is reported.
  if (ext().glActiveTextureARB == nullptr) return 1;
  // Remembers which context was last asked; switching back to an earlier context asks again.
  static platform::GlContextId asked = 0;
  static GLint units = 1;
  const platform::GlContextId context = platform::gl_current_context();
  if (context != 0 && context != asked) {
    asked = context;
    note("glGetIntegerv", {E(GL_MAX_TEXTURE_UNITS_ARB)});
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
  }
  // Clamped into 1 to 8: a driver reporting 16 gives 8, and one reporting 0 gives 1.
  return std::max<GLint>(1, std::min<GLint>(units, MAX_UNITS));
}

void active_texture(int32_t unit) {
  // Invalid units are dropped without a call.
  if (!ready() || !valid_unit(unit)) return;
  if (st().active_unit.is(unit)) return;
  flush();
  send_active_unit(unit);
}

int32_t active_texture_unit() { return ready() ? selected_unit() : 0; }

int32_t client_texture_unit_selected() { return ready() ? selected_client_unit() : 0; }

void ask_units() {
  // Clears both selection records, and the two calls below ask the driver again.
  if (!ready()) return;
  DriverState& s = st();
  s.active_unit.known = false;
  s.client_unit.known = false;
  selected_unit();
  selected_client_unit();
}

void bind_texture(int32_t unit, GLuint texture) {
  // Checks the unit's own record first, so a texture already bound sends nothing, not even a unit
  // switch.
  if (!ready() || !valid_unit(unit)) return;
  if (st().units[unit].texture.is(texture)) return;
  flush();
  // Leaves this unit selected afterwards.
  send_active_unit(unit);
  bind_on_selected(texture);
}

void texture_enabled(int32_t unit, bool on) {
  if (!ready() || !valid_unit(unit)) return;
  Unit& u = st().units[unit];
  // Compares only the unit's GL_TEXTURE_2D record; other targets live in Unit::targets.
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
  u.enabled.set(on);
}

GLuint bound_texture(int32_t unit) {
  if (!ready() || !valid_unit(unit)) return 0;
  Unit& u = st().units[unit];
  if (u.texture.known) return u.texture.value;
  // Selects the unit in order to ask, and leaves it selected.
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
  const auto it = u.env.find(name);
  // Only an equal known value skips the call.
  if (it != u.env.end() && it->second == value) return;
  flush();
  send_active_unit(unit);
  // The value is recorded as an enum, which suits modes such as GL_MODULATE.
  note("glTexEnvi", {E(GL_TEXTURE_ENV), E(name), E(static_cast<GLenum>(value))});
  glTexEnvi(GL_TEXTURE_ENV, name, value);
  u.env[name] = value;
}

void texture_env_fv(int32_t unit, GLenum name, const GLfloat* values) {
  // Vector settings such as the environment colour are not kept: each call is sent.
  if (!ready() || !valid_unit(unit)) return;
  flush();
  send_active_unit(unit);
  note("glTexEnvfv", {E(GL_TEXTURE_ENV), E(name), P(values)});
  glTexEnvfv(GL_TEXTURE_ENV, name, values);
}

GLint texture_env_mode(int32_t unit) {
  // GL_MODULATE, GL's default mode, is returned when nothing can be asked.
  if (!ready() || !valid_unit(unit)) return GL_MODULATE;
  Unit& u = st().units[unit];
  const auto it = u.env.find(GL_TEXTURE_ENV_MODE);
  if (it != u.env.end()) return it->second;
  return ask_texture_env_mode(unit);
}

GLint ask_texture_env_mode(int32_t unit) {
  if (!ready() || !valid_unit(unit)) return GL_MODULATE;
  Unit& u = st().units[unit];
  // Selects the unit to ask it, and the selection stays there.
  send_active_unit(unit);
  GLint mode = GL_MODULATE;
  note("glGetTexEnviv", {E(GL_TEXTURE_ENV), E(GL_TEXTURE_ENV_MODE)});
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  u.env[GL_TEXTURE_ENV_MODE] = mode;
  return mode;
}

void texture_parameter(GLuint texture, GLenum name, GLint value) {
  if (!ready()) return;
  DriverState& s = st();
  const int32_t index = parameter_index(name);
  // Only the four parameters parameter_index knows can be skipped; any other name is always sent.
  if (index >= 0) {
    const auto it = s.textures.find(texture);
    if (it != s.textures.end() && it->second.values[index].is(value)) return;
  }
  flush();
  select_unit_holding(texture);
  // If no unit holds the texture, it is bound on the selected unit, replacing that unit's texture.
  bind_on_selected(texture);
  note("glTexParameteri", {E(GL_TEXTURE_2D), E(name), E(static_cast<GLenum>(value))});
  glTexParameteri(GL_TEXTURE_2D, name, value);
  // Indexing creates an all-unknown entry for textures not made by create_texture.
  if (index >= 0) s.textures[texture].values[index].set(value);
}

void texture_wrap(GLuint texture, GLint wrap) {
  // S and T are kept and compared separately, so only the axis that differs is sent.
  texture_parameter(texture, GL_TEXTURE_WRAP_S, wrap);
  texture_parameter(texture, GL_TEXTURE_WRAP_T, wrap);
}

void texture_filter(GLuint texture, GLint magnify, GLint minify) {
  texture_parameter(texture, GL_TEXTURE_MAG_FILTER, magnify);
  texture_parameter(texture, GL_TEXTURE_MIN_FILTER, minify);
}

// --- Textures ---

GLuint create_texture() {
  // Creating a name changes no draw state, so nothing is flushed.
  if (!ready()) return 0;
  GLuint texture = 0;
  note("glGenTextures", {I(1)});
  glGenTextures(1, &texture);
  // A name of 0 means generation failed, and nothing is recorded for it.
  if (texture != 0) st().textures[texture] = fresh_texture();
  return texture;
}

void delete_texture(GLuint texture) {
  // 0 names no texture and is ignored.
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
  // Binds on the selected unit and leaves it bound there.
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
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, x_offset, y_offset, x, y, width, height);
}

void texture_size(GLuint texture, GLint* width, GLint* height) {
  // Zeroed first, so without a context or for an empty level the caller reads 0.
  if (width != nullptr) *width = 0;
  if (height != nullptr) *height = 0;
  if (!ready()) return;
  // The texture stays bound on the selected unit after the query.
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
  texture_size(texture, &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  // Nothing is read for a null buffer or an empty level, but the size is still reported and true
  // returned.
  if (out != nullptr && w > 0 && h > 0) {
    // Rows are packed tightly: a 3x2 GL_RGBA read fills 24 bytes, and out must hold that.
    pixel_store(GL_PACK_ALIGNMENT, 1);
    pixel_store(GL_PACK_ROW_LENGTH, 0);
    note("glGetTexImage", {E(GL_TEXTURE_2D), I(0), E(format), E(GL_UNSIGNED_BYTE), P(out)});
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, out);
  }
  return true;
}

void pixel_store(GLenum name, GLint value) {
  if (!ready()) return;
  DriverState& s = st();
  const auto it = s.pixel_store.find(name);
  // An equal known value sends nothing.
  if (it != s.pixel_store.end() && it->second == value) return;
  // Pixel store settings shape only transfers, never a draw: no flush.
  note("glPixelStorei", {E(name), I(value)});
  glPixelStorei(name, value);
  s.pixel_store[name] = value;
}

// --- Buffers and client arrays ---

bool has_buffer_objects() {
  // All three entry points are needed: create, bind and fill.
  return ext().glGenBuffersARB != nullptr && ext().glBindBufferARB != nullptr && ext().glBufferDataARB != nullptr;
}

GLuint create_buffer() {
  // Returns 0 without a context or without glGenBuffersARB.
  if (!ready() || ext().glGenBuffersARB == nullptr) return 0;
  GLuint buffer = 0;
  note("glGenBuffersARB", {I(1)});
  ext().glGenBuffersARB(1, &buffer);
  return buffer;
}

void delete_buffer(GLuint buffer) {
  if (buffer == 0 || !ready() || ext().glDeleteBuffersARB == nullptr) return;
  flush();
  note("glDeleteBuffersARB", {I(1), I(buffer)});
  ext().glDeleteBuffersARB(1, &buffer);
  DriverState& s = st();
  // The driver unbinds a deleted buffer, so a binding of it becomes 0.
  if (s.array_buffer.is(buffer)) s.array_buffer.set(0);
  if (s.element_buffer.is(buffer)) s.element_buffer.set(0);
  // The driver unbinds the arrays taken in it too: a new buffer given the
  // same name needs its pointers sent again.
  const auto drop = [buffer](Known<Pointer>& p) {
    // Pointers already unknown stay unknown.
    if (!p.known || p.value.buffer == buffer) p.known = false;
  };
  drop(s.vertex_pointer);
  drop(s.normal_pointer);
  drop(s.colour_pointer);
  for (Unit& u : s.units) drop(u.coord_pointer);
}

void bind_buffer(GLenum target, GLuint buffer) {
  if (!ready() || ext().glBindBufferARB == nullptr) return;
  DriverState& s = st();
  // Any target other than the element array uses the array buffer record.
  Known<GLuint>& record = target == GL_ELEMENT_ARRAY_BUFFER_ARB ? s.element_buffer : s.array_buffer;
  if (record.is(buffer)) return;
  flush();
  // Checked again because drawing the batch may rebind buffers.
  if (record.is(buffer)) return;
  note("glBindBufferARB", {E(target), I(buffer)});
  ext().glBindBufferARB(target, buffer);
  record.set(buffer);
}

GLuint bound_buffer(GLenum target) {
  if (!ready() || ext().glBindBufferARB == nullptr) return 0;
  DriverState& s = st();
  Known<GLuint>& record = target == GL_ELEMENT_ARRAY_BUFFER_ARB ? s.element_buffer : s.array_buffer;
  // Asks the driver only while the binding is unknown, and keeps the answer.
  if (!record.known) {
    GLint bound = 0;
    const GLenum query =
        target == GL_ELEMENT_ARRAY_BUFFER_ARB ? GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB : GL_ARRAY_BUFFER_BINDING_ARB;
    note("glGetIntegerv", {E(query)});
    glGetIntegerv(query, &bound);
    record.set(static_cast<GLuint>(bound));
  }
  return record.value;
}

void buffer_data(GLenum target, GLsizeiptrARB bytes, const void* data, GLenum usage) {
  if (!ready() || ext().glBufferDataARB == nullptr) return;
  // The batch may draw from this buffer's old contents, so it goes first.
  flush();
  note("glBufferDataARB", {E(target), I(static_cast<int64_t>(bytes)), P(data), E(usage)});
  ext().glBufferDataARB(target, bytes, data, usage);
}

void client_array(GLenum array, bool on) {
  if (!ready()) return;
  Known<bool>* record = array_record(array);
  if (record != nullptr && record->is(on)) return;
  flush();
  // Fetched again after flush, because the coordinate-array record depends on the selected client
  // unit, which drawing the batch may change.
  record = array_record(array);
  if (record != nullptr && record->is(on)) return;
  if (on) {
    note("glEnableClientState", {E(array)});
    glEnableClientState(array);
  } else {
    note("glDisableClientState", {E(array)});
    glDisableClientState(array);
  }
  // Arrays with no record are sent every time.
  if (record != nullptr) record->set(on);
}

void client_texture_unit(int32_t unit) {
  // Also drops units already known to be selected, without flushing.
  if (!ready() || !valid_unit(unit) || st().client_unit.is(unit)) return;
  flush();
  send_client_unit(unit);
}

namespace {

template <typename F>
void set_pointer(Known<Pointer>& record, const Pointer& p, const char* name, F&& call) {
  // The pointer is compared together with the buffer bound now.
  if (!ready() || record.is(p)) return;
  flush();
  if (record.is(p)) return;
  note(name, {I(p.size), E(p.type), I(p.stride), P(p.pointer)});
  call();
  record.set(p);
}

}  // namespace

void vertex_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  // current_array_buffer makes the same offset in another buffer count as a new pointer.
  set_pointer(st().vertex_pointer, Pointer{size, type, stride, pointer, current_array_buffer()}, "glVertexPointer",
              [&] { glVertexPointer(size, type, stride, pointer); });
}

void normal_pointer(GLenum type, GLsizei stride, const void* pointer) {
  set_pointer(st().normal_pointer, Pointer{3, type, stride, pointer, current_array_buffer()}, "glNormalPointer",
              [&] { glNormalPointer(type, stride, pointer); });
}

void colour_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  set_pointer(st().colour_pointer, Pointer{size, type, stride, pointer, current_array_buffer()}, "glColorPointer",
              [&] { glColorPointer(size, type, stride, pointer); });
}

void tex_coord_pointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (!ready()) return;
  DriverState& s = st();
  // Acts on whichever client unit is selected.
  Unit& u = s.units[selected_client_unit()];
  set_pointer(u.coord_pointer, Pointer{size, type, stride, pointer, current_array_buffer()}, "glTexCoordPointer",
              [&] { glTexCoordPointer(size, type, stride, pointer); });
}

void unit_coord_array(int32_t unit, bool on) {
  // A known, equal state sends nothing, not even a selection change.
  if (!ready() || !valid_unit(unit) || st().units[unit].coord_array.is(on)) return;
  const int32_t selected = selected_client_unit();
  client_texture_unit(unit);
  client_array(GL_TEXTURE_COORD_ARRAY, on);
  // Puts the earlier client unit back; client_texture_unit sends nothing when it is already
  // selected.
  client_texture_unit(selected);
}

void unit_tex_coord_pointer(int32_t unit, GLint size, GLenum type, GLsizei stride, const void* pointer) {
  if (!ready() || !valid_unit(unit)) return;
  // Checked before selecting, so a known pointer costs no client unit switches.
  if (st().units[unit].coord_pointer.is(Pointer{size, type, stride, pointer, current_array_buffer()})) return;
  const int32_t selected = selected_client_unit();
  client_texture_unit(unit);
  tex_coord_pointer(size, type, stride, pointer);
  client_texture_unit(selected);
}

void multi_tex_coord_2f(int32_t unit, GLfloat s, GLfloat t) {
  // Dropped without glMultiTexCoord2fARB; otherwise sent every time.
  if (!ready() || ext().glMultiTexCoord2fARB == nullptr) return;
  flush();
  note("glMultiTexCoord2fARB", {E(static_cast<GLenum>(GL_TEXTURE0_ARB + unit)), F(s), F(t)});
  ext().glMultiTexCoord2fARB(static_cast<GLenum>(GL_TEXTURE0_ARB + unit), s, t);
}

void normal(GLfloat x, GLfloat y, GLfloat z) {
  send("glNormal3f", {F(x), F(y), F(z)}, [&] { glNormal3f(x, y, z); });
}

// --- Matrices ---

void matrix_mode(GLenum mode) {
  keep(st().matrix_mode, mode, [&] {
    note("glMatrixMode", {E(mode)});
    glMatrixMode(mode);
  });
}

namespace {

// A matrix operation on the current mode: the texture matrix is not known
// to be the identity after one in texture mode (or an unknown mode).
void touch_matrix(bool identity) {
  DriverState& s = st();
  // Only texture mode, or an unknown mode, affects the record. Example: load_identity in unknown
  // mode stores true but leaves it unknown.
  if (!s.matrix_mode.known || s.matrix_mode.value == GL_TEXTURE) {
    s.texture_identity.value = identity;
    s.texture_identity.known = identity && s.matrix_mode.known;
  }
}

}  // namespace

void load_identity() {
  send("glLoadIdentity", {}, [] { glLoadIdentity(); });
  // ready() is asked again because send returns nothing about whether the call was made.
  if (ready()) touch_matrix(true);
}

void load_matrix(const GLfloat* matrix) {
  send("glLoadMatrixf", {P(matrix)}, [&] { glLoadMatrixf(matrix); });
  if (ready()) touch_matrix(false);
}

void mult_matrix(const GLfloat* matrix) {
  send("glMultMatrixf", {P(matrix)}, [&] { glMultMatrixf(matrix); });
  if (ready()) touch_matrix(false);
}

// Pushing leaves the current matrix as it was, so the record is not touched.
void push_matrix() {
  send("glPushMatrix", {}, [] { glPushMatrix(); });
}

void pop_matrix() {
  send("glPopMatrix", {}, [] { glPopMatrix(); });
  // The popped matrix could be anything that was pushed.
  if (ready()) touch_matrix(false);
}

void translate(GLfloat x, GLfloat y, GLfloat z) {
  send("glTranslatef", {F(x), F(y), F(z)}, [&] { glTranslatef(x, y, z); });
  if (ready()) touch_matrix(false);
}

void rotate(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
  send("glRotatef", {F(angle), F(x), F(y), F(z)}, [&] { glRotatef(angle, x, y, z); });
  if (ready()) touch_matrix(false);
}

void scale(GLfloat x, GLfloat y, GLfloat z) {
  send("glScalef", {F(x), F(y), F(z)}, [&] { glScalef(x, y, z); });
  if (ready()) touch_matrix(false);
}

void ortho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_plane, GLdouble far_plane) {
  send("glOrtho", {F(left), F(right), F(bottom), F(top), F(near_plane), F(far_plane)},
       [&] { glOrtho(left, right, bottom, top, near_plane, far_plane); });
  if (ready()) touch_matrix(false);
}

bool texture_matrix_is_identity() {
  if (!ready()) return true;
  DriverState& s = st();
  if (s.texture_identity.known) return s.texture_identity.value;
  GLfloat matrix[16];
  // Reads the texture matrix of the active unit.
  get_matrix(GL_TEXTURE_MATRIX, matrix);
  bool identity = true;
  // i % 5 == 0 picks the diagonal entries 0, 5, 10 and 15 of the 4x4 matrix, which must be 1; all
  // others must be 0.
  for (int32_t i = 0; i < 16; ++i) identity = identity && matrix[i] == (i % 5 == 0 ? 1.0f : 0.0f);
  s.texture_identity.set(identity);
  return identity;
}

void polygon_mode(GLenum face, GLenum mode) {
  send("glPolygonMode", {E(face), E(mode)}, [&] { glPolygonMode(face, mode); });
  if (!ready()) return;
  DriverState& s = st();
  // Only GL_FRONT_AND_BACK fixes both modes; setting one face makes the pair unknown rather than
  // guessing the other.
  if (face == GL_FRONT_AND_BACK) {
    s.polygon_modes.set(std::make_pair(mode, mode));
  } else {
    s.polygon_modes.known = false;
  }
}

bool polygons_filled() {
  if (!ready()) return true;
  DriverState& s = st();
  if (!s.polygon_modes.known) {
    // Starts as filled, which stands if the query writes nothing.
    GLint modes[2] = {GL_FILL, GL_FILL};
    note("glGetIntegerv", {E(GL_POLYGON_MODE)});
    glGetIntegerv(GL_POLYGON_MODE, modes);
    s.polygon_modes.set(std::make_pair(static_cast<GLenum>(modes[0]), static_cast<GLenum>(modes[1])));
  }
  return s.polygon_modes.value.first == GL_FILL && s.polygon_modes.value.second == GL_FILL;
}

bool unit_target_enabled(int32_t unit, GLenum target) {
  if (!ready() || !valid_unit(unit)) return false;
  Unit& u = st().units[unit];
  // Answers from the unit's records when they know, without selecting it.
  if (target == GL_TEXTURE_2D && u.enabled.known) return u.enabled.value;
  if (const auto it = u.targets.find(target); it != u.targets.end()) return it->second;
  // Otherwise selects the unit, leaves it selected, and asks through is_enabled.
  send_active_unit(unit);
  return is_enabled(target);
}

void get_matrix(GLenum which, GLfloat out[16]) {
  if (!ready()) {
    // Without a context the identity is returned.
    for (int32_t i = 0; i < 16; ++i) out[i] = i % 5 == 0 ? 1.0f : 0.0f;
    return;
  }
  note("glGetFloatv", {E(which)});
  glGetFloatv(which, out);
}

// --- Targets ---

void viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
  keep(st().viewport, std::make_pair(std::make_pair(x, y), std::make_pair(width, height)), [&] {
    note("glViewport", {I(x), I(y), I(width), I(height)});
    glViewport(x, y, width, height);
  });
}

void bind_framebuffer(GLuint framebuffer) {
  // Without the extension the call is dropped and nothing is recorded.
  if (ext().glBindFramebufferEXT == nullptr) return;
  keep(st().framebuffer, framebuffer, [&] {
    note("glBindFramebufferEXT", {E(GL_FRAMEBUFFER_EXT), I(framebuffer)});
    ext().glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
  });
}

bool has_framebuffer_objects() {
  const platform::GlExtensionFunctions& f = ext();
  return f.glBindFramebufferEXT != nullptr && f.glGenFramebuffersEXT != nullptr && f.glGenRenderbuffersEXT != nullptr &&
         f.glBindRenderbufferEXT != nullptr && f.glRenderbufferStorageEXT != nullptr &&
         f.glCheckFramebufferStatusEXT != nullptr && f.glFramebufferTexture2DEXT != nullptr &&
         f.glDeleteFramebuffersEXT != nullptr && f.glDeleteRenderbuffersEXT != nullptr;
}

GLuint bound_framebuffer() {
  // Without a context or the extension, 0 is returned, which stands for the window's framebuffer.
  if (!ready() || ext().glBindFramebufferEXT == nullptr) return 0;
  DriverState& s = st();
  if (!s.framebuffer.known) {
    GLint binding = 0;
    note("glGetIntegerv", {E(GL_FRAMEBUFFER_BINDING_EXT)});
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &binding);
    s.framebuffer.set(static_cast<GLuint>(binding));
  }
  return s.framebuffer.value;
}

GLuint create_framebuffer() {
  if (!ready() || ext().glGenFramebuffersEXT == nullptr) return 0;
  GLuint framebuffer = 0;
  note("glGenFramebuffersEXT", {I(1)});
  ext().glGenFramebuffersEXT(1, &framebuffer);
  return framebuffer;
}

void delete_framebuffer(GLuint framebuffer) {
  // 0 names the window's framebuffer and is ignored.
  if (framebuffer == 0 || !ready() || ext().glDeleteFramebuffersEXT == nullptr) return;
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
  if (renderbuffer == 0 || !ready() || ext().glDeleteRenderbuffersEXT == nullptr) return;
  flush();
  note("glDeleteRenderbuffersEXT", {I(1), I(renderbuffer)});
  ext().glDeleteRenderbuffersEXT(1, &renderbuffer);
  // Deleting the bound renderbuffer leaves 0 bound.
  if (st().renderbuffer.is(renderbuffer)) st().renderbuffer.set(0);
}

void bind_renderbuffer(GLuint renderbuffer) {
  if (ext().glBindRenderbufferEXT == nullptr) return;
  keep(st().renderbuffer, renderbuffer, [&] {
    note("glBindRenderbufferEXT", {E(GL_RENDERBUFFER_EXT), I(renderbuffer)});
    ext().glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, renderbuffer);
  });
}

void renderbuffer_storage(GLenum internal_format, GLsizei width, GLsizei height) {
  // Storage always goes to the renderbuffer bound now.
  if (!ready() || ext().glRenderbufferStorageEXT == nullptr) return;
  flush();
  note("glRenderbufferStorageEXT", {E(GL_RENDERBUFFER_EXT), E(internal_format), I(width), I(height)});
  ext().glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internal_format, width, height);
}

void framebuffer_texture(GLenum attachment, GLuint texture) {
  if (!ready() || ext().glFramebufferTexture2DEXT == nullptr) return;
  flush();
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
  // Returns 0 when no context is current or the entry point is missing.
  if (!ready() || ext().glCheckFramebufferStatusEXT == nullptr) return 0;
  note("glCheckFramebufferStatusEXT", {E(GL_FRAMEBUFFER_EXT)});
  return ext().glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
}

GLuint framebuffer_colour_texture() {
  const auto query = ext().glGetFramebufferAttachmentParameterivEXT;
  // The window's framebuffer (0) has no texture attachment to report.
  if (!ready() || query == nullptr || bound_framebuffer() == 0) return 0;
  GLint type = GL_NONE;
  note("glGetFramebufferAttachmentParameterivEXT",
       {E(GL_FRAMEBUFFER_EXT), E(GL_COLOR_ATTACHMENT0_EXT), E(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT)});
  query(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE_EXT, &type);
  // A renderbuffer, or an empty attachment, gives 0 without the second query.
  if (type != GL_TEXTURE) return 0;
  GLint name = 0;
  note("glGetFramebufferAttachmentParameterivEXT",
       {E(GL_FRAMEBUFFER_EXT), E(GL_COLOR_ATTACHMENT0_EXT), E(GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT)});
  query(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME_EXT, &name);
  return static_cast<GLuint>(name);
}

void read_buffer(GLenum buffer) {
  keep(st().read_buffer, buffer, [&] {
    note("glReadBuffer", {E(buffer)});
    glReadBuffer(buffer);
  });
}

// --- Draws ---

void draw_arrays(GLenum mode, GLint first, GLsizei count) {
  if (!ready()) return;
  flush();
  note("glDrawArrays", {E(mode), I(first), I(count)});
  glDrawArrays(mode, first, count);
  // A draw may leave the current colour undefined; after_draw updates the record to match.
  after_draw();
}

void draw_elements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
  if (!ready()) return;
  flush();
  note("glDrawElements", {E(mode), I(count), E(type), P(indices)});
  glDrawElements(mode, count, type, indices);
  after_draw();
}

void clear_colour(float r, float g, float b, float a) {
  // The clear colour shapes no draw: no flush.
  if (!ready()) return;
  const Colour c{{r, g, b, a}, false};
  DriverState& s = st();
  if (s.clear_colour.is(c)) return;
  note("glClearColor", {F(r), F(g), F(b), F(a)});
  glClearColor(r, g, b, a);
  s.clear_colour.set(c);
}

void clear(GLbitfield mask) {
  if (!ready()) return;
  // Batched draws land before the buffers are cleared.
  flush();
  note("glClear", {I(mask)});
  glClear(mask);
}

// --- Shader objects ---

void use_program(GLhandleARB program) {
  if (ext().glUseProgramObjectARB == nullptr) return;
  // The program in use is kept like any other setting.
  keep(st().program, program, [&] {
    note("glUseProgramObjectARB", {I(program)});
    ext().glUseProgramObjectARB(program);
  });
}

GLhandleARB program_in_use() {
  if (!ready() || ext().glGetHandleARB == nullptr) return 0;
  DriverState& s = st();
  // An unknown program is asked of the driver and kept.
  if (!s.program.known) return ask_program();
  return s.program.value;
}

GLhandleARB ask_program() {
  if (!ready() || ext().glGetHandleARB == nullptr) return 0;
  DriverState& s = st();
  {
    note("glGetHandleARB", {E(GL_PROGRAM_OBJECT_ARB)});
    // glGetHandleARB with GL_PROGRAM_OBJECT_ARB names the program in use.
    s.program.set(ext().glGetHandleARB(GL_PROGRAM_OBJECT_ARB));
  }
  return s.program.value;
}

namespace {

void take_log(GLhandleARB object, std::string* log) {
  // A null log skips the query.
  if (log == nullptr || ext().glGetInfoLogARB == nullptr) return;
  char text[4096];
  GLsizei length = 0;
  note("glGetInfoLogARB", {I(object)});
  ext().glGetInfoLogARB(object, sizeof text, &length, text);
  // The length is clamped into 0 to 4096, so a bad length reported by the driver cannot overrun
  // text.
  log->assign(text, static_cast<size_t>(std::max<GLsizei>(0, std::min<GLsizei>(length, sizeof text))));
}

}  // namespace

GLhandleARB compile_shader(GLenum kind, const char* source, std::string* log) {
  if (!has_shader_objects()) return 0;
  const GLhandleARB shader = compile_shader_object(kind, source);
  if (shader == 0) return 0;
  // A nonzero compile status returns the shader. A failed shader has its log taken and is deleted,
  // and 0 is returned.
  if (object_parameter(shader, GL_OBJECT_COMPILE_STATUS_ARB) != 0) return shader;
  take_log(shader, log);
  delete_object(shader);
  return 0;
}

GLhandleARB link_program(GLhandleARB vertex, GLhandleARB fragment, std::string* log) {
  if (!has_shader_objects()) return 0;
  const GLhandleARB program = link_program_object(vertex, fragment);
  if (program == 0) return 0;
  // A failed link has its log taken and the program deleted, and 0 is returned.
  if (object_parameter(program, GL_OBJECT_LINK_STATUS_ARB) != 0) return program;
  take_log(program, log);
  delete_object(program);
  return 0;
}

bool has_shader_objects() {
  const platform::GlExtensionFunctions& f = ext();
  // Every entry point the shader functions use must be present, or none of them run.
  return f.glCreateShaderObjectARB != nullptr && f.glShaderSourceARB != nullptr && f.glCompileShaderARB != nullptr &&
         f.glCreateProgramObjectARB != nullptr && f.glAttachObjectARB != nullptr && f.glLinkProgramARB != nullptr &&
         f.glGetObjectParameterivARB != nullptr && f.glGetInfoLogARB != nullptr && f.glDeleteObjectARB != nullptr &&
         f.glUseProgramObjectARB != nullptr && f.glGetUniformLocationARB != nullptr &&
         f.glGetAttribLocationARB != nullptr && f.glUniform1iARB != nullptr && f.glUniform1fARB != nullptr &&
         f.glVertexAttrib1fARB != nullptr;
}

GLhandleARB compile_shader_object(GLenum kind, const char* source) {
  if (!ready() || !has_shader_objects()) return 0;
  const platform::GlExtensionFunctions& f = ext();
  note("glCreateShaderObjectARB", {E(kind)});
  const GLhandleARB shader = f.glCreateShaderObjectARB(kind);
  if (shader == 0) return 0;
  // One string with a null length array, so GL reads the source up to its terminating NUL.
  note("glShaderSourceARB", {I(shader), I(1), P(source), P(nullptr)});
  f.glShaderSourceARB(shader, 1, &source, nullptr);
  note("glCompileShaderARB", {I(shader)});
  f.glCompileShaderARB(shader);
  return shader;
}

GLhandleARB link_program_object(GLhandleARB vertex, GLhandleARB fragment) {
  if (!ready() || !has_shader_objects()) return 0;
  const platform::GlExtensionFunctions& f = ext();
  note("glCreateProgramObjectARB");
  const GLhandleARB program = f.glCreateProgramObjectARB();
  if (program == 0) return 0;
  for (GLhandleARB stage : {vertex, fragment}) {
    // A 0 stage is left out, so a program with only a fragment stage can be linked.
    if (stage == 0) continue;
    note("glAttachObjectARB", {I(program), I(stage)});
    f.glAttachObjectARB(program, stage);
  }
  note("glLinkProgramARB", {I(program)});
  f.glLinkProgramARB(program);
  return program;
}

GLint object_parameter(GLhandleARB object, GLenum name) {
  if (!ready() || ext().glGetObjectParameterivARB == nullptr) return 0;
  GLint value = 0;
  note("glGetObjectParameterivARB", {I(object), E(name)});
  ext().glGetObjectParameterivARB(object, name, &value);
  return value;
}

std::string object_info_log(GLhandleARB object) {
  const GLint length = object_parameter(object, GL_OBJECT_INFO_LOG_LENGTH_ARB);
  if (length <= 0 || ext().glGetInfoLogARB == nullptr) return std::string();
  // The length GL reports includes the terminator.
  std::string text(static_cast<size_t>(length), '\0');
  GLsizei written = 0;
  note("glGetInfoLogARB", {I(object)});
  ext().glGetInfoLogARB(object, length, &written, &text[0]);
  // Trims to the count actually written: length 12 and written 11 leave 11 characters.
  text.resize(static_cast<size_t>(std::max<GLsizei>(0, std::min<GLsizei>(written, length))));
  return text;
}

void delete_object(GLhandleARB object) {
  if (object == 0 || !ready() || ext().glDeleteObjectARB == nullptr) return;
  // A program in use stays in use, deleted, until another is chosen: the
  // record naming it still holds.
  flush();
  note("glDeleteObjectARB", {I(object)});
  ext().glDeleteObjectARB(object);
}

GLint uniform_location(GLhandleARB program, const char* name) {
  // Returns -1, GL's value for a name that is not found, when nothing can be asked.
  if (!ready() || ext().glGetUniformLocationARB == nullptr) return -1;
  note("glGetUniformLocationARB", {I(program), P(name)});
  return ext().glGetUniformLocationARB(program, name);
}

GLint attrib_location(GLhandleARB program, const char* name) {
  if (!ready() || ext().glGetAttribLocationARB == nullptr) return -1;
  note("glGetAttribLocationARB", {I(program), P(name)});
  return ext().glGetAttribLocationARB(program, name);
}

void uniform_1i(GLint location, GLint value) {
  if (ext().glUniform1iARB == nullptr) return;
  // Uniforms are not kept: each call is sent after the batch.
  send("glUniform1iARB", {I(location), I(value)}, [&] { ext().glUniform1iARB(location, value); });
}

void uniform_1f(GLint location, GLfloat value) {
  if (ext().glUniform1fARB == nullptr) return;
  send("glUniform1fARB", {I(location), F(value)}, [&] { ext().glUniform1fARB(location, value); });
}

void vertex_attrib_1f(GLuint index, GLfloat value) {
  if (ext().glVertexAttrib1fARB == nullptr) return;
  send("glVertexAttrib1fARB", {I(index), F(value)}, [&] { ext().glVertexAttrib1fARB(index, value); });
}

// --- Read-backs and queries ---

void read_pixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* out) {
  if (!ready()) return;
  // Batched draws must reach the framebuffer before it is read.
  flush();
  note("glReadPixels", {I(x), I(y), I(width), I(height), E(format), E(type), P(out)});
  glReadPixels(x, y, width, height, format, type, out);
}

GLint get_integer(GLenum name) {
  if (!ready()) return 0;
  GLint value = 0;
  note("glGetIntegerv", {E(name)});
  glGetIntegerv(name, &value);
  return value;
}

void get_integers(GLenum name, GLint* out) {
  if (!ready()) return;
  note("glGetIntegerv", {E(name)});
  glGetIntegerv(name, out);
}

void get_floats(GLenum name, GLfloat* out) {
  if (!ready()) return;
  note("glGetFloatv", {E(name)});
  glGetFloatv(name, out);
}

GLenum get_error() {
  // Without a context, GL_NO_ERROR is returned.
  if (!ready()) return GL_NO_ERROR;
  note("glGetError");
  return glGetError();
}

void clear_errors() {
  // Reads at most 16 errors, so a driver that keeps reporting one cannot hold the loop.
  for (int32_t i = 0; i < 16 && get_error() != GL_NO_ERROR; ++i) {
  }
}

// --- The end of a frame ---

void swap(platform::WindowId window) {
  // The batch and the count happen only with a context, but the window is swapped even without
  // one.
  if (ready()) {
    flush();
    note("SwapBuffers");
  }
  platform::gl_swap_window(window);
}

void window_buffers_changing() {
  // The batch is drawn first, while the old buffers still stand.
  if (ready()) flush();
  set_back_depth_known_clear(false);
}

void finish() {
  if (!ready()) return;
  // The batch is drawn before the wait, so glFinish covers its draws too.
  flush();
  note("glFinish");
  glFinish();
}

}  // namespace draw
