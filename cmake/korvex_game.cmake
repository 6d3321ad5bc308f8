# korvex_add_game(<name> SOURCES <file>... [MAIN <file>] [MEDIA <file>...])
#
# Makes a game from its unit and its media:
#   <name>_game        the game unit (an object library of SOURCES, linked
#                      to the engine library korvex: the engine calls into
#                      it, so its objects go in whole)
#   <name>_unpacked    the executable: MAIN (a program entry calling
#                      win_main; one is written when MAIN is not given)
#                      linked with the unit
#   <name>_executable  builds (with all) the file <name> in the current
#                      binary folder: the executable with the MEDIA files
#                      packed at its end by kvx_pack
# No target is named <name> itself, so the packed file and the targets never
# clash. MEDIA may name files that custom commands of the same folder make.
set(KVX_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

function(korvex_add_game name)
  cmake_parse_arguments(PARSE_ARGV 1 GAME "" "MAIN" "SOURCES;MEDIA")
  if(NOT GAME_SOURCES)
    message(FATAL_ERROR "korvex_add_game(${name}): no SOURCES")
  endif()
  if(GAME_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "korvex_add_game(${name}): unknown arguments ${GAME_UNPARSED_ARGUMENTS}")
  endif()
  add_library(${name}_game OBJECT ${GAME_SOURCES})
  target_link_libraries(${name}_game PUBLIC korvex)

  if(NOT GAME_MAIN)
    set(GAME_MAIN ${CMAKE_CURRENT_BINARY_DIR}/${name}_main.cpp)
    file(CONFIGURE OUTPUT ${GAME_MAIN} CONTENT
      "// The program entry: the engine's start-up runs the game unit.\n#include \"shell/startup.h\"\n\nint main() { return win_main(0, 0, nullptr, SHOW_NORMAL); }\n")
  endif()
  add_executable(${name}_unpacked ${GAME_MAIN})
  target_link_libraries(${name}_unpacked PRIVATE ${name}_game)
  # A sanitized game checks its leaks against the tests' one list.
  if(KVX_SANITIZE OR KVX_FUZZ)
    target_sources(${name}_unpacked PRIVATE ${KVX_CMAKE_DIR}/../tests/support/leak_suppressions.cpp)
  endif()

  set(packed ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${packed}
    COMMAND kvx_pack $<TARGET_FILE:${name}_unpacked> ${packed} ${GAME_MEDIA}
    DEPENDS kvx_pack ${name}_unpacked ${GAME_MEDIA}
    COMMENT "Packing the media into ${name}")
  add_custom_target(${name}_executable ALL DEPENDS ${packed})
endfunction()
