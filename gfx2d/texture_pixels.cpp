/*
 * CPU-side work on RGBA pixel buffers (four bytes per pixel, rows packed tight) that prepares
 * pictures for textures. A texture side is chosen as a power of two, and a picture region is
 * copied upside down into a padded buffer of that size. A non-square level is squeezed to a
 * square, and further mipmap levels are built in place from it. Two more passes reshape colour:
 * transparent pixels take their neighbours' colour, and a height map in the blue byte becomes a
 * normal map.
 */
#include "gfx2d/texture_pixels.h"

#include <algorithm>
#include <cmath>
#include <cstring>


// Powers of two from 16, doubling until the side fits or 1 << 30 is reached: side 5 gives 16, 100
// gives 128, and 128 gives 128.
int32_t texture_side_for(int32_t side) {
  int32_t texture = 8;
  do {
    texture *= 2;
  } while (texture < side && texture < (1 << 30));
  return texture;
}

// Picture row y lands in texture row h - 1 and row y + h - 1 in row 0, turning the region upside
// down. The copy is clipped to the picture, the texture and the region: x = -2, w = 4 on a 3-wide
// picture copies picture columns 0..1 into texture columns 2..3.
void fill_padded_texture(const ImageBuffer& image, int32_t x, int32_t y, int32_t w, int32_t h, int32_t tw,
                         int32_t th, ImageBuffer& padded) {
  size_image_buffer(padded, tw, th);
  padded.has_alpha = 1;
  // Region pixels outside the picture stay (0, 0, 0, 0), as does the padding.
  const int64_t x0 = std::max(x, 0);
  const int64_t y0 = std::max(y, 0);
  const int64_t x1 = std::min<int64_t>({image.width, int64_t{x} + tw, int64_t{x} + w});
  const int64_t y1 = std::min<int64_t>({image.height, int64_t{y} + th, int64_t{y} + h});
  // Nothing to copy across. A region wholly above or below the picture likewise leaves y0 >= y1,
  // and the loop does no rows.
  if (x0 >= x1) return;
  const size_t run = static_cast<size_t>(x1 - x0) * 4;
  for (int64_t py = y0; py < y1; ++py) {
    const int64_t v = h - 1 - (py - y);
    const uint8_t* source = image.pixels + (py * image.width + x0) * 4;
    std::memcpy(padded.pixels + (v * tw + (x0 - x)) * 4, source, run);
  }
}

// Halves the longer side until the sides match, averaging pairs in place and rounding down: 8x2
// becomes 4x2, then 2x2, and the answer is 2. Each pass writes pixels no later than the ones it
// still has to read, so one buffer serves.
int32_t square_mipmap_base(uint8_t* p, int32_t w, int32_t h) {
  while (w > h) {
    w /= 2;
    // Rows were 2w wide; each new pixel averages a horizontal pair.
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t c = 0; c < w; ++c) {
        const uint8_t* a = p + (static_cast<size_t>(r) * 2 * w + 2 * c) * 4;
        uint8_t* out = p + (static_cast<size_t>(r) * w + c) * 4;
        for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((a[k] + a[k + 4]) / 2);
      }
    }
  }
  while (h > w) {
    h /= 2;
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t c = 0; c < w; ++c) {
        const uint8_t* a = p + (static_cast<size_t>(2 * r) * w + c) * 4;
        const uint8_t* b = a + static_cast<size_t>(w) * 4;
        uint8_t* out = p + (static_cast<size_t>(r) * w + c) * 4;
        for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((a[k] + b[k]) / 2);
      }
    }
  }
  return w;
}

// w and h are the new level's sides; the level before is 2w wide. Each output mixes four samples
// weighted 4, 2, 2 and 1 out of 9. On the last column or row the samples past it drop out, leaving
// 2 and 1 out of 3, and the last corner keeps its one sample. A side of 0 still writes one pixel
// that way.
void next_mipmap_level(uint8_t* p, int32_t w, int32_t h) {
  const int32_t cols = std::max(w, 1);
  const int32_t rows = std::max(h, 1);
  const size_t row = static_cast<size_t>(2) * w;  // previous level's row length
  // Each new pixel lies at or before every sample a later pixel reads.
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const bool more_columns = c < w - 1;
      const bool more_rows = r < h - 1;
      const uint8_t* s0 = p + (static_cast<size_t>(2 * r) * row + 2 * c) * 4;
      const uint8_t* s1 = s0 + 4;
      const uint8_t* s3 = s0 + 2 * row * 4;
      const uint8_t* s2 = s3 + 4;
      uint8_t* out = p + (static_cast<size_t>(r) * w + c) * 4;
      for (int k = 0; k < 4; ++k) {
        int32_t value;
        if (more_columns && more_rows) {
          value = (4 * s0[k] + 2 * s1[k] + 2 * s2[k] + s3[k]) / 9;
        } else if (more_rows) {
          value = (2 * s0[k] + s3[k]) / 3;
        } else if (more_columns) {
          value = (2 * s0[k] + s1[k]) / 3;
        } else {
          value = s0[k];
        }
        out[k] = static_cast<uint8_t>(value);
      }
    }
  }
}

// Each fully transparent pixel takes the mean RGB of its opaque neighbours while its alpha stays
// 0, so filtering at an edge blends towards nearby colour rather than whatever the clear pixels
// held. With no opaque neighbour, it turns black. Only alpha decides which pixels lend colour, and
// alpha never changes, so working in place gives the same result in any order.
void bleed_transparent_pixels(ImageBuffer& image) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  uint8_t* p = image.pixels;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* pixel = p + (static_cast<size_t>(y) * w + x) * 4;
      if (pixel[3] != 0) continue;
      int32_t sum[3] = {0, 0, 0};
      int32_t n = 0;
      for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
        // Border rows and columns never lend their colour.
        if (ny < 1 || ny > h - 2) continue;
        for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
          if ((nx == x && ny == y) || nx < 1 || nx > w - 2) continue;
          const uint8_t* other = p + (static_cast<size_t>(ny) * w + nx) * 4;
          if (other[3] == 0) continue;
          for (int k = 0; k < 3; ++k) sum[k] += other[k];
          ++n;
        }
      }
      for (int k = 0; k < 3; ++k) pixel[k] = static_cast<uint8_t>(n ? sum[k] / n : 0);
    }
  }
}

// Sobel slopes of the blue byte, with rows as i and columns as j, give a normal packed into RGB as
// (component + 1) / 2 * 255; a flat area gives 127, 127, 255. Alpha is copied across. The new
// buffer replaces the old one only once it is complete, and capacity becomes exactly w * h * 4.
void height_to_normal_map(ImageBuffer& image) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  if (w <= 0 || h <= 0) return;
  const uint8_t* p = image.pixels;
  const size_t bytes = static_cast<size_t>(w) * h * 4;
  uint8_t* out = new uint8_t[bytes];
  // Heights from the blue byte, wrapping at all four edges.
  auto height = [&](int32_t column, int32_t row) -> int32_t {
    // Wrapped: on a 4-wide map, column -1 reads column 3 and column 4 reads column 0.
    column = (column % w + w) % w;
    row = (row % h + h) % h;
    return p[(static_cast<size_t>(row) * w + column) * 4 + 2];
  };
  for (int32_t i = 0; i < h; ++i) {
    for (int32_t j = 0; j < w; ++j) {
      const int32_t sx = height(j - 1, i + 1) + 2 * height(j - 1, i) + height(j - 1, i - 1) - height(j + 1, i + 1) -
                         2 * height(j + 1, i) - height(j + 1, i - 1);
      const int32_t sy = height(j - 1, i + 1) + 2 * height(j, i + 1) + height(j + 1, i + 1) - height(j - 1, i - 1) -
                         2 * height(j, i - 1) - height(j + 1, i - 1);
      // A floating division: an integer one would flatten every gentle slope.
      const float dx = static_cast<float>(sx) / 255.0f;
      const float dy = static_cast<float>(sy) / 255.0f;
      const float n = 1.0f / std::sqrt(dx * dx + dy * dy + 1.0f);
      uint8_t* texel = out + (static_cast<size_t>(i) * w + j) * 4;
      texel[0] = static_cast<uint8_t>(static_cast<int32_t>((dx * n + 1.0f) * 0.5f * 255.0f));
      texel[1] = static_cast<uint8_t>(static_cast<int32_t>((dy * n + 1.0f) * 0.5f * 255.0f));
      texel[2] = static_cast<uint8_t>(static_cast<int32_t>((n + 1.0f) * 0.5f * 255.0f));
      texel[3] = p[(static_cast<size_t>(i) * w + j) * 4 + 3];
    }
  }
  delete[] image.pixels;
  image.pixels = out;
  image.capacity = static_cast<int32_t>(bytes);
}
