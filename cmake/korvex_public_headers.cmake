# The engine's public headers: the ones a game includes (the commands of
# docs/commands.md, what the game supplies, the key names, the program
# entry), then the engine headers those include, public too, so that no
# public header includes a private one. A game sees these and no other,
# installed or added (the install holds them; an added engine's korvex
# target names a folder of links to them). The include check
# (scripts/layer_includes.cmake) fails where a listed header is missing,
# a public header includes an engine header not listed, or the game's and
# the examples' files include one.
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
  # Included by the ones above.
  core/grow_list.h
  core/program_end.h
  core/project_options.h
  draw/buffers.h
  draw/capabilities.h
  draw/context.h
  draw/draw_layer.h
  draw/fixed_state.h
  draw/frame.h
  draw/matrices.h
  draw/programs.h
  draw/readbacks.h
  draw/targets.h
  draw/textures.h
  draw/vertices.h
  gfx2d/screen_object.h
  gfx2d/screen_records.h
  gfx3d/engine3d.h
  gfx3d/mesh.h
  gfx3d/welded_mesh.h
  net/net_game.h
  net/net_packets.h
  net/threads.h
  platform/audio.h
  platform/dialog.h
  platform/gl.h
  platform/library.h
  platform/music_check.h
  platform/sockets.h
  platform/system_info.h
  platform/window.h
  shell/window.h
)
