// The 3D engine object and its numbered object slots.
#pragma once
#include <cstdint>

#include "core/engine_string.h"
#include "core/grow_list.h"
#include "gfx3d/mesh.h"

struct OpenGLOrlumex;

constexpr int32_t OBJECT_SLOT_COUNT = 4096;
constexpr int32_t OBJECT_SLOTS_STEP = 128;
constexpr int32_t OBJECT_SLOTS_FIRST_CAPACITY = 512;
// A slot's parts and textures usually number one.
constexpr int32_t SLOT_LIST_STEP = 1;

struct ObjectSlot {
  uint8_t valid = 0;       // 1 while the slot holds a finished object
  uint8_t multi_part = 0;  // 1 when each part binds its own textures
  GrowList<MeshObjectX> parts;
  GrowList<uint32_t> textures;  // GL names owned by the slot

  ObjectSlot();
  ObjectSlot(const ObjectSlot&) = delete;
  ObjectSlot& operator=(const ObjectSlot&) = delete;
  ~ObjectSlot();

  // Empties the slot: parts cleared (and with release destroyed and freed),
  // textures deleted with one call.
  static void clear(ObjectSlot& slot, bool release);
};

// Sizes the slot table to n slots; slots that move keep their GL names.
void reserve_object_slots(GrowList<ObjectSlot>& list, int32_t n);

constexpr int32_t TRANSFORM_LEVELS = 16;
constexpr int32_t LEVEL_ROTATIONS = 16;
constexpr int32_t LEVEL_MATRICES = 16;
constexpr int32_t GL_LIGHT_COUNT = 8;

struct TransformRotation {
  float angle;  // degrees
  float x;
  float y;
  float z;
};

struct TransformLevel {
  int32_t matrix_count;
  int32_t rotation_count;
  TransformRotation rotations[LEVEL_ROTATIONS];
  float scale[3];
  float translation[3];
  float matrices[LEVEL_MATRICES][16];
  float matrix[16];  // column-major; the computed matrix once valid
  int32_t valid;
  // The matrix the last restart or push started from; every computation
  // begins here, so a record changed after a read is applied once.
  float start[16];
};

// a x + b y + c z + d >= 0 inside.
struct FrustumPlane {
  float a;
  float b;
  float c;
  float d;
};

// The planes in their stored order.
enum FrustumPlaneIndex : int32_t {
  FRUSTUM_RIGHT = 0,
  FRUSTUM_LEFT = 1,
  FRUSTUM_BOTTOM = 2,
  FRUSTUM_TOP = 3,
  FRUSTUM_FAR = 4,
  FRUSTUM_NEAR = 5,
  FRUSTUM_PLANES = 6,
};

constexpr uint32_t SHADER_SLOT_COUNT = 255;
// What use_shader takes for "no program".
constexpr uint32_t NO_SHADER_SLOT = 0xFFFFFFFFu;

// One shader slot's GL objects; 0 = none.
struct ShaderSlot {
  int32_t program;
  int32_t vertex_shader;
  int32_t fragment_shader;
};

// Receives the texts of the shader operations, one at a time.
using ShaderMessageCallback = void (*)(const char* text);

enum SpecialLightMode : uint8_t {
  SPECIAL_LIGHT_BUMP = 1,
  SPECIAL_LIGHT_CEL = 2,
  SPECIAL_LIGHT_SHADOWS = 3,
};

struct Orlumex3D {
  explicit Orlumex3D(OpenGLOrlumex* screen);
  Orlumex3D(const Orlumex3D&) = delete;
  Orlumex3D& operator=(const Orlumex3D&) = delete;
  virtual ~Orlumex3D();

  // Clears the slot and loads the file into it; true when it holds an object.
  bool load_object(const EngineString& name, int32_t slot);
  // Writes the slot's first part as a model file; what the writer answered.
  int32_t save_object(const EngineString& name, int32_t slot);
  // The slot of that number, or null outside 0 to 4095.
  ObjectSlot* slot_at(int32_t slot);

  void set_texture_offset(float u, float v);

  // Transform stack.
  void update_object_matrix();
  void apply_object_matrix();
  void reset_transform_stack();
  // The current level starts again from its parent's matrix.
  void restart_level();
  void push_level();
  void pop_level();

  // Camera, projection and frustum.
  void begin_scene(float near_distance, float far_distance, float fov);
  void set_camera(float eye_x, float eye_y, float eye_z, float target_x, float target_y, float target_z);
  void set_up_vector(float x, float y, float z);
  void update_frustum_planes();
  bool sphere_in_frustum(float x, float y, float z, float r) const;
  // The frame's sphere placed by m against the frustum, kept in the part's
  // cull record while its inputs are the same.
  bool part_in_view(CullRecord& kept, const MeshFrame& frame, const float* m) const;

  // Depth, fog, culling and the stencil pass.
  void set_depth_test(bool on);
  void clear_depth();
  void set_cull_mode(int32_t mode);
  void set_fog(int32_t colour, int32_t exponential, float a, float b);
  void set_stencil_pass(int32_t state);

  // Lights.
  void set_light(int32_t n, int32_t colour, float px, float py, float pz, float dx, float dy, float dz, float cutoff,
                 int32_t debug);
  void set_eye_light(int32_t n, int32_t colour);

  // Debug drawing, in world coordinates.
  void draw_axes(float x, float y, float z);
  void draw_point(const float* p, int32_t colour, float size);
  void draw_line(const float* p, const float* q, int32_t colour, float width);
  void draw_wire_sphere(const float* centre, float radius, int32_t colour, int16_t width);
  void draw_wire_box(const float* centre, const float* a, const float* b, const float* c, int32_t colour,
                     int16_t width);

  // Building objects by commands.
  void begin_object(int32_t slot, int32_t group_type);
  void begin_frame(int32_t frame);
  void add_vertex(float x, float y, float z, float u, float v, int32_t colour);
  void begin_group(int32_t group_type);
  void end_object();

  // Drawing objects.
  void draw_object(int32_t slot, int32_t a, int32_t b, float x, bool wrap);
  void draw_part(MeshObjectX& part, int32_t a, int32_t b, float x, bool wrap, const int32_t* ids);
  // Shadow mode: the special light casts stencil shadows while the pass is
  // open. A part then gives its shadow volume, not itself.
  bool casting_shadows() const;
  // Whether plain draws are placed by the engine into one stream (no shader
  // current, buffer objects there) rather than by the GL matrix.
  bool places_plain_draws() const;
  void prepare_shadow_part(MeshObjectX& part);
  // The volume of that frame for the light in object space; the object
  // matrix is up to date.
  void draw_part_shadow(MeshObjectX& part, int32_t frame);

  // Cel shading: a new ramp (n >= 1) drops every part's cel texture; the
  // outline is the render list's back faces, pushed out along the normals,
  // in black (inverse: the object matrix's inverse).
  void set_cel_ramp(const uint8_t* bytes, int32_t n);
  void draw_cel_outline(MeshObjectX& part, const MeshFrame& primary, const float* inverse);

  // Collision queries at the current object transform; shapes in world
  // coordinates.
  bool box_hits_part(const MeshObjectX& part, int32_t f, const float* c, const float* a1, const float* a2,
                     const float* a3);
  bool sphere_hits_part(const MeshObjectX& part, int32_t f, float r, const float* c);
  float ray_part_distance(const MeshObjectX& part, int32_t f, const float* o, const float* d);
  float cone_hits_part(const MeshObjectX& part, int32_t f, const float* q, const float* d, float half_angle);
  bool box_hits_object(int32_t slot, int32_t f, const float* c, const float* a1, const float* a2, const float* a3);
  bool sphere_hits_object(int32_t slot, int32_t f, float r, const float* c);
  float ray_object_distance(int32_t slot, int32_t f, const float* o, const float* d);
  float cone_hits_object(int32_t slot, int32_t f, const float* q, const float* d, float half_angle);
  bool sphere_hits_box(const float* c, float r, float hx, float hy, float hz);

  // Shader slots 0 to 254. A null callback reports nothing.
  bool load_shader(uint32_t slot, const char* vertex_name, const char* fragment_name,
                   ShaderMessageCallback callback);
  // Below 255 that slot's program, anything else (also -1) none.
  void use_shader(uint32_t slot);
  void set_uniform_float(const char* name, float value, ShaderMessageCallback callback);
  void set_uniform_int(const char* name, int32_t value, ShaderMessageCallback callback);
  void set_attribute_float(const char* name, float value, ShaderMessageCallback callback);
  void delete_shader(uint32_t slot);
  // The two texture units as the current program's samplers, when one is.
  void set_sampler_uniforms();

  GrowList<ObjectSlot> object_slots{OBJECT_SLOTS_STEP, OBJECT_SLOTS_FIRST_CAPACITY};
  int32_t build_frame = 0;
  FrustumPlane frustum[FRUSTUM_PLANES] = {};
  // Taken anew (from a count of all engines') whenever update_frustum_planes
  // changes the planes; 0 before the first.
  uint64_t frustum_stamp = 0;
  ShaderSlot shaders[SHADER_SLOT_COUNT] = {};
  int32_t current_shader = -1;
  uint8_t stencil_pass = 0;
  int8_t cull_mode = 0;
  TransformLevel levels[TRANSFORM_LEVELS] = {};
  int32_t level = 0;
  float projection[16] = {};
  float view[16] = {};
  float texture_offset_u = 0.0f;
  float texture_offset_v = 0.0f;
  uint8_t lights_mask = 0;
  uint8_t sphere_mapping = 0;
  OpenGLOrlumex* screen;  // not owned
  uint8_t special_light_on = 0;
  uint8_t special_light_mode = 0;
  float special_light_position[3] = {0.0f, 0.0f, 0.0f};
  int32_t special_light_colour = 0;
  float up[3] = {0.0f, 1.0f, 0.0f};
  float eye[3] = {0.0f, 0.0f, 0.0f};
  float target[3] = {0.0f, 0.0f, -1.0f};
  float view_tangent = 0.0f;
  float near_plane = 0.0f;
  float far_plane = 0.0f;
  int32_t normals_mode = 2;
};
