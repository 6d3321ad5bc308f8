// What a bare program that starts and ends the media layer leaves behind:
// dbus's connection blocks, and the GL driver's (EGL loader, gallium, DRI).
// Only those libraries' own frames are named, so a block the engine leaks
// through the media layer (an SDL_RWops, a surface) is still reported
// (this hook is read only when the leak checker is linked in).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:_dri.so\n";
}
