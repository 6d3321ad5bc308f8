// Capabilities switched on and off, and what they are.
#include "draw/capabilities.h"

#include "draw/driver_record.h"

namespace draw {

using namespace detail;

namespace {

// What of an open run's put-back a capability is.
uint32_t touch_of(GLenum capability) {
  switch (capability) {
    case GL_ALPHA_TEST: return TOUCH_ALPHA_TEST;
    case GL_COLOR_MATERIAL: return TOUCH_COLOUR_MATERIAL;
    case GL_TEXTURE_GEN_S:
    case GL_TEXTURE_GEN_T: return TOUCH_TEXTURE_GEN;
    case GL_DEPTH_TEST:
    case GL_CULL_FACE:
    case GL_FOG:
    case GL_LINE_SMOOTH:
    case GL_POINT_SMOOTH:
    case GL_STENCIL_TEST:
    case GL_NORMALIZE:
    case GL_LIGHTING:
    case GL_DITHER:
    case GL_POLYGON_SMOOTH:
    case GL_POLYGON_OFFSET_POINT:
    case GL_AUTO_NORMAL: return TOUCH_SCENE_STATE;
    default: return 0;
  }
}

}  // namespace

void set_enabled(GLenum capability, bool on) {
  if (!ready()) return;
  if (capability == GL_TEXTURE_2D) {
    texture_enabled(selected_unit(), on);
    return;
  }
  int32_t* entry = cache_entry(capability);
  if (is_texture_target(capability)) {
    auto& targets = st().units[selected_unit()].targets;
    const auto it = targets.find(capability);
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
  const auto known = [&] {
    if (entry != nullptr) return *entry == wanted;
    const auto it = s.capabilities.find(capability);
    return it != s.capabilities.end() && it->second == on;
  };
  if (known() && !run_touches(touch_of(capability))) return;
  flush();
  if (known()) return;
  if (on) {
    note("glEnable", {E(capability)});
    glEnable(capability);
  } else {
    note("glDisable", {E(capability)});
    glDisable(capability);
  }
  if (entry != nullptr) *entry = wanted;
  // What the driver has, kept beside the state cache's entry: forgetting
  // the entry (the 2D reset) changes nothing in the driver.
  s.capabilities[capability] = on;
}

bool is_enabled(GLenum capability) {
  if (!ready()) return false;
  // A setting an open run owes is what the next draw has: the run is ended
  // so that the record answers it.
  const uint32_t touch = touch_of(capability);
  if (touch == TOUCH_SCENE_STATE && run_touches(touch)) flush();
  DriverState& s = st();
  Unit& unit = s.units[selected_unit()];
  int32_t* entry = cache_entry(capability);
  Known<bool>* array = array_record(capability);
  if (capability == GL_TEXTURE_2D) {
    if (unit.enabled.known) return unit.enabled.value;
  } else if (entry != nullptr) {
    if (*entry == 0 || *entry == 1) return *entry == 1;
    if (const auto it = s.capabilities.find(capability); it != s.capabilities.end()) return it->second;
  } else if (is_texture_target(capability)) {
    if (const auto it = unit.targets.find(capability); it != unit.targets.end()) return it->second;
  } else if (array != nullptr) {
    if (array->known) return array->value;
  } else if (const auto it = s.capabilities.find(capability); it != s.capabilities.end()) {
    return it->second;
  }
  return ask_enabled(capability);
}

bool ask_enabled(GLenum capability) {
  if (!ready()) return false;
  DriverState& s = st();
  Unit& unit = s.units[selected_unit()];
  int32_t* entry = cache_entry(capability);
  Known<bool>* array = array_record(capability);
  note("glIsEnabled", {E(capability)});
  const bool on = glIsEnabled(capability) != GL_FALSE;
  // What the driver answers is known from here on.
  if (capability == GL_TEXTURE_2D) {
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

}  // namespace draw
