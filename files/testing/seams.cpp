// The setter of the files layer's test seam, in the tests' seams library only.
#include "files/file_replacement.h"
#include "files/testing/seam_hooks.h"

void set_replacement_step_seam(ReplacementStepSeam seam) { files_seam_hooks::replacement_step = seam; }
