# Compiles go through ccache when it is installed and the build names no
# launcher of its own. Cache variables, so the targets of a project that
# adds the engine as a subdirectory use it too.
foreach(lang C CXX)
  if(NOT DEFINED CMAKE_${lang}_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_${lang}_COMPILER_LAUNCHER})
    find_program(KVX_CCACHE_PROGRAM ccache)
    if(KVX_CCACHE_PROGRAM)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${KVX_CCACHE_PROGRAM} CACHE STRING "Launcher of the ${lang} compiler")
    endif()
  endif()
endforeach()
