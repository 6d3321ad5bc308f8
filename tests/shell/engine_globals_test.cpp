/*
 * Pins down the engine's global record as plain data: the exact types of its fields, their order
 * in memory, the nine packed option fields, and the values held both by ENGINE_GLOBALS_INITIAL and
 * by engine_globals before any test changes it. The record has no constructor, so its starting
 * value comes from static initialisation alone, and AT_PROCESS_START copies it during that phase.
 * Any test that resets the globals, as other fixtures do with engine_globals =
 * ENGINE_GLOBALS_INITIAL, relies on the trivial copy checked here.
 */
#include "core/engine_globals.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>

namespace {

// Taken while the test program's statics are set up, before any test runs.
const EngineGlobals AT_PROCESS_START = engine_globals;

// Being trivially copyable makes a whole-record assignment a plain byte copy, and the trivial
// default constructor means nothing runs for the global at start-up, so the snapshot above cannot
// see a half-built record.
static_assert(std::is_trivially_default_constructible<EngineGlobals>::value &&
                  std::is_trivially_copyable<EngineGlobals>::value,
              "plain data: no constructor runs for the globals");
// Standard layout is what makes the offsetof calls in the tests below well defined.
static_assert(std::is_standard_layout<EngineGlobals>::value, "plain data");

// Shorthand for std::is_same, so the long static_assert below stays readable; it demands the exact
// type, so changing an int32_t field to int or a double to float fails to compile.
template <typename A, typename B>
constexpr bool SAME = std::is_same<A, B>::value;
static_assert(SAME<decltype(EngineGlobals::current_font), int32_t> && SAME<decltype(EngineGlobals::paused), int32_t> &&
                  SAME<decltype(EngineGlobals::last_frame_ms), double> &&
                  SAME<decltype(EngineGlobals::previous_frame_ms), double> &&
                  SAME<decltype(EngineGlobals::start_ms), double> &&
                  SAME<decltype(EngineGlobals::project_options), ProjectOptions> &&
                  SAME<decltype(EngineGlobals::key_query_count), int32_t> &&
                  SAME<decltype(EngineGlobals::win32_msg_hook), double (*)()> &&
                  SAME<decltype(EngineGlobals::win32_msg_hook_state), int32_t> &&
                  SAME<decltype(EngineGlobals::music_restart_ms), double> &&
                  SAME<decltype(EngineGlobals::music_volume), double> &&
                  SAME<decltype(EngineGlobals::activation_request), int32_t> &&
                  SAME<decltype(EngineGlobals::source_marker), int32_t> &&
                  SAME<decltype(EngineGlobals::sound_slots), SoundSlot*> &&
                  SAME<decltype(EngineGlobals::auto_pause), int32_t> &&
                  SAME<decltype(EngineGlobals::escape_ends_program), int32_t>,
              "field types");
// Sound slot numbers run from 0 to 4095; a different count fails here at compile time.
static_assert(SOUND_SLOT_COUNT == 4096, "slots 0 to 4095");

// Only the relative order is checked, not exact offsets or sizes, so adding a field between two of
// these keeps the test passing.
TEST(EngineGlobals, FieldsAreInTheirFixedOrder) {
  const size_t offsets[] = {
      offsetof(EngineGlobals, engine3d),
      offsetof(EngineGlobals, screen),
      offsetof(EngineGlobals, net_game),
      offsetof(EngineGlobals, current_font),
      offsetof(EngineGlobals, paused),
      offsetof(EngineGlobals, last_frame_ms),
      offsetof(EngineGlobals, previous_frame_ms),
      offsetof(EngineGlobals, start_ms),
      offsetof(EngineGlobals, project_options),
      offsetof(EngineGlobals, temp_file_resolver),
      offsetof(EngineGlobals, memory_resolver),
      offsetof(EngineGlobals, key_query_count),
      offsetof(EngineGlobals, win32_msg_hook),
      offsetof(EngineGlobals, win32_msg_hook_state),
      offsetof(EngineGlobals, music_restart_ms),
      offsetof(EngineGlobals, music_window),
      offsetof(EngineGlobals, music_volume),
      offsetof(EngineGlobals, main_window),
      offsetof(EngineGlobals, activation_request),
      offsetof(EngineGlobals, source_marker),
      offsetof(EngineGlobals, sound_slots),
      offsetof(EngineGlobals, sound_device),
      offsetof(EngineGlobals, input),
      offsetof(EngineGlobals, auto_pause),
      offsetof(EngineGlobals, escape_ends_program),
  };
  // Each offset is compared with the one before it, starting at index 1; the index in the message
  // names the later field of a pair that is out of order.
  for (size_t i = 1; i < sizeof offsets / sizeof offsets[0]; ++i) EXPECT_LT(offsets[i - 1], offsets[i]) << i;
}

TEST(EngineGlobals, ProjectOptionsAreNineInt32InOrder) {
  // 9 times 4 is 36 bytes, so an added field or any padding changes the size and fails to compile.
  static_assert(sizeof(ProjectOptions) == 9 * sizeof(int32_t), "nine fields, no padding");
  const size_t offsets[] = {
      offsetof(ProjectOptions, fullscreen),     offsetof(ProjectOptions, exclusive_mouse),
      offsetof(ProjectOptions, frame_rate),     offsetof(ProjectOptions, debug_mode),
      offsetof(ProjectOptions, multisample),    offsetof(ProjectOptions, desktop_height),
      offsetof(ProjectOptions, desktop_width),  offsetof(ProjectOptions, screen_height),
      offsetof(ProjectOptions, screen_width),
  };
  // Field i must sit at i * 4 bytes: fullscreen at 0, frame_rate at 8 and screen_width at 32.
  for (size_t i = 0; i < 9; ++i) EXPECT_EQ(offsets[i], i * sizeof(int32_t)) << i;
}

// Everything starts as zero or null except four fields: win32_msg_hook_state and music_volume
// start at -1, auto_pause and escape_ends_program at 1.
void expect_initial(const EngineGlobals& g) {
  EXPECT_EQ(g.engine3d, nullptr);
  EXPECT_EQ(g.screen, nullptr);
  EXPECT_EQ(g.net_game, nullptr);
  EXPECT_EQ(g.current_font, 0);
  EXPECT_EQ(g.paused, 0);
  EXPECT_EQ(g.last_frame_ms, 0.0);
  EXPECT_EQ(g.previous_frame_ms, 0.0);
  EXPECT_EQ(g.start_ms, 0.0);
  const ProjectOptions& o = g.project_options;
  // The nine option fields are copied into one list, so a failure shows the wrong value but does
  // not name the field.
  for (int32_t field : {o.fullscreen, o.exclusive_mouse, o.frame_rate, o.debug_mode, o.multisample, o.desktop_height,
                        o.desktop_width, o.screen_height, o.screen_width}) {
    EXPECT_EQ(field, 0);
  }
  EXPECT_EQ(g.temp_file_resolver, nullptr);
  EXPECT_EQ(g.memory_resolver, nullptr);
  EXPECT_EQ(g.key_query_count, 0);
  EXPECT_EQ(g.win32_msg_hook, nullptr);
  EXPECT_EQ(g.win32_msg_hook_state, -1);
  EXPECT_EQ(g.music_restart_ms, 0.0);
  EXPECT_EQ(g.music_window, 0u);
  EXPECT_EQ(g.music_volume, -1.0);
  EXPECT_EQ(g.main_window, 0u);
  EXPECT_EQ(g.activation_request, 0);
  EXPECT_EQ(g.source_marker, 0);
  EXPECT_EQ(g.sound_slots, nullptr);
  EXPECT_EQ(g.sound_device, nullptr);
  EXPECT_EQ(g.input, nullptr);
  EXPECT_EQ(g.auto_pause, 1);
  EXPECT_EQ(g.escape_ends_program, 1);
}

// Both records must match: if they differ, either the constant and the global's initialiser
// disagree, or something wrote to engine_globals during static initialisation.
TEST(EngineGlobals, HoldTheirInitialValuesAtProcessStart) {
  {
    // The trace tells which of the two records failed a check.
    SCOPED_TRACE("ENGINE_GLOBALS_INITIAL");
    expect_initial(ENGINE_GLOBALS_INITIAL);
  }
  {
    SCOPED_TRACE("at process start");
    expect_initial(AT_PROCESS_START);
  }
}

}  // namespace
