// Where an executable's own bytes end, as its headers say: whatever follows
// was appended to it (a media pack).
#pragma once
#include <cstdint>

// Reads exactly n bytes at offset of the file into destination; false when
// they cannot be read.
using ExecutableRead = bool (*)(void* context, uint64_t offset, void* destination, uint32_t n);

// For an ELF file (32 or 64-bit, either byte order): true, with end the
// furthest byte its headers reach (its header, program and section header
// tables, every segment's and every section's file bytes), which may lie
// past size when the file was cut short. False for any other file, or one
// whose headers cannot be read: its end is not known.
bool executable_program_end(ExecutableRead read, void* context, uint64_t size, uint64_t& end);
// The same for a file held in memory.
bool executable_program_end(const uint8_t* bytes, uint64_t size, uint64_t& end);
