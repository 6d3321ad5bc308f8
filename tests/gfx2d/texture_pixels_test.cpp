// The picture record's sizing rule and the CPU side of texture upload: side
// rule, padded fill, squaring, the level filter, bleeding and normal maps.
#include <gtest/gtest.h>

#include <cmath>

#include "gfx2d/texture_pixels.h"
#include "gfx2d/texture_upload.h"
#include "picture_fixtures.h"

namespace {

using namespace picture_testing;

TEST(ImageBufferSizing, ReusesLargeEnoughBlocks) {
  ImageBuffer image;
  // A fresh buffer gets a block of exactly 4 x 4 x 4 = 64 bytes, so capacity counts bytes at four
  // per pixel, and has_alpha starts at 1.
  size_image_buffer(image, 4, 4);
  ASSERT_NE(image.pixels, nullptr);
  EXPECT_EQ(image.capacity, 64);
  EXPECT_EQ(image.has_alpha, 1);
  uint8_t* block = image.pixels;
  // One byte is marked and has_alpha cleared, so the next resize shows both whether the reused
  // block is zeroed and whether the flag is left as it was.
  image.pixels[5] = 9;
  image.has_alpha = 0;
  // Smaller: same block, zeroed, has_alpha untouched.
  size_image_buffer(image, 2, 3);
  EXPECT_EQ(image.pixels, block);
  EXPECT_EQ(image.capacity, 64);
  EXPECT_EQ(image.width, 2);
  EXPECT_EQ(image.height, 3);
  EXPECT_EQ(image.pixels[5], 0);
  EXPECT_EQ(image.has_alpha, 0);
  // Larger: a new block of exactly the size, has_alpha back to 1.
  size_image_buffer(image, 5, 4);
  // 5 x 4 x 4 = 80 bytes is more than the 64 held, and the new capacity is 80 exactly, with no
  // rounding up.
  EXPECT_EQ(image.capacity, 80);
  EXPECT_EQ(image.has_alpha, 1);
  // Releasing resets the pointer, the capacity and the sizes, so a released buffer reads as an
  // empty one and can be sized again.
  release_image_buffer(image);
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.capacity, 0);
  EXPECT_EQ(image.width, 0);
}

TEST(ImageBufferSizing, DoubleImageSize) {
  ImageBuffer image;
  make_image(image, 2, 1, {{1, 2, 3, 4}, {5, 6, 7, 8}});
  double_image_size(image);
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 2);
  const Rgba a{1, 2, 3, 4}, b{5, 6, 7, 8};
  // Each source pixel fills a 2 x 2 block: the one row a b becomes two identical rows of a a b b.
  EXPECT_EQ(all_pixels(image), (std::vector<Rgba>{a, a, b, b, a, a, b, b}));
  release_image_buffer(image);
}

TEST(TextureSide, DoublesFromEight) {
  // Each pair is an input and its expected side: the least power of two not below the input, never
  // under 16, so 0, 1 and 15 all give 16, 17 gives 32 and 16384 stays 16384.
  const int32_t cases[][2] = {{1, 16}, {0, 16}, {15, 16}, {16, 16}, {17, 32}, {100, 128}, {128, 128},
                              {129, 256}, {1000, 1024}, {16384, 16384}};
  for (const auto& c : cases) EXPECT_EQ(texture_side_for(c[0]), c[1]) << c[0];
}

Rgba numbered(int32_t x, int32_t y) {
  // Red and green carry the pixel's own column and row, so a misplaced texel shows which source
  // pixel landed there; blue and alpha stay fixed.
  return Rgba{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255};
}

TEST(PaddedTexture, RegionFillsBottomUp) {
  ImageBuffer image;
  std::vector<Rgba> pixels;
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 30; ++x) pixels.push_back(numbered(x, y));
  }
  make_image(image, 30, 20, pixels);
  const struct {
    int32_t x, y, w, h;  // resolved region
  } cases[] = {{0, 0, 30, 20}, {10, 5, 20, 15}, {3, 4, 5, 6}, {25, 18, 10, 10}, {-2, -3, 6, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.w << "x" << c.h);
    // The texture sides follow the region, not the picture: the 10 x 10 region at (25, 18) gets 16
    // x 16, even though only 5 x 2 of it lies inside the 30 x 20 picture.
    const int32_t tw = texture_side_for(c.w);
    const int32_t th = texture_side_for(c.h);
    ImageBuffer padded;
    fill_padded_texture(image, c.x, c.y, c.w, c.h, tw, th, padded);
    ASSERT_EQ(padded.width, tw);
    ASSERT_EQ(padded.height, th);
    EXPECT_EQ(padded.has_alpha, 1);
    for (int32_t v = 0; v < th; ++v) {
      for (int32_t u = 0; u < tw; ++u) {
        // Texel row v = 0 holds the region's bottom row y + h - 1, so rows run bottom-up; for
        // region (3, 4, 5, 6), v = 0 reads picture row 9. Anything past the region, or outside the
        // picture as with the negative origin, must be transparent black.
        const int32_t px = c.x + u;
        const int32_t py = c.y + c.h - 1 - v;
        const bool inside = u < c.w && v < c.h && px >= 0 && py >= 0 && px < 30 && py < 20;
        ASSERT_EQ(pixel_at(padded, u, v), inside ? numbered(px, py) : (Rgba{0, 0, 0, 0})) << u << "," << v;
      }
    }
    release_image_buffer(padded);
  }
  release_image_buffer(image);
}

TEST(PaddedTexture, UploadRefusesEmptyRegions) {
  ImageBuffer image;
  make_image(image, 8, 4, {});
  uint32_t texture = 0;
  // Each row is x, y, w, h; a width or height of 0 reaches to the picture's edge, so starting at x
  // = 8 or y = 4 of an 8 x 4 picture leaves nothing to upload, and the negative sizes leave
  // nothing either.
  const int32_t cases[][4] = {{8, 0, 0, 0}, {9, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, -1, 1}, {0, 0, 1, -3}};
  for (const auto& c : cases) {
    EXPECT_FALSE(upload_texture(image, c[0], c[1], c[2], c[3], texture, nullptr, false, false));
  }
  // No refused call hands out a texture name.
  EXPECT_EQ(texture, 0u);
  ImageBuffer empty;
  // A buffer that was never sized is refused as well, even with the region that means the whole
  // picture.
  EXPECT_FALSE(upload_texture(empty, 0, 0, 0, 0, texture, nullptr, false, false));
  release_image_buffer(image);
}

// Pixel (c, r) of a w-wide buffer, channel 0, for the filter tables.
uint8_t red(const uint8_t* p, int32_t w, int32_t c, int32_t r) { return p[(static_cast<size_t>(r) * w + c) * 4]; }

TEST(MipmapFilter, SquaringAveragesPairs) {
  // 4 x 2 to 2 x 2: horizontal pairs.
  std::vector<uint8_t> wide(4 * 2 * 4, 0);
  const uint8_t wide_red[8] = {10, 21, 100, 0, 7, 8, 255, 254};
  for (int k = 0; k < 8; ++k) wide[k * 4] = wide_red[k];
  // The call returns the square side and leaves the pixels packed at the new width, so red() reads
  // them as 2 wide; the averages truncate: (10 + 21) / 2 = 15 and (255 + 254) / 2 = 254.
  EXPECT_EQ(square_mipmap_base(wide.data(), 4, 2), 2);
  EXPECT_EQ(red(wide.data(), 2, 0, 0), 15);
  EXPECT_EQ(red(wide.data(), 2, 1, 0), 50);
  EXPECT_EQ(red(wide.data(), 2, 0, 1), 7);
  EXPECT_EQ(red(wide.data(), 2, 1, 1), 254);
  // 1 x 4 to 1 x 1: two vertical halvings.
  std::vector<uint8_t> tall(4 * 4, 0);
  const uint8_t tall_red[4] = {0, 100, 50, 51};
  for (int k = 0; k < 4; ++k) tall[k * 4] = tall_red[k];
  EXPECT_EQ(square_mipmap_base(tall.data(), 1, 4), 1);
  // The first halving gives (0 + 100) / 2 = 50 and (50 + 51) / 2 = 50, then those two 50s are
  // averaged again.
  EXPECT_EQ(red(tall.data(), 1, 0, 0), (50 + 50) / 2);
}

TEST(MipmapFilter, NextLevelSamplesTwoRowsDown) {
  // 4 x 4 to 2 x 2, every channel alike.
  std::vector<uint8_t> level(4 * 4 * 4);
  for (int32_t k = 0; k < 16; ++k) {
    // Every byte holds its pixel index times 10 plus its channel, so p() below recovers any source
    // byte from its column and row in the 4-wide level; p(1, 2, 3) is 9 * 10 + 3 = 93.
    for (int c = 0; c < 4; ++c) level[k * 4 + c] = static_cast<uint8_t>(k * 10 + c);
  }
  auto p = [](int32_t c, int32_t r, int ch) { return (r * 4 + c) * 10 + ch; };
  // The target is 2 x 2 and the source is read at twice that width. For channel 0 of pixel (0, 0):
  // (4 * 0 + 2 * 10 + 2 * 90 + 80) / 9 = 280 / 9 = 31.
  next_mipmap_level(level.data(), 2, 2);
  for (int ch = 0; ch < 4; ++ch) {
    SCOPED_TRACE(ch);
    // All four samples, the lower two from row 2.
    EXPECT_EQ(level[0 * 4 + ch], (4 * p(0, 0, ch) + 2 * p(1, 0, ch) + 2 * p(1, 2, ch) + p(0, 2, ch)) / 9);
    // Last column: (2 s0 + s3) / 3.
    EXPECT_EQ(level[1 * 4 + ch], (2 * p(2, 0, ch) + p(2, 2, ch)) / 3);
    // Last row: (2 s0 + s1) / 3.
    EXPECT_EQ(level[2 * 4 + ch], (2 * p(0, 2, ch) + p(1, 2, ch)) / 3);
    // The last pixel: s0 alone.
    EXPECT_EQ(level[3 * 4 + ch], p(2, 2, ch));
  }
  // 2 x 2 to 1 x 1: pixel (0, 0) alone.
  std::vector<uint8_t> small = {9, 8, 7, 6, 100, 100, 100, 100, 50, 50, 50, 50, 1, 1, 1, 1};
  // At 1 x 1 the target pixel is both the last row and the last column, so only source pixel (0,
  // 0) survives: 9, 8, 7, 6.
  next_mipmap_level(small.data(), 1, 1);
  EXPECT_EQ(std::vector<uint8_t>(small.begin(), small.begin() + 4), (std::vector<uint8_t>{9, 8, 7, 6}));
}

// In place, every level equals the filter computed from a separate copy.
TEST(MipmapFilter, InPlaceMatchesACopy) {
  for (int32_t side : {4, 8, 32}) {
    std::vector<uint8_t> level(static_cast<size_t>(side) * side * 4);
    // The bytes are arbitrary but fixed, so neighbouring samples differ and any misread position
    // shows up in the result.
    for (size_t k = 0; k < level.size(); ++k) level[k] = static_cast<uint8_t>((k * 37 + k / 7) % 256);
    for (int32_t w = side / 2; w >= 1; w /= 2) {
      // A snapshot of the level before the filter writes over it; expected values come only from
      // this copy, so if the in-place filter overwrote a source byte it still needed, the results
      // would disagree.
      const std::vector<uint8_t> previous = level;
      auto p = [&](int32_t c, int32_t r, int ch) {
        // The source level is 2w wide, so row r begins r * 2w pixels in.
        return int32_t{previous[(static_cast<size_t>(r) * 2 * w + c) * 4 + ch]};
      };
      next_mipmap_level(level.data(), w, w);
      for (int32_t r = 0; r < w; ++r) {
        for (int32_t c = 0; c < w; ++c) {
          for (int ch = 0; ch < 4; ++ch) {
            int32_t expected;
            // Interior pixels weight the four samples 4:2:2:1 over nine; the last column drops the
            // right-hand samples and the last row the lower ones, each then over three, and the
            // corner keeps s0 alone.
            if (c < w - 1 && r < w - 1) {
              expected = (4 * p(2 * c, 2 * r, ch) + 2 * p(2 * c + 1, 2 * r, ch) + 2 * p(2 * c + 1, 2 * r + 2, ch) +
                          p(2 * c, 2 * r + 2, ch)) / 9;
            } else if (r < w - 1) {
              expected = (2 * p(2 * c, 2 * r, ch) + p(2 * c, 2 * r + 2, ch)) / 3;
            } else if (c < w - 1) {
              expected = (2 * p(2 * c, 2 * r, ch) + p(2 * c + 1, 2 * r, ch)) / 3;
            } else {
              expected = p(2 * c, 2 * r, ch);
            }
            ASSERT_EQ(level[(static_cast<size_t>(r) * w + c) * 4 + ch], expected)
                << side << " " << w << " " << c << "," << r << " " << ch;
          }
        }
      }
    }
  }
  // Squaring 8 x 2 halves the width twice, in place.
  std::vector<uint8_t> wide(8 * 2 * 4);
  for (size_t k = 0; k < wide.size(); ++k) wide[k] = static_cast<uint8_t>(k * 11);
  const std::vector<uint8_t> source = wide;
  // Two width halvings, 8 to 4 and 4 to 2, reach the height 2, which is returned as the side.
  ASSERT_EQ(square_mipmap_base(wide.data(), 8, 2), 2);
  for (int32_t r = 0; r < 2; ++r) {
    for (int32_t c = 0; c < 2; ++c) {
      for (int ch = 0; ch < 4; ++ch) {
        auto s = [&](int32_t x) { return int32_t{source[(static_cast<size_t>(r) * 8 + x) * 4 + ch]}; };
        // Each halving truncates on its own, so the expectation nests: pairs within each group of
        // four first, then the two halves of the group.
        const int32_t half0 = (s(4 * c) + s(4 * c + 1)) / 2;
        const int32_t half1 = (s(4 * c + 2) + s(4 * c + 3)) / 2;
        EXPECT_EQ(wide[(static_cast<size_t>(r) * 2 + c) * 4 + ch], (half0 + half1) / 2);
      }
    }
  }
}

TEST(BleedTransparentPixels, NeighboursInsideThePicture) {
  const Rgba clear{0, 0, 0, 0};
  const Rgba a{10, 20, 30, 255};
  // b's channels are chosen so that an average with a truncates: (30 + 61) / 2 = 45.
  const Rgba b{20, 40, 61, 128};
  {
    // A 4 x 4 picture: (1, 1) and (2, 1) opaque, the rest clear.
    std::vector<Rgba> pixels(16, clear);
    pixels[1 * 4 + 1] = a;
    pixels[1 * 4 + 2] = b;
    ImageBuffer image;
    make_image(image, 4, 4, pixels);
    bleed_transparent_pixels(image);
    // (1, 2) has a directly above it and b diagonally: (10 + 20) / 2 = 15, (20 + 40) / 2 = 30, (30
    // + 61) / 2 = 45, and its alpha stays 0.
    EXPECT_EQ(pixel_at(image, 1, 2), (Rgba{15, 30, 45, 0}));
    // (0, 0) touches only a, diagonally, so it takes a's colour unaveraged.
    EXPECT_EQ(pixel_at(image, 0, 0), (Rgba{10, 20, 30, 0}));
    // (3, 0) lies on the border yet still receives colour: its one opaque neighbour is b at (2,
    // 1).
    EXPECT_EQ(pixel_at(image, 3, 0), (Rgba{20, 40, 61, 0}));
    // Opaque pixels are kept; (2, 2) has both opaque neighbours.
    EXPECT_EQ(pixel_at(image, 1, 1), a);
    EXPECT_EQ(pixel_at(image, 2, 2), (Rgba{15, 30, 45, 0}));
    // (3, 3) has no counted neighbour: clear pixels bled earlier never count.
    EXPECT_EQ(pixel_at(image, 3, 3), clear);
    release_image_buffer(image);
  }
  {
    // An opaque pixel on the border never lends its colour.
    std::vector<Rgba> pixels(9, Rgba{99, 99, 99, 0});
    pixels[0] = a;
    ImageBuffer image;
    make_image(image, 3, 3, pixels);
    bleed_transparent_pixels(image);
    // The clear pixels began as 99, 99, 99 with alpha 0 and end as all zero: a clear pixel with no
    // counted neighbour has its colour cleared to black.
    for (int32_t k = 1; k < 9; ++k) EXPECT_EQ(pixel_at(image, k % 3, k / 3), clear) << k;
    EXPECT_EQ(pixel_at(image, 0, 0), a);
    release_image_buffer(image);
  }
  {
    // An opaque centre colours its eight neighbours.
    std::vector<Rgba> pixels(9, clear);
    pixels[4] = a;
    ImageBuffer image;
    make_image(image, 3, 3, pixels);
    bleed_transparent_pixels(image);
    for (int32_t k = 0; k < 9; ++k) {
      if (k == 4) continue;
      // Every neighbour of the centre, edge and corner pixels alike, takes a's colour with alpha
      // 0.
      EXPECT_EQ(pixel_at(image, k % 3, k / 3), (Rgba{10, 20, 30, 0})) << k;
    }
    release_image_buffer(image);
  }
}

TEST(HeightToNormalMap, FlatAndBump) {
  {
    ImageBuffer image;
    // The height sits in blue; a constant height gives no slope, so every texel becomes the
    // straight-up normal 127, 127, 255, and alpha 77 is kept.
    std::vector<Rgba> flat(16 * 16, Rgba{1, 2, 200, 77});
    make_image(image, 16, 16, flat);
    height_to_normal_map(image);
    for (const Rgba& texel : all_pixels(image)) ASSERT_EQ(texel, (Rgba{127, 127, 255, 77}));
    release_image_buffer(image);
  }
  {
    // One raised texel at (4, 4) of an 8 x 8 map: the slopes around it.
    std::vector<Rgba> heights(64, Rgba{0, 0, 0, 255});
    heights[4 * 8 + 4] = Rgba{0, 0, 255, 255};
    ImageBuffer image;
    make_image(image, 8, 8, heights);
    height_to_normal_map(image);
    // Left of the bump dx = -2, right dx = 2; row 3 has dy = 2, row 5 dy = -2.
    const float n2 = 1.0f / std::sqrt(4.0f + 1.0f);
    // Truncates toward zero through an int before narrowing the value to a byte.
    const auto level = [](float v) { return static_cast<uint8_t>(static_cast<int32_t>(v)); };
    EXPECT_EQ(pixel_at(image, 3, 4), (Rgba{level((-2 * n2 + 1) * 0.5f * 255), 127, level((n2 + 1) * 0.5f * 255), 255}));
    EXPECT_EQ(pixel_at(image, 5, 4), (Rgba{level((2 * n2 + 1) * 0.5f * 255), 127, level((n2 + 1) * 0.5f * 255), 255}));
    EXPECT_EQ(pixel_at(image, 4, 3), (Rgba{127, level((2 * n2 + 1) * 0.5f * 255), level((n2 + 1) * 0.5f * 255), 255}));
    EXPECT_EQ(pixel_at(image, 4, 5), (Rgba{127, level((-2 * n2 + 1) * 0.5f * 255), level((n2 + 1) * 0.5f * 255), 255}));
    // A diagonal neighbour: dx = -1, dy = 1.
    const float n1 = 1.0f / std::sqrt(1.0f + 1.0f + 1.0f);
    EXPECT_EQ(pixel_at(image, 3, 3), (Rgba{level((-n1 + 1) * 0.5f * 255), level((n1 + 1) * 0.5f * 255),
                                           level((n1 + 1) * 0.5f * 255), 255}));
    // All of the bump's neighbours have the same height, 0, so the bump itself stays flat.
    EXPECT_EQ(pixel_at(image, 4, 4), (Rgba{127, 127, 255, 255}));
    EXPECT_EQ(pixel_at(image, 0, 0), (Rgba{127, 127, 255, 255}));
    release_image_buffer(image);
  }
  {
    // A gentle slope survives the division: heights 0, 1, 2, ... across.
    std::vector<Rgba> ramp;
    for (int32_t k = 0; k < 64; ++k) ramp.push_back(Rgba{0, 0, static_cast<uint8_t>(100 + k % 8), 255});
    ImageBuffer image;
    make_image(image, 8, 8, ramp);
    height_to_normal_map(image);
    // The heights rise by only one per column, 1/255 of the bump's step, and the red component
    // still falls below 127.
    EXPECT_LT(pixel_at(image, 3, 3)[0], 127);
    release_image_buffer(image);
  }
}

}  // namespace
