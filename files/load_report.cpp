#include "files/load_report.h"

#include <new>
#include <vector>

#include "files/engine_log.h"

namespace {

// A load tries at most three picture readers; a reader that fails twice
// in one load still gives one line.
constexpr size_t LOAD_NOTE_LIMIT = 8;

struct LoadNote {
  std::string reader;
  LoadCause cause;
  std::string word;
};

std::vector<LoadNote>& notes() {
  static std::vector<LoadNote> list;
  return list;
}

}  // namespace

const char* load_cause_text(LoadCause cause) {
  switch (cause) {
    case LoadCause::NOT_A_FORMAT: return LOAD_CAUSE_NOT_A_FORMAT_TEXT;
    case LoadCause::DAMAGED: return LOAD_CAUSE_DAMAGED_TEXT;
    case LoadCause::TOO_LARGE: return LOAD_CAUSE_TOO_LARGE_TEXT;
    case LoadCause::IN_PACK: return LOAD_CAUSE_IN_PACK_TEXT;
    case LoadCause::NO_DEVICE: return LOAD_CAUSE_NO_DEVICE_TEXT;
    case LoadCause::NOT_FOUND: break;
  }
  return LOAD_CAUSE_NOT_FOUND_TEXT;
}

void begin_load_report() { notes().clear(); }

// The report takes memory of its own: a load that ran out of it keeps
// what was noted before and goes on without the rest.
void note_load_failure(const char* reader, LoadCause cause, const char* word) {
  std::vector<LoadNote>& list = notes();
  if (list.size() >= LOAD_NOTE_LIMIT) return;
  try {
    list.push_back({reader != nullptr ? reader : "", cause, word != nullptr ? word : ""});
  } catch (const std::bad_alloc&) {
  }
}

void note_load_failure(const char* reader, LoadCause cause, const std::string& word) {
  note_load_failure(reader, cause, word.c_str());
}

bool load_failure_noted() { return !notes().empty(); }

LoadCause noted_load_cause() {
  LoadCause strongest = LoadCause::NOT_FOUND;
  for (const LoadNote& note : notes()) {
    if (note.cause > strongest) strongest = note.cause;
  }
  return strongest;
}

std::string load_failure_line(const char* command, const char* file, LoadCause when_unnoted) {
  const std::vector<LoadNote>& list = notes();
  const LoadCause cause = list.empty() ? when_unnoted : noted_load_cause();
  std::string text = load_cause_text(cause);
  // A file that is not there has nothing more to say; a file no reader took
  // lists every reader's refusal.
  std::string words;
  if (cause != LoadCause::NOT_FOUND) {
    for (const LoadNote& note : list) {
      const bool named = cause == LoadCause::NOT_A_FORMAT ? note.cause != LoadCause::NOT_FOUND : note.cause == cause;
      if (!named) continue;
      if (!words.empty()) words += "; ";
      words += note.reader + ": " + log_name(note.word.c_str());
    }
  }
  if (!words.empty()) text += " (" + words + ")";
  // Filled in order: a file name may itself hold "%s".
  const std::string parts[3] = {command != nullptr ? command : "", log_name(file), text};
  std::string line = LOAD_FAILURE_FORMAT;
  size_t at = 0;
  for (const std::string& part : parts) {
    at = line.find("%s", at);
    line.replace(at, 2, part);
    at += part.size();
  }
  return line;
}

void log_load_failure(const char* command, const char* file, LoadCause when_unnoted) {
  try {
    append_error_log(load_failure_line(command, file, when_unnoted).c_str());
  } catch (const std::bad_alloc&) {
  }
  // The notes belong to this line; a later failure starts from none.
  begin_load_report();
}
