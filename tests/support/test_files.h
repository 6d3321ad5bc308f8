// What a test's program left behind: whole files and their lines.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace shell_testing {

// A shell function for driver scripts: waits until the file holds the text.
constexpr const char* SHELL_WAIT_FOR = R"SH(wait_for() {  # pattern file tenths
  for i in $(seq 1 "$3"); do grep -qF -- "$1" "$2" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}
)SH";

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The lines of the text, each with its line feed or without.
inline std::vector<std::string> lines_of(const std::string& text, bool with_line_feeds) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(with_line_feeds ? line + "\n" : line);
  return lines;
}

}  // namespace shell_testing
