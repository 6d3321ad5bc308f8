// The messages and exit codes of kvx_pack.
#pragma once

constexpr const char* KVX_PACK_USAGE_TEXT = "usage: kvx_pack EXECUTABLE OUTPUT FILE...\n";
constexpr const char* KVX_PACK_CANNOT_READ_TEXT = "kvx_pack: cannot read \"%s\"\n";
constexpr const char* KVX_PACK_CANNOT_PACK_TEXT = "kvx_pack: %s\n";
constexpr const char* KVX_PACK_CANNOT_WRITE_TEXT = "kvx_pack: cannot write \"%s\"\n";
// The output is written under "." + its name + this, then renamed.
constexpr const char* KVX_PACK_TEMP_SUFFIX = ".kvx_pack-partial";
constexpr int KVX_PACK_EXIT_FAILED = 1;
constexpr int KVX_PACK_EXIT_USAGE = 2;
