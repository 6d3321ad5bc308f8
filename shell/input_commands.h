// The game language's keyboard, mouse and joystick commands: thin layers
// over engine_globals.input that turn positions and directions between the
// screen and the game's logical coordinates (the screen object's
// orientation). None sets the last error; without an input object they
// read as nothing pressed.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// key_state polls the keyboard again when this many queries have passed
// since the last poll.
constexpr int32_t KEY_QUERIES_PER_POLL = 128;
// The axis value that reads as 1.0, and the one beyond which the digital
// joystick reads -1 or 1.
constexpr double JOYSTICK_AXIS_FULL = 32767.0;
constexpr int32_t JOYSTICK_DIGITAL_STEP = 30000;
constexpr uint32_t JOYSTICK_LAST_BUTTON = 31;

// Keyboard.
int32_t key_state(uint32_t code);
EngineString typed_key();
// 1 while the main window has the keyboard focus, as the events taken or
// looked at so far tell; else 0.
int32_t main_window_focused();

// Mouse.
void mouse_state(double& x, double& y, double& button1, double& button2);
void mouse_state_int(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2);
// 0 movement x, 1 movement y (both in logical directions), 2 wheel, 3 left,
// 4 right, 5 middle button; anything else 0. Nothing is consumed.
int32_t mouse_axis(int32_t kind);
void show_mouse(double value);
void set_mouse_position(int32_t x, int32_t y);
int32_t mouse_devices();
void use_mouse(int32_t index);

// Joysticks.
double joystick_count();
EngineString joystick_name_text(int32_t index);
int32_t joystick_button(int32_t index, uint32_t button);
double joystick_x(int32_t index);
double joystick_y(int32_t index);
double joystick_z(int32_t index);
double joystick_rx(int32_t index);
double joystick_ry(int32_t index);
double joystick_rz(int32_t index);
double joystick_hat_x(int32_t index);
double joystick_hat_y(int32_t index);
void joystick_digital_int(int32_t& x, int32_t& y, int32_t& button1, int32_t& button2);
void joystick_digital(double& x, double& y, double& button1, double& button2);
void joystick_force(int32_t index, double duration_ms, double x, double y);

// The pieces the commands share (also for the idle wait's joystick test).
// value / 32767, held to -1 .. 1.
double normalise_axis(int32_t value);
// The first hat's direction as -1, 0, 1 (vertical: -1 up), for the eight
// exact directions; anything else, centred included, is 0, 0.
void hat_direction(uint32_t hat, int32_t& horizontal, int32_t& vertical);
// The first hat of the joystick turned with the screen orientation, the
// same way as the stick; 0, 0 when there is no reading.
void joystick_hat_direction(int32_t index, int32_t& horizontal, int32_t& vertical);
