// Why a file cannot be written at a name, for the log line of a save or a
// download that was refused.
#pragma once

constexpr const char* WRITE_REFUSAL_NO_NAME = "no file name";
constexpr const char* WRITE_REFUSAL_MEMORY_FILE = "a memory-file name, which is never written";
constexpr const char* WRITE_REFUSAL_FOLDER = "a folder is at the name";
constexpr const char* WRITE_REFUSAL_NO_FOLDER = "its folder does not exist";
constexpr const char* WRITE_REFUSAL_NOT_WRITTEN = "the file cannot be written";

// The cause a refused write of name gives: what the name itself shows, else
// WRITE_REFUSAL_NOT_WRITTEN (no permission, no room, a device or FIFO).
const char* file_write_refusal(const char* name);
