# The engine's public headers: the ones a game includes (the commands of
# docs/commands.md, what the game supplies, the key names, the program
# entry). The install holds these and the headers they include; the game's
# and the examples' files include no other engine header (the include
# check, scripts/layer_includes.cmake).
set(KVX_PUBLIC_HEADERS
  core/assertions.h
  core/call_by_name.h
  core/command_line.h
  core/console.h
  core/data_list.h
  core/engine_array.h
  core/engine_globals.h
  core/engine_string.h
  core/game_unit.h
  core/last_error.h
  core/math_random.h
  core/numeric.h
  core/string_cipher.h
  core/string_operators.h
  core/text_encoding.h
  core/text_library.h
  core/text_split.h
  files/channel_commands.h
  files/clock.h
  files/declared_functions.h
  files/directory_listing.h
  files/engine_log.h
  files/file_system_commands.h
  files/ini_store.h
  files/line_store.h
  files/memory_blocks.h
  files/platform_info.h
  files/running_programs.h
  gfx2d/background_commands.h
  gfx2d/sprite_commands.h
  gfx2d/sprite_file_commands.h
  gfx2d/surface_commands.h
  gfx2d/text_commands.h
  gfx3d/object_building.h
  gfx3d/object_loading.h
  gfx3d/scene_commands.h
  gfx3d/scene_sprites.h
  gfx3d/shader_commands.h
  gfx3d/viewport_commands.h
  net/http_client.h
  net/net_commands.h
  net/socket_commands.h
  pathfind/path_commands.h
  shell/file_dialog.h
  shell/input_commands.h
  shell/input_line.h
  shell/key_codes.h
  shell/music.h
  shell/present.h
  shell/set_screen.h
  shell/sound.h
  shell/startup.h
  shell/video.h
)

# The public headers and every engine header they include, in turn.
function(kvx_public_header_closure source_dir out)
  set(found)
  set(todo ${KVX_PUBLIC_HEADERS})
  while(todo)
    list(POP_FRONT todo header)
    if(header IN_LIST found)
      continue()
    endif()
    list(APPEND found ${header})
    file(STRINGS ${source_dir}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        # A name beside the including file first, then from the top.
        get_filename_component(folder ${header} DIRECTORY)
        cmake_path(APPEND folder "${CMAKE_MATCH_1}" OUTPUT_VARIABLE name)
        cmake_path(NORMAL_PATH name)
        if(NOT EXISTS ${source_dir}/${name})
          cmake_path(NORMAL_PATH CMAKE_MATCH_1 OUTPUT_VARIABLE name)
        endif()
        list(APPEND todo ${name})
      endif()
    endforeach()
  endwhile()
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
