#include "gfx2d/jpeg_reader.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
// The library's headers need FILE and size_t declared before them.
#include <jerror.h>
#include <jpeglib.h>

#include "core/number_text.h"
#include "files/engine_log.h"
#include "files/file_channel.h"
#include "files/load_report.h"
#include "files/memory_blocks.h"
#include "gfx2d/image_buffer.h"
#include "platform/files.h"

namespace {

constexpr size_t JPEG_READ_CHUNK = 4096;
// The first sample block holds this many bytes of rows; it doubles as needed.
constexpr size_t JPEG_FIRST_SAMPLE_BYTES = size_t{1} << 20;
// More scans than any encoder writes for a picture (a progressive one takes
// about ten): each costs a pass over the whole picture, so a file repeating
// its scans would cost far more than its bytes.
constexpr int32_t JPEG_SCAN_LIMIT = 300;
// The work of all scans together, in blocks decoded: each scan is a pass
// over the blocks of its components, and a repeated scan costs about 12
// bytes of file. The default progression of the largest picture allowed
// (2^26 pixels, 2^20 blocks a component) comes to 6 such passes for grey,
// 14 for colour and 24 for four components at full resolution.
constexpr int64_t JPEG_SCAN_BLOCK_LIMIT = int64_t{32} << 20;

// The library's error exit jumps back here instead of ending the process.
// It keeps the first word on why the picture was refused, for the load report.
struct JpegErrorManager {
  jpeg_error_mgr standard;
  std::jmp_buf jump;
  LoadCause cause;
  char word[JMSG_LENGTH_MAX];
};

// A refusal found by the glue itself, before the library has a word.
void refuse_in(JpegErrorManager& error, LoadCause cause, const char* word) {
  if (error.word[0] != 0) return;
  error.cause = cause;
  std::snprintf(error.word, sizeof error.word, "%s", word);
}

// The start of a JPEG-LS frame, a format of its own under JPEG's markers.
constexpr int JPEG_LS_FRAME_MARKER = 0xF7;

// Whether the library stopped at a kind of JPEG it does not decode (lossless,
// hierarchical, JPEG-LS, 12 or 16 bits a sample) rather than at damage; any
// other precision is a damaged frame header.
bool unsupported_kind(const jpeg_error_mgr& error) {
  const int parameter = error.msg_parm.i[0];
  return error.msg_code == JERR_SOF_UNSUPPORTED ||
         (error.msg_code == JERR_BAD_PRECISION && (parameter == 12 || parameter == 16)) ||
         (error.msg_code == JERR_UNKNOWN_MARKER && parameter == JPEG_LS_FRAME_MARKER);
}

void on_jpeg_error_exit(j_common_ptr cinfo) {
  JpegErrorManager* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  if (error->word[0] == 0) {
    cinfo->err->format_message(cinfo, error->word);
    const bool other_kind = cinfo->err->msg_code == JERR_NO_SOI || unsupported_kind(*cinfo->err);
    error->cause = other_kind ? LoadCause::NOT_A_FORMAT : LoadCause::DAMAGED;
  }
  std::longjmp(error->jump, 1);
}

// The library prints nothing: a rejected picture is only a false result.
void on_jpeg_output_message(j_common_ptr) {}

// The library only warns when the scan data end before the picture does, and
// pads the rest with grey at the full cost of the size claimed: such a file
// is cut short, an error at the first warning. Other warnings pass.
void on_jpeg_emit_message(j_common_ptr cinfo, int level) {
  if (level < 0 && (cinfo->err->msg_code == JWRN_HIT_MARKER || cinfo->err->msg_code == JWRN_JPEG_EOF)) {
    on_jpeg_error_exit(cinfo);
  }
  if (level < 0) cinfo->err->num_warnings++;
}

// The progress record with the scans counted so far.
struct JpegProgress {
  jpeg_progress_mgr manager;  // first: the library hands its address back
  int32_t counted_scan;
  int64_t blocks;
};

// Called before each step of input, and so before the data of every scan:
// a scan whose blocks would take the work past the limit is not decoded.
void on_jpeg_progress(j_common_ptr cinfo) {
  j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > JPEG_SCAN_LIMIT) {
    refuse_in(*reinterpret_cast<JpegErrorManager*>(cinfo->err), LoadCause::DAMAGED, "too many scans");
    on_jpeg_error_exit(cinfo);
  }
  JpegProgress* progress = reinterpret_cast<JpegProgress*>(d->progress);
  if (d->input_scan_number == progress->counted_scan) return;
  progress->counted_scan = d->input_scan_number;
  for (int i = 0; i < d->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const jpeg_component_info* component = d->cur_comp_info[i];
    if (component == nullptr) continue;
    progress->blocks += static_cast<int64_t>(component->width_in_blocks) * component->height_in_blocks;
  }
  if (progress->blocks > JPEG_SCAN_BLOCK_LIMIT) {
    // Made before the jump out, which must leave no object to destroy.
    static const std::string word = "scans of more than " + grouped_digits(JPEG_SCAN_BLOCK_LIMIT) + " blocks";
    refuse_in(*reinterpret_cast<JpegErrorManager*>(cinfo->err), LoadCause::TOO_LARGE, word.c_str());
    on_jpeg_error_exit(cinfo);
  }
}

// A source over an engine file handle, read in chunks. A file that ends
// before its end-of-image marker is cut short: that is an error, as for a cut
// PNG, never padding made up for the missing data.
struct JpegFileSource {
  jpeg_source_mgr manager;
  platform::FileHandle file;
  int64_t delivered;  // bytes of the file handed to the library
  JOCTET buffer[JPEG_READ_CHUNK];
};

// The two bytes that start every JPEG.
constexpr int64_t JPEG_SIGNATURE_BYTES = 2;

void init_file_source(j_decompress_ptr) {}

boolean fill_file_source(j_decompress_ptr cinfo) {
  JpegFileSource* source = reinterpret_cast<JpegFileSource*>(cinfo->src);
  const int32_t n = platform::read_file(source->file, source->buffer, JPEG_READ_CHUNK);
  if (n <= 0) {
    // A file that ends before a JPEG's first marker (an empty one among
    // them) is no JPEG, not a cut one.
    if (source->delivered < JPEG_SIGNATURE_BYTES) {
      refuse_in(*reinterpret_cast<JpegErrorManager*>(cinfo->err), LoadCause::NOT_A_FORMAT, "no JPEG signature");
    }
    ERREXIT(cinfo, JERR_INPUT_EOF);
  }
  source->delivered += n;
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = static_cast<size_t>(n);
  return TRUE;
}

void skip_file_source(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* source = cinfo->src;
  if (count <= 0) return;
  size_t left = static_cast<size_t>(count);
  while (left > source->bytes_in_buffer) {
    left -= source->bytes_in_buffer;
    fill_file_source(cinfo);  // a skip past the end of the file is an error
  }
  source->next_input_byte += left;
  source->bytes_in_buffer -= left;
}

void term_file_source(j_decompress_ptr) {}

// a * b / 255, rounded.
inline uint8_t scale_255(uint32_t a, uint32_t b) {
  const uint32_t t = a * b + 128;
  return static_cast<uint8_t>(((t >> 8) + t) >> 8);
}

// Four-channel samples (the library gives YCCK as CMYK) become RGB in
// place, as image tools show them. Every tool writes and reads CMYK with
// each channel inverted, with the Adobe marker or without it, so
// R = C * K / 255 on the stored bytes, rounded, as djpeg gives it.
void cmyk_to_rgb(uint8_t* samples, size_t pixels) {
  for (size_t k = 0; k < pixels; ++k) {
    const uint8_t* in = samples + 4 * k;
    const uint8_t r = scale_255(in[0], in[3]);
    const uint8_t g = scale_255(in[1], in[3]);
    const uint8_t b = scale_255(in[2], in[3]);
    uint8_t* out = samples + 3 * k;
    out[0] = r;
    out[1] = g;
    out[2] = b;
  }
}

struct JpegDecode {
  jpeg_decompress_struct cinfo;
  JpegErrorManager error;
  JpegFileSource source;
  JpegProgress progress;
  uint8_t* samples;
};

// Everything the library does runs under its error recovery; this frame
// holds nothing with a destructor.
bool decode_guarded(JpegDecode& d, int32_t& width, int32_t& height, int32_t& components) {
  if (setjmp(d.error.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.source.manager.init_source = init_file_source;
  d.source.manager.fill_input_buffer = fill_file_source;
  d.source.manager.skip_input_data = skip_file_source;
  d.source.manager.resync_to_restart = jpeg_resync_to_restart;
  d.source.manager.term_source = term_file_source;
  d.source.manager.next_input_byte = nullptr;
  d.source.manager.bytes_in_buffer = 0;
  d.source.delivered = 0;
  d.cinfo.src = &d.source.manager;
  d.progress.manager.progress_monitor = on_jpeg_progress;
  d.progress.counted_scan = 0;
  d.progress.blocks = 0;
  d.cinfo.progress = &d.progress.manager;
  jpeg_read_header(&d.cinfo, TRUE);
  // Refused before anything is decoded or allocated: the start of a
  // progressive file allocates for the whole picture the header claims.
  components = d.cinfo.num_components;
  if (components != 1 && components != 3 && components != 4) {
    refuse_in(d.error, LoadCause::NOT_A_FORMAT, "channels not 1, 3 or 4");
    return false;
  }
  if (!image_size_allowed(d.cinfo.image_width, d.cinfo.image_height)) {
    refuse_in(d.error, LoadCause::TOO_LARGE, image_size_refusal(d.cinfo.image_width, d.cinfo.image_height).c_str());
    return false;
  }
  d.cinfo.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d.cinfo);
  const int64_t w = d.cinfo.output_width;
  const int64_t h = d.cinfo.output_height;
  const int64_t n = d.cinfo.output_components;
  if (!image_size_allowed(w, h) || n < 1) {
    refuse_in(d.error, n < 1 ? LoadCause::DAMAGED : LoadCause::TOO_LARGE,
              n < 1 ? "no components" : image_size_refusal(w, h).c_str());
    return false;
  }
  // The sample block grows with the rows decoded, so a header's claim costs
  // nothing until the data for it is there.
  const size_t row_bytes = static_cast<size_t>(w * n);
  size_t room_rows = 0;
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    const size_t y = d.cinfo.output_scanline;
    if (y == room_rows) {
      size_t grown = room_rows == 0 ? JPEG_FIRST_SAMPLE_BYTES / (row_bytes == 0 ? 1 : row_bytes) : room_rows * 2;
      if (grown < 1) grown = 1;
      if (grown > static_cast<size_t>(h)) grown = static_cast<size_t>(h);
      uint8_t* bigger = new (std::nothrow) uint8_t[grown * row_bytes + 1];
      if (bigger == nullptr) {
        refuse_in(d.error, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
        return false;
      }
      if (d.samples != nullptr) std::memcpy(bigger, d.samples, y * row_bytes);
      delete[] d.samples;
      d.samples = bigger;
      room_rows = grown;
    }
    JSAMPROW row = d.samples + y * row_bytes;
    if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) {
      refuse_in(d.error, LoadCause::DAMAGED, "rows cut short");
      return false;
    }
  }
  jpeg_finish_decompress(&d.cinfo);
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  components = static_cast<int32_t>(n);
  if (components == 4) {
    cmyk_to_rgb(d.samples, static_cast<size_t>(w * h));
    components = 3;
  }
  return true;
}

bool refuse(LoadCause cause, const char* word) {
  note_load_failure(LOAD_READER_JPEG, cause, word);
  return false;
}

// A memory file is never decoded; the report still says whether it is a
// JPEG the pack holds, or a file of another format.
bool refuse_memory_file(const char* path) {
  FileChannel channel;
  uint8_t head[3] = {0, 0, 0};
  const bool jpeg = file_channel_open_read(channel, path) && channel.size >= 3 && file_channel_read(channel, head, 3) &&
                    head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
  if (!jpeg) return refuse(LoadCause::NOT_A_FORMAT, "no JPEG signature");
  return refuse(LoadCause::IN_PACK, "only files on disk are read");
}

}  // namespace

bool decode_jpeg_file(const char* path, int32_t& width, int32_t& height, int32_t& components, uint8_t*& samples) {
  // Operating-system files only, found as every reader finds them.
  if (path == nullptr) return false;
  if (has_memory_file_prefix(path)) return refuse_memory_file(path);
  std::string resolved;
  if (!platform::resolve_existing_name(path, resolved)) return refuse(LoadCause::NOT_FOUND, "cannot open");
  if (platform::path_kind(resolved.c_str()) != platform::PathKind::FILE) return refuse(LoadCause::NOT_FOUND, "a folder");
  JpegDecode* d = new JpegDecode();
  d->cinfo.err = jpeg_std_error(&d->error.standard);
  d->error.standard.error_exit = on_jpeg_error_exit;
  d->error.standard.output_message = on_jpeg_output_message;
  d->error.standard.emit_message = on_jpeg_emit_message;
  d->source.file = platform::open_file_read(resolved.c_str());
  bool decoded = false;
  if (d->source.file != platform::NO_FILE) {
    decoded = decode_guarded(*d, width, height, components);
    if (!decoded) refuse(d->error.word[0] != 0 ? d->error.cause : LoadCause::DAMAGED, d->error.word);
  } else {
    refuse(LoadCause::NOT_FOUND, "cannot open");
  }
  jpeg_destroy_decompress(&d->cinfo);
  platform::close_file(d->source.file);
  if (decoded) {
    samples = d->samples;
  } else {
    delete[] d->samples;
  }
  delete d;
  return decoded;
}

bool read_jpeg(ImageBuffer& image, const char* path) {
  int32_t width = 0, height = 0, components = 0;
  uint8_t* samples = nullptr;
  if (!decode_jpeg_file(path, width, height, components, samples)) {
    if (components != 0 && components != 1 && components != 3 && components != 4) {
      std::string line = JPEG_CHANNELS_LOG_FORMAT;
      line.replace(line.find("%d"), 2, std::to_string(components));
      append_error_log(line.c_str());
    }
    return false;
  }
  try {
    size_image_buffer(image, width, height);
  } catch (const std::bad_alloc&) {
    // A picture that memory cannot hold fails its read, as one too large does.
    delete[] samples;
    note_load_failure(LOAD_READER_JPEG, LoadCause::TOO_LARGE, LOAD_MEMORY_WORD);
    return false;
  }
  image.has_alpha = 0;
  const uint8_t* in = samples;
  uint8_t* out = image.pixels;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t k = 0; k < count; ++k, out += 4, in += components) {
    if (components == 1) {
      out[0] = out[1] = out[2] = in[0];
      out[3] = 255;
    } else {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 255;
    }
  }
  delete[] samples;
  return true;
}
