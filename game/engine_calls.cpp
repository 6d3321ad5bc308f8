/*
 * Fills the one table of engine commands the game calls and points game_engine at it, so each game
 * call goes through that pointer.
 */
#include "game/engine_calls.h"

#include "gfx2d/text_commands.h"
#include "gfx3d/object_loading.h"
#include "gfx3d/scene_commands.h"
#include "shell/input_commands.h"
#include "shell/present.h"
#include "shell/set_screen.h"

// Aggregate initialisation fills the fields by position, so this order must follow the declaration
// order in GameEngineCalls.
const GameEngineCalls ENGINE_CALLS = {
    &start_3d_scene,  &end_3d_scene,       &set_camera,      &set_camera_up,    &translate_transform,
    &rotate_transform, &scale_transform,   &set_light,       &set_eye_light,    &draw_line_3d,
    &draw_point_3d,   &draw_object,        &load_object,     &ray_object_distance, &screen_to_world,
    &print_text,      &get_desktop_size,   &present_frame,   &key_state,        &mouse_state,
    &set_screen,      &main_window_focused,
};

const GameEngineCalls* game_engine = &ENGINE_CALLS;
