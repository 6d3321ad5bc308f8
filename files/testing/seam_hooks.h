// The files layer's test seam, which the tests' seams library
// (files/testing/seams.cpp) sets: the engine's library holds the hook it
// reads, and no setter a game could call.
#pragma once
#include "files/file_replacement.h"

namespace files_seam_hooks {

extern ReplacementStepSeam& replacement_step;

}  // namespace files_seam_hooks
