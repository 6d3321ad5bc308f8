// The zandoria executable: the engine's program entry runs the game.
#include "shell/startup.h"

// The media layer and the GL driver keep a few blocks of their own past
// their shutdown (read only when the leak checker is linked in).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:_dri.so\n";
}

int main() { return win_main(0, 0, nullptr, SHOW_NORMAL); }
