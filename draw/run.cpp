/*
 * Keeps the one open run in a single file-level record: its owner, the touch bits of its put-back,
 * and how many OwnerCalls scopes are alive. open_run ends any earlier run before taking the new
 * owner. end_run hands the run to its owner to send, or to drop when no context is ready. drop_run
 * and close_run_unsent clear the record without sending anything.
 */
#include "draw/run.h"

#include "draw/context.h"

namespace draw {

namespace {

struct OpenRun {
  RunOwner* owner = nullptr;
  uint32_t touches = 0;
  int32_t owner_calls = 0;  // OwnerCalls scopes alive
};

OpenRun open_run_record;

}  // namespace

void open_run(RunOwner& owner, uint32_t touches) {
  end_run();
  open_run_record.owner = &owner;
  open_run_record.touches = touches;
}

bool run_open_by(const RunOwner& owner) { return open_run_record.owner == &owner; }

bool run_touches(uint32_t touches) {
  return open_run_record.owner != nullptr && (open_run_record.touches & touches) != 0;
}

void end_run() {
  OpenRun& r = open_run_record;
  // An OwnerCalls scope holds the run open, so calls the owner makes while drawing into it cannot
  // end it.
  if (r.owner == nullptr || r.owner_calls > 0) return;
  // Closed first: what the owner's put-back sets must not end it again.
  RunOwner* owner = r.owner;
  r.owner = nullptr;
  r.touches = 0;
  if (ready()) {
    owner->send_run();
  } else {
    owner->drop_run(false);
  }
}

// Unlike end_run, this ignores owner_calls and passes context_gone as true.
void drop_run() {
  OpenRun& r = open_run_record;
  RunOwner* owner = r.owner;
  r.owner = nullptr;
  r.touches = 0;
  if (owner != nullptr) owner->drop_run(true);
}

bool close_run_unsent(const RunOwner& owner) {
  OpenRun& r = open_run_record;
  if (r.owner != &owner) return false;
  r.owner = nullptr;
  r.touches = 0;
  return true;
}

OwnerCalls::OwnerCalls() { ++open_run_record.owner_calls; }

OwnerCalls::~OwnerCalls() { --open_run_record.owner_calls; }

}  // namespace draw
