/*
 * Reads a PNG file through libpng into an RGBA ImageBuffer, with one read at a time kept in the
 * process-wide png_state that the library callbacks reach. open_png_reader checks the signature,
 * installs the error and warning hooks, then under setjmp reads the header and sets the
 * transformations so rows come out as 8-bit grey, RGB or RGBA. read_png_rows decodes every row,
 * and close_png_reader frees the library structures and the file; it is put on the exit list on
 * first use. read_png_into widens the rows to 4 bytes per pixel, applying the colour key to RGB,
 * and read_png turns an allocation failure into a TOO_LARGE refusal. Each refusal is reported
 * through note_load_failure with its cause.
 */
#include "gfx2d/png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/exit_release.h"
#include "core/number_text.h"
#include "files/file_channel.h"
#include "files/load_report.h"
#include "gfx2d/image_buffer.h"
#include "platform/console.h"

namespace {

// The callbacks get no pointer of their own (the read function is installed with a null io
// pointer), so all they need lives here; height and row_bytes are set by open_png_reader for
// read_png_rows.
struct PngReadState {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FileChannel* channel = nullptr;
  bool error = false;
  char message[128] = {0};  // the library's word on the error
  char warning[128] = {0};  // and on what it found too large
  int32_t height = 0;
  size_t row_bytes = 0;
  int64_t claimed_width = 0;  // the header's sides
  int64_t claimed_height = 0;
  bool on_exit_list = false;
};

PngReadState png_state;

// libpng must never get control back from here: it would abort the process.
void on_png_error(png_structp png, png_const_charp message) {
  // The flag lets callers tell a library error from a size refusal, both of which come back as
  // false.
  png_state.error = true;
  std::snprintf(png_state.message, sizeof png_state.message, "%s", message != nullptr ? message : "");
  png_longjmp(png, 1);
}

// A side above the limit set on the library is only a warning, followed by
// an error that does not say which: the warning is kept for the report.
void on_png_warning(png_structp, png_const_charp message) {
  // Only warnings containing "exceeds" are kept; all others are dropped.
  if (message != nullptr && std::strstr(message, "exceeds") != nullptr) {
    std::snprintf(png_state.warning, sizeof png_state.warning, "%s", message);
  }
}

// A read that cannot deliver every byte is an error, never a silent gap.
void on_png_read(png_structp png, png_bytep data, size_t length) {
  if (length == 0) return;
  FileChannel* channel = png_state.channel;
  // The read must fit in int32 and end within the file before anything is read; any failure raises
  // a library error, which jumps back to the active setjmp.
  const bool whole = channel != nullptr && file_channel_is_open(*channel) && length <= INT32_MAX &&
                     int64_t{channel->position} + static_cast<int64_t>(length) <= channel->size &&
                     file_channel_read(*channel, data, static_cast<int32_t>(length));
  if (!whole) png_error(png, "short read");
}

// Returns false so callers can write return refuse(...).
bool refuse(LoadCause cause, const std::string& word) {
  note_load_failure(LOAD_READER_PNG, cause, word);
  return false;
}

// What the library said about a stream it gave up on.
bool refuse_stream() {
  // The library's limits are the reader's side limit.
  if (png_state.warning[0] != 0) {
    // The refusal text names sides one past the limit on the side the warning names, and 1 on the
    // other.
    const bool wide = std::strstr(png_state.warning, "width") != nullptr;
    return refuse(LoadCause::TOO_LARGE, image_size_refusal(wide ? IMAGE_SIDE_LIMIT + 1 : 1, wide ? 1 : IMAGE_SIDE_LIMIT + 1));
  }
  // Anything else is reported as a damaged stream with the library's own message.
  return refuse(LoadCause::DAMAGED, png_state.message);
}

void print_stdout(const std::string& text) { platform::write_stdout(text.data(), text.size()); }

// Replaces the first %s with the path and then the first %d with the number. Example: the
// bit-depth format with "a.png" and 16 gives "File a.png has bit depth 16.\n".
std::string format_path_line(const char* format, const char* path, int32_t number) {
  std::string line = format;
  const size_t s = line.find("%s");
  if (s != std::string::npos) line.replace(s, 2, path);
  const size_t d = line.find("%d");
  if (d != std::string::npos) line.replace(d, 2, std::to_string(number));
  return line;
}

// Header and transformations under the library's error recovery; nothing
// with a destructor lives in this frame.
bool read_header_guarded(int32_t& width, int32_t& height, int32_t& depth, int32_t& colour_type,
                         int32_t& channels, size_t& row_bytes) {
  png_structp png = png_state.png;
  png_infop info = png_state.info;
  // A jump from on_png_error lands here with png_state.error set, and the function returns false.
  if (setjmp(png_jmpbuf(png))) return false;
  // Sides over the limit then draw the "exceeds" warning kept by on_png_warning, followed by an
  // error.
  png_set_user_limits(png, static_cast<uint32_t>(IMAGE_SIDE_LIMIT), static_cast<uint32_t>(IMAGE_SIDE_LIMIT));
  // The library reads each of these ancillary chunks whole into a buffer
  // of its declared length, cleared first: a header claiming 2 GB would
  // cost 2 GB. None changes the pixels read here: they are passed over.
  static const png_byte unused_chunks[] = "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0"
                                          "sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0zTXt\0";
  // Each name takes 5 bytes with its terminator; the integer division drops the literal's final
  // null, giving the count of 17 names.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, unused_chunks, static_cast<int>(sizeof unused_chunks / 5));
  png_set_read_fn(png, nullptr, on_png_read);
  png_read_info(png, info);
  if (png_state.error) return false;
  png_state.claimed_width = png_get_image_width(png, info);
  png_state.claimed_height = png_get_image_height(png, info);
  // A refusal here leaves png_state.error false, which the caller reads as too large for the
  // claimed sides.
  if (!image_size_allowed(png_state.claimed_width, png_state.claimed_height)) return false;
  const int32_t type = png_get_color_type(png, info);
  const int32_t bits = png_get_bit_depth(png, info);
  // Palettes become RGB, grey below 8 bits becomes 8-bit grey, and a tRNS chunk adds an alpha
  // channel.
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (type == PNG_COLOR_TYPE_GRAY && bits < 8) png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_expand(png);
  if (!png_state.error) {
    // 16-bit samples are cut to 8 bits; below 8 bits, each sample gets a byte of its own.
    if (bits == 16) png_set_strip_16(png);
    if (bits < 8) png_set_packing(png);
  }
  // Makes the values read below describe the transformed rows, not the file's header.
  png_read_update_info(png, info);
  if (png_state.error) return false;
  width = static_cast<int32_t>(png_get_image_width(png, info));
  height = static_cast<int32_t>(png_get_image_height(png, info));
  depth = png_get_bit_depth(png, info);
  colour_type = png_get_color_type(png, info);
  channels = png_get_channels(png, info);
  row_bytes = png_get_rowbytes(png, info);
  return true;
}

bool read_image_guarded(uint8_t** rows) {
  png_structp png = png_state.png;
  // A second jump point is needed: the one in read_header_guarded belongs to a frame that has
  // already returned.
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_image(png, rows);
  // Reads the chunks that follow the image data.
  if (!png_state.error) png_read_end(png, nullptr);
  return !png_state.error;
}

}  // namespace

// Leaves every field empty, so a second call, including the one from the exit list, has nothing
// left to free.
void close_png_reader() {
  if (png_state.png != nullptr) {
    // The info structure is passed only when it was created.
    png_destroy_read_struct(&png_state.png, png_state.info != nullptr ? &png_state.info : nullptr, nullptr);
  }
  png_state.png = nullptr;
  png_state.info = nullptr;
  delete png_state.channel;  // closes the file
  png_state.channel = nullptr;
  png_state.height = 0;
  png_state.row_bytes = 0;
}

bool open_png_reader(const char* path, int32_t& width, int32_t& height, int32_t& row_bytes, int32_t& channels) {
  // The error fields are cleared before close_png_reader, which leaves them alone.
  png_state.error = false;
  png_state.message[0] = 0;
  png_state.warning[0] = 0;
  close_png_reader();
  // Registered once for the whole process.
  if (!png_state.on_exit_list) {
    register_exit_release(close_png_reader);
    png_state.on_exit_list = true;
  }
  png_state.channel = new FileChannel;
  FileChannel& channel = *png_state.channel;
  if (!file_channel_open_read(channel, path)) return refuse(LoadCause::NOT_FOUND, "cannot open");
  // The first byte is not examined.
  uint8_t signature[4] = {0, 0, 0, 0};
  // Bytes 1 to 3 must read "PNG"; the seek back to 0 lets libpng read the whole signature itself.
  if (channel.size < 4 || !file_channel_read(channel, signature, 4) || signature[1] != 'P' || signature[2] != 'N' ||
      signature[3] != 'G' || !file_channel_seek(channel, 0, ChannelSeek::FROM_START)) {
    file_channel_close(channel);
    return refuse(LoadCause::NOT_A_FORMAT, "no PNG signature");
  }
  png_state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  // No load failure is noted on these two early returns.
  if (png_state.png == nullptr) return false;
  png_set_error_fn(png_state.png, nullptr, on_png_error, on_png_warning);
  png_state.info = png_create_info_struct(png_state.png);
  if (png_state.info == nullptr) return false;
  int32_t w = 0, h = 0, depth = 0, colour_type = 0, n = 0;
  size_t bytes = 0;
  if (!read_header_guarded(w, h, depth, colour_type, n, bytes)) {
    // With no library error, the size check in read_header_guarded refused the claimed sides.
    return png_state.error ? refuse_stream()
                           : refuse(LoadCause::TOO_LARGE,
                                    image_size_refusal(png_state.claimed_width, png_state.claimed_height));
  }
  // Grey with alpha (and grey with a tRNS chunk) ends here, without a message.
  if (n != 1 && n != 3 && n != 4) return refuse(LoadCause::NOT_A_FORMAT, "grey with alpha");
  // After the transformations, any depth other than 8 is printed to standard output and refused.
  if (depth != 8) {
    print_stdout(format_path_line(PNG_BIT_DEPTH_FORMAT, path, depth));
    print_stdout(PNG_BIT_DEPTH_NOTE);
    return refuse(LoadCause::NOT_A_FORMAT, "bit depth " + std::to_string(depth));
  }
  if (colour_type != PNG_COLOR_TYPE_RGB && colour_type != PNG_COLOR_TYPE_GRAY &&
      colour_type != PNG_COLOR_TYPE_RGB_ALPHA) {
    // The colour-type format has no %d, so the 0 goes unused.
    print_stdout(format_path_line(PNG_COLOR_TYPE_FORMAT, path, 0));
    print_stdout(PNG_COLOR_TYPE_NOTE);
    return refuse(LoadCause::NOT_A_FORMAT, "colour type " + std::to_string(colour_type));
  }
  if (h == 0) return refuse(LoadCause::DAMAGED, "height 0");
  if (bytes > INT32_MAX) return refuse(LoadCause::TOO_LARGE, "rows of more than " + grouped_digits(INT32_MAX) + " bytes");
  // Kept for read_png_rows, which points height rows at row_bytes-byte steps.
  png_state.height = h;
  png_state.row_bytes = bytes;
  width = w;
  height = h;
  row_bytes = static_cast<int32_t>(bytes);
  channels = n;
  return !png_state.error;
}

// Needs a prior successful open; rows must hold height entries and data at least height *
// row_bytes bytes.
bool read_png_rows(uint8_t* data, uint8_t** rows) {
  if (png_state.png == nullptr) return false;
  for (int32_t i = 0; i < png_state.height; ++i) rows[i] = data + static_cast<size_t>(i) * png_state.row_bytes;
  return read_image_guarded(rows);
}

namespace {

bool read_png_into(ImageBuffer& image, const char* path, int32_t colour_key) {
  int32_t width = 0, height = 0, row_bytes = 0, channels = 0;
  if (!open_png_reader(path, width, height, row_bytes, channels)) {
    close_png_reader();
    return false;
  }
  std::vector<uint8_t*> rows(static_cast<size_t>(height));
  std::vector<uint8_t> data(static_cast<size_t>(row_bytes) * static_cast<size_t>(height) + 72);
  if (!read_png_rows(data.data(), rows.data())) {
    // Reports either the side warning or the library's message as the cause.
    refuse_stream();
    close_png_reader();
    return false;
  }
  size_image_buffer(image, width, height);
  // Grey and RGB pictures are marked as having no alpha, keyed pixels included.
  if (channels < 4) image.has_alpha = 0;
  uint8_t* out = image.pixels;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* in = rows[static_cast<size_t>(y)];
    // A keyed pixel's continue skips only the writes; the loop increment still advances both
    // pointers.
    for (int32_t x = 0; x < width; ++x, out += 4, in += channels) {
      if (channels == 1) {
        out[0] = out[1] = out[2] = in[0];
        out[3] = 255;
      } else if (channels == 3) {
        if (matches_colour_key(in[0], in[1], in[2], colour_key)) continue;  // stays (0, 0, 0, 0)
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = 255;
      } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        out[3] = in[3];
      }
    }
  }
  // Every path out frees the reader before returning.
  close_png_reader();
  return true;
}

}  // namespace

bool read_png(ImageBuffer& image, const char* path, int32_t colour_key) {
  // Allocation can fail in the vectors, the FileChannel or the message strings.
  try {
    return read_png_into(image, path, colour_key);
  } catch (const std::bad_alloc&) {
    // A picture that memory cannot hold fails its read, as one too large does.
    close_png_reader();
    // Leaves no partly filled picture behind.
    release_image_buffer(image);
    note_load_failure(LOAD_READER_PNG, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
    return false;
  }
}
