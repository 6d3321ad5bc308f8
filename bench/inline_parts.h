// A part drawn as the engine draws one alone, for the benches' inline GL
// frames: frame 0 welded into records of what it draws, in static buffers
// of the bench's own, one glDrawElements under the object matrix.
#pragma once
#include <map>
#include <vector>

#include "gfx3d/mesh.h"
#include "gfx3d/welded_mesh.h"
#include "platform/gl.h"

// The buffer names and record layout of one part; vertices stays 0 until the part's buffers are
// made, which marks an entry as filled.
struct InlinePart {
  GLuint vertices = 0;
  GLuint indices = 0;
  GLsizei count = 0;
  WeldedLayout layout{};
};

// Builds the part's GL buffers on its first call for that part and returns the cached entry
// afterwards; the cache is keyed by the part's address and its entries are kept for the program's
// life.
inline const InlinePart& inline_part(const MeshObjectX& shown) {
  static std::map<const MeshObjectX*, InlinePart> parts;
  InlinePart& p = parts[&shown];
  if (p.vertices != 0) return p;
  // update_welded_mesh writes the part's welded member, hence the cast away from const.
  MeshObjectX& part = const_cast<MeshObjectX&>(shown);
  update_welded_mesh(part);
  const WeldedMesh& mesh = part.welded;
  p.layout = welded_layout(mesh.has_uv, mesh.has_colours);
  // One record of layout.stride bytes per welded vertex: 1,000 vertices at a 28-byte stride make
  // 28,000 bytes.
  std::vector<uint8_t> records(mesh.vertices.size() * static_cast<size_t>(p.layout.stride));
  write_welded_records(mesh, p.layout, nullptr, nullptr, records.data());
  const auto& f = platform::gl_functions;
  f.glGenBuffersARB(1, &p.vertices);
  f.glGenBuffersARB(1, &p.indices);
  f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, p.vertices);
  f.glBufferDataARB(GL_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(records.size()), records.data(),
                    GL_STATIC_DRAW_ARB);
  f.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, p.indices);
  // Four bytes per index, matching the GL_UNSIGNED_INT of the draw.
  f.glBufferDataARB(GL_ELEMENT_ARRAY_BUFFER_ARB, static_cast<GLsizeiptrARB>(mesh.indices.size() * 4),
                    mesh.indices.data(), GL_STATIC_DRAW_ARB);
  // Unbinds both, so later array pointers set elsewhere are read as client memory rather than
  // offsets into these buffers.
  f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  f.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  p.count = static_cast<GLsizei>(mesh.indices.size());
  return p;
}

// The calls of a part drawn alone, untextured, lit.
inline void draw_inline_part(const MeshObjectX& part, const float* m) {
  const InlinePart& p = inline_part(part);
  const auto& f = platform::gl_functions;
  // With a buffer bound, the array pointers are byte offsets into it.
  const auto at = [](int32_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)); };
  glColor4f(1, 1, 1, 1);
  glEnable(GL_COLOR_MATERIAL);
  glEnableClientState(GL_VERTEX_ARRAY);
  if (p.layout.colour >= 0) glEnableClientState(GL_COLOR_ARRAY);
  glEnableClientState(GL_NORMAL_ARRAY);
  f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, p.vertices);
  f.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, p.indices);
  glVertexPointer(3, GL_FLOAT, p.layout.stride, at(0));
  // Normals start after the three position floats, at byte 12.
  glNormalPointer(GL_FLOAT, p.layout.stride, at(12));
  if (p.layout.colour >= 0) glColorPointer(4, GL_UNSIGNED_BYTE, p.layout.stride, at(p.layout.colour));
  // The push keeps the object matrix m out of the caller's modelview.
  glPushMatrix();
  glMultMatrixf(m);
  glDrawElements(GL_TRIANGLES, p.count, GL_UNSIGNED_INT, nullptr);
  glPopMatrix();
  glDisableClientState(GL_VERTEX_ARRAY);
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_NORMAL_ARRAY);
  f.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
  f.glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
  glDisable(GL_COLOR_MATERIAL);
  glColor4f(1, 1, 1, 1);
}
