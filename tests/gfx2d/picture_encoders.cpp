/*
 * Builds PNG and JPEG files in memory for the picture tests. encode_png hands a PngPicture to
 * libpng, which writes through a callback into a byte vector. encode_jpeg and encode_cmyk_jpeg
 * both go through one libjpeg compressor that writes to a memory buffer, which is then copied out
 * and freed. png_chunk_offset walks a PNG file's chunks to find one by its four-letter type.
 */
#include "picture_encoders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>
#include <png.h>

namespace picture_testing {
namespace {

// libpng calls this for each block it writes; the io pointer is the vector given to
// png_set_write_fn, so bytes are appended in file order.
void append_bytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Output goes only into memory, so there is nothing to flush.
void no_flush(png_structp) {}

}  // namespace

std::vector<uint8_t> encode_png(const PngPicture& p) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append_bytes, no_flush);
  png_set_IHDR(png, info, p.width, p.height, p.bit_depth, p.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  for (const auto& entry : p.palette) palette.push_back(png_color{entry[0], entry[1], entry[2]});
  // PLTE is written only for a non-empty palette, each entry giving its first three bytes as red,
  // green and blue.
  if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  png_color_16 grey_level{};
  // tRNS is written only when there is a transparency table or the grey flag is set; a null
  // pointer stands for whichever part is absent.
  if (!p.transparency.empty() || p.grey_transparency) {
    png_set_tRNS(png, info, p.transparency.empty() ? nullptr : p.transparency.data(),
                 static_cast<int>(p.transparency.size()), p.grey_transparency ? &grey_level : nullptr);
  }
  png_write_info(png, info);
  // Row length comes from the pixel data, e.g. 96 bytes over 6 rows gives 16 bytes per row; a
  // height of 0 gives 0 and no rows.
  const size_t row_bytes = p.height ? p.rows.size() / p.height : 0;
  std::vector<png_bytep> rows;
  for (uint32_t y = 0; y < p.height; ++y) rows.push_back(const_cast<png_bytep>(p.rows.data() + y * row_bytes));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

namespace {

std::vector<uint8_t> encode_any_jpeg(int32_t width, int32_t height, int32_t components,
                                     const std::vector<uint8_t>& pixels, int32_t quality, bool progressive,
                                     FourChannelForm form) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  // Component count picks the input colour space: 1 grey, 3 RGB, 4 CMYK, anything else
  // JCS_UNKNOWN.
  cinfo.in_color_space = components == 1   ? JCS_GRAYSCALE
                         : components == 3 ? JCS_RGB
                         : components == 4 ? JCS_CMYK
                                           : JCS_UNKNOWN;
  jpeg_set_defaults(&cinfo);
  // Four channels are kept as CMYK with the Adobe marker, converted to YCCK, or written as plain
  // CMYK with the marker dropped, by form.
  if (components == 4 && form == FourChannelForm::ADOBE_YCCK) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  if (components == 4 && form == FourChannelForm::PLAIN_CMYK) cinfo.write_Adobe_marker = FALSE;
  jpeg_set_quality(&cinfo, quality, TRUE);
  // No chroma subsampling, so flat colours survive exactly enough to compare.
  for (int c = 0; c < cinfo.num_components; ++c) {
    cinfo.comp_info[c].h_samp_factor = 1;
    cinfo.comp_info[c].v_samp_factor = 1;
  }
  if (progressive) jpeg_simple_progression(&cinfo);
  // Rows are handed over one at a time; next_scanline advances after each, so the offset is
  // next_scanline * width * components bytes.
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + static_cast<size_t>(cinfo.next_scanline) * width * components);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> out(buffer, buffer + size);
  // jpeg_mem_dest allocated the buffer, so it is freed once its bytes are copied into the vector.
  std::free(buffer);
  return out;
}

}  // namespace

std::vector<uint8_t> encode_jpeg(int32_t width, int32_t height, int32_t components,
                                 const std::vector<uint8_t>& pixels, int32_t quality, bool progressive) {
  // The form matters only for four components, so ADOBE_CMYK changes nothing for grey or RGB
  // input.
  return encode_any_jpeg(width, height, components, pixels, quality, progressive, FourChannelForm::ADOBE_CMYK);
}

std::vector<uint8_t> encode_cmyk_jpeg(int32_t width, int32_t height, const std::vector<uint8_t>& cmyk,
                                      FourChannelForm form) {
  return encode_any_jpeg(width, height, 4, cmyk, 100, false, form);
}

// Scanning starts after the 8-byte signature; each chunk takes 12 + length bytes (length, type,
// data, CRC). Since no chunk starts before 8, a return of 0 means not found.
size_t png_chunk_offset(const std::vector<uint8_t>& file, const char* type) {
  size_t at = 8;
  while (at + 8 <= file.size()) {
    const uint32_t length = uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 |
                            file[at + 3];
    if (std::memcmp(&file[at + 4], type, 4) == 0) return at;
    at += 12 + length;
  }
  return 0;
}

}  // namespace picture_testing
