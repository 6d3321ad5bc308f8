/*
 * Answers glGet-style queries from the draw layer's record, so a caller can skip asking the
 * driver. kept_names gathers the names known_values handles: a fixed list, the five hints and
 * eight pixel-store names. known_values writes the kept value as floats into out, sets its count
 * and returns true; it returns false when there is no context or the setting is not known, and the
 * caller then asks the driver. The projection and modelview answers are rebuilt from the kept
 * matrix and parallel projection. Texture parameters, the textures with a kept record and kept
 * light settings are answered the same way.
 */
#include "draw/known_state.h"

#include "draw/driver_record.h"

namespace draw {

using namespace detail;

namespace {

// The hints the layer may keep (their targets are their glGet names).
constexpr GLenum HINTS[] = {GL_PERSPECTIVE_CORRECTION_HINT, GL_POLYGON_SMOOTH_HINT, GL_LINE_SMOOTH_HINT,
                            GL_POINT_SMOOTH_HINT, GL_FOG_HINT};
// Pixel-store settings are answered from the record's pixel_store map when a value is kept there.
constexpr GLenum PIXEL_STORES[] = {GL_PACK_ALIGNMENT,   GL_PACK_ROW_LENGTH,   GL_PACK_SKIP_ROWS,
                                   GL_PACK_SKIP_PIXELS, GL_UNPACK_ALIGNMENT, GL_UNPACK_ROW_LENGTH,
                                   GL_UNPACK_SKIP_ROWS, GL_UNPACK_SKIP_PIXELS};

// put writes each value as a GLfloat from out[0] on, sets the count and always returns true, so a
// case reads as known && put(...). The caller's out holds 16, the most any case writes.
struct Answer {
  GLfloat* out;
  int32_t* count;
  bool put(std::initializer_list<double> values) {
    int32_t n = 0;
    for (double v : values) out[n++] = static_cast<GLfloat>(v);
    *count = n;
    return true;
  }
};

// The matrix a kept top stands for: its base times its parallel projection.
bool put_top(const Known<MatrixTop>& top, Answer& a) {
  // Without a parallel projection o stays the identity and the answer is the base itself. With
  // one, o is the glOrtho matrix: left 0, right 640, bottom 480, top 0, near -1, far 1 gives o[0]
  // = 0.003125, o[5] = -2/480, o[10] = -1, o[12] = -1, o[13] = 1, o[14] = 0.
  if (!top.known) return false;
  const MatrixTop& t = top.value;
  double o[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (t.with_ortho) {
    const double l = t.ortho[0], r = t.ortho[1], b = t.ortho[2], tp = t.ortho[3], n = t.ortho[4], f = t.ortho[5];
    o[0] = 2 / (r - l);
    o[5] = 2 / (tp - b);
    o[10] = -2 / (f - n);
    o[12] = -(r + l) / (r - l);
    o[13] = -(tp + b) / (tp - b);
    o[14] = -(f + n) / (f - n);
  }
  // Column-major product base × o, the order GL uses when a projection multiplies the loaded
  // matrix; with an identity base the answer is o.
  for (int32_t column = 0; column < 4; ++column) {
    for (int32_t row = 0; row < 4; ++row) {
      double sum = 0;
      for (int32_t k = 0; k < 4; ++k) sum += double(t.base[k * 4 + row]) * o[column * 4 + k];
      a.out[column * 4 + row] = static_cast<GLfloat>(sum);
    }
  }
  *a.count = 16;
  return true;
}

}  // namespace

const std::vector<GLenum>& kept_names() {
  // Built once on the heap and never freed, so the reference stays valid while static objects are
  // destroyed.
  static const std::vector<GLenum>* names = [] {
    auto* v = new std::vector<GLenum>{GL_VIEWPORT,
                                      GL_DEPTH_FUNC,
                                      GL_DEPTH_WRITEMASK,
                                      GL_COLOR_WRITEMASK,
                                      GL_CULL_FACE_MODE,
                                      GL_FRONT_FACE,
                                      GL_SHADE_MODEL,
                                      GL_STENCIL_FUNC,
                                      GL_STENCIL_REF,
                                      GL_STENCIL_VALUE_MASK,
                                      GL_STENCIL_FAIL,
                                      GL_STENCIL_PASS_DEPTH_FAIL,
                                      GL_STENCIL_PASS_DEPTH_PASS,
                                      GL_STENCIL_WRITEMASK,
                                      GL_BLEND_SRC,
                                      GL_BLEND_DST,
                                      GL_ALPHA_TEST_FUNC,
                                      GL_ALPHA_TEST_REF,
                                      GL_LINE_WIDTH,
                                      GL_POINT_SIZE,
                                      GL_MATRIX_MODE,
                                      GL_POLYGON_MODE,
                                      GL_COLOR_MATERIAL_FACE,
                                      GL_COLOR_MATERIAL_PARAMETER,
                                      GL_COLOR_CLEAR_VALUE,
                                      GL_READ_BUFFER,
                                      GL_TEXTURE_MATRIX,
                                      GL_PROJECTION_MATRIX,
                                      GL_MODELVIEW_MATRIX};
    v->insert(v->end(), std::begin(HINTS), std::end(HINTS));
    v->insert(v->end(), std::begin(PIXEL_STORES), std::end(PIXEL_STORES));
    return v;
  }();
  return *names;
}

// With no context it answers nothing. Names outside the switch fall through to the kept hints and
// then to the pixel stores.
bool known_values(GLenum name, GLfloat out[16], int32_t* count) {
  if (!ready()) return false;
  const DriverState& s = st();
  Answer a{out, count};
  switch (name) {
    case GL_VIEWPORT: {
      if (!s.viewport.known) return false;
      const auto& v = s.viewport.value;
      return a.put({double(v.first.first), double(v.first.second), double(v.second.first), double(v.second.second)});
    }
    case GL_DEPTH_FUNC: return s.depth_func.known && a.put({double(s.depth_func.value)});
    case GL_DEPTH_WRITEMASK: return s.depth_mask.known && a.put({s.depth_mask.value ? 1.0 : 0.0});
    case GL_COLOR_WRITEMASK: {
      if (!s.colour_mask.known) return false;
      const uint32_t m = s.colour_mask.value;
      return a.put({double(m & 1u), double((m >> 1) & 1u), double((m >> 2) & 1u), double((m >> 3) & 1u)});
    }
    case GL_CULL_FACE_MODE: return s.cull_face.known && a.put({double(s.cull_face.value)});
    case GL_FRONT_FACE: return s.front_face.known && a.put({double(s.front_face.value)});
    case GL_SHADE_MODEL: return s.shade_model.known && a.put({double(s.shade_model.value)});
    case GL_STENCIL_FUNC: return s.stencil_func.known && a.put({double(s.stencil_func.value)});
    // The stencil reference and value mask are plain fields set together with the function, so
    // they are answered only while the function is known.
    case GL_STENCIL_REF: return s.stencil_func.known && a.put({double(s.stencil_ref)});
    case GL_STENCIL_VALUE_MASK: return s.stencil_func.known && a.put({double(s.stencil_func_mask)});
    case GL_STENCIL_FAIL: return s.stencil_fail.known && a.put({double(s.stencil_fail.value)});
    case GL_STENCIL_PASS_DEPTH_FAIL: return s.stencil_fail.known && a.put({double(s.stencil_depth_fail)});
    case GL_STENCIL_PASS_DEPTH_PASS: return s.stencil_fail.known && a.put({double(s.stencil_pass)});
    case GL_STENCIL_WRITEMASK: return s.stencil_mask.known && a.put({double(s.stencil_mask.value)});
    case GL_BLEND_SRC: return s.blend.known && a.put({double(s.blend.value.first)});
    case GL_BLEND_DST: return s.blend.known && a.put({double(s.blend.value.second)});
    case GL_ALPHA_TEST_FUNC: return s.alpha.known && a.put({double(s.alpha.value.first)});
    case GL_ALPHA_TEST_REF: return s.alpha.known && a.put({double(s.alpha.value.second)});
    case GL_LINE_WIDTH: return s.line_width.known && a.put({double(s.line_width.value)});
    case GL_POINT_SIZE: return s.point_size.known && a.put({double(s.point_size.value)});
    case GL_MATRIX_MODE: return s.matrix_mode.known && a.put({double(s.matrix_mode.value)});
    case GL_POLYGON_MODE:
      return s.polygon_modes.known &&
             a.put({double(s.polygon_modes.value.first), double(s.polygon_modes.value.second)});
    case GL_COLOR_MATERIAL_FACE: return s.colour_material.known && a.put({double(s.colour_material.value.first)});
    case GL_COLOR_MATERIAL_PARAMETER:
      return s.colour_material.known && a.put({double(s.colour_material.value.second)});
    case GL_COLOR_CLEAR_VALUE: {
      // Answered only for a colour kept as floats.
      if (!s.clear_colour.known || s.clear_colour.value.bytes) return false;
      const float* c = s.clear_colour.value.f;
      return a.put({c[0], c[1], c[2], c[3]});
    }
    case GL_READ_BUFFER: return s.read_buffer.known && a.put({double(s.read_buffer.value)});
    case GL_TEXTURE_MATRIX:
      // Only an identity texture matrix is kept; any other is left to the driver.
      if (!s.texture_identity.known || !s.texture_identity.value) return false;
      return a.put({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    case GL_PROJECTION_MATRIX: return put_top(s.projection_top, a);
    case GL_MODELVIEW_MATRIX: return put_top(s.modelview_top, a);
    default: break;
  }
  // A hint's target is its own glGet name, so a kept slot answers the query directly.
  for (const DriverState::Hint& h : s.hints) {
    if (h.known && h.target == name) return a.put({double(h.mode)});
  }
  const auto it = s.pixel_store.find(name);
  if (it != s.pixel_store.end()) return a.put({double(it->second)});
  return false;
}

// Answers wrap S and T and the two filters of one texture; other names (parameter_index -1),
// textures with no record and unknown values give false.
bool known_texture_parameter(GLuint texture, GLenum name, GLint* out) {
  if (!ready()) return false;
  const DriverState& s = st();
  const auto it = s.textures.find(texture);
  const int32_t index = parameter_index(name);
  if (it == s.textures.end() || index < 0 || !it->second.values[index].known) return false;
  *out = it->second.values[index].value;
  return true;
}

// Empty with no context; the order follows the hash map's.
std::vector<GLuint> kept_textures() {
  std::vector<GLuint> names;
  if (!ready()) return names;
  for (const auto& t : st().textures) names.push_back(t.first);
  return names;
}

// Light 0 asks for a light-model setting. Gives the one or four kept values and true; a name the
// layer never keeps gives false.
bool known_light_setting(GLenum light, GLenum name, GLfloat out[4], int32_t* count) {
  if (!ready()) return false;
  for (const DriverState::LightSetting& k : st().light_settings) {
    if (!k.known || k.light != light || k.name != name) continue;
    const int32_t n = kept_light_values(name);
    for (int32_t i = 0; i < n; ++i) out[i] = k.values[i];
    *count = n;
    return n > 0;
  }
  return false;
}

}  // namespace draw
