#include "gfx2d/background_commands.h"

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/program_end.h"
#include "core/shell_services.h"
#include "files/clock.h"
#include "files/load_report.h"
#include "files/media_pack.h"
#include "gfx2d/flip.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/image_slots.h"
#include "gfx2d/screen_grabs.h"
#include "gfx2d/screen_object.h"
#include "gfx2d/sprite_commands.h"

namespace {

constexpr int32_t BACKGROUND_SLOT = 0;
// The fade's new picture and the screen it starts from.
constexpr int32_t FADE_NEW_SLOT = 1;
constexpr int32_t FADE_OLD_SLOT = 2;
// The old picture's weight in the first mixed frame.
constexpr double FADE_FIRST_WEIGHT = 0.9;
constexpr int32_t BLACK = 0;

void drop_background(OpenGLOrlumex& screen) {
  free_image_slot(screen, BACKGROUND_SLOT);
  set_clear_colour(screen, BLACK);
}

// Both pictures added up, the old one at weight f and the new at 1 - f.
void draw_mixed_frame(OpenGLOrlumex& screen, double f) {
  set_alpha_mode(f);
  render_image_slot_blended(screen, FADE_OLD_SLOT);
  set_alpha_mode(1.0 - f);
  render_image_slot_blended(screen, FADE_NEW_SLOT);
}

// The frame may have ended the program or replaced the screen object.
bool still_running(const OpenGLOrlumex* screen) { return !engine_torn_down() && engine_globals.screen == screen; }

// Without the shell's present the fade's frames are drawn but never shown.
void present() {
  const ShellServices& shell = shell_services();
  if (shell_service_given(shell.present_frame != nullptr, "present_frame")) shell.present_frame();
}

}  // namespace

void load_background(const EngineString& name) {
  set_last_error(ERROR_SUCCESS_CODE);
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) {
    set_last_error(ERROR_NO_SUCH_FILE);
    return;
  }
  char path[MEDIA_PATH_LIMIT];
  begin_load_report();
  if (resolve_2d_media_name(name, path) && load_image_slot(*screen, BACKGROUND_SLOT, path)) {
    render_image_slot(*screen, BACKGROUND_SLOT);
    return;
  }
  log_load_failure(LOAD_BACKGROUND_COMMAND, name.data);
  drop_background(*screen);
  set_last_error(ERROR_NO_SUCH_FILE);
}

void grab_background() {
  if (engine_globals.screen != nullptr) grab_screen_to_slot(*engine_globals.screen, BACKGROUND_SLOT);
}

void fade_in_background(const EngineString& name, int32_t duration) {
  set_last_error(ERROR_SUCCESS_CODE);
  OpenGLOrlumex* screen = engine_globals.screen;
  if (screen == nullptr) {
    set_last_error(ERROR_NO_SUCH_FILE);
    return;
  }
  char path[MEDIA_PATH_LIMIT];
  begin_load_report();
  if (!resolve_2d_media_name(name, path)) {
    log_load_failure(FADE_IN_BACKGROUND_COMMAND, name.data);
    set_last_error(ERROR_NO_SUCH_FILE);
    drop_background(*screen);
    return;
  }
  grab_screen_to_slot(*screen, FADE_OLD_SLOT);
  // A picture that cannot be read fades to black, and the game is told.
  const bool loaded = load_image_slot(*screen, FADE_NEW_SLOT, path);
  if (!loaded) log_load_failure(FADE_IN_BACKGROUND_COMMAND, name.data);
  drop_background(*screen);

  const double deadline = clock_since_start() + duration;
  double f = FADE_FIRST_WEIGHT;
  for (;;) {
    draw_mixed_frame(*screen, f);
    present();
    if (!still_running(screen)) return;
    // Without a duration the one mixed frame is all.
    if (duration <= 0) break;
    f = (deadline - clock_since_start()) / duration;
    if (!(f > 0.0 && f < 1.0)) break;
  }

  // The new picture alone, kept as the background.
  set_alpha_mode(0.0);
  render_image_slot(*screen, FADE_NEW_SLOT);
  grab_screen_to_slot(*screen, BACKGROUND_SLOT);
  free_image_slot(*screen, FADE_NEW_SLOT);
  free_image_slot(*screen, FADE_OLD_SLOT);
  present();
  // Set last: the fade's frames run the game's callbacks, which may set
  // errors of their own.
  if (!loaded && still_running(screen)) set_last_error(ERROR_NO_SUCH_FILE);
}
