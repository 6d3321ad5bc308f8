// FFmpeg's entry points, looked up in its libraries when music or video
// first needs them: each function the engine calls is defined here with
// FFmpeg's own declaration and forwards through the table, so the engine
// links none of the libraries and the decoders are written as if it did.
// A call FFmpeg's headers declare that the engine starts using goes into
// the list below; until then its link fails.
#include "platform/media_libraries.h"

#include <atomic>
#include <mutex>
#include <string>

#include "platform/library.h"

// Hidden: a library loaded later never binds its own calls to these.
#pragma GCC visibility push(hidden)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

// The order is the load order and indexes FFMPEG_SONAMES and FfmpegLoad::handles. FORMAT and SCALE
// serve as the `last` bound: without the scaler, UTIL through FORMAT (four libraries) are loaded;
// with it, all five.
enum FfmpegLibrary { UTIL, RESAMPLE, CODEC, FORMAT, SCALE, FFMPEG_LIBRARY_COUNT };

// By soname, of the version the engine was built against; in load order.
const char* const FFMPEG_SONAMES[FFMPEG_LIBRARY_COUNT] = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
    "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR),
};

// One row per FFmpeg call the engine makes, naming the library that exports it. The list is
// expanded into the table fields and into the lookup, but each forwarder below is written out by
// hand, so a new call needs both a row here and a definition there.
#define KVX_FFMPEG_ENTRIES(X) \
  X(UTIL, av_channel_layout_compare) \
  X(UTIL, av_channel_layout_copy) \
  X(UTIL, av_channel_layout_default) \
  X(UTIL, av_channel_layout_uninit) \
  X(UTIL, av_dict_get) \
  X(UTIL, av_display_matrix_flip) \
  X(UTIL, av_display_rotation_get) \
  X(FORMAT, av_find_best_stream) \
  X(FORMAT, av_find_input_format) \
  X(UTIL, av_frame_alloc) \
  X(UTIL, av_frame_free) \
  X(UTIL, av_frame_unref) \
  X(UTIL, av_free) \
  X(UTIL, av_freep) \
  X(UTIL, av_get_bytes_per_sample) \
  X(FORMAT, av_guess_sample_aspect_ratio) \
  X(UTIL, av_log_set_level) \
  X(UTIL, av_malloc) \
  X(CODEC, av_packet_alloc) \
  X(CODEC, av_packet_free) \
  X(CODEC, av_packet_move_ref) \
  X(CODEC, av_packet_unref) \
  X(FORMAT, av_read_frame) \
  X(UTIL, av_sample_fmt_is_planar) \
  X(FORMAT, av_seek_frame) \
  X(UTIL, av_strdup) \
  X(FORMAT, av_stream_get_side_data) \
  X(CODEC, avcodec_alloc_context3) \
  X(CODEC, avcodec_flush_buffers) \
  X(CODEC, avcodec_free_context) \
  X(CODEC, avcodec_open2) \
  X(CODEC, avcodec_parameters_to_context) \
  X(CODEC, avcodec_receive_frame) \
  X(CODEC, avcodec_send_packet) \
  X(FORMAT, avformat_alloc_context) \
  X(FORMAT, avformat_close_input) \
  X(FORMAT, avformat_find_stream_info) \
  X(FORMAT, avformat_open_input) \
  X(FORMAT, avio_alloc_context) \
  X(FORMAT, avio_context_free) \
  X(RESAMPLE, swr_alloc_set_opts2) \
  X(RESAMPLE, swr_convert) \
  X(RESAMPLE, swr_free) \
  X(RESAMPLE, swr_get_out_samples) \
  X(RESAMPLE, swr_init) \
  X(RESAMPLE, swr_set_matrix) \
  X(SCALE, sws_freeContext) \
  X(SCALE, sws_getCachedContext) \
  X(SCALE, sws_scale)

struct FfmpegEntries {
// Each pointer takes its type from FFmpeg's own declaration, so it matches the forwarder's
// signature. It stays null until the lookup finds the name.
#define KVX_ENTRY_FIELD(library, name) decltype(&::name) name = nullptr;
  KVX_FFMPEG_ENTRIES(KVX_ENTRY_FIELD)
#undef KVX_ENTRY_FIELD
};

// Shared by both load attempts and never cleared: a name found once is not looked up again.
FfmpegEntries entries;

// Index 0 is the set without the scaler and index 1 the set with it. The libraries themselves are
// shared between both sets.
struct FfmpegLoad {
  std::mutex lock;
  // Written only under lock; a set is attempted at most once, so a failure is final for the
  // process.
  bool tried[2] = {false, false};  // without and with the scaler
  // Read without the lock on the fast path; the release store after loading makes the filled table
  // visible to that acquire read.
  std::atomic<bool> ready[2] = {false, false};
  // missing_text points into these strings, so each one must never be written again after its
  // attempt.
  std::string missing[2];  // under lock, each written once: its text stays
  platform::LibraryHandle handles[FFMPEG_LIBRARY_COUNT] = {};
};

FfmpegLoad& ffmpeg_load() {
  // Allocated and never deleted, so the mutex, the handles and the strings behind missing_text are
  // never destroyed, even during exit.
  static FfmpegLoad* load = new FfmpegLoad();
  return *load;
}

// The libraries up to `last` and their entries; false with the first one
// missing. Libraries loaded stay loaded: decoders may still hold their
// objects.
bool load_ffmpeg(FfmpegLoad& load, int last, std::string& missing) {
  // A handle already loaded by an earlier attempt is skipped. So after a successful load without
  // the scaler, the attempt with it opens only libswscale.
  for (int library = 0; library <= last; ++library) {
    if (load.handles[library] != nullptr) continue;
    load.handles[library] = platform::load_library(FFMPEG_SONAMES[library]);
    // Stops at the first library that cannot be loaded; the ones before it keep their handles.
    if (load.handles[library] == nullptr) {
      missing = std::string("FFmpeg's ") + FFMPEG_SONAMES[library] + " cannot be loaded";
      return false;
    }
  }
  // Cleared at the first name that is missing, which blocks every later lookup in this attempt.
  // Pointers already found stay in the table.
  bool all = true;
// Rows whose library lies past `last` are skipped: the SCALE rows when the set is loaded without
// the scaler.
#define KVX_ENTRY_LOOKUP(library, name)                                                              \
  if (library <= last && all && entries.name == nullptr) {                                           \
    entries.name = reinterpret_cast<decltype(&::name)>(platform::library_entry(load.handles[library], #name)); \
    if (entries.name == nullptr) {                                                                   \
      missing = std::string("FFmpeg's ") + FFMPEG_SONAMES[library] + " lacks " #name;               \
      all = false;                                                                                   \
    }                                                                                                \
  }
  // Expands in list order, so `missing` names the first absent entry in that order.
  KVX_FFMPEG_ENTRIES(KVX_ENTRY_LOOKUP)
#undef KVX_ENTRY_LOOKUP
  return all;
}

// Null until some attempt fails. It then points into that attempt's FfmpegLoad::missing string,
// and a later failing attempt replaces it.
std::atomic<const char*> missing_text{nullptr};

}  // namespace

// Forwarders call through the table without checking for null. ffmpeg_ready must have returned
// true for a set covering the call (the scaler set for the sws_ calls) before any of them runs.
#define KVX_ENTRY(name) entries.name

extern "C" {
// Each forwarder has FFmpeg's exact C declaration, so code written against FFmpeg's headers links
// here and passes its arguments and result straight through.
int av_channel_layout_compare(const AVChannelLayout *chl, const AVChannelLayout *chl1) { return KVX_ENTRY(av_channel_layout_compare)(chl, chl1); }
int av_channel_layout_copy(AVChannelLayout *dst, const AVChannelLayout *src) { return KVX_ENTRY(av_channel_layout_copy)(dst, src); }
void av_channel_layout_default(AVChannelLayout *ch_layout, int nb_channels) { KVX_ENTRY(av_channel_layout_default)(ch_layout, nb_channels); }
void av_channel_layout_uninit(AVChannelLayout *channel_layout) { KVX_ENTRY(av_channel_layout_uninit)(channel_layout); }
AVDictionaryEntry * av_dict_get(const AVDictionary *m, const char *key, const AVDictionaryEntry *prev, int flags) { return KVX_ENTRY(av_dict_get)(m, key, prev, flags); }
void av_display_matrix_flip(int32_t matrix[9], int hflip, int vflip) { KVX_ENTRY(av_display_matrix_flip)(matrix, hflip, vflip); }
double av_display_rotation_get(const int32_t matrix[9]) { return KVX_ENTRY(av_display_rotation_get)(matrix); }
int av_find_best_stream(AVFormatContext *ic, enum AVMediaType type, int wanted_stream_nb, int related_stream, const AVCodec **decoder_ret, int flags) { return KVX_ENTRY(av_find_best_stream)(ic, type, wanted_stream_nb, related_stream, decoder_ret, flags); }
const AVInputFormat * av_find_input_format(const char *short_name) { return KVX_ENTRY(av_find_input_format)(short_name); }
AVFrame * av_frame_alloc(void) { return KVX_ENTRY(av_frame_alloc)(); }
void av_frame_free(AVFrame **frame) { KVX_ENTRY(av_frame_free)(frame); }
void av_frame_unref(AVFrame *frame) { KVX_ENTRY(av_frame_unref)(frame); }
void av_free(void *ptr) { KVX_ENTRY(av_free)(ptr); }
void av_freep(void *ptr) { KVX_ENTRY(av_freep)(ptr); }
int av_get_bytes_per_sample(enum AVSampleFormat sample_fmt) { return KVX_ENTRY(av_get_bytes_per_sample)(sample_fmt); }
AVRational av_guess_sample_aspect_ratio(AVFormatContext *format, AVStream *stream, AVFrame *frame) { return KVX_ENTRY(av_guess_sample_aspect_ratio)(format, stream, frame); }
void av_log_set_level(int level) { KVX_ENTRY(av_log_set_level)(level); }
void * av_malloc(size_t size) { return KVX_ENTRY(av_malloc)(size); }
AVPacket * av_packet_alloc(void) { return KVX_ENTRY(av_packet_alloc)(); }
void av_packet_free(AVPacket **pkt) { KVX_ENTRY(av_packet_free)(pkt); }
void av_packet_move_ref(AVPacket *dst, AVPacket *src) { KVX_ENTRY(av_packet_move_ref)(dst, src); }
void av_packet_unref(AVPacket *pkt) { KVX_ENTRY(av_packet_unref)(pkt); }
int av_read_frame(AVFormatContext *s, AVPacket *pkt) { return KVX_ENTRY(av_read_frame)(s, pkt); }
int av_sample_fmt_is_planar(enum AVSampleFormat sample_fmt) { return KVX_ENTRY(av_sample_fmt_is_planar)(sample_fmt); }
int av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags) { return KVX_ENTRY(av_seek_frame)(s, stream_index, timestamp, flags); }
char * av_strdup(const char *s) { return KVX_ENTRY(av_strdup)(s); }
uint8_t * av_stream_get_side_data(const AVStream *stream, enum AVPacketSideDataType type, size_t *size) { return KVX_ENTRY(av_stream_get_side_data)(stream, type, size); }
AVCodecContext * avcodec_alloc_context3(const AVCodec *codec) { return KVX_ENTRY(avcodec_alloc_context3)(codec); }
void avcodec_flush_buffers(AVCodecContext *avctx) { KVX_ENTRY(avcodec_flush_buffers)(avctx); }
void avcodec_free_context(AVCodecContext **avctx) { KVX_ENTRY(avcodec_free_context)(avctx); }
int avcodec_open2(AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options) { return KVX_ENTRY(avcodec_open2)(avctx, codec, options); }
int avcodec_parameters_to_context(AVCodecContext *codec, const AVCodecParameters *par) { return KVX_ENTRY(avcodec_parameters_to_context)(codec, par); }
int avcodec_receive_frame(AVCodecContext *avctx, AVFrame *frame) { return KVX_ENTRY(avcodec_receive_frame)(avctx, frame); }
int avcodec_send_packet(AVCodecContext *avctx, const AVPacket *avpkt) { return KVX_ENTRY(avcodec_send_packet)(avctx, avpkt); }
AVFormatContext * avformat_alloc_context(void) { return KVX_ENTRY(avformat_alloc_context)(); }
void avformat_close_input(AVFormatContext **s) { KVX_ENTRY(avformat_close_input)(s); }
int avformat_find_stream_info(AVFormatContext *ic, AVDictionary **options) { return KVX_ENTRY(avformat_find_stream_info)(ic, options); }
int avformat_open_input(AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options) { return KVX_ENTRY(avformat_open_input)(ps, url, fmt, options); }
AVIOContext * avio_alloc_context(unsigned char *buffer, int buffer_size, int write_flag, void *opaque, int (*read_packet)(void *opaque, uint8_t *buf, int buf_size), int (*write_packet)(void *opaque, uint8_t *buf, int buf_size), int64_t (*seek)(void *opaque, int64_t offset, int whence)) { return KVX_ENTRY(avio_alloc_context)(buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek); }
void avio_context_free(AVIOContext **s) { KVX_ENTRY(avio_context_free)(s); }
int swr_alloc_set_opts2(struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void *log_ctx) { return KVX_ENTRY(swr_alloc_set_opts2)(ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx); }
int swr_convert(struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in, int in_count) { return KVX_ENTRY(swr_convert)(s, out, out_count, in, in_count); }
void swr_free(struct SwrContext **s) { KVX_ENTRY(swr_free)(s); }
int swr_get_out_samples(struct SwrContext *s, int in_samples) { return KVX_ENTRY(swr_get_out_samples)(s, in_samples); }
int swr_init(struct SwrContext *s) { return KVX_ENTRY(swr_init)(s); }
int swr_set_matrix(struct SwrContext *s, const double *matrix, int stride) { return KVX_ENTRY(swr_set_matrix)(s, matrix, stride); }
void sws_freeContext(struct SwsContext *swsContext) { KVX_ENTRY(sws_freeContext)(swsContext); }
struct SwsContext * sws_getCachedContext(struct SwsContext *context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param) { return KVX_ENTRY(sws_getCachedContext)(context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param); }
int sws_scale(struct SwsContext *c, const uint8_t *const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH, uint8_t *const dst[], const int dstStride[]) { return KVX_ENTRY(sws_scale)(c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride); }
}

#pragma GCC visibility pop

namespace platform {

// Double-checked: a set already loaded returns without the lock. Otherwise, the first caller for
// the set loads it under the lock, and later callers wait and then read that result.
bool ffmpeg_ready(bool with_scale) {
  FfmpegLoad& load = ffmpeg_load();
  // Selects the slot: 0 for the set without the scaler, 1 for the set with it.
  const int want = with_scale ? 1 : 0;
  if (load.ready[want].load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> guard(load.lock);
  if (!load.tried[want]) {
    load.tried[want] = true;
    std::string& missing = load.missing[want];
    // with_scale loads up to SCALE (all five libraries); otherwise loading ends at FORMAT.
    load.ready[want].store(load_ffmpeg(load, with_scale ? SCALE : FORMAT, missing), std::memory_order_release);
    // A non-empty text means this attempt failed. The string is complete before its pointer is
    // published with release, so a reader through ffmpeg_missing_text sees whole text.
    if (!missing.empty()) missing_text.store(missing.c_str(), std::memory_order_release);
  }
  // Under the lock, so a relaxed read suffices; it gives this call's result or the result of an
  // earlier attempt.
  return load.ready[want].load(std::memory_order_relaxed);
}

// Null while no load has failed; otherwise the text of the latest failure, which stays valid for
// the rest of the process.
const char* ffmpeg_missing_text() { return missing_text.load(std::memory_order_acquire); }

}  // namespace platform
