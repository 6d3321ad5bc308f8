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

// The GL driver's code generator keeps thread-local data in a block that the
// C library allocates on first use. When that block starts 16 bytes into a
// page, this toolchain's leak checker takes the allocator's header in front
// of it for an old C library's TLS header and scans a range from near address
// 0, which kills its tracer at exit. Untracked, the block is still scanned:
// the thread's TLS vector, reachable from its static TLS, points to it.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
