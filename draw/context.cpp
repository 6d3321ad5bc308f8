// The context the record holds for, forgetting it, and the counting and
// recording of calls.
#include "draw/context.h"

#include <cstdio>

#include "draw/driver_record.h"
#include "files/declared_functions.h"

namespace draw {

using namespace detail;

namespace detail {

namespace {

// Pairs a GL constant with the spelling that recorded calls show for it.
struct EnumName {
  GLenum value;
  const char* name;
};

// The # operator turns the argument into its own spelling, so each entry's name is exactly the
// constant written.
#define KVX_ENUM(e) {e, #e}
// Searched front to back by put_argument; a value missing from the table is recorded in hex
// instead.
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

// Appends the enum's name when as_enum is set and the table has it. Otherwise it appends a number:
// hex with 0x for an unlisted enum, plain unsigned decimal for anything else.
void put_argument(std::string& out, GLenum value, bool as_enum) {
  if (as_enum) {
    for (const EnumName& e : ENUM_NAMES) {
      if (e.value == value) {
        out += e.name;
        return;
      }
    }
  }
  // 24 characters hold any 32-bit value in either format, with the terminator.
  char text[24];
  std::snprintf(text, sizeof text, as_enum ? "0x%X" : "%u", value);
  out += text;
}

}  // namespace

// Builds "name(arg, arg)" and appends it to the recorder. It counts nothing and uses the recorder
// without a check, so it must only be reached while recording is on.
void write_down(const char* name, std::initializer_list<Arg> args) {
  Layer& l = layer();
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
      // Only whether the pointer was null is kept, never the address.
      case Arg::POINTER: line += a.number != 0.0 ? "ptr" : "null"; break;
    }
  }
  line += ')';
  l.recorder->push_back(std::move(line));
}

}  // namespace detail

// Every entry point calls this first; false means no context is current and the call is dropped.
bool ready() {
  const platform::GlContextId context = platform::gl_current_context();
  if (context == 0) return false;
  Layer& l = layer();
  if (context != l.context) {
    // Another context: nothing of the old one's state holds here, the
    // state cache's entries neither.
    l.context = context;
    // Each Known record starts unknown again, so every next setting is sent.
    l.state = DriverState{};
    gl_cache_forget_all();
  }
  // Foreign calls may have changed anything since the last call; while a
  // library function of the game's is bound, it may call GL at any time.
  if (l.foreign || declared_function_bound()) l.state = DriverState{};
  return true;
}

// Clears both the layer's record and the state cache's entries, unlike begin_2d_draw, which leaves
// the cache alone.
void forget_state() {
  layer().state = DriverState{};
  gl_cache_forget_all();
}

// Draws the pending batch first, while the layer's state still stands, before outside code may
// change it.
void foreign_gl_may_run() {
  if (ready()) flush();
  layer().foreign = true;
}

// Clears the foreign mark, so from here the layer's record counts again, starting empty.
void begin_2d_draw() {
  Layer& l = layer();
  if (l.foreign || declared_function_bound()) {
    l.foreign = false;
    l.state = DriverState{};
  }
}

bool foreign_gl_pending() { return layer().foreign; }

// null stops recording. The vector is not owned and must outlive the recording.
void record_calls(std::vector<std::string>* out) { layer().recorder = out; }

int64_t calls_issued() { return layer().calls; }

}  // namespace draw
