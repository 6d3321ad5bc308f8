// The messages and exit codes of kvx_pack.
#pragma once

constexpr const char* KVX_PACK_USAGE_TEXT =
    "usage: kvx_pack EXECUTABLE OUTPUT FILE...\n"
    "       kvx_pack --list FILE\n"
    "Writes OUTPUT: EXECUTABLE with a media pack of the FILEs at its end. When\n"
    "EXECUTABLE already ends with a pack, that pack is replaced: the new one holds\n"
    "its files and the FILEs, a FILE replacing an old file of the same name\n"
    "(letter case ignored). Each file is named by its last path component.\n"
    "--list prints one line per file in the pack at the end of FILE: its name,\n"
    "its size and its stored size in bytes, separated by tabs.\n";
constexpr const char* KVX_PACK_LIST_OPTION = "--list";
// Name (escaped and cut as the engine log shows names), size, stored size.
constexpr const char* KVX_PACK_LIST_LINE_TEXT = "%s\t%u\t%d\n";
// The file's name and the system's reason.
constexpr const char* KVX_PACK_CANNOT_READ_TEXT = "kvx_pack: cannot read \"%s\": %s\n";
constexpr const char* KVX_PACK_CANNOT_PACK_TEXT = "kvx_pack: %s\n";
// The executable's name and why its pack cannot be taken over.
constexpr const char* KVX_PACK_CANNOT_REPACK_TEXT = "kvx_pack: cannot replace the pack of \"%s\": %s\n";
// The file's name and why its pack cannot be listed.
constexpr const char* KVX_PACK_CANNOT_LIST_TEXT = "kvx_pack: cannot list the pack of \"%s\": %s\n";
constexpr const char* KVX_PACK_CANNOT_WRITE_TEXT = "kvx_pack: cannot write \"%s\": %s\n";
// Reasons of our own, where the system gives none.
constexpr const char* KVX_PACK_NOT_A_FILE_TEXT = "not a regular file";
constexpr const char* KVX_PACK_TOO_LARGE_TEXT = "larger than 2 GiB";
constexpr const char* KVX_PACK_CUT_SHORT_TEXT = "it became shorter while it was read";
// The output is written under "." + its name + this, then renamed.
constexpr const char* KVX_PACK_TEMP_SUFFIX = ".kvx_pack-partial";
constexpr int KVX_PACK_EXIT_FAILED = 1;
constexpr int KVX_PACK_EXIT_USAGE = 2;
