// The game language's commands on its eight numbered file channels. A bad
// channel number (other than in channel_open), a failed or short read and a
// failed write are fatal: they set the last error and end the program.
#pragma once
#include <cstdint>

#include "core/engine_string.h"

// Modes of channel_open: 1 or more reads, 0 writes, below 0 appends.
constexpr int32_t CHANNEL_MODE_WRITE = 0;
constexpr int32_t CHANNEL_LINE_BUFFER = 1024;
constexpr const char* CHANNEL_LINE_END = "\r\n";
// The causes of the fatal errors in the engine log: printf formats of the
// channel number and then the byte count.
constexpr const char* CHANNEL_OUTSIDE_TABLE_CAUSE = "file channel %d is not one of 0 to 7";
constexpr const char* CHANNEL_NOT_OPEN_CAUSE = "file channel %d is not open";
constexpr const char* CHANNEL_SHORT_READ_CAUSE = "file channel %d could not read %d bytes";
constexpr const char* CHANNEL_NO_LINE_CAUSE = "file channel %d could not read a line";
constexpr const char* CHANNEL_WRITE_FAILED_CAUSE = "file channel %d could not write %d bytes";

int32_t channel_first_free();
// Size of the named file (memory files included, no pack lookup); error 3 and
// 0 when it cannot be opened.
int32_t file_size(const EngineString& name);
// True at or past the end, for a closed channel and for a number outside 0..7.
bool channel_at_end(int32_t k);
bool channel_open(int32_t k, const EngineString& name, int32_t mode);
void channel_close(int32_t k);

void channel_read_i8(int32_t k, int32_t& value);
void channel_read_u8(int32_t k, int32_t& value);
void channel_read_i16(int32_t k, int32_t& value);
void channel_read_u16(int32_t k, int32_t& value);
void channel_read_i32(int32_t k, int32_t& value);
void channel_read_u32(int32_t k, int32_t& value);
void channel_read_f64(int32_t k, double& value);
void channel_read_f32(int32_t k, double& value);
void channel_read_bytes(int32_t k, EngineString& text, int32_t n);
void channel_read_line(int32_t k, EngineString& text);
void channel_read_line_number(int32_t k, double& value);
void channel_read_line_int(int32_t k, int32_t& value);

void channel_write_i8(int32_t k, int32_t value);
void channel_write_u8(int32_t k, int32_t value);
void channel_write_i16(int32_t k, int32_t value);
void channel_write_u16(int32_t k, int32_t value);
void channel_write_i32(int32_t k, int32_t value);
void channel_write_u32(int32_t k, int32_t value);
void channel_write_f64(int32_t k, double value);
void channel_write_f32(int32_t k, double value);
void channel_write_bytes(int32_t k, const EngineString& text);
void channel_write_line(int32_t k, const EngineString& text);

int32_t channel_position(int32_t k);
// mode: below 0 from the end, above 0 from the current position, 0 from the start.
void channel_seek(int32_t k, int32_t distance, int32_t mode);
