// The media layer and the GL driver keep a few blocks of their own past
// SDL_Quit, which the shutdown tests reach; the leak checker is told so
// (this hook is read only when the leak checker is linked in).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libSDL2-2.0.so\n"
         "leak:libdbus-1.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:_dri.so\n";
}
