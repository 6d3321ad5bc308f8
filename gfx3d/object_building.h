// Building objects by commands: a slot is filled frame by frame with vertices
// in strips, then ended, which checks the frames and derives what drawing
// needs. Also how built objects get normals and finding a free slot.
#pragma once
#include <cstdint>

// What building by commands remembers between calls.
struct ObjectBuildingState {
  // The slot under construction, -1 while no object is being built.
  int32_t slot = -1;
};
extern ObjectBuildingState object_building_state;

// The frame text of end_object: FRAME_TEXT_PARTS[0], the frame, [1], its node
// count, [2], frame 0's node count, [3].
constexpr const char* FRAME_TEXT_PARTS[4] = {"Frame ", " has ", " nodes, but must have (like frame 0) ", " nodes\n"};
// Each added vertex prints the frame and its node count.
constexpr const char* VERTEX_LINE_FORMAT = "%d %d\n";

// Group types of Orlumex3D::begin_group.
constexpr int32_t GROUP_TRIANGLES = 0;
constexpr int32_t GROUP_STRIP = 1;
constexpr int32_t GROUP_FAN = 2;

// The game's commands. A slot outside 0 to 4095 builds nothing.
void start_object(int32_t slot);
void start_object_frame(int32_t frame);
void add_object_vertex(double x, double y, double z, double u, double v, int32_t colour);
void start_object_strip();
void end_object();
void set_normals_mode(int32_t n);
// The first slot that holds no finished object, or -1.
int32_t find_free_object_slot();
