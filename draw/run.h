// The open run: draws gathered by one owner (the 2D batch, the 3D parts, or
// whatever else gathers draws) to be sent together. The layer ends it
// before any work that differs from it: a setting that differs from the
// driver's, every call that draws, reads, uploads, deletes or swaps, and a
// setting the owner's put-back sets again even where the driver has it
// already. Ending it, the owner sends what it gathered and puts back what
// its draws left changed, so nothing outside the layer ever ends a run.
#pragma once
#include <cstdint>

namespace draw {

// What an owner's put-back sets (bits of run_touches).
enum RunTouch : uint32_t {
  TOUCH_COLOUR = 1u << 0,           // the current colour
  TOUCH_ALPHA_TEST = 1u << 1,       // the alpha test and its function
  TOUCH_CLIENT_ARRAYS = 1u << 2,    // the client arrays and the client unit
  TOUCH_BUFFERS = 1u << 3,          // the array and element buffer bindings
  TOUCH_TEXTURE_ENV = 1u << 4,      // the units' environment mode
  TOUCH_TEXTURE_GEN = 1u << 5,      // texture coordinate generation S and T
  TOUCH_COLOUR_MATERIAL = 1u << 6,  // colour material
  // What a 3D scene's start sets again: the depth test, culling and the
  // front face, fog, line and point smoothing, the stencil test, normalize,
  // lighting, dither, the shade model and the polygon state with its hints.
  TOUCH_SCENE_STATE = 1u << 7,
};

class RunOwner {
 public:
  // Sends what the run gathered and puts back what its draws left changed.
  // The run is closed already (the owner's calls through the layer end
  // nothing) and a context is current.
  virtual void send_run() = 0;
  // Forgets what the run gathered, sending nothing: no context is current,
  // or (context_gone) the run's context is going away.
  virtual void drop_run(bool context_gone) = 0;

 protected:
  ~RunOwner() = default;
};

// Opens a run of the owner, ending the open one first; touches: what the
// owner's put-back sets.
void open_run(RunOwner& owner, uint32_t touches);
bool run_open_by(const RunOwner& owner);
// Whether the open run's put-back sets any of touches.
bool run_touches(uint32_t touches);
// Ends the open run (nothing while its owner's calls run, see OwnerCalls).
void end_run();
// Forgets the open run without sending it: its context is going away.
void drop_run();
// Closes the owner's open run without sending it, and says whether it was
// open: what it would put back is set again by the caller.
bool close_run_unsent(const RunOwner& owner);

// While one lives, end_run does nothing: the owner sends the calls of its
// own drawing through the layer without ending the run it draws into.
class OwnerCalls {
 public:
  OwnerCalls();
  ~OwnerCalls();
  OwnerCalls(const OwnerCalls&) = delete;
  OwnerCalls& operator=(const OwnerCalls&) = delete;
};

}  // namespace draw
