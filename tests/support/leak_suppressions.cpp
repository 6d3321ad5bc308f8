// What a bare program that starts and ends the media layer and a GL window
// leaves behind, each named by the library's own frames, so a block the
// engine leaks through the media layer (an SDL_RWops, a surface) is still
// reported (these hooks are read only when the sanitizers are linked in):
// - dbus keeps its connection blocks past the media layer's end;
// - the software GL driver loses a 1 MiB buffer for each context on a
//   multisampled format with depth or stencil, and the surfaces of a
//   multisampled window that such a context leaves for another window
//   (without samples, or without depth and stencil, it loses nothing).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:swrast_dri.so\n";
}

// The GL driver's code generator keeps thread-local data in a block that the
// C library allocates on first use. When that block starts 16 bytes into a
// page, this toolchain's leak checker takes the allocator's header in front
// of it for an old C library's TLS header and scans a range from near address
// 0, which kills its tracer at exit. Untracked, the block is still scanned:
// the thread's TLS vector, reachable from its static TLS, points to it.
// The engine tests replace operator new to count and cap what a piece of
// work allocates (allocation_budget.cpp); blocks that the shared libraries
// allocate through the sanitizer's own operator new may then be freed through
// the replacement, which the mismatch check would take for an error.
#ifdef KVX_TEST_REPLACES_NEW
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0:alloc_dealloc_mismatch=0"; }
#else
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif

// The synthesizer loads a soundfont's samples on OpenMP's threads; the
// OpenMP runtime's own locking is not instrumented, so the thread checker
// takes its blocks, handed between its threads, for races.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libgomp.so.1\n"; }
