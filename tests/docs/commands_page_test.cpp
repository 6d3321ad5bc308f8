// docs/commands.md against the command headers: every command declared there
// is on the page, and every name the page lists is a command.
//
// A command is a function declared in the global namespace of one of the
// headers below, minus the engine's own steps that the header also declares
// (its internal list). The page lists a command as a backticked name in the
// first cell of a table row.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One header to scan: its path below the source directory, and the names it declares that are
// engine steps rather than commands. Each internal name must still be declared there, or the test
// reports it as stale.
struct CommandHeader {
  const char* path;
  std::vector<std::string> internal;
};

const std::vector<CommandHeader>& command_headers() {
  // Built once on the first call and kept for the program's life; a name declared in two headers
  // is reported under the one listed first.
  static const std::vector<CommandHeader> headers = {
      {"core/engine_string.h",
       {"string_init_empty", "string_init_copy", "string_init_cstr", "string_init_int", "string_init_float",
        "string_init_double", "string_release", "string_assign", "string_assign_cstr", "string_assign_cstr_exact",
        "string_reserve", "string_buffer", "string_sync_length", "copy_bytes", "cstr_length"}},
      {"core/string_operators.h", {"string_to_wide"}},
      {"core/text_library.h", {"find_bytes", "find_first_in_set", "find_first_not_in_set", "hex_pair_value"}},
      {"core/text_split.h", {}},
      {"core/text_encoding.h", {"string_assign_wide", "string_init_wide"}},
      {"core/string_cipher.h",
       {"blowfish_create", "blowfish_destroy", "blowfish_set_key", "blowfish_encipher_block",
        "blowfish_decipher_block", "blowfish_padded_length", "blowfish_encode", "blowfish_decode"}},
      {"core/math_random.h", {"isaac_seed", "isaac_generate"}},
      {"core/engine_array.h",
       {"array_report_bounds", "array_report_bounds_1d", "array_bounds_line", "array_access_line",
        "array_index_failed", "array_index_failed_1d", "string_swap", "call_compare", "array_copy_element",
        "array_try_dim_int_exact"}},
      {"core/last_error.h", {}},
      {"core/assertions.h", {}},
      {"core/call_by_name.h", {"find_named_function", "update_pause_state"}},
      {"core/console.h", {}},
      {"core/command_line.h", {"command_line", "set_command_line"}},
      {"core/data_list.h", {"current_data_block"}},
      {"files/channel_commands.h", {}},
      {"files/file_system_commands.h", {}},
      {"files/directory_listing.h", {}},
      {"files/memory_blocks.h",
       {"has_memory_file_prefix", "parse_memory_file_name", "register_memory_block", "find_memory_block",
        "open_memory_file", "live_memory_block_count"}},
      {"files/ini_store.h",
       {"ini_document_instance", "ini_document_load", "ini_document_parse", "ini_document_get",
        "ini_document_find_section", "ini_section_find_pair", "ini_names_equal", "ini_document_write_back",
        "ini_document_text", "ini_document_held_bytes", "ini_flush_at_exit", "ini_pair_list_reserve",
        "ini_pair_list_clear", "ini_section_list_clear"}},
      {"files/line_store.h",
       {"line_file_store", "line_file_switch", "line_file_flush_at_exit", "line_file_put", "line_file_get"}},
      {"files/platform_info.h",
       {"set_gl_entry_probe", "language_code_for_id", "locale_answer", "calendar_text", "machine_id_text"}},
      {"files/running_programs.h", {}},
      {"files/declared_functions.h",
       {"declared_function_registry", "bind_declared_function", "bind_all_declared_functions",
        "release_declared_modules", "declared_function_bound"}},
      {"files/clock.h", {"init_clock"}},
      {"files/engine_log.h", {"start_new_error_log", "log_name"}},
      {"shell/present.h",
       {"exit_key_down", "main_window_handle", "reset_win32_msg_hook_lookup"}},
      {"shell/set_screen.h", {"apply_screen_mode", "display_windowed_for_program"}},
      {"shell/input_line.h", {}},
      {"shell/file_dialog.h", {"file_dialog_filters"}},
      {"shell/input_commands.h", {"normalise_axis", "hat_direction", "joystick_hat_direction"}},
      {"shell/sound.h",
       {"init_sound_device", "open_sound_device", "set_sound_window", "query_sound_caps", "release_sound_device",
        "refresh_sound_focus", "init_sound_slot", "load_sound_slot", "load_wav", "create_sound_buffer",
        "pick_sound_copy", "play_sound_slot", "sound_slot_playing", "stop_sound", "set_sound_slot_volume",
        "release_sound_slot", "clear_sound_slot", "destroy_sound_slot", "sound_volume_from_percent",
        "sound_channel_slot", "sound_channel_copy", "start_sound", "destroy_sound_slots",
        "release_sound_device_step"}},
      {"shell/music.h",
       {"music_path", "release_music_path", "restart_music_if_due", "stop_music_step", "music_mixer_volume"}},
      {"shell/video.h", {"fit_video_rect", "set_video_frame_seam", "video_display_size"}},
      {"gfx2d/sprite_commands.h", {"sprite_number_valid", "resolve_2d_media_name", "zoomed_rect", "alpha_mode_for"}},
      {"gfx2d/sprite_file_commands.h", {}},
      {"gfx2d/background_commands.h", {}},
      {"gfx2d/text_commands.h", {}},
      {"gfx2d/surface_commands.h", {}},
      {"gfx3d/viewport_commands.h", {}},
      {"gfx3d/scene_commands.h", {}},
      {"gfx3d/object_building.h", {}},
      {"gfx3d/object_loading.h", {"load_scene_file", "load_scene_texture"}},
      {"gfx3d/shader_commands.h", {"shader_message_callback", "check_shader_status", "reset_shader_support_notice"}},
      {"gfx3d/scene_sprites.h", {"render_sprite_billboard", "render_text_3d"}},
      {"pathfind/path_commands.h", {}},
      {"net/socket_commands.h", {}},
      {"net/http_client.h",
       {"http_body_share", "http_build_request", "http_get", "http_length_met", "http_reply_refused", "http_reply_whole",
        "http_request_allowed", "http_scan_header", "http_unchunk"}},
      {"net/net_commands.h",
       {"ask_host", "net_game_register_player", "net_game_destroy", "start_network", "stop_network_game",
        "release_network_sockets"}},
  };
  return headers;
}

std::string read_file(const std::string& path) {
  // If the file cannot be opened, nothing is read and the result is empty, which callers treat as
  // a read failure.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// KVX_SOURCE_DIR must be a string literal supplied when compiling; the parts are joined with '/'.
std::string source_path(const std::string& relative) { return std::string(KVX_SOURCE_DIR) + "/" + relative; }

bool is_word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The text with comments and preprocessor lines dropped and literals emptied
// (a literal keeps its quotes), so that no "//", brace or parenthesis inside
// a text can mislead the scan.
std::string code_only(const std::string& text) {
  std::string out;
  // True while only whitespace has been seen since the last newline, so '#' starts a preprocessor
  // line only as the first non-blank character.
  bool line_start = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (line_start && c == '#') {
      while (i < text.size() && text[i] != '\n') {
        // A backslash skips the next character, so a line continued with a backslash-newline is
        // dropped whole.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        ++i;
      }
      // The loop's own step then moves past the newline, so one newline stands for the whole
      // directive and line_start stays true.
      out += '\n';
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      out += '\n';
      line_start = true;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      i += 2;
      while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) ++i;
      // This leaves i on the closing '/', which the loop's step passes; an unclosed comment runs
      // to the end. The space keeps the words on either side apart.
      ++i;
      out += ' ';
      continue;
    }
    // Only the quotes survive, and a backslash skips the character after it so an escaped quote
    // does not close the literal. extern "C" thus becomes extern "", which global_functions looks
    // for.
    if (c == '"' || c == '\'') {
      out += c;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') ++i;
      }
      out += c;
      continue;
    }
    out += c;
    if (c == '\n') {
      line_start = true;
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      line_start = false;
    }
  }
  return out;
}

// Matches only whole words: "structure" does not count as "struct", since each match must have no
// word character just before or after it.
bool has_word(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_word_char(text[at - 1]);
    const bool ends = at + word.size() >= text.size() || !is_word_char(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

// The function named by one statement of the global namespace (the text
// before its ';', or before the '{' of its body), or "".
std::string declared_function(std::string statement) {
  // A template's parameter list goes first.
  size_t start = statement.find_first_not_of(" \t\r\n");
  // A blank statement, such as the empty text after a closing brace, declares nothing.
  if (start == std::string::npos) return "";
  statement = statement.substr(start);
  // Angle brackets are counted so a nested list, as in a default template argument, does not end
  // the skip early. "template <typename T>\nT* at(" leaves "\nT* at(", and an unbalanced list
  // yields "".
  if (statement.compare(0, 8, "template") == 0) {
    const size_t open = statement.find('<');
    if (open == std::string::npos) return "";
    int depth = 0;
    size_t i = open;
    for (; i < statement.size(); ++i) {
      if (statement[i] == '<') ++depth;
      if (statement[i] == '>' && --depth == 0) break;
    }
    if (i >= statement.size()) return "";
    statement = statement.substr(i + 1);
  }
  const size_t paren = statement.find('(');
  if (paren == std::string::npos) return "";
  // The head is only the text before the first '(', so an '=' of a default argument such as "int b
  // = 0" does not rule a function out below.
  const std::string head = statement.substr(0, paren);
  // "void (*hook)(int)": a pointer to a function.
  const size_t inside = statement.find_first_not_of(" \t\r\n", paren + 1);
  if (inside != std::string::npos && (statement[inside] == '*' || statement[inside] == '&')) return "";
  // Variables (initialised, or pointers to functions), types and aliases.
  if (head.find('=') != std::string::npos) return "";
  for (const char* word : {"using", "typedef", "struct", "class", "enum", "union", "static_assert", "operator"}) {
    if (has_word(head, word)) return "";
  }
  // The name is the last run of word characters before '(': "EngineString& ref" gives "ref", and
  // "[[noreturn]] void ends" gives "ends".
  size_t end = head.find_last_not_of(" \t\r\n");
  if (end == std::string::npos || !is_word_char(head[end])) return "";
  size_t begin = end;
  while (begin > 0 && is_word_char(head[begin - 1])) --begin;
  // A member defined outside its class is not a free function.
  if (begin >= 2 && head.compare(begin - 2, 2, "::") == 0) return "";
  const std::string name = head.substr(begin, end + 1 - begin);
  if (std::isdigit(static_cast<unsigned char>(name[0])) != 0) return "";
  // The name must follow a result type: "f(" alone declares nothing.
  if (head.find_first_not_of(" \t\r\n") == begin) return "";
  // Each of these keywords can be written before '(' like a call, so a head ending in one names no
  // function.
  for (const char* word : {"return", "sizeof", "decltype", "alignas", "noexcept"}) {
    if (name == word) return "";
  }
  return name;
}

// Every function declared or defined in the global namespace of a header
// (each overload's name once); what is inside a named namespace, a class or
// a function body is not.
std::set<std::string> global_functions(const std::string& header_text) {
  const std::string code = code_only(header_text);
  std::set<std::string> names;
  // Each open brace: whether its block is the global namespace's own
  // continuation (an extern "C" block), else something closed to the scan.
  std::vector<bool> transparent;
  // True at the top level, where the vector is empty, and inside any depth of transparent blocks;
  // one closed block anywhere on the stack hides everything within it.
  auto at_global = [&transparent] {
    for (bool open : transparent) {
      if (!open) return false;
    }
    return true;
  };
  std::string statement;
  for (char c : code) {
    // A '{' ends a head just as ';' does, so a definition with an inline body ("inline int
    // body(int v) {") is found before its body is entered.
    if (c == '{') {
      if (at_global()) {
        const std::string name = declared_function(statement);
        if (!name.empty()) names.insert(name);
      }
      // A block stays transparent only if it is opened at global level by a statement containing
      // extern "" (what code_only leaves of extern "C") and no '('. Namespace, class, enum and
      // function bodies and brace initialisers are all closed.
      transparent.push_back(at_global() && statement.find("extern \"\"") != std::string::npos &&
                            statement.find('(') == std::string::npos);
      statement.clear();
    } else if (c == '}') {
      // A stray '}' with nothing open is ignored rather than popping an empty stack.
      if (!transparent.empty()) transparent.pop_back();
      statement.clear();
    } else if (c == ';') {
      // Statements run across newlines, so a declaration spread over several lines reaches here as
      // one text.
      if (at_global()) {
        const std::string name = declared_function(statement);
        if (!name.empty()) names.insert(name);
      }
      statement.clear();
    } else {
      statement += c;
    }
  }
  return names;
}

// The backticked names in the first cell of each table row of the page, in
// page order (a name listed twice appears twice).
std::vector<std::string> page_names(const std::string& page) {
  std::vector<std::string> names;
  std::istringstream lines(page);
  std::string line;
  while (std::getline(lines, line)) {
    // Only lines that begin with '|' are table rows; a separator row of dashes holds no backticks
    // and adds nothing.
    if (line.empty() || line[0] != '|') continue;
    const size_t cell_end = line.find('|', 1);
    if (cell_end == std::string::npos) continue;
    const std::string cell = line.substr(1, cell_end - 1);
    // Backticks pair in order: after each name the search resumes past its closing tick, and an
    // unpaired last tick ends the cell.
    for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
      const size_t close = cell.find('`', open + 1);
      if (close == std::string::npos) break;
      const std::string name = cell.substr(open + 1, close - open - 1);
      // Only identifiers count, so a backticked header path such as core/text_library.h in the
      // first cell is skipped.
      bool identifier = !name.empty() && std::isdigit(static_cast<unsigned char>(name[0])) == 0;
      for (char n : name) identifier = identifier && is_word_char(n);
      if (identifier) names.push_back(name);
      open = close + 1;
    }
  }
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  // One name per indented line, for readable failure messages.
  for (const std::string& name : names) text += "\n  " + name;
  return text;
}

TEST(CommandsPage, HeaderScanFindsEveryFormOfDeclaration) {
  struct Case {
    const char* what;
    const char* text;
    std::set<std::string> expected;
  };
  // Each case feeds a header text straight to the scanner, so its rules are checked before the
  // real headers rely on them.
  const Case cases[] = {
      {"one line, and a default argument", "void plain(int a);\nint with_default(int a, int b = 0);\n",
       {"plain", "with_default"}},
      {"over several lines", "int32_t spread(int32_t a,\n               int32_t b,\n    double c);\n", {"spread"}},
      {"overloads count once", "int f(int a);\nint f(const char* a);\n", {"f"}},
      {"attribute, reference result, template, inline body",
       "[[noreturn]] void ends(int c);\nEngineString& ref(EngineString& s);\n"
       "template <typename T>\nT* at(EngineArray& a, int i0, int i1 = 0) {\n  if (i0 < 0) { return g(a); }\n  "
       "return h(a);\n}\ninline int body(int v) { return v; }\n",
       {"ends", "ref", "at", "body"}},
      {"members, variables, aliases and types are not functions",
       "struct S {\n  int member(int a);\n  void (*hook)();\n};\nextern int value;\n"
       "constexpr const char* TEXT = \"mem://(x){\";\nusing Hook = void (*)(int a);\n"
       "enum : int32_t { A = 1 };\nstruct Forward;\nconstexpr int TABLE[2] = {f(1), 2};\n"
       "void (*pointer_variable)(int);\nextern void (*extern_hook)();\n",
       {}},
      {"named namespaces are not the global one, extern \"C\" is",
       "namespace detail {\nvoid hidden(int a);\n}  // namespace detail\nextern \"C\" {\nvoid visible(int a);\n}\n"
       "// void commented(int a);\n/* void blocked(int a); */\n#define MACRO(x) x\nvoid after();\n",
       {"visible", "after"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(global_functions(c.text), c.expected) << c.what;
  }
}

TEST(CommandsPage, ListsEveryCommandAndOnlyCommands) {
  // read_file gives an empty text when the page cannot be opened, so the test stops here rather
  // than reporting every command as missing.
  const std::string page = read_file(source_path("docs/commands.md"));
  ASSERT_FALSE(page.empty()) << "docs/commands.md cannot be read";

  std::map<std::string, std::string> commands;  // name -> header
  std::vector<std::string> stale_internal;
  std::vector<std::string> headers_not_named;
  for (const CommandHeader& header : command_headers()) {
    const std::string text = read_file(source_path(header.path));
    ASSERT_FALSE(text.empty()) << header.path << " cannot be read";
    std::set<std::string> declared = global_functions(text);
    for (const std::string& name : header.internal) {
      // erase returns 0 when the name is not among those found, meaning the internal list names
      // something the header no longer declares.
      if (declared.erase(name) == 0) stale_internal.push_back(std::string(header.path) + ": " + name);
    }
    // What remains are the header's commands; emplace keeps the first header when two headers
    // declare the same name.
    for (const std::string& name : declared) commands.emplace(name, header.path);
    // Each header must be named on the page as a backticked path.
    if (page.find(std::string("`") + header.path + "`") == std::string::npos) {
      headers_not_named.push_back(header.path);
    }
  }
  EXPECT_TRUE(stale_internal.empty()) << "internal names the headers no longer declare:" << joined(stale_internal);
  EXPECT_TRUE(headers_not_named.empty()) << "command headers the page does not name:" << joined(headers_not_named);

  const std::vector<std::string> listed = page_names(page);
  std::set<std::string> seen;
  std::vector<std::string> unknown;
  std::vector<std::string> twice;
  for (const std::string& name : listed) {
    // An internal name listed on the page also lands in unknown, since internal names were erased
    // before commands were collected.
    if (commands.count(name) == 0) unknown.push_back(name);
    // insert reports false for a name already seen, so each extra listing is recorded.
    if (!seen.insert(name).second) twice.push_back(name);
  }
  std::vector<std::string> missing;
  // commands is a map, so missing names come out sorted.
  for (const auto& [name, header] : commands) {
    if (seen.count(name) == 0) missing.push_back(name + " (" + header + ")");
  }
  EXPECT_TRUE(missing.empty()) << "commands missing from docs/commands.md:" << joined(missing);
  EXPECT_TRUE(unknown.empty()) << "names on the page that no command header declares as a command:"
                               << joined(unknown);
  EXPECT_TRUE(twice.empty()) << "names listed more than once:" << joined(twice);
  // The number of commands found is stored as a test property in the report.
  RecordProperty("commands", static_cast<int>(commands.size()));
}

}  // namespace
