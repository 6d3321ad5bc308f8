// Mesh parts: the vertex record, the animation frame, the mesh with its
// palette, and the part class that object slots hold.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/grow_list.h"
#include "gfx3d/welded_mesh.h"

// One vertex: a node of a frame, a triangle corner or a render-list entry.
// Drawing hands arrays of these to OpenGL with the record size as stride.
struct MeshVertex {
  float position[3];
  float normal[3];
  float u;
  float v;  // held negated against the building commands and older files
  float light_rgb[3];
  float tangent[3];
  float bitangent[3];
  int32_t colour;  // 0x00BBGGRR, or a group marker -1 list, -2 strip, -3 fan
  uint8_t palette_index;
  float r;
  float g;
  float b;
  float a;
};

static_assert(sizeof(MeshVertex) == 92, "MeshVertex is the GL vertex stride");
static_assert(offsetof(MeshVertex, position) == 0);
static_assert(offsetof(MeshVertex, normal) == 12);
static_assert(offsetof(MeshVertex, u) == 24);
static_assert(offsetof(MeshVertex, v) == 28);
static_assert(offsetof(MeshVertex, light_rgb) == 32);
static_assert(offsetof(MeshVertex, tangent) == 44);
static_assert(offsetof(MeshVertex, bitangent) == 56);
static_assert(offsetof(MeshVertex, colour) == 68);
static_assert(offsetof(MeshVertex, palette_index) == 72);
static_assert(offsetof(MeshVertex, r) == 76);
static_assert(offsetof(MeshVertex, g) == 80);
static_assert(offsetof(MeshVertex, b) == 84);
static_assert(offsetof(MeshVertex, a) == 88);

using VertexList = GrowList<MeshVertex>;

// Group markers of node lists.
constexpr int32_t MARKER_TRIANGLES = -1;
constexpr int32_t MARKER_STRIP = -2;
constexpr int32_t MARKER_FAN = -3;
// -4 to -1 are reserved and never colours.
constexpr int32_t RESERVED_COLOUR_LOWEST = -4;
constexpr int32_t WHITE_COLOUR = 0xFFFFFF;

// The one marker predicate of node lists.
inline bool is_group_marker(int32_t colour) { return colour >= MARKER_FAN && colour <= MARKER_TRIANGLES; }
inline bool is_reserved_colour(int32_t colour) { return colour >= RESERVED_COLOUR_LOWEST && colour <= -1; }

// Triangle lists grow in small steps once built.
constexpr int32_t TRIANGLE_LIST_STEP = 8;
// Shadow lists after a part's clearing.
constexpr int32_t SHADOW_LIST_STEP = 64;

struct MeshFrame {
  VertexList nodes;      // build or file order, group markers included
  VertexList triangles;  // three corners per triangle
  float radius = 0.0f;
  float centre[3] = {0.0f, 0.0f, 0.0f};

  MeshFrame() = default;
  MeshFrame(const MeshFrame& other) { *this = other; }
  // Empties both lists (keeping their storage) and appends the source's.
  MeshFrame& operator=(const MeshFrame& other);
  // A growing frame list moves its frames: the lists change hands.
  MeshFrame(MeshFrame&& other) noexcept = default;
  MeshFrame& operator=(MeshFrame&& other) noexcept = default;
  ~MeshFrame();
};

class MeshObject {
 public:
  GrowList<MeshFrame> frames;
  VertexList render;  // frame 0's triangles as drawing blends or lights them
  GrowList<int32_t> palette;
  int32_t normals_done = 0;
  int32_t tangents_done = 0;
  // Grows whenever the triangle lists change (rebuilt, scaled, new normals),
  // so that buffers filled from them are refilled.
  uint32_t triangles_version = 0;

  MeshObject() = default;
  MeshObject(const MeshObject& other) : MeshObject() { *this = other; }
  MeshObject& operator=(const MeshObject& other);
  MeshObject(MeshObject&& other) noexcept = default;
  MeshObject& operator=(MeshObject&& other) noexcept = default;
  virtual ~MeshObject();

  virtual void build_triangles() {}
  void clear(bool release);
  void rebuild_palette();
  // Vertex normals from the faces and, when asked, tangents (every frame).
  void build_normals(bool want_normals, bool weld, bool want_tangents);
  void compute_bounds();
  void scale(float x, float y, float z);
};

// Neighbour of one triangle edge, for shadow volumes.
struct EdgeRecord {
  int32_t neighbour;   // the other triangle on the edge, -1 = open
  uint8_t silhouette;  // 1 while on the current silhouette
};
static_assert(sizeof(EdgeRecord) == 8);

// A part's last frustum test and what it was made of, bit for bit: the
// camera's planes (by their stamp), the object matrix and the frame's
// sphere. While all are the same, so is the answer.
struct CullRecord {
  uint64_t frustum_stamp = 0;  // 0: no test kept
  float matrix[16] = {};
  float centre[3] = {};
  float radius = 0.0f;
  bool in_view = false;
};

class MeshObjectX : public MeshObject {
 public:
  int32_t has_colours = 0;  // a palette entry other than white and markers
  int32_t static_vbo = 0;   // GL buffer names, 0 = none
  uint32_t static_vbo_version = 0;  // triangles_version the static buffer holds
  int32_t dynamic_vbo = 0;
  int32_t cel_texture = 0;
  uint32_t names_context = 0;  // the GL context the three names above are of
  float cel_row_scale = 0.0f;
  GrowList<EdgeRecord> edges;
  GrowList<uint8_t> facing;
  int32_t texture_a = 0;  // indices into the slot's textures (scene parts)
  int32_t texture_b = 0;
  // Frame 0 welded and indexed, with its static buffers.
  WeldedMesh welded;
  // Not copied with the part: it answers only for what it holds.
  CullRecord cull;

  MeshObjectX() = default;
  MeshObjectX(const MeshObjectX& other) : MeshObjectX() { *this = other; }
  // Deep copy of every list; GL names are copied as they are.
  MeshObjectX& operator=(const MeshObjectX& other);
  // Takes the other part's lists and GL names; the other forgets them.
  MeshObjectX(MeshObjectX&& other) noexcept : MeshObjectX() { *this = static_cast<MeshObjectX&&>(other); }
  MeshObjectX& operator=(MeshObjectX&& other) noexcept;
  ~MeshObjectX() override;

  void build_triangles() override;
  // build_triangles then compute_bounds, frame by frame (the same lists,
  // bounds and versions; the bounds are gathered as the corners are stored).
  void build_triangles_and_bounds();
  // The same in steps, for a loader that has the frames one at a time:
  // every frame once, in order, then the finish (render list, colour flag).
  void build_frame_triangles_and_bounds(int32_t frame);
  void finish_triangles_and_bounds();
  // The cel texture from the palette and the cel ramp, once (until the ramp
  // changes or the part is cleared); BGRA texels when the driver takes them.
  void build_cel_texture(uint8_t bgra_supported);
  // Empties the part and deletes the GL objects it names.
  void clear(bool release);
  // Forgets the GL names without deleting them (they moved elsewhere).
  void forget_gl_names();
  // Before the names are used or made: those of another context than the
  // current one are nothing in it, and are forgotten.
  void names_to_current_context();

  // Shadow volumes: which triangle shares each edge of frame 0 (once per
  // part), which triangles face the light and which of their edges form the
  // silhouette (per draw, light in object space), and the volume itself.
  void build_edge_adjacency();
  void mark_light_facing(const VertexList& triangles, const float* light);
  // With place, every vertex is placed by that matrix here (as plain draws
  // place theirs) instead of by the GL matrix.
  void draw_shadow_volume(const VertexList& triangles, const float* light, bool caps,
                          const float* place = nullptr);
};

// The bounding sphere of one frame's triangle corners (compute_bounds).
void compute_frame_bounds(MeshFrame& frame);
// The same sphere from what was gathered while the frame's triangles were
// built from its nodes: the corners' positions summed in list order, and the
// positions (x, y, z each) of the nodes that are corners, each once.
void set_frame_bounds(MeshFrame& frame, const float* sum, const float* corner_positions, int32_t corner_nodes);

bool reserve_frames(GrowList<MeshFrame>& list, int32_t n);
bool reserve_vertices(VertexList& list, int32_t n);
// Grows a slot's parts; the parts move with their GL names, nothing is deleted.
bool reserve_parts(GrowList<MeshObjectX>& list, int32_t n);

void set_vertex_colour(MeshVertex& vertex, int32_t colour);
// has_colours of a palette.
int32_t palette_has_colours(const GrowList<int32_t>& palette);
