// What docs/commands.md states a load command does when it fails, read
// from the page itself: the load tests check the engine against the page,
// so the two cannot drift apart. A load command's last cell holds the
// clauses "not found: ..." and "cannot load: ...", each saying "error n"
// or "no error".
#pragma once
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#ifndef KVX_SOURCE_DIR
#error "the page is read from the source folder: define KVX_SOURCE_DIR"
#endif

namespace test_support {

enum class LoadFailureKind { NOT_FOUND, CANNOT_LOAD };

// The row of the command's table on the page ("" when it has none).
inline std::string commands_page_row(const std::string& command) {
  std::ifstream in(std::string(KVX_SOURCE_DIR) + "/docs/commands.md");
  const std::string name = "`" + command + "`";
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("| ", 0) != 0) continue;
    const size_t first_end = line.find(" |", 1);
    if (first_end != std::string::npos && line.substr(0, first_end).find(name) != std::string::npos) return line;
  }
  return "";
}

// The error code the page states for that failure, 0 for "no error"; -1
// when the row or the clause is missing.
inline int32_t stated_load_error(const std::string& command, LoadFailureKind kind) {
  const std::string row = commands_page_row(command);
  const size_t cell = row.rfind(" | ", row.size() >= 2 ? row.size() - 2 : 0);
  if (cell == std::string::npos) return -1;
  const std::string head = kind == LoadFailureKind::NOT_FOUND ? "not found" : "cannot load";
  std::stringstream clauses(row.substr(cell + 3));
  std::string clause;
  while (std::getline(clauses, clause, ';')) {
    const size_t start = clause.find_first_not_of(' ');
    if (start == std::string::npos || clause.compare(start, head.size(), head) != 0) continue;
    if (clause.find("no error") != std::string::npos) return 0;
    std::smatch code;
    if (std::regex_search(clause, code, std::regex("error ([0-9]+)"))) return std::stoi(code[1]);
    return -1;
  }
  return -1;
}

}  // namespace test_support
