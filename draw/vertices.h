// The vertex records of the 2D batch and of the shared vertex-array
// submitters.
#pragma once

// One vertex of a 2D quad, four of them in fan order.
struct QuadVertex {
  float x;
  float y;
  float u;
  float v;
};

// One vertex of the text and billboard strips.
struct TextVertex {
  float x;
  float y;
  float z;
  float u;
  float v;
};

static_assert(sizeof(QuadVertex) == 16, "QuadVertex is submitted with stride 16");
static_assert(sizeof(TextVertex) == 20, "TextVertex is submitted with stride 20");
