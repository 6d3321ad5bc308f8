// The PNG glue: one read in progress at a time, in process-wide state.
#pragma once
#include <cstdint>

constexpr const char* PNG_BIT_DEPTH_FORMAT = "File %s has bit depth %d.\n";
constexpr const char* PNG_BIT_DEPTH_NOTE = "Only bit depth of 8 is supported.\n";
constexpr const char* PNG_COLOR_TYPE_FORMAT = "File %s has unsupported color type.\n";
constexpr const char* PNG_COLOR_TYPE_NOTE = "Types GRAY, RGB and RGB_ALPHA are supported.\n";

// Opens the file, reads the header and sets up the conversion to 8-bit
// grey, RGB or RGBA. Releases what an earlier read left first.
bool open_png_reader(const char* path, int32_t& width, int32_t& height, int32_t& row_bytes, int32_t& channels);
// Points rows[i] at data + i * row_bytes and decodes the whole picture into
// them; false when the library rejected the stream.
bool read_png_rows(uint8_t* data, uint8_t** rows);
// Destroys the library structures and closes the file.
void close_png_reader();
