// Positions drawn from client memory: the debug markers and the shadow
// volumes send their vertices as one array per draw.
#pragma once
#include <cstdint>

// Makes positions (components floats a vertex, 3 or 4) the only vertex
// array on, read from client memory: no buffer, no normals, colours or
// texture coordinates of an earlier draw come along.
void use_position_array(const float* positions, int32_t components);
