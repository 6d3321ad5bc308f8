# Compiles go through ccache when it is installed and the build names no
# launcher of its own. Cache variables, so the targets of a project that
# adds the engine as a subdirectory use it too.
#
# The launcher turns off the hashing of the build folder (which debug
# information would otherwise add to every key), so the engine's sources,
# named by absolute paths, give the same keys from any build folder: a new
# game folder, at any depth, reuses what the engine's own build compiled.
# A CCACHE_BASEDIR exported by the caller is left as it is (it makes paths
# below it relative, so the keys then hold only at the same folder depth).
foreach(lang C CXX)
  if(NOT DEFINED CMAKE_${lang}_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_${lang}_COMPILER_LAUNCHER})
    find_program(KVX_CCACHE_PROGRAM ccache)
    if(KVX_CCACHE_PROGRAM)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_NOHASHDIR=1 ${KVX_CCACHE_PROGRAM}
        CACHE STRING "Launcher of the ${lang} compiler")
    endif()
  endif()
endforeach()
