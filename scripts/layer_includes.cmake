# Fails when an engine file includes a header of a layer above its own (or of
# a layer beside it that it may not use). Run by the build before the layers'
# libraries: cmake -DKVX_SOURCE_DIR=<tree> -DKVX_STAMP=<file> -P layer_includes.cmake
set(layers platform core files pathfind net gfx2d gfx3d shell)
set(may_use_platform platform)
set(may_use_core core platform)
set(may_use_files files core platform)
set(may_use_pathfind pathfind files core platform)
set(may_use_net net files core platform)
set(may_use_gfx2d gfx2d files core platform)
set(may_use_gfx3d gfx3d gfx2d files core platform)
set(may_use_shell shell gfx3d gfx2d net files core platform)

# Only the draw layer calls GL or includes its headers (platform/ holds the
# context and entry-point code).
set(draw_layer_files gfx2d/draw_layer.h gfx2d/draw_layer.cpp gfx2d/gl_state_cache.h gfx2d/gl_state_cache.cpp
    gfx2d/batch.h gfx2d/batch.cpp)
# A GL header by any name: the GL folders of the systems, the single GL
# headers, SDL's GL headers.
set(gl_header_pattern
    "^(gl|gles[0-9]*|egl|khr|opengl|opengles|glad|epoxy)/|(^|/)(gl|glu|glext|glcorearb|glx|glxext|wglext)\\.h$|(^|/)sdl_opengl[a-z0-9_]*\\.h$")
# A call of a GL function (a name gl followed by a capital), comments aside.
set(gl_call_pattern "(^|[^A-Za-z0-9_])gl[A-Z][A-Za-z0-9_]*[ \t]*\\(")

set(faults "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE files RELATIVE ${KVX_SOURCE_DIR} ${KVX_SOURCE_DIR}/${layer}/*.cpp ${KVX_SOURCE_DIR}/${layer}/*.h)
  foreach(file IN LISTS files)
    file(STRINGS ${KVX_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    get_filename_component(folder ${file} DIRECTORY)
    list(FIND draw_layer_files ${file} in_layer)
    set(gl_allowed FALSE)
    if(layer STREQUAL "platform" OR in_layer GREATER_EQUAL 0)
      set(gl_allowed TRUE)
    endif()
    if(NOT gl_allowed)
      file(STRINGS ${KVX_SOURCE_DIR}/${file} code_lines REGEX "gl[A-Z]")
      foreach(code IN LISTS code_lines)
        string(REGEX REPLACE "//.*$" "" code "${code}")
        if(code MATCHES "${gl_call_pattern}")
          string(APPEND faults "  ${file}: ${code} (GL outside the draw layer)\n")
        endif()
      endforeach()
    endif()
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        # The compiler looks for a quoted name beside the including file
        # first, then from the tree's top.
        set(name "${CMAKE_MATCH_1}")
        cmake_path(APPEND folder "${name}" OUTPUT_VARIABLE path)
        cmake_path(NORMAL_PATH path)
        if(NOT EXISTS ${KVX_SOURCE_DIR}/${path})
          cmake_path(NORMAL_PATH name OUTPUT_VARIABLE path)
        endif()
        set(quoted TRUE)
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
        cmake_path(NORMAL_PATH CMAKE_MATCH_1 OUTPUT_VARIABLE path)
        set(quoted FALSE)
      else()
        continue()
      endif()
      string(TOLOWER "${path}" lower_path)
      if(NOT gl_allowed AND (path STREQUAL "platform/gl.h" OR lower_path MATCHES "${gl_header_pattern}"))
        string(APPEND faults "  ${file}: ${line} (GL outside the draw layer)\n")
        continue()
      endif()
      # A name without a folder is not one of the engine's.
      if(NOT path MATCHES "^([^/]*)/")
        continue()
      endif()
      set(used ${CMAKE_MATCH_1})
      list(FIND layers ${used} is_layer)
      list(FIND may_use_${layer} ${used} allowed)
      if(is_layer GREATER_EQUAL 0 AND allowed LESS 0)
        string(APPEND faults "  ${file}: ${line}\n")
      elseif(is_layer LESS 0 AND (quoted OR IS_DIRECTORY ${KVX_SOURCE_DIR}/${used} OR used STREQUAL ".."))
        # Angle brackets name system headers too; those of the tree's other
        # folders (or outside it) are faults as quoted ones are.
        string(APPEND faults "  ${file}: ${line} (not an engine layer)\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# The game's and the examples' files include only the engine's public
# headers (cmake/korvex_public_headers.cmake), the ones a game gets from an
# installed engine.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/korvex_public_headers.cmake)
file(GLOB_RECURSE files RELATIVE ${KVX_SOURCE_DIR} ${KVX_SOURCE_DIR}/game/*.cpp ${KVX_SOURCE_DIR}/game/*.h
  ${KVX_SOURCE_DIR}/examples/*.cpp ${KVX_SOURCE_DIR}/examples/*.h)
foreach(file IN LISTS files)
  file(STRINGS ${KVX_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  get_filename_component(folder ${file} DIRECTORY)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">]")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    cmake_path(APPEND folder "${name}" OUTPUT_VARIABLE path)
    cmake_path(NORMAL_PATH path)
    if(NOT EXISTS ${KVX_SOURCE_DIR}/${path})
      cmake_path(NORMAL_PATH name OUTPUT_VARIABLE path)
    endif()
    if(NOT path MATCHES "^([^/]*)/")
      continue()
    endif()
    list(FIND layers ${CMAKE_MATCH_1} is_layer)
    list(FIND KVX_PUBLIC_HEADERS ${path} public)
    if(is_layer GREATER_EQUAL 0 AND public LESS 0)
      string(APPEND faults "  ${file}: ${line} (not a public header)\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that run up the layers (or out of the engine):\n${faults}")
endif()
file(TOUCH ${KVX_STAMP})
