// Why a load failed. The readers a loader tries each note what they found in
// the file; the command that gives up writes one line to the engine log:
//   <command>: cannot load "<file>": <cause> (<reader>: <word>; ...)
#pragma once
#include <cstdint>
#include <string>

// Ordered from the weakest finding to the strongest: the strongest any
// reader noted is the cause the line gives.
enum class LoadCause : int32_t {
  NOT_FOUND = 0,     // no such file, on disk or in the media pack
  NOT_A_FORMAT = 1,  // not a format the reader takes, or a kind of it it does not read
  DAMAGED = 2,       // the reader's format, damaged or cut short
  TOO_LARGE = 3,     // more than the reader takes
  IN_PACK = 4,       // inside the media pack, where the reader cannot read
  NO_DEVICE = 5,     // a sound or music with no sound device open to take it
};

constexpr const char* LOAD_FAILURE_FORMAT = "%s: cannot load \"%s\": %s\n";
constexpr const char* LOAD_CAUSE_NOT_FOUND_TEXT = "not found";
constexpr const char* LOAD_CAUSE_NOT_A_FORMAT_TEXT = "not a format the readers take";
constexpr const char* LOAD_CAUSE_DAMAGED_TEXT = "damaged or cut short";
constexpr const char* LOAD_CAUSE_TOO_LARGE_TEXT = "too large";
constexpr const char* LOAD_CAUSE_IN_PACK_TEXT = "inside the media pack, where the reader cannot read it";
constexpr const char* LOAD_CAUSE_NO_DEVICE_TEXT = "no sound device is open";

// The word of a load whose memory could not be had.
constexpr const char* LOAD_MEMORY_WORD = "more than memory holds";

// Reader names used in the notes.
constexpr const char* LOAD_READER_BMP = "BMP";
constexpr const char* LOAD_READER_PNG = "PNG";
constexpr const char* LOAD_READER_JPEG = "JPEG";
constexpr const char* LOAD_READER_PICTURE = "picture";
constexpr const char* LOAD_READER_WAV = "WAV";
constexpr const char* LOAD_READER_MODEL = "model";
constexpr const char* LOAD_READER_SCENE = "scene";
constexpr const char* LOAD_READER_SHADER = "shader";
constexpr const char* LOAD_READER_MUSIC = "music";
constexpr const char* LOAD_READER_VIDEO = "video";

// The text of a cause without the readers' words.
const char* load_cause_text(LoadCause cause);

// Forgets the notes of the last load; a loader calls it before its readers.
void begin_load_report();
// A reader's finding. Kept until the next begin_load_report (a few per load;
// further ones are dropped).
// Neither a note nor the log line lets a failed allocation out.
void note_load_failure(const char* reader, LoadCause cause, const char* word);
void note_load_failure(const char* reader, LoadCause cause, const std::string& word);
// The strongest cause noted since begin_load_report; NOT_FOUND when none.
LoadCause noted_load_cause();
// Whether any reader noted a finding since begin_load_report.
bool load_failure_noted();

// The log line for the notes: the strongest cause, followed by the words of
// the readers that found it (every reader's word when none took the file).
// With no note the cause is the one given.
std::string load_failure_line(const char* command, const char* file, LoadCause when_unnoted = LoadCause::NOT_FOUND);
// Appends that line to the engine log.
void log_load_failure(const char* command, const char* file, LoadCause when_unnoted = LoadCause::NOT_FOUND);
