// A decoded picture: RGBA bytes, rows top-down, and the three picture readers.
#pragma once
#include <cstdint>
#include <string>

struct ImageBuffer {
  // 1: the pixels carry their own alpha; 0: colour-keyed or no alpha channel,
  // so the transparent pixels are still to be bled before upload.
  uint8_t has_alpha = 1;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t* pixels = nullptr;  // width * height * 4 bytes, owned
  int32_t capacity = 0;       // bytes allocated at pixels
};

// Sizes the record for w x h pixels (reusing a large enough block) and zeroes
// them; has_alpha becomes 1 when a new block is allocated.
void size_image_buffer(ImageBuffer& image, int32_t w, int32_t h);
// Frees the pixels and puts the record back in its fresh state.
void release_image_buffer(ImageBuffer& image);
// Replaces the picture by one twice as wide and high, each pixel a 2 x 2 block.
void double_image_size(ImageBuffer& image);

// colour_key is R | G << 8 | B << 16, or -1 for none.
bool read_bmp(ImageBuffer& image, const char* path, int32_t colour_key);
bool read_png(ImageBuffer& image, const char* path, int32_t colour_key);
bool read_jpeg(ImageBuffer& image, const char* path);

// The largest picture any reader accepts: the record sizes of sprites are
// 16-bit and the byte count must fit the 32-bit capacity.
constexpr int64_t IMAGE_SIDE_LIMIT = 32767;
constexpr int64_t IMAGE_PIXEL_LIMIT = int64_t{1} << 26;
// Sides from a file header, checked before they size or index anything.
bool image_size_allowed(int64_t width, int64_t height);
// The limit such sides pass, for the load report ("wider than 32,767
// pixels"); "" when they are allowed.
std::string image_size_refusal(int64_t width, int64_t height);

// While one lives, image_size_allowed also refuses a picture of more bytes
// of pixels (4 a pixel) than it leaves, so that a reader refuses it as too
// large before decoding it: a loader of many pictures (a scene) holds them
// within its own bound. Main thread only, as the readers are.
class ImageByteAllowance {
 public:
  explicit ImageByteAllowance(int64_t bytes);
  ~ImageByteAllowance();
  ImageByteAllowance(const ImageByteAllowance&) = delete;
  ImageByteAllowance& operator=(const ImageByteAllowance&) = delete;
  // Whether a picture was refused for it.
  bool refused() const;

 private:
  int64_t bytes_before_;
  bool refused_before_;
};
// Whether an 8-bit R, G, B triple is the colour key (a key with bits above
// the low 24 never matches).
inline bool matches_colour_key(uint8_t r, uint8_t g, uint8_t b, int32_t colour_key) {
  return static_cast<uint32_t>(colour_key) == (uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16);
}
