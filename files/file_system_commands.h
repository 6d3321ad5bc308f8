// The game language's commands on files and folders as a whole, and the
// name matching and ordering that folder listings use.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// Every '\' of the text becomes '/' in place, up to its first zero byte;
// returns the number of bytes before that zero byte.
int32_t to_forward_slashes(EngineString& text);
// Removes the folder (an empty one only) or deletes the file of that name;
// non-zero when it went. An open file is not deleted.
int32_t delete_path(EngineString name);
// One folder, its parent existing; 0 also when it exists already.
int32_t create_directory(EngineString name);
// Copies a file (or a live memory file) to the destination name in blocks
// of COPY_BLOCK_SIZE, through a new file that replaces the destination once
// complete (files/file_replacement.h). Clears the last error; sets error 3
// when either side cannot be opened (a folder at the destination included)
// or a block fails, and then the destination is as it was.
// A failed copy also writes one engine-log line:
//   copy_file: cannot copy "<source>" to "<destination>": <cause>
// the cause one of those below or of files/write_refusal.h.
void copy_file(EngineString source, EngineString destination);
constexpr const char* COPY_FILE_COMMAND = "copy_file";
constexpr const char* COPY_NO_SOURCE = "the source does not exist";
constexpr const char* COPY_SOURCE_UNREADABLE = "the source cannot be read";
constexpr const char* COPY_ONTO_ITSELF = "the source and the destination are one file";
// 1 when the name exists and is not a folder / is a folder.
int32_t file_exists(EngineString name);
int32_t directory_exists(EngineString name);
// The current folder with '/' separators and one trailing '/'; "" when the
// system cannot tell it.
EngineString current_directory();
// Clears the last error; 1 on success, 0 and error 3 on failure.
double set_current_directory(EngineString name);

// File-name wildcards: "*.*" matches every name; '*' any run, '?' one
// character but '.'; letters A to Z equal to a to z, other bytes exact.
int32_t wildcard_match(const char* pattern, const char* name);
// Negative, 0 or positive, comparing the texts with the ASCII letters in
// lower case (the listing order).
double compare_names_nocase(const EngineString& a, const EngineString& b);

// A copy's block: large enough that gigabytes are not held up by a call per
// few KiB.
constexpr uint32_t COPY_BLOCK_SIZE = 64 * 1024;
// The run of zeros a copy of a sparse source leaves as a hole: a page,
// the block of most file systems.
constexpr uint32_t COPY_HOLE_UNIT = 4096;
