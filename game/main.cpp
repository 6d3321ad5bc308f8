// The zandoria executable: the engine's program entry runs the game.
#include "shell/startup.h"

int main() { return win_main(0, 0, nullptr, SHOW_NORMAL); }
