// The context the draw layer holds for, what makes it forget what it knows
// of the driver, and the recording of its calls.
#pragma once
#include <cstdint>
#include <string>
#include <vector>


namespace draw {

// Whether a context is current, so calls are issued.
bool ready();
// Forgets all that the layer knows of the driver's state: the next setting
// of each kind is sent whatever it is. For a new context, or after code
// outside the layer may have called GL (the game's own library functions).
void forget_state();
// Says that code outside the layer may call GL behind it from now until
// the next 2D draw begins: until then nothing is taken as known.
void foreign_gl_may_run();
// Called first by every 2D draw: forgets the state when foreign GL may have
// run since (see above, and while a declared library function is bound).
void begin_2d_draw();
// Whether foreign GL may run now (until the next 2D draw).
bool foreign_gl_pending();

// Every call the layer issues from now on is appended to out as its GL name
// with its arguments ("glBindTexture(GL_TEXTURE_2D, 3)"; enums by name where
// the layer knows it, else in hex; pointers as "ptr"); null stops. The calls
// are still issued. For tests and the bench.
void record_calls(std::vector<std::string>* out);
// GL calls issued by the layer since the process started.
int64_t calls_issued();

}  // namespace draw
