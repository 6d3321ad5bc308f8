# The libraries the engine links, found for its own build and again by the
# installed package (its layers are static, so a game links them too). In
# the package each is found as a dependency: a missing one makes the
# package not found, naming it (Korvex_NOT_FOUND_MESSAGE), so a QUIET find
# can fall back to another engine instead of stopping the configure.
if(KVX_FINDING_PACKAGE)
  include(CMakeFindDependencyMacro)
  macro(kvx_find_package)
    find_dependency(${ARGV})
  endmacro()
  # pkg-config's modules the same way: not found, the package is not.
  macro(kvx_find_modules prefix)
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${ARGN})
    if(NOT ${prefix}_FOUND)
      set(kvx_missing)
      foreach(kvx_module IN ITEMS ${ARGN})
        pkg_check_modules(KVX_ONE_MODULE QUIET ${kvx_module})
        if(NOT KVX_ONE_MODULE_FOUND)
          list(APPEND kvx_missing ${kvx_module})
        endif()
      endforeach()
      set(Korvex_FOUND FALSE)
      set(Korvex_NOT_FOUND_MESSAGE
        "Korvex could not be found because its dependency ${kvx_missing} (pkg-config) could not be found.")
      return()
    endif()
  endmacro()
else()
  macro(kvx_find_package)
    find_package(${ARGV} REQUIRED)
  endmacro()
  macro(kvx_find_modules prefix)
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET ${ARGN})
  endmacro()
endif()

kvx_find_package(Threads)
kvx_find_package(PkgConfig)
set(OpenGL_GL_PREFERENCE GLVND)
kvx_find_package(OpenGL)
# LZO1X for the media pack (files/ only).
kvx_find_modules(LZO2 lzo2)
# SDL2 for the window, the GL context, events, devices and the sound
# device (platform/ only); OpenGL itself, which the engine calls directly.
kvx_find_modules(SDL2 sdl2)
# FFmpeg's and the synthesizer's headers for the engine's own build: a game
# links none of their libraries (the engine opens them when music or video
# first needs them).
if(NOT KVX_FINDING_PACKAGE)
  kvx_find_modules(FFMPEG libavformat libavcodec libswscale libswresample libavutil)
  kvx_find_modules(FLUIDSYNTH fluidsynth)
endif()
# libpng (over zlib) and libjpeg for the picture readers (gfx2d/ only).
kvx_find_modules(LIBPNG libpng)
kvx_find_modules(LIBJPEG libjpeg)
