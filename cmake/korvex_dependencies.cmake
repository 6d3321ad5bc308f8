# The libraries the engine links, found for its own build and again by the
# installed package (its layers are static, so a game links them too).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED)
# LZO1X for the media pack (files/ only).
pkg_check_modules(LZO2 REQUIRED IMPORTED_TARGET lzo2)
# SDL2 for the window, the GL context, events and devices, SDL2_mixer for
# the sound device and music, and FFmpeg's libraries for video decoding
# (platform/ only); OpenGL itself, which the engine calls directly.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_MIXER REQUIRED IMPORTED_TARGET SDL2_mixer)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
# libpng (over zlib) and libjpeg for the picture readers (gfx2d/ only).
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
