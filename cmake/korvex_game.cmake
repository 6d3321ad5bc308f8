# korvex_add_game(<name> SOURCES <file>... [MAIN <file>] [MEDIA <file>...])
#
# Makes a game from its unit and its media:
#   <name>_game        the game unit (an object library of SOURCES, linked
#                      to the engine library Korvex::korvex: the engine
#                      calls into it, so its objects go in whole)
#   <name>_unpacked    the executable: MAIN (a program entry calling
#                      win_main; one is written when MAIN is not given)
#                      linked with the unit
#   <name>_executable  builds (with all) the file <name> in the current
#                      binary folder (in its <config> folder under a
#                      multi-config generator): the executable with the
#                      MEDIA files packed at its end by kvx_pack
# No target is named <name> itself, so the packed file and the targets never
# clash. A relative MEDIA file is the calling folder's, as SOURCES are; MEDIA
# may name files that custom commands of the same folder make (by their full
# path in the binary folder).
#
# The same whether the engine is added (add_subdirectory) or installed
# (find_package): both give the Korvex:: names.

function(korvex_add_game name)
  cmake_parse_arguments(PARSE_ARGV 1 GAME "" "MAIN" "SOURCES;MEDIA")
  if(NOT GAME_SOURCES)
    message(FATAL_ERROR "korvex_add_game(${name}): no SOURCES")
  endif()
  if(GAME_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "korvex_add_game(${name}): unknown arguments ${GAME_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name}_game OBJECT ${GAME_SOURCES})
  target_link_libraries(${name}_game PUBLIC Korvex::korvex)

  if(NOT GAME_MAIN)
    set(GAME_MAIN ${CMAKE_CURRENT_BINARY_DIR}/${name}_main.cpp)
    file(CONFIGURE OUTPUT ${GAME_MAIN} CONTENT
      "// The program entry: the engine's start-up runs the game unit.\n#include \"shell/startup.h\"\n\nint main() { return win_main(0, 0, nullptr, SHOW_NORMAL); }\n")
  endif()
  add_executable(${name}_unpacked ${GAME_MAIN})
  target_link_libraries(${name}_unpacked PRIVATE ${name}_game)
  # A game on a sanitized engine checks its leaks against the engine's
  # list, which sits beside this file in an installed engine and in the
  # tests' support folder of a source tree.
  get_target_property(sanitized Korvex::korvex KVX_SANITIZED)
  if(sanitized)
    set(suppressions ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/leak_suppressions.cpp)
    if(NOT EXISTS ${suppressions})
      set(suppressions ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/support/leak_suppressions.cpp)
    endif()
    target_sources(${name}_unpacked PRIVATE ${suppressions})
  endif()

  set(media)
  foreach(file IN LISTS GAME_MEDIA)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND media ${file})
  endforeach()
  # Each configuration packs its own executable into its own file.
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    set(packed ${CMAKE_CURRENT_BINARY_DIR}/$<CONFIG>/${name})
  else()
    set(packed ${CMAKE_CURRENT_BINARY_DIR}/${name})
  endif()
  add_custom_command(OUTPUT ${packed}
    COMMAND Korvex::kvx_pack $<TARGET_FILE:${name}_unpacked> ${packed} ${media}
    DEPENDS Korvex::kvx_pack ${name}_unpacked ${media}
    COMMENT "Packing the media into ${name}"
    VERBATIM)
  add_custom_target(${name}_executable ALL DEPENDS ${packed})
endfunction()
