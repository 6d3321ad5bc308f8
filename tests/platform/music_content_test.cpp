// Music is decoded by what its bytes hold, whatever its name says: short
// tunes encoded here with FFmpeg's libraries, stored under names of other
// formats, loaded and played by the real mixer on the disk driver.
#include <gtest/gtest.h>

#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/environment.h"
#include "platform/media_libraries.h"
#include "platform/midi_synthesizer.h"
#include "platform/music_check.h"
#include "platform/music_decoder.h"
#include "platform/sdl/music_sniff.h"
#include "support/allocation_budget.h"
#include "tests/support/music_files.h"

#ifndef KVX_PLATFORM_FIXTURES
#define KVX_PLATFORM_FIXTURES ""
#endif

namespace {

constexpr double TUNE_SECONDS = 0.5;
constexpr double PI = 3.14159265358979323846;

// One sample of a 440 Hz tone at a quarter of full level.
double tone(int64_t n, int32_t rate) { return 0.25 * std::sin(2.0 * PI * 440.0 * static_cast<double>(n) / rate); }

void put_sample(AVFrame* frame, AVSampleFormat format, int channels, int i, double value) {
  for (int c = 0; c < channels; ++c) {
    const bool planar = av_sample_fmt_is_planar(format) != 0;
    const int plane = planar ? c : 0;
    const int at = planar ? i : i * channels + c;
    switch (av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_S16:
        reinterpret_cast<int16_t*>(frame->data[plane])[at] = static_cast<int16_t>(value * 32767.0);
        break;
      case AV_SAMPLE_FMT_S32:
        reinterpret_cast<int32_t*>(frame->data[plane])[at] = static_cast<int32_t>(value * 2147483647.0);
        break;
      case AV_SAMPLE_FMT_FLT:
        reinterpret_cast<float*>(frame->data[plane])[at] = static_cast<float>(value);
        break;
      default:
        break;
    }
  }
}

bool drain(AVCodecContext* codec, AVFormatContext* output, AVStream* stream, AVPacket* packet) {
  for (;;) {
    const int result = avcodec_receive_packet(codec, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return false;
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(output, packet) < 0) return false;
  }
}

// Writes TUNE_SECONDS of stereo tone at the rate with the encoder into the
// container, under whatever name the path has. An empty string on success,
// else what failed.
// A frame size above 0 is asked of the encoder.
std::string encode_tune(const std::string& path, const char* container, const char* encoder_name, int32_t rate,
                        int frame_size = 0, int channels = 2) {
  // The calls the engine makes too go through the engine's table.
  if (!platform::ffmpeg_ready(false)) return "no FFmpeg";
  const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name);
  if (encoder == nullptr) return std::string("no encoder ") + encoder_name;
  AVSampleFormat format = AV_SAMPLE_FMT_NONE;
  for (const AVSampleFormat* f = encoder->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f) {
    const AVSampleFormat packed = av_get_packed_sample_fmt(*f);
    if (packed == AV_SAMPLE_FMT_S16 || packed == AV_SAMPLE_FMT_S32 || packed == AV_SAMPLE_FMT_FLT) {
      format = *f;
      break;
    }
  }
  if (format == AV_SAMPLE_FMT_NONE) return "no sample format";
  AVFormatContext* output = nullptr;
  if (avformat_alloc_output_context2(&output, nullptr, container, path.c_str()) < 0) return "no muxer";
  AVCodecContext* codec = avcodec_alloc_context3(encoder);
  AVStream* stream = avformat_new_stream(output, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::string failed;
  bool opened = false;
  if (codec == nullptr || stream == nullptr || packet == nullptr || frame == nullptr) failed = "no memory";
  if (failed.empty()) {
    codec->sample_fmt = format;
    codec->sample_rate = rate;
    codec->bit_rate = 96000;
    av_channel_layout_default(&codec->ch_layout, channels);
    if (frame_size > 0) codec->frame_size = frame_size;
    codec->time_base = AVRational{1, rate};
    codec->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
    if (output->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(codec, encoder, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
      failed = "encoder refused the format";
    }
    stream->time_base = codec->time_base;
  }
  if (failed.empty()) {
    opened = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    if (!opened || avformat_write_header(output, nullptr) < 0) failed = "header";
  }
  const int chunk = codec != nullptr && codec->frame_size > 0 ? codec->frame_size : 1024;
  const int64_t total = static_cast<int64_t>(TUNE_SECONDS * rate);
  for (int64_t at = 0; failed.empty() && at < total; at += chunk) {
    av_frame_unref(frame);
    frame->format = format;
    frame->sample_rate = rate;
    frame->nb_samples = chunk;
    if (av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout) < 0 || av_frame_get_buffer(frame, 0) < 0) {
      failed = "frame";
      break;
    }
    for (int i = 0; i < chunk; ++i) put_sample(frame, format, channels, i, at + i < total ? tone(at + i, rate) : 0.0);
    frame->pts = at;
    if (avcodec_send_frame(codec, frame) < 0 || !drain(codec, output, stream, packet)) failed = "encoding";
  }
  if (failed.empty() && (avcodec_send_frame(codec, nullptr) < 0 || !drain(codec, output, stream, packet))) {
    failed = "flush";
  }
  if (failed.empty() && av_write_trailer(output) < 0) failed = "trailer";
  if (opened) avio_closep(&output->pb);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_free_context(output);
  return failed;
}

struct Tune {
  const char* what;
  const char* container;
  const char* encoder;
  int32_t rate;
  const char* name;  // what the file is called: never its own kind
  bool tagged = false;  // an ID3 tag put before the stream
};

// Puts an ID3 tag of 30 bytes (its header and padding) before the file's
// bytes.
void put_id3_tag(const std::string& path) {
  std::vector<uint8_t> bytes = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  bytes.resize(30, 0);
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return;
  int c = 0;
  while ((c = std::fgetc(in)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(in);
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
}

class MusicContent : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("kvx_music_content_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder_);
    output_ = (folder_ / "mixed.raw").string();
    platform::get_environment("SDL_AUDIODRIVER", saved_driver_);
    platform::set_environment("SDL_AUDIODRIVER", "disk");
    platform::set_environment("SDL_DISKAUDIOFILE", output_.c_str());
    platform::set_environment("SDL_DISKAUDIODELAY", "0");
  }
  void TearDown() override {
    platform::audio_mixer().close_device();
    platform::set_environment("SDL_AUDIODRIVER", saved_driver_.empty() ? "dummy" : saved_driver_.c_str());
    std::filesystem::remove_all(folder_);
  }
  // Plays the music to its end on a device opened for it; the loudest
  // sample the device mixed, or -1 when the music did not load.
  int32_t play_through(const std::string& path, int32_t& length_ms) {
    platform::AudioMixer& mixer = platform::audio_mixer();
    EXPECT_TRUE(mixer.open_device());
    const platform::MusicId music = mixer.load_music(path.c_str());
    length_ms = music != 0 ? mixer.music_length_ms(music) : -1;
    if (music != 0) {
      mixer.seek_music_start(music);
      mixer.play_music(music);
      EXPECT_TRUE(mixer.music_playing(music));
      // The device's own clock; the minute only catches one that stopped.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (mixer.music_playing(music) && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      mixer.free_music(music);
    }
    mixer.close_device();
    if (music == 0) return -1;
    int32_t loudest = 0;
    FILE* in = std::fopen(output_.c_str(), "rb");
    if (in == nullptr) return 0;
    int16_t sample = 0;
    while (std::fread(&sample, sizeof sample, 1, in) == 1) loudest = std::max(loudest, std::abs(int32_t{sample}));
    std::fclose(in);
    return loudest;
  }

  std::filesystem::path folder_;
  std::string output_;
  std::string saved_driver_;
};

// Each codec under a name of another kind plays; bytes that no decoder
// takes load under no name.
TEST_F(MusicContent, MusicPlaysByItsContentAndNothingElseLoads) {
  const Tune tunes[] = {
      {"Opus in Ogg", "ogg", "libopus", 48000, "opus-in.ogg"},
      {"Opus in Ogg", "ogg", "libopus", 48000, "opus-in.flac"},
      {"FLAC", "flac", "flac", 44100, "plain-flac.ogg"},
      {"Vorbis in Ogg", "ogg", "libvorbis", 44100, "vorbis-in.opus"},
      {"MP3", "mp3", "libmp3lame", 44100, "tune.ogg"},
      {"WAV", "wav", "pcm_s16le", 22050, "tune.mp3"},
      {"AIFF", "aiff", "pcm_s16be", 22050, "tune.wav"},
      {"FLAC without a name", "flac", "flac", 44100, "tune"},
      {"FLAC after an ID3 tag", "flac", "flac", 44100, "tagged.mp3", true},
      {"FLAC in Ogg", "ogg", "flac", 44100, "flac-in.mp3"},
  };
  for (const Tune& tune : tunes) {
    SCOPED_TRACE(std::string(tune.what) + " as " + tune.name);
    const std::string path = (folder_ / tune.name).string();
    ASSERT_EQ(encode_tune(path, tune.container, tune.encoder, tune.rate), "");
    if (tune.tagged) put_id3_tag(path);
    int32_t length_ms = 0;
    const int32_t loudest = play_through(path, length_ms);
    EXPECT_GE(loudest, 0) << "not loaded";
    if (loudest < 0) continue;
    // A quarter of full level, give or take the codec.
    EXPECT_GT(loudest, 6000);
    if (length_ms >= 0) {
      EXPECT_NEAR(length_ms, TUNE_SECONDS * 1000.0, 100.0);
    }
  }

  // A tracker module under another name.
  {
    const std::string path = (folder_ / "module.ogg").string();
    const std::vector<uint8_t> module = music_files::mod_file();
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(module.data(), 1, module.size(), out);
    std::fclose(out);
    int32_t module_ms = 0;
    EXPECT_GT(play_through(path, module_ms), 2000) << "the module";
  }

  std::vector<std::vector<uint8_t>> contents;
  std::vector<uint8_t> noise(8192);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>((i * 131u + 7u) ^ (i >> 5));
  contents.push_back(noise);
  contents.push_back({});
  // An Ogg page of a codec no decoder here knows.
  std::vector<uint8_t> ogg = {'O', 'g', 'g', 'S', 0, 2};
  ogg.resize(28, 0);
  ogg[26] = 1;  // one segment
  ogg[27] = 80;
  const char speex[] = "Speex   1.2";
  ogg.insert(ogg.end(), speex, speex + sizeof speex);
  ogg.resize(200, 0);
  contents.push_back(ogg);
  int32_t length_ms = 0;
  int32_t index = 0;
  for (const std::vector<uint8_t>& bytes : contents) {
    for (const char* name : {"tune.ogg", "tune.mp3", "tune.wav"}) {
      SCOPED_TRACE(std::to_string(index) + " " + name);
      const std::string path = (folder_ / (std::to_string(index) + name)).string();
      FILE* out = std::fopen(path.c_str(), "wb");
      ASSERT_NE(out, nullptr);
      if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
      EXPECT_EQ(play_through(path, length_ms), -1);
    }
    ++index;
  }
}

// Files as the tools write them, each a quarter second of 440 Hz. Written
// to a pipe, a tool cannot fill the header's sizes in afterwards: the
// length is then the frames the file holds, or unknown, never the
// placeholder. Each plays, the kinds the mixer's own decoders played as
// silence (8-bit FLAC, Vorbis after a video stream) too.
TEST_F(MusicContent, ToolWrittenFilesPlayForTheirLength) {
  struct Written {
    const char* file;
    const char* command;
    bool may_be_unknown;  // the length may be unknown (below 0)
    int32_t length_ms = 250;
  };
  const Written written[] = {
      {"music-wav-ffmpeg-pipe.wav",
       "ffmpeg -f lavfi -i sine=f=440:d=0.25:r=8000 -c:a pcm_u8 -f wav pipe:1 | cat > music-wav-ffmpeg-pipe.wav", false},
      {"music-wav-sox-pipe.wav",
       "sox -n -r 8000 -c 1 -e unsigned -b 8 -t wav - synth 0.25 sine 440 | cat > music-wav-sox-pipe.wav", false},
      {"music-aiff-sox-pipe.aiff",
       "sox -n -r 8000 -c 1 -b 16 -t aiff - synth 0.25 sine 440 | cat > music-aiff-sox-pipe.aiff", true},
      {"music-flac-sox-pipe.flac",
       "sox -n -r 8000 -c 1 -b 16 -t flac - synth 0.25 sine 440 | cat > music-flac-sox-pipe.flac", true},
      {"music-flac-24bit.flac", "sox -n -r 8000 -c 1 -b 24 music-flac-24bit.flac synth 0.25 sine 440", false},
      {"music-flac-8bit.flac", "sox -n -r 8000 -c 1 -b 8 music-flac-8bit.flac synth 0.25 sine 440", false},
      {"music-flac-37800.flac",
       "sox -n -r 37800 -c 2 -b 16 t.wav synth 0.25 sine 440 vol 0.25 && flac -o music-flac-37800.flac t.wav", false},
      {"music-flac-1000-sox.flac", "sox -n -r 1000 -c 1 -b 16 music-flac-1000-sox.flac synth 0.25 sine 100 vol 0.25",
       false},
      {"music-flac-3999.flac",
       "sox -n -r 3999 -c 1 -b 16 t.wav synth 0.25 sine 440 vol 0.25 && flac -o music-flac-3999.flac t.wav", false},
      {"music-flac-blocks-16.flac",
       "sox -n -r 22050 -c 2 -b 16 t.wav synth 0.25 sine 440 vol 0.25 && flac --blocksize=16 -o "
       "music-flac-blocks-16.flac t.wav",
       false},
      {"music-flac-blocks-184.flac", "(the same) flac --blocksize=184 -o music-flac-blocks-184.flac t.wav", false},
      // The first frame of a stereo file, then the frames of a mono one
      // (`flac -t` calls it damaged): plays, each frame as it is.
      {"music-flac-stereo-then-mono.flac",
       "flac --no-seektable --no-padding of 0.5 s of stereo and of mono at 22050 Hz, the stereo file cut after its "
       "first frame (offset 3154) and the mono file's frames from its second on (offset 3154) put after it",
       false, 500},
      {"music-opus-after-theora.ogg",
       "ffmpeg -f lavfi -i testsrc=d=0.25:s=16x16:r=4 -f lavfi -i sine=f=440:d=0.25:r=48000 -c:v libtheora "
       "-c:a libopus -b:a 16k -ac 1 music-opus-after-theora.ogg",
       false},
      {"music-vorbis-after-theora.ogg",
       "ffmpeg -f lavfi -i testsrc=d=0.25:s=16x16:r=4 -f lavfi -i sine=f=440:d=0.25:r=8000 -c:v libtheora "
       "-c:a libvorbis -ac 1 music-vorbis-after-theora.ogg",
       false},
  };
  for (const Written& w : written) {
    SCOPED_TRACE(w.command);
    int32_t length_ms = 0;
    const int32_t loudest = play_through(std::string(KVX_PLATFORM_FIXTURES) + "/" + w.file, length_ms);
    // The quietest of them, ffmpeg's tone, is at an eighth of full level.
    EXPECT_GT(loudest, 2000);
    if (w.may_be_unknown && length_ms < 0) continue;
    EXPECT_NEAR(length_ms, w.length_ms, 30);
  }
}

// FLAC as its frames say it: the decoder takes each frame's channels and
// rate as they come. Files the tools write at low and odd rates and in
// small blocks play; a stream info the first frame does not bear out is
// damaged, as the tools' own test calls it.
TEST_F(MusicContent, FlacPlaysAsItsFramesSayIt) {
  using music_files::Bytes;
  auto patched = [](Bytes flac, int32_t channels, int32_t rate) {
    if (channels > 0) music_files::set_flac_info_channels(flac, channels);
    if (rate >= 0) music_files::set_flac_info_rate(flac, static_cast<uint32_t>(rate));
    return flac;
  };
  const Bytes stereo = music_files::flac_file(44100, 2, 16, 0.5);
  std::vector<size_t> frames;
  const Bytes stereo_frames = music_files::flac_file(44100, 2, 16, 0.5, 1024, &frames);
  // Then mono frames of a larger block than the stream info's most.
  const Bytes spliced = music_files::flac_spliced(stereo_frames, frames[1], music_files::flac_file(44100, 1, 16, 0.5, 4096));
  Bytes other_bits = stereo;
  music_files::set_flac_info_bits(other_bits, 24);
  const struct {
    const char* what;
    Bytes file;
    bool plays;
    int32_t length_ms;
  } cases[] = {
      {"stereo at 44100 Hz", stereo, true, 500},
      {"24 bits mono at 4000 Hz", music_files::flac_file(4000, 1, 24, 0.5), true, 500},
      {"at 11025 Hz", music_files::flac_file(11025, 2, 16, 0.5), true, 500},
      {"at 3999 Hz", music_files::flac_file(3999, 1, 16, 0.5), true, 500},
      {"at the lowest rate", music_files::flac_file(platform::MUSIC_RATE_LOWEST, 1, 16, 0.5), true, 500},
      {"at 37800 Hz, the frames' rate in tens of Hz", music_files::flac_file(37800, 2, 16, 0.5), true, 500},
      {"in blocks of 16 samples", music_files::flac_file(22050, 2, 16, 0.5, 16), true, 500},
      {"in blocks of 184 samples", music_files::flac_file(8000, 1, 16, 0.5, 184), true, 500},
      {"a mono frame of a larger block after a stereo one", spliced, true, 500},
      {"a hertz below the lowest rate", music_files::flac_file(platform::MUSIC_RATE_LOWEST - 1, 1, 16, 0.5), false, 0},
      {"a channel more in the stream info", patched(stereo, 3, -1), false, 0},
      {"a channel less in the stream info", patched(stereo, 1, -1), false, 0},
      {"other bits in the stream info", other_bits, false, 0},
      {"a stream info rate of 0", patched(stereo, 0, 0), false, 0},
      {"a stream info rate of 1 Hz", patched(stereo, 0, 1), false, 0},
      {"a stream info rate of 48000 Hz", patched(stereo, 0, 48000), false, 0},
  };
  int32_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (folder_ / ("flac" + std::to_string(index++) + ".flac")).string();
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(c.file.data(), 1, c.file.size(), out);
    std::fclose(out);
    int32_t length_ms = 0;
    const int32_t loudest = play_through(path, length_ms);
    if (c.plays) {
      EXPECT_GT(loudest, 6000);
      EXPECT_NEAR(length_ms, c.length_ms, 10);
    } else {
      EXPECT_EQ(loudest, -1);
    }
  }
}

// FLAC as FFmpeg's encoder writes it at the rates and block sizes the
// mixer's own decoder refused or played as silence.
TEST_F(MusicContent, EncodedFlacOfOddRatesAndSmallBlocksPlays) {
  const struct {
    int32_t rate;
    int frame_size;
    int channels;
  } tunes[] = {{37800, 0, 2}, {1000, 0, 1}, {3999, 0, 1}, {44100, 16, 2}, {22050, 184, 1}, {8000, 16, 1}};
  for (const auto& t : tunes) {
    SCOPED_TRACE(std::to_string(t.rate) + " Hz, frames of " + std::to_string(t.frame_size));
    const std::string path = (folder_ / ("tune" + std::to_string(t.rate) + "-" + std::to_string(t.frame_size) + ".flac")).string();
    ASSERT_EQ(encode_tune(path, "flac", "flac", t.rate, t.frame_size, t.channels), "");
    int32_t length_ms = 0;
    EXPECT_GT(play_through(path, length_ms), 6000);
    // The encoder fills its last frame out with silence.
    EXPECT_GE(length_ms, TUNE_SECONDS * 1000.0 - 10.0);
    EXPECT_LE(length_ms, TUNE_SECONDS * 1000.0 + 4608.0 * 1000.0 / t.rate);
  }
}

// The check itself, over bytes: each hostile shape refused with its cause;
// the tunes beside them, and the bursts a synthesizer's voices hold, pass.
TEST(MusicCheck, HostileShapesAreRefusedWithTheirCause) {
  using music_files::Bytes;
  using platform::MusicRefusalKind;
  const Bytes flac = music_files::flac_file(22050, 2, 16, 0.2);
  const Bytes tune = music_files::midi_tune();
  auto with = [](Bytes bytes, size_t at, std::vector<uint8_t> put) {
    for (size_t i = 0; i < put.size(); ++i) bytes[at + i] = put[i];
    return bytes;
  };
  auto cut = [](Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
  };
  Bytes more_channels = flac;
  music_files::set_flac_info_channels(more_channels, 3);
  Bytes tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0};
  tagged.insert(tagged.end(), more_channels.begin(), more_channels.end());
  Bytes no_rate = flac;
  music_files::set_flac_info_rate(no_rate, 0);
  Bytes low_rate = flac;
  music_files::set_flac_info_rate(low_rate, 1);
  Bytes other_bits = flac;
  music_files::set_flac_info_bits(other_bits, 24);
  // A padding block after the stream info, its length past the file.
  Bytes padded = with(flac, 4, {0x00});
  padded.insert(padded.begin() + 42, {0x81, 0x7F, 0xFF, 0xFF});
  Bytes padding_fits = with(flac, 4, {0x00});
  padding_fits.insert(padding_fits.begin() + 42, {0x81, 0x00, 0x00, 0x02, 0x00, 0x00});
  const Bytes track = music_files::midi_track(music_files::midi_notes(16, 48));
  Bytes track_past = music_files::midi_file({track});
  track_past[14 + 7] = static_cast<uint8_t>(track_past[14 + 7] + 1);
  Bytes no_status = music_files::midi_file({music_files::midi_track({0x00, 0x3C, 0x64})});
  Bytes system_byte = music_files::midi_file({music_files::midi_track({0x00, 0xF2, 0x00, 0x00})});
  // A status byte where the note's velocity should be.
  Bytes second_data = music_files::midi_file({music_files::midi_track({0x00, 0x90, 0x3C, 0x90, 0x00, 0x3C, 0x00})});
  const Bytes smpte = music_files::midi_file({track}, 0xE728);  // 25 frames of 40 ticks
  // Past the tracks the header counts, bytes that read as a chunk too long.
  Bytes trailing = tune;
  trailing.insert(trailing.end(), {'J', 'U', 'N', 'K', 0x7F, 0xFF, 0xFF, 0xFF, 0});
  const struct {
    const char* what;
    Bytes bytes;
    bool takes;
    MusicRefusalKind kind;
    const char* word;
  } cases[] = {
      {"FLAC", flac, true, MusicRefusalKind::NOT_DECODED, nullptr},
      {"FLAC with a padding block", padding_fits, true, MusicRefusalKind::NOT_DECODED, nullptr},
      {"FLAC of a channel more", more_channels, false, MusicRefusalKind::DAMAGED, platform::MUSIC_FLAC_DISAGREES_TEXT},
      {"that after an ID3 tag", tagged, false, MusicRefusalKind::DAMAGED, platform::MUSIC_FLAC_DISAGREES_TEXT},
      {"FLAC at 0 Hz", no_rate, false, MusicRefusalKind::DAMAGED, platform::MUSIC_FLAC_NO_RATE_TEXT},
      {"FLAC at 1 Hz", low_rate, false, MusicRefusalKind::NOT_DECODED, platform::MUSIC_RATE_TEXT},
      {"FLAC of other bits than its frames", other_bits, false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_FLAC_DISAGREES_TEXT},
      {"FLAC at 37800 Hz, its frames' rate in tens of Hz", music_files::flac_file(37800, 2, 16, 0.1), true,
       MusicRefusalKind::NOT_DECODED, nullptr},
      {"FLAC at 1000 Hz, its frames' rate in kHz", music_files::flac_file(1000, 1, 16, 0.1), true,
       MusicRefusalKind::NOT_DECODED, nullptr},
      {"FLAC cut in its stream info", cut(flac, 30), false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_FLAC_NO_INFO_TEXT},
      {"FLAC of metadata only", cut(flac, 42), false, MusicRefusalKind::DAMAGED, platform::MUSIC_FLAC_NO_FRAME_TEXT},
      {"FLAC whose last block is not marked", padded, false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_FLAC_NO_FRAME_TEXT},
      {"FLAC of a broken frame sync", with(flac, 42, {0xFE}), false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_FLAC_NO_FRAME_TEXT},
      {"MIDI", tune, true, MusicRefusalKind::NOT_DECODED, nullptr},
      {"MIDI of SMPTE ticks", smpte, true, MusicRefusalKind::NOT_DECODED, nullptr},
      {"RMID", music_files::rmid_file(tune), true, MusicRefusalKind::NOT_DECODED, nullptr},
      {"MIDI with bytes after its tracks", trailing, true, MusicRefusalKind::NOT_DECODED, nullptr},
      {"MThd of 0x7FFFFFFF bytes", with(tune, 4, {0x7F, 0xFF, 0xFF, 0xFF}), false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_MIDI_HEADER_TEXT},
      {"MThd of 5 bytes", with(tune, 4, {0, 0, 0, 5}), false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_MIDI_HEADER_TEXT},
      {"a track a byte past the file", track_past, false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_MIDI_PAST_END_TEXT},
      {"a bare RIFF RMID", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'}, false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_MIDI_NO_SEQUENCE_TEXT},
      {"no track", cut(tune, 14), false, MusicRefusalKind::DAMAGED, platform::MUSIC_MIDI_NO_TRACK_TEXT},
      {"a tick of no length", with(tune, 12, {0, 0}), false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_MIDI_TICKS_TEXT},
      {"a note without a status", no_status, false, MusicRefusalKind::DAMAGED, platform::MUSIC_MIDI_EVENTS_TEXT},
      {"a system message in a track", system_byte, false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_MIDI_EVENTS_TEXT},
      {"a status byte as a second data byte", second_data, false, MusicRefusalKind::DAMAGED,
       platform::MUSIC_MIDI_EVENTS_TEXT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MusicRefusal refusal;
    EXPECT_EQ(platform::check_music_bytes(c.bytes.data(), c.bytes.size(), refusal), c.takes);
    if (c.takes) continue;
    EXPECT_EQ(refusal.kind, c.kind);
    EXPECT_STREQ(refusal.word, c.word);
  }
}

// Notes struck close together, in real time: the ticks between them at
// the file's division and the tempo, which may come from another track.
TEST(MusicCheck, NoMoreNotesWithinTheWindowThanTheSynthesizerHasVoices) {
  using music_files::Bytes;
  const uint32_t most = platform::MUSIC_MIDI_BURST_NOTES;
  struct Burst {
    const char* what;
    uint32_t notes;
    uint32_t ticks;
    uint32_t division;
    uint32_t tempo;  // 0: none set
    bool tempo_in_own_track;
    bool takes;
  };
  const Burst bursts[] = {
      {"as many notes as voices at one tick", most, 0, 96, 0, false, true},
      {"one note more", most + 1, 0, 96, 0, false, false},
      {"13,333 notes at one tick", 13333, 0, 96, 0, false, false},
      {"one note more, a tick apart at 96 a quarter", most + 1, 1, 96, 0, false, true},
      {"one note more, a tick apart at 32767 a quarter", most + 1, 1, 32767, 0, false, false},
      {"the same at a slow tempo in another track", most + 1, 1, 32767, 16000000, true, true},
      // At a division of as many ticks as voices, the tempo is the time
      // from the first note to the last.
      {"the window from the first to the last", most + 1, 1, most, platform::MUSIC_MIDI_BURST_MS * 1000, false,
       true},
      {"a microsecond less", most + 1, 1, most, platform::MUSIC_MIDI_BURST_MS * 1000 - 1, false, false},
      {"30,000 notes, 4 a millisecond", 30000, 1, 1000, 250000, false, true},
  };
  for (const Burst& b : bursts) {
    SCOPED_TRACE(b.what);
    Bytes notes = b.tempo != 0 && !b.tempo_in_own_track ? music_files::midi_tempo(b.tempo) : Bytes();
    const Bytes struck = music_files::midi_notes(b.notes, b.ticks);
    notes.insert(notes.end(), struck.begin(), struck.end());
    std::vector<Bytes> tracks;
    if (b.tempo_in_own_track) tracks.push_back(music_files::midi_track(music_files::midi_tempo(b.tempo)));
    tracks.push_back(music_files::midi_track(notes));
    const Bytes midi = music_files::midi_file(tracks, b.division);
    platform::MusicRefusal refusal;
    EXPECT_EQ(platform::check_music_bytes(midi.data(), midi.size(), refusal), b.takes);
    if (!b.takes) {
      EXPECT_STREQ(refusal.word, platform::MUSIC_MIDI_BURST_TEXT);
    }
  }
}

// What the mixer would be handed for hostile headers: each shape is refused
// with its cause, or decodes to no more frames than its bytes hold, never
// to what its header claims.
TEST_F(MusicContent, HostileHeadersDecodeWithinTheirBytesOrAreRefused) {
  using music_files::Bytes;
  const std::string vorbis_path = (folder_ / "vorbis.ogg").string();
  ASSERT_EQ(encode_tune(vorbis_path, "ogg", "libvorbis", 44100), "");
  Bytes vorbis;
  {
    FILE* in = std::fopen(vorbis_path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    int c = 0;
    while ((c = std::fgetc(in)) != EOF) vorbis.push_back(static_cast<uint8_t>(c));
    std::fclose(in);
  }
  Bytes vorbis_1hz = vorbis;
  ASSERT_TRUE(music_files::set_vorbis_rate(vorbis_1hz, 1));
  std::vector<size_t> frames;
  const Bytes stereo = music_files::flac_file(44100, 2, 16, 0.5, 1024, &frames);
  const Bytes spliced = music_files::flac_spliced(stereo, frames[1], music_files::flac_file(44100, 1, 16, 0.5, 4096));
  // Then 3000 frames' worth of samples whose frames say 1 Hz: 37 hours.
  const Bytes then_1hz = music_files::flac_spliced(stereo, frames[1], music_files::flac_file(1, 2, 16, 3000));
  const uint64_t device_frames_a_second = platform::AUDIO_RATE;
  const struct {
    const char* what;
    Bytes bytes;
    const char* word;        // null: it decodes
    uint64_t frames_most;    // what its samples hold at the device rate, and a little
  } cases[] = {
      {"WAV of 0 channels", music_files::wav_file(0, 22050, 1000), platform::MUSIC_NO_CHANNELS_TEXT, 0},
      {"AIFF of 0 channels", music_files::aiff_file(0, 22050, 1000), platform::MUSIC_NO_CHANNELS_TEXT, 0},
      {"WAV at 1 Hz, 40 KB", music_files::wav_file(1, 1, 20000), platform::MUSIC_RATE_TEXT, 0},
      {"AIFF at 0 Hz", music_files::aiff_file(1, 0, 20000), platform::MUSIC_NO_RATE_TEXT, 0},
      {"WAV at 999 Hz", music_files::wav_file(1, 999, 999), platform::MUSIC_RATE_TEXT, 0},
      {"WAV of 65 channels", music_files::wav_file(65, 22050, 10), platform::MUSIC_CHANNELS_TEXT, 0},
      {"Vorbis whose header says 1 Hz", vorbis_1hz, platform::MUSIC_RATE_TEXT, 0},
      {"WAV at 1000 Hz", music_files::wav_file(1, 1000, 1000), nullptr, device_frames_a_second + 4096},
      {"Vorbis", vorbis, nullptr, device_frames_a_second},
      {"FLAC whose second frame has a channel less and a larger block", spliced, nullptr, device_frames_a_second},
      {"FLAC whose frames after the first say 1 Hz: its end", then_1hz, nullptr, 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MusicDecoded decoded;
    platform::MusicRefusal refusal;
    const bool takes = platform::decode_music_bytes(c.bytes.data(), c.bytes.size(), 100 * device_frames_a_second,
                                                    decoded, refusal);
    if (c.word != nullptr) {
      EXPECT_FALSE(takes);
      EXPECT_STREQ(refusal.word, c.word);
      continue;
    }
    ASSERT_TRUE(takes) << (refusal.word != nullptr ? refusal.word : "");
    EXPECT_GT(decoded.frames, 0u);
    EXPECT_LE(decoded.frames, c.frames_most);
  }
}

// What the synthesizer is sent, one line an event: its time in µs, then
// its bytes in hexadecimal (System Exclusive after an F0).
std::vector<std::string> sent_events(const platform::MidiTune& tune) {
  std::vector<std::string> lines;
  for (const platform::MidiTuneEvent& event : tune.events) {
    std::string line = std::to_string(event.time_us);
    auto put = [&line](uint8_t byte) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", byte);
      line += hex;
    };
    if (event.sysex_length == 0) {
      const size_t length = (event.data[0] & 0xE0) == 0xC0 ? 2 : 3;
      for (size_t i = 0; i < length; ++i) put(event.data[i]);
    } else {
      put(0xF0);
      for (uint32_t i = 0; i < event.sysex_length; ++i) put(tune.sysex[event.sysex_at + i]);
    }
    lines.push_back(line);
  }
  return lines;
}

// A track of `count` System Exclusive messages of `length` bytes each
// (with their closing F7), at one tick.
music_files::Bytes sysex_track(uint32_t count, uint32_t length) {
  music_files::Bytes events;
  for (uint32_t i = 0; i < count; ++i) {
    events.insert(events.end(), {0x00, 0xF0});
    music_files::put_midi_number(events, length);
    events.resize(events.size() + length - 1, 0x01);
    events.push_back(0xF7);
  }
  return music_files::midi_track(events);
}

// The synthesizer is sent only the engine's own reading: the channel
// messages and System Exclusive messages, in time order across the tracks
// (events of one tick in the order of their tracks), each at its time by
// the tempo changes of all tracks, or by the SMPTE frame rate.
TEST(MusicMidi, TheSynthesizerIsSentTheEnginesOwnReading) {
  using music_files::Bytes;
  const Bytes first = music_files::midi_track({
      0x00, 0xC0, 0x05,                    // program change: one data byte
      0x00, 0xD0, 0x40,                    // channel pressure: one data byte
      0x0A, 0x90, 0x3C, 0x64,              // a note
      0x0A, 0x3C, 0x00,                    // its end, by running status
      0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c',  // a text, dropped
      0x05, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,  // "GM System On"
      0x00, 0xFF, 0x2F, 0x00,              // the end of the track:
      0x00, 0x90, 0x40, 0x64,              // nothing after it is read
  });
  // A tempo of 1 s a quarter from tick 15, and a note at tick 20 that
  // sorts after the first track's note end of the same tick.
  const Bytes second = music_files::midi_track({0x0F, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x05, 0x91, 0x30, 0x50});
  const Bytes midi = music_files::midi_file({first, second});
  platform::MusicDecoded decoded;
  platform::MusicRefusal refusal;
  ASSERT_TRUE(platform::decode_music_bytes(midi.data(), midi.size(), 0, decoded, refusal));
  // 15 ticks of 500000/96 µs, then ticks of 1000000/96 µs.
  const std::vector<std::string> expected = {
      "0 C0 05", "0 D0 40", "52083 90 3C 64", "130208 90 3C 00", "130208 91 30 50", "182292 F0 7E 7F 09 01 F7",
  };
  EXPECT_EQ(sent_events(decoded.midi), expected);
  EXPECT_EQ(decoded.midi.end_us, 182292u);

  // Many events of one tick in two tracks: the first track's, then the
  // second's, each in its own order.
  Bytes volumes[2];
  std::vector<std::string> in_order;
  for (uint8_t track = 0; track < 2; ++track) {
    for (uint8_t value = 0; value < 40; ++value) {
      volumes[track].insert(volumes[track].end(), {0x00, static_cast<uint8_t>(0xB0 + track), 0x07, value});
      char line[32];
      std::snprintf(line, sizeof line, "0 B%u 07 %02X", track, value);
      in_order.push_back(line);
    }
  }
  const Bytes one_tick =
      music_files::midi_file({music_files::midi_track(volumes[0]), music_files::midi_track(volumes[1])});
  platform::MusicDecoded ordered;
  ASSERT_TRUE(platform::decode_music_bytes(one_tick.data(), one_tick.size(), 0, ordered, refusal));
  EXPECT_EQ(sent_events(ordered.midi), in_order);
  EXPECT_EQ(decoded.length_ms, 182);

  // A header longer than 6 bytes: its tracks follow it, and what the
  // header holds (here a burst of notes) is never sent.
  Bytes long_header = {'M', 'T', 'h', 'd', 0, 0, 0x01, 0x06, 0, 0, 0, 1, 0, 96};
  const Bytes burst = music_files::midi_notes(80, 0);
  long_header.insert(long_header.end(), burst.begin(), burst.end());
  long_header.resize(8 + 0x106, 0);
  const Bytes tune = music_files::midi_tune();
  long_header.insert(long_header.end(), tune.begin() + 14, tune.end());
  ASSERT_TRUE(platform::decode_music_bytes(long_header.data(), long_header.size(), 0, decoded, refusal));
  platform::MusicDecoded plain;
  ASSERT_TRUE(platform::decode_music_bytes(tune.data(), tune.size(), 0, plain, refusal));
  EXPECT_EQ(sent_events(decoded.midi), sent_events(plain.midi));
  EXPECT_EQ(decoded.midi.events.size(), 32u);

  // Timed by frames: 25 frames of 40 ticks, 1000 ticks a second, whatever
  // a tempo says; deltas past what one holds add up.
  Bytes framed = music_files::midi_tempo(250000);
  framed.insert(framed.end(), {0x00, 0x90, 0x3C, 0x64, 0x83, 0x74, 0x3C, 0x00, 0x83, 0x74, 0x3E, 0x64});
  framed.insert(framed.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x3E, 0x00, 0xFF, 0xFF, 0xFF, 0x7F, 0x40, 0x64});
  const Bytes smpte = music_files::midi_file({music_files::midi_track(framed)}, 0xE728);
  ASSERT_TRUE(platform::decode_music_bytes(smpte.data(), smpte.size(), 0, decoded, refusal));
  const uint64_t far = 0x0FFFFFFFull * 1000;
  const std::vector<std::string> framed_expected = {
      "0 90 3C 64", "500000 90 3C 00", "1000000 90 3E 64", std::to_string(1000000 + far) + " 90 3E 00",
      std::to_string(1000000 + 2 * far) + " 90 40 64",
  };
  EXPECT_EQ(sent_events(decoded.midi), framed_expected);
  EXPECT_EQ(decoded.length_ms, static_cast<int32_t>((1000000 + 2 * far) / 1000));

  // Each SMPTE rate, 100 ticks a frame, a note 30000 ticks in: -29 is 30
  // drop-frame, 30000 frames in 1001 s.
  const struct {
    uint8_t rate;
    uint64_t note_us;
  } rates[] = {{0xE8, 12500000}, {0xE7, 12000000}, {0xE3, 10010000}, {0xE2, 10000000}};
  for (const auto& r : rates) {
    SCOPED_TRACE(256 - r.rate);
    Bytes late;
    music_files::put_midi_number(late, 30000);
    late.insert(late.end(), {0x90, 0x3C, 0x64});
    const Bytes at_rate = music_files::midi_file({music_files::midi_track(late)}, uint32_t{r.rate} << 8 | 100);
    ASSERT_TRUE(platform::decode_music_bytes(at_rate.data(), at_rate.size(), 0, decoded, refusal));
    EXPECT_EQ(sent_events(decoded.midi), std::vector<std::string>{std::to_string(r.note_us) + " 90 3C 64"});
    EXPECT_EQ(decoded.length_ms, static_cast<int32_t>(r.note_us / 1000));
  }
}

// System Exclusive messages are bounded by their bytes in all, not by
// their count: every message that fits is kept, whatever its length, and
// those past the bound are dropped and counted.
TEST(MusicMidi, SystemExclusiveIsBoundedByItsBytesInAll) {
  const uint32_t all = platform::MUSIC_MIDI_SYSEX_BYTES_ALL;
  const struct {
    const char* what;
    std::vector<music_files::Bytes> tracks;
    size_t kept;
    uint32_t dropped;
  } cases[] = {
      {"64 GS messages, then a tuning change", {sysex_track(64, 11), sysex_track(1, 12)}, 65, 0},
      {"one message of 1000 bytes", {sysex_track(1, 1000)}, 1, 0},
      {"messages filling the bound exactly", {sysex_track(all / 256, 256)}, all / 256, 0},
      {"one byte past the bound", {sysex_track(all / 256, 256), sysex_track(1, 1)}, all / 256, 1},
      {"a flood of 3000 messages", {sysex_track(3000, 255)}, all / 255, 3000 - all / 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const music_files::Bytes midi = music_files::midi_file(c.tracks);
    platform::MusicDecoded decoded;
    platform::MusicRefusal refusal;
    ASSERT_TRUE(platform::decode_music_bytes(midi.data(), midi.size(), 0, decoded, refusal));
    EXPECT_EQ(decoded.midi.events.size(), c.kept);
    EXPECT_EQ(decoded.midi.sysex_dropped, c.dropped);
    uint64_t bytes = 0;
    for (const platform::MidiTuneEvent& event : decoded.midi.events) bytes += event.sysex_length;
    EXPECT_LE(bytes, all);
  }
}

// The loudest sample of the frames from `from` to `to`.
int32_t loudest(const std::vector<int16_t>& samples, size_t from, size_t to) {
  int32_t most = 0;
  for (size_t i = from * 2; i < to * 2 && i < samples.size(); ++i) most = std::max(most, std::abs(int32_t{samples[i]}));
  return most;
}

// The synthesizer renders the tune from the events it is sent, each at its
// time: nothing sounds before a note's time, the note sounds after it, and
// the tune ends at its length, timed by the tempo or by the SMPTE frames.
TEST(MusicMidi, TheSynthesizerSoundsEachNoteAtItsTime) {
  using music_files::Bytes;
  // One note from 0.5 s to 1 s, however the tune is timed.
  const Bytes at_quarters = music_files::midi_file({music_files::midi_track(
      {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x60, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00})});
  // 25 frames of 40 ticks: 500 ticks are 0.5 s, whatever the tempo says.
  Bytes framed = music_files::midi_tempo(100000);
  framed.insert(framed.end(), {0x83, 0x74, 0x90, 0x3C, 0x64, 0x83, 0x74, 0x80, 0x3C, 0x00});
  const Bytes at_frames = music_files::midi_file({music_files::midi_track(framed)}, 0xE728);
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {{"timed by a tempo", at_quarters}, {"timed by SMPTE frames", at_frames}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MusicDecoded decoded;
    platform::MusicRefusal refusal;
    ASSERT_TRUE(platform::decode_music_bytes(c.bytes.data(), c.bytes.size(), 0, decoded, refusal));
    EXPECT_EQ(decoded.length_ms, 1000);
    platform::MidiRenderer* renderer =
        platform::open_midi_renderer(std::make_shared<const platform::MidiTune>(decoded.midi), refusal);
    ASSERT_NE(renderer, nullptr) << (refusal.word != nullptr ? refusal.word : "");
    std::vector<int16_t> samples(platform::AUDIO_RATE * 2 * 2);
    const uint32_t made = platform::render_midi(*renderer, samples.data(), platform::AUDIO_RATE * 2);
    EXPECT_EQ(made, static_cast<uint32_t>(platform::AUDIO_RATE));
    const size_t half = platform::AUDIO_RATE / 2;
    // Silence but for the synthesizer's dither.
    EXPECT_LE(loudest(samples, 0, half), 2);
    // At the level MIDI always had at full volume: one note of velocity 100
    // peaks past 2000 (at the synthesizer's own default gain, about 840).
    EXPECT_GT(loudest(samples, half, half + 2205), 2000);
    platform::close_midi_renderer(renderer);
  }
}

// A tune played again starts with no voice of the pass before still
// sounding: looped every 500 ms, a short tune holds no more voices than
// one pass of it does.
TEST(MusicMidi, ALoopedTuneAddsNoVoicesToThoseOfItsLastPass) {
  using music_files::Bytes;
  // 60 notes struck at once and ended 0.3 s later, where each still sounds.
  Bytes events;
  for (uint32_t note = 0; note < 60; ++note) events.insert(events.end(), {0x00, 0x90, static_cast<uint8_t>(30 + note), 100});
  for (uint32_t note = 0; note < 60; ++note) {
    music_files::put_midi_number(events, note == 0 ? 58 : 0);
    events.insert(events.end(), {0x80, static_cast<uint8_t>(30 + note), 0});
  }
  const Bytes tune = music_files::midi_file({music_files::midi_track(events)});
  platform::MusicDecoded decoded;
  platform::MusicRefusal refusal;
  ASSERT_TRUE(platform::decode_music_bytes(tune.data(), tune.size(), 0, decoded, refusal));
  platform::MidiRenderer* renderer =
      platform::open_midi_renderer(std::make_shared<const platform::MidiTune>(decoded.midi), refusal);
  ASSERT_NE(renderer, nullptr) << (refusal.word != nullptr ? refusal.word : "");
  std::vector<int16_t> samples(platform::AUDIO_RATE * 2);
  platform::render_midi(*renderer, samples.data(), platform::AUDIO_RATE / 2);
  const int32_t one_pass = platform::midi_renderer_voices_most(*renderer);
  EXPECT_GE(one_pass, 60);
  for (int32_t pass = 0; pass < 5; ++pass) {
    ASSERT_TRUE(platform::rewind_midi_renderer(*renderer));
    EXPECT_GT(platform::render_midi(*renderer, samples.data(), platform::AUDIO_RATE / 2), 0u);
  }
  EXPECT_EQ(platform::midi_renderer_voices_most(*renderer), one_pass);
  platform::close_midi_renderer(renderer);
}

// Real tunes pass: chords struck with their notes ended by note-ons of
// velocity 0, and notes at a frame rate's ticks; what is past the bounds
// or what memory cannot hold is named too large.
TEST(MusicMidi, BoundsCountWhatTheSynthesizerPlays) {
  using music_files::Bytes;
  // Chords of 100 notes every 40 ms (80 ticks), each ended 1 ms before the
  // next: 200 notes within any 50 ms, 300 note-ons.
  Bytes chords = music_files::midi_tempo(500000);
  for (uint32_t chord = 0; chord < 20; ++chord) {
    for (uint32_t note = 0; note < 100; ++note) {
      music_files::put_midi_number(chords, note == 0 && chord > 0 ? 2 : 0);
      chords.insert(chords.end(), {0x90, static_cast<uint8_t>(note), 100});
    }
    for (uint32_t note = 0; note < 100; ++note) {
      music_files::put_midi_number(chords, note == 0 ? 78 : 0);
      chords.insert(chords.end(), {0x90, static_cast<uint8_t>(note), 0});
    }
  }
  // 1000 ticks a second (25 frames of 40): 257 notes a millisecond apart.
  Bytes spaced;
  for (uint32_t i = 0; i <= platform::MUSIC_MIDI_BURST_NOTES; ++i) {
    music_files::put_midi_number(spaced, i == 0 ? 0 : 1);
    spaced.insert(spaced.end(), {0x90, static_cast<uint8_t>(i % 128), 100});
  }
  const Bytes chord_tune = music_files::midi_file({music_files::midi_track(chords)}, 1000);
  const Bytes smpte_tune = music_files::midi_file({music_files::midi_track(spaced)}, 0xE728);
  // Controller messages at one tick: as many as the window takes, one more,
  // and 5000.
  auto controls_at_once = [](uint32_t count) {
    Bytes controls;
    for (uint32_t i = 0; i < count; ++i) controls.insert(controls.end(), {0x00, 0xB0, 0x07, 0x64});
    return music_files::midi_file({music_files::midi_track(controls)});
  };
  const uint32_t burst_most = platform::MUSIC_MIDI_BURST_EVENTS;
  const struct {
    const char* what;
    Bytes bytes;
    const char* word;
  } cases[] = {
      {"chords ended by velocity 0", chord_tune, nullptr},
      {"notes a frame tick apart", smpte_tune, nullptr},
      {"as many controller messages at once as the window takes", controls_at_once(burst_most), nullptr},
      {"one controller message more", controls_at_once(burst_most + 1), platform::MUSIC_MIDI_BURST_EVENTS_TEXT},
      {"5000 controller messages at once", controls_at_once(5000), platform::MUSIC_MIDI_BURST_EVENTS_TEXT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MusicRefusal refusal;
    EXPECT_EQ(platform::check_music_bytes(c.bytes.data(), c.bytes.size(), refusal), c.word == nullptr);
    EXPECT_STREQ(refusal.word, c.word);
    if (c.word != nullptr) {
      EXPECT_EQ(refusal.kind, platform::MusicRefusalKind::TOO_LARGE);
    }
  }
  // As many events as the bound, then one more, each well apart in time.
  Bytes many;
  for (uint32_t i = 0; i < platform::MUSIC_MIDI_EVENTS_MOST; ++i) many.insert(many.end(), {0x60, 0xB0, 0x07, 0x64});
  const Bytes most_events = music_files::midi_file({music_files::midi_track(many)});
  platform::MusicRefusal refusal;
  EXPECT_TRUE(platform::check_music_bytes(most_events.data(), most_events.size(), refusal));
  many.insert(many.end(), {0x60, 0xB0, 0x07, 0x64});
  const Bytes many_events = music_files::midi_file({music_files::midi_track(many)});
  EXPECT_FALSE(platform::check_music_bytes(many_events.data(), many_events.size(), refusal));
  EXPECT_EQ(refusal.kind, platform::MusicRefusalKind::TOO_LARGE);
  EXPECT_STREQ(refusal.word, platform::MUSIC_MIDI_EVENTS_MOST_TEXT);
  {
    test_support::LargeAllocationRefusal no_large_blocks(static_cast<int64_t>(chord_tune.size()));
    EXPECT_FALSE(platform::check_music_bytes(chord_tune.data(), chord_tune.size(), refusal));
    EXPECT_TRUE(no_large_blocks.refused());
  }
  EXPECT_EQ(refusal.kind, platform::MusicRefusalKind::TOO_LARGE);
  EXPECT_STREQ(refusal.word, platform::MUSIC_MIDI_MEMORY_TEXT);
}

using music_files::Bytes;

Bytes read_bytes(const std::string& path) {
  Bytes bytes;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return bytes;
  int c = 0;
  while ((c = std::fgetc(in)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
  std::fclose(in);
  return bytes;
}

// The bytes decoded as the mixer decodes them, through the check and the
// window it shows, counting the bytes the decoder reads.
struct Decoding {
  bool checked = false;
  bool opened = false;
  platform::MusicRefusal refusal;
  std::vector<int16_t> samples;  // device frames, interleaved
  int64_t bytes_read = 0;
};

struct CountingReader {
  platform::MusicReader inner;
  int64_t read = 0;
};

// With `passes` above 1, the decoder is rewound after each pass and the
// passes' samples follow one another.
Decoding decode_counting(const Bytes& bytes, int32_t passes = 1) {
  Decoding d;
  SDL_RWops* file = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
  if (file == nullptr) return d;
  platform::MusicSniff sniff;
  d.checked = platform::music_type_of(*file, sniff, d.refusal);
  if (d.checked && !sniff.midi_file) {
    platform::MusicWindow window;
    CountingReader counting{platform::music_reader_of(*file, sniff, window)};
    platform::MusicReader reader = counting.inner;
    reader.context = &counting;
    reader.read = [](void* context, uint8_t* out, int32_t n) {
      CountingReader& c = *static_cast<CountingReader*>(context);
      const int32_t got = c.inner.read(c.inner.context, out, n);
      if (got > 0) c.read += got;
      return got;
    };
    reader.seek = [](void* context, int64_t offset) {
      CountingReader& c = *static_cast<CountingReader*>(context);
      return c.inner.seek(c.inner.context, offset);
    };
    if (counting.inner.next_part != nullptr) {
      reader.next_part = [](void* context, int64_t& metadata) {
        CountingReader& c = *static_cast<CountingReader*>(context);
        return c.inner.next_part(c.inner.context, metadata);
      };
      reader.first_part = [](void* context) {
        CountingReader& c = *static_cast<CountingReader*>(context);
        c.inner.first_part(c.inner.context);
      };
    }
    platform::MusicDecoder* decoder = platform::open_music_decoder(reader, sniff.kind, d.refusal);
    d.opened = decoder != nullptr;
    for (int32_t pass = 0; decoder != nullptr && pass < passes; ++pass) {
      if (pass > 0 && !platform::rewind_music_decoder(*decoder)) break;
      std::vector<int16_t> piece(4096 * 2);
      // A minute at most: more is a fault of its own.
      for (uint32_t got = 4096; got == 4096 && d.samples.size() < 60u * platform::AUDIO_RATE * 2;) {
        got = platform::decode_music(*decoder, piece.data(), 4096);
        d.samples.insert(d.samples.end(), piece.begin(), piece.begin() + got * 2);
      }
    }
    platform::close_music_decoder(decoder);
    d.bytes_read = counting.read;
  }
  SDL_RWclose(file);
  return d;
}

int32_t loudest_of(const std::vector<int16_t>& samples, size_t from, size_t to, int32_t side) {
  int32_t loudest = 0;
  for (size_t f = from; f < to && f * 2 + 1 < samples.size(); ++f) {
    loudest = std::max(loudest, std::abs(int32_t{samples[f * 2 + static_cast<size_t>(side)]}));
  }
  return loudest;
}

Bytes joined(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An ID3v2.3 tag of `size` bytes of body, its unsynchronisation flag set:
// one private frame that fills it.
Bytes id3_tag(uint32_t size) {
  Bytes tag = {'I', 'D', '3', 3, 0, 0x80, static_cast<uint8_t>(size >> 21 & 0x7F), static_cast<uint8_t>(size >> 14 & 0x7F),
               static_cast<uint8_t>(size >> 7 & 0x7F), static_cast<uint8_t>(size & 0x7F), 'P', 'R', 'I', 'V'};
  music_files::put_be(tag, size - 10, 4);
  tag.insert(tag.end(), {0, 0, 'k', 'v', 'x', 0});
  tag.resize(10 + size, 0x55);
  return tag;
}

// An APE tag of `size` bytes of items, its header and footer around them.
Bytes ape_tag(uint32_t size) {
  auto edge = [size](bool header) {
    Bytes out = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    music_files::put_le32(out, 2000);
    music_files::put_le32(out, size + 32);
    music_files::put_le32(out, 1);
    music_files::put_le32(out, header ? 0xA0000000u : 0x80000000u);
    out.resize(32, 0);
    return out;
  };
  Bytes item;
  music_files::put_le32(item, size - 12);
  music_files::put_le32(item, 2);  // binary
  item.insert(item.end(), {'C', 'o', 'v', 'e', 'r', 0});
  item.resize(size, 0x41);
  return joined(joined(edge(true), item), edge(false));
}

// Bytes that make no sound read by the decoder at most to the budget past
// the last sound (at the open, past the metadata let through); tags before
// and after a stream are never read; bytes of no kind are never opened.
TEST(MusicBounds, BytesThatMakeNoSoundAreReadOnlyToTheBudget) {
  const int64_t slack = 256 * 1024;  // the library's buffers and look-ahead
  const Bytes zeros(12 << 20, 0);
  const Bytes mp3 = music_files::mp3_silence(100);  // 2.6 s
  const Bytes flac = music_files::flac_file(22050, 2, 16, 1.0);
  const int64_t budget = platform::MUSIC_SILENT_BYTES_MOST + slack;
  const struct {
    const char* what;
    Bytes bytes;
    int64_t most_read;
    bool opens;
  } cases[] = {
      {"MP3, then 12 MB of zeros", joined(mp3, zeros), static_cast<int64_t>(mp3.size()) + budget, true},
      {"FLAC, then 12 MB of zeros", joined(flac, zeros), static_cast<int64_t>(flac.size()) + budget, true},
      {"2 MP3 frames, then 12 MB of zeros", joined(music_files::mp3_silence(2), zeros), 834 + budget, true},
      // Tags are never read.
      {"an ID3 tag of 12 MB, then MP3", joined(id3_tag(12 << 20), mp3), static_cast<int64_t>(mp3.size()) + slack, true},
      {"two ID3 tags, then FLAC", joined(joined(id3_tag(1 << 20), id3_tag(1 << 20)), flac),
       static_cast<int64_t>(flac.size()) + slack, true},
      {"MP3, then an APE tag of 12 MB", joined(mp3, ape_tag(12 << 20)), static_cast<int64_t>(mp3.size()) + slack, true},
      {"12 MB of zeros", zeros, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoding d = decode_counting(c.bytes);
    EXPECT_EQ(d.opened, c.opens) << (d.refusal.word != nullptr ? d.refusal.word : "");
    EXPECT_LE(d.bytes_read, c.most_read);
    if (c.opens) {
      EXPECT_GT(d.samples.size(), 0u);
    }
  }
  // At the open, bytes of no sound after a frame's header are refused with
  // their cause.
  const Bytes header = {0xFF, 0xFB, 0x90, 0x00};
  const Decoding d = decode_counting(joined(header, zeros));
  EXPECT_FALSE(d.opened);
  EXPECT_STREQ(d.refusal.word, platform::MUSIC_SILENT_TEXT);
  EXPECT_LE(d.bytes_read, platform::MUSIC_SILENT_BYTES_MOST + slack);
}

// A stop, from any thread, ends the decoder's reads and steps at once:
// one asked between decodes, and one that comes while the demuxer reads
// the bytes after the sound (which it would read on to the budget).
TEST(MusicBounds, AStopEndsTheReadsAndStepsAtOnce) {
  struct Stopping {
    platform::MusicReader inner;
    platform::MusicDecoder* decoder = nullptr;
    int64_t stop_at = -1;  // the stop comes in the read that reaches it
    int64_t read = 0;
    bool stopped = false;
    int32_t reads_after = 0;
  };
  const Bytes mp3 = music_files::mp3_silence(100);
  const Bytes bytes = joined(mp3, Bytes(4 << 20, 0));
  for (const bool in_a_read : {false, true}) {
    SCOPED_TRACE(in_a_read ? "a stop inside a read" : "a stop between decodes");
    SDL_RWops* file = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_NE(file, nullptr);
    platform::MusicSniff sniff;
    platform::MusicRefusal refusal;
    ASSERT_TRUE(platform::music_type_of(*file, sniff, refusal));
    platform::MusicWindow window;
    Stopping stopping{platform::music_reader_of(*file, sniff, window)};
    // Inside the zeros: the demuxer is searching them for a frame.
    const int64_t search = 256 * 1024;
    stopping.stop_at = in_a_read ? static_cast<int64_t>(mp3.size()) + search : -1;
    platform::MusicReader reader = stopping.inner;
    reader.context = &stopping;
    reader.read = [](void* context, uint8_t* out, int32_t n) {
      Stopping& s = *static_cast<Stopping*>(context);
      if (s.stopped) ++s.reads_after;
      const int32_t got = s.inner.read(s.inner.context, out, n);
      if (got > 0) s.read += got;
      if (s.decoder != nullptr && s.stop_at >= 0 && s.read >= s.stop_at && !s.stopped) {
        platform::stop_music_decoder(*s.decoder);
        s.stopped = true;
      }
      return got;
    };
    reader.seek = [](void* context, int64_t offset) {
      Stopping& s = *static_cast<Stopping*>(context);
      return s.inner.seek(s.inner.context, offset);
    };
    stopping.decoder = platform::open_music_decoder(reader, sniff.kind, refusal);
    ASSERT_NE(stopping.decoder, nullptr);
    std::vector<int16_t> piece(4096 * 2);
    if (!in_a_read) {
      ASSERT_EQ(platform::decode_music(*stopping.decoder, piece.data(), 4096), 4096u);
      platform::stop_music_decoder(*stopping.decoder);
      stopping.stopped = true;
    }
    uint32_t calls = 0;
    for (uint32_t got = 4096; got == 4096 && calls < 1000; ++calls) got = platform::decode_music(*stopping.decoder, piece.data(), 4096);
    EXPECT_TRUE(stopping.stopped);
    EXPECT_EQ(stopping.reads_after, 0);
    EXPECT_EQ(platform::decode_music(*stopping.decoder, piece.data(), 4096), 0u);
    EXPECT_LT(stopping.read, static_cast<int64_t>(mp3.size()) + search + 64 * 1024);
    platform::close_music_decoder(stopping.decoder);
    SDL_RWclose(file);
  }
}

// A frame whose rate or channels change builds a resampler: paid for by
// the sound made, so frames that change every time end the music, after
// the sound before them; a layout change is never taken by the old one.
TEST(MusicBounds, FormatChangesArePaidForBySound) {
  // Half a second of stereo, then 6000 frames of 16 samples (each of one
  // value) at 655350 and 655340 Hz by turns: each would build a resampler
  // whose delay swallows its frame, 14 ms a build.
  std::vector<size_t> starts;
  const Bytes good = music_files::flac_file(44100, 2, 16, 0.5, 1024, &starts);
  Bytes hostile = good;
  for (uint32_t f = 0; f < 6000; ++f) {
    music_files::put_flac_frame(hostile, f % 2 == 0 ? 655350 : 655340, 2, 16, 16, 0, static_cast<uint32_t>(starts.size()) + f, 0, true);
  }
  const Decoding d = decode_counting(hostile);
  ASSERT_TRUE(d.opened);
  EXPECT_NEAR(static_cast<double>(d.samples.size() / 2), 0.5 * platform::AUDIO_RATE, 2048.0);
  EXPECT_LE(d.bytes_read, static_cast<int64_t>(good.size()) + 128 * 1024);

  // One second of mono, then one of stereo whose left is silent.
  std::vector<size_t> mono_starts;
  Bytes mono_then_stereo = music_files::flac_file(22050, 1, 16, 1.0, 1024, &mono_starts);
  const uint32_t frames = static_cast<uint32_t>(mono_starts.size());
  for (uint32_t f = 0; f < frames; ++f) {
    music_files::put_flac_frame(mono_then_stereo, 22050, 2, 16, 1024, uint64_t{f} * 1024, frames + f, 1);
  }
  const Decoding layout = decode_counting(mono_then_stereo);
  ASSERT_TRUE(layout.opened);
  const size_t half = static_cast<size_t>(platform::AUDIO_RATE);
  EXPECT_GT(loudest_of(layout.samples, 1000, half - 1000, 0), 6000);
  EXPECT_GT(loudest_of(layout.samples, 1000, half - 1000, 1), 6000);
  EXPECT_LT(loudest_of(layout.samples, half + 1000, 2 * half - 1000, 0), 100);
  EXPECT_GT(loudest_of(layout.samples, half + 1000, 2 * half - 1000, 1), 6000);
}

// Metadata past the bounds is refused before any demuxer reads it; at the
// bounds it plays.
TEST_F(MusicContent, MetadataPastItsBoundIsRefusedUnread) {
  const uint32_t most = platform::MUSIC_COMMENTS_MOST;
  const std::string vorbis_path = (folder_ / "vorbis.ogg").string();
  const std::string opus_path = (folder_ / "opus.ogg").string();
  ASSERT_EQ(encode_tune(vorbis_path, "ogg", "libvorbis", 44100), "");
  ASSERT_EQ(encode_tune(opus_path, "ogg", "libopus", 48000), "");
  const Bytes vorbis = read_bytes(vorbis_path);
  const Bytes opus = read_bytes(opus_path);
  const Bytes vorbis_magic = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  const Bytes opus_magic = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
  const Bytes flac = music_files::flac_file(22050, 2, 16, 0.5);
  Bytes big_comment = music_files::comment_list(1);
  big_comment.resize(static_cast<size_t>(platform::MUSIC_METADATA_BYTES_MOST) + 16, 'x');
  Bytes many_blocks = flac;
  for (uint32_t i = 0; i < platform::MUSIC_FLAC_BLOCKS_MOST; ++i) many_blocks = music_files::flac_with_block(many_blocks, 1, {});
  Bytes blocks_at_bound = flac;
  for (uint32_t i = 1; i < platform::MUSIC_FLAC_BLOCKS_MOST; ++i) blocks_at_bound = music_files::flac_with_block(blocks_at_bound, 1, {});
  const Bytes large_block(static_cast<size_t>(platform::MUSIC_METADATA_BYTES_MOST), 0);
  // Pictures, each a stream of its own whose one packet the demuxer hands
  // out before any sound: more of them than packets read at the open.
  Bytes pictures = flac;
  const Bytes picture = music_files::flac_picture(music_files::png_of_zeros(16), "image/png");
  for (uint32_t i = 0; i < 300; ++i) pictures = music_files::flac_with_block(pictures, 6, picture);
  Bytes pictures_at_bound = pictures;  // with the stream info, as many blocks as the bound
  for (uint32_t i = 301; i < platform::MUSIC_FLAC_BLOCKS_MOST; ++i) {
    pictures_at_bound = music_files::flac_with_block(pictures_at_bound, 6, picture);
  }
  // A WAV with a chunk after its samples, as tools put their lists; and
  // one of many empty chunks before them.
  auto wav_then = [](const Bytes& chunk) {
    Bytes wav = music_files::wav_file(2, 22050, 11025);
    wav.insert(wav.end(), chunk.begin(), chunk.end());
    return wav;
  };
  auto info_list = [](uint32_t items) {
    Bytes body = {'I', 'N', 'F', 'O'};
    for (uint32_t i = 0; i < items; ++i) {
      const uint32_t code = 0x41414141u + (i % 26) + ((i / 26) % 26 << 8) + ((i / 676) % 26 << 16);
      music_files::put_le32(body, code);
      music_files::put_le32(body, 2);
      body.insert(body.end(), {'v', 0});
    }
    Bytes chunk = {'L', 'I', 'S', 'T'};
    music_files::put_le32(chunk, static_cast<uint32_t>(body.size()));
    return joined(chunk, body);
  };
  auto id3_chunk = [](uint32_t frames) {
    Bytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < frames; ++i) {
      tag.insert(tag.end(), {'T', 'X', 'X', 'X', 0, 0, 0, 3, 0, 0, 0, static_cast<uint8_t>('a' + i % 26), 0});
    }
    const uint32_t body = static_cast<uint32_t>(tag.size() - 10);
    for (int32_t i = 0; i < 4; ++i) tag[6 + i] = static_cast<uint8_t>(body >> (7 * (3 - i)) & 0x7F);
    Bytes chunk = {'i', 'd', '3', ' '};
    music_files::put_le32(chunk, static_cast<uint32_t>(tag.size()));
    return joined(chunk, tag);
  };
  Bytes many_chunks = music_files::wav_file(2, 22050, 100);
  {
    Bytes junk;
    for (uint32_t i = 0; i < platform::MUSIC_CHUNKS_MOST; ++i) junk.insert(junk.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
    many_chunks.insert(many_chunks.begin() + 12, junk.begin(), junk.end());
  }
  const struct {
    const char* what;
    Bytes bytes;
    const char* word;  // null: it plays
  } cases[] = {
      {"Vorbis of as many comments as the bound", music_files::ogg_with_comments(vorbis, vorbis_magic, music_files::comment_list(most)), nullptr},
      {"Vorbis of one comment more", music_files::ogg_with_comments(vorbis, vorbis_magic, music_files::comment_list(most + 1)),
       platform::MUSIC_COMMENTS_TEXT},
      {"Vorbis of 40,000 comments", music_files::ogg_with_comments(vorbis, vorbis_magic, music_files::comment_list(40000)),
       platform::MUSIC_COMMENTS_TEXT},
      {"Vorbis whose comment header passes the metadata bound",
       music_files::ogg_with_comments(vorbis, vorbis_magic, big_comment), platform::MUSIC_METADATA_TEXT},
      {"Opus of one comment more", music_files::ogg_with_comments(opus, opus_magic, music_files::comment_list(most + 1)),
       platform::MUSIC_COMMENTS_TEXT},
      {"FLAC of as many comments as the bound", music_files::flac_with_block(flac, 4, music_files::comment_list(most)), nullptr},
      {"FLAC of 40,000 comments", music_files::flac_with_block(flac, 4, music_files::comment_list(40000)),
       platform::MUSIC_COMMENTS_TEXT},
      {"FLAC of as many blocks as the bound", blocks_at_bound, nullptr},
      {"FLAC of a block more", many_blocks, platform::MUSIC_FLAC_BLOCKS_TEXT},
      {"FLAC of a picture block at the bound", music_files::flac_with_block(flac, 6, large_block),
       platform::MUSIC_METADATA_TEXT},
      {"FLAC of a padding block", music_files::flac_with_block(flac, 1, Bytes(1, 0)), nullptr},
      {"FLAC of 300 pictures", pictures, nullptr},
      {"FLAC of pictures to the blocks' bound", pictures_at_bound, nullptr},
      {"WAV, then a list of as many items as the bound", wav_then(info_list(most)), nullptr},
      {"WAV, then a list of 40,000 items", wav_then(info_list(40000)), platform::MUSIC_COMMENTS_TEXT},
      {"WAV, then an ID3 chunk of one frame more than the bound", wav_then(id3_chunk(most + 1)),
       platform::MUSIC_COMMENTS_TEXT},
      {"WAV of 4096 chunks before its samples", many_chunks, platform::MUSIC_CHUNKS_TEXT},
      // A module is read whole before it sounds: more than the bytes
      // without sound, within its own bound.
      {"a module of 4 MB, its sound at its end", music_files::mod_file(true), nullptr},
      {"a module past its bound", joined(music_files::mod_file(), Bytes(static_cast<size_t>(platform::MUSIC_MODULE_BYTES_MOST), 0)),
       platform::MUSIC_MODULE_TEXT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    const Decoding d = decode_counting(c.bytes);
    if (c.word == nullptr) {
      EXPECT_TRUE(d.opened) << (d.refusal.word != nullptr ? d.refusal.word : "");
      EXPECT_GT(loudest_of(d.samples, 0, d.samples.size() / 2, 0), 6000);
      continue;
    }
    EXPECT_FALSE(d.checked);
    EXPECT_EQ(d.refusal.kind, platform::MusicRefusalKind::TOO_LARGE);
    EXPECT_STREQ(d.refusal.word, c.word);
    EXPECT_EQ(d.bytes_read, 0);
  }
}

// Whole files of kinds no decoder here takes are not a format the readers
// take; RF64 and WAV of many channels with no layout play.
// A WAV of the tone on every channel, as a tool writes one tone to many;
// RF64 with its sizes in a "ds64" chunk and none in the others.
Bytes wav_of_channels(uint32_t channels, uint32_t frames, bool rf64 = false) {
  const uint32_t data = frames * channels * 2;
  Bytes out = {'R', 'I', 'F', 'F'};
  if (rf64) std::memcpy(out.data(), "RF64", 4);
  music_files::put_le(out, rf64 ? 0xFFFFFFFFu : 36 + data, 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E'});
  if (rf64) {
    out.insert(out.end(), {'d', 's', '6', '4', 28, 0, 0, 0});
    music_files::put_le(out, 36 + 36 + data, 8);
    music_files::put_le(out, data, 8);
    music_files::put_le(out, frames, 8);
    music_files::put_le(out, 0, 4);
  }
  out.insert(out.end(), {'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0});
  music_files::put_le(out, channels, 2);
  music_files::put_le(out, 22050, 4);
  music_files::put_le(out, 22050 * channels * 2, 4);
  music_files::put_le(out, channels * 2, 2);
  music_files::put_le(out, 16, 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  music_files::put_le(out, rf64 ? 0xFFFFFFFFu : data, 4);
  for (uint32_t f = 0; f < frames; ++f) {
    const auto value = static_cast<uint64_t>(static_cast<int16_t>(8000 * std::sin(f * 0.3)));
    for (uint32_t c = 0; c < channels; ++c) music_files::put_le(out, value, 2);
  }
  return out;
}

TEST_F(MusicContent, KindsAreTakenOrNamedByWhatTheBytesHold) {
  const Bytes rf64 = wav_of_channels(2, 11025, true);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  png.resize(2000, 0);
  Bytes asf = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11, 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  asf.resize(5000, 0);
  Bytes m4a = {0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '};
  m4a.resize(5000, 0);
  const std::string text = "These words are not music, whatever the name says.\n";
  Bytes free_format = music_files::mp3_silence(50, 0);
  // A writer that never came back to its header leaves the data size 0:
  // the samples run to the end, here from a silence longer than the
  // chunks walked.
  Bytes unsized = wav_of_channels(2, 22050);
  unsized.insert(unsized.begin() + 44, static_cast<size_t>(platform::MUSIC_CHUNKS_MOST) * 8 * 2, 0);
  std::memset(unsized.data() + 40, 0, 4);
  const struct {
    const char* what;
    Bytes bytes;
    bool plays;
    const char* word;
  } cases[] = {
      {"RF64 WAV", rf64, true, nullptr},
      {"WAV of 9 channels", wav_of_channels(9, 11025), true, nullptr},
      {"WAV of 64 channels", wav_of_channels(64, 11025), true, nullptr},
      {"WAV whose data size is 0, its samples from a silence", unsized, true, nullptr},
      {"a PNG", png, false, nullptr},
      {"ASF", asf, false, nullptr},
      {"AAC in MP4", m4a, false, nullptr},
      {"text", Bytes(text.begin(), text.end()), false, nullptr},
      {"zeros", Bytes(3 << 20, 0), false, nullptr},
      {"free-format MP3", free_format, false, platform::MUSIC_FREE_FORMAT_TEXT},
      {"a tracker module", music_files::mod_file(), true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoding d = decode_counting(c.bytes);
    EXPECT_EQ(d.opened, c.plays) << (d.refusal.word != nullptr ? d.refusal.word : "");
    if (c.plays) {
      EXPECT_GT(loudest_of(d.samples, 0, d.samples.size() / 2, 1), 2000);
      continue;
    }
    EXPECT_FALSE(d.checked);
    EXPECT_EQ(d.refusal.kind, platform::MusicRefusalKind::NOT_DECODED);
    EXPECT_STREQ(d.refusal.word, c.word);
  }
}

// Every sample once, and only the first sound stream's: frames longer than
// a resampling slice, the resampler's tail at the end, a second stream
// beside the first; headers the check leaves to the decoder refused.
TEST_F(MusicContent, EachSampleOfTheFirstSoundStreamOnce) {
  const std::string ogg_flac_path = (folder_ / "flac.ogg").string();
  ASSERT_EQ(encode_tune(ogg_flac_path, "ogg", "flac", 22050), "");
  // The same stream twice over, its pages taken by turns under two serials.
  const std::vector<music_files::OggPacket> packets = music_files::ogg_packets(read_bytes(ogg_flac_path));
  const Bytes first = music_files::ogg_pages(packets, 1), second = music_files::ogg_pages(packets, 2);
  Bytes two_streams;
  {
    size_t a = 0, b = 0;
    auto page_end = [](const Bytes& pages, size_t at) {
      size_t end = at + 27 + pages[at + 26];
      for (size_t i = 0; i < pages[at + 26]; ++i) end += pages[at + 27 + i];
      return end;
    };
    while (a < first.size() || b < second.size()) {
      for (Bytes* pages : {const_cast<Bytes*>(&first), const_cast<Bytes*>(&second)}) {
        size_t& at = pages == &first ? a : b;
        if (at >= pages->size()) continue;
        const size_t end = page_end(*pages, at);
        two_streams.insert(two_streams.end(), pages->begin() + static_cast<ptrdiff_t>(at), pages->begin() + static_cast<ptrdiff_t>(end));
        at = end;
      }
    }
  }
  const struct {
    const char* what;
    Bytes bytes;
    double frames;  // device frames expected
    double within;
  } cases[] = {
      {"FLAC at the device's rate in blocks of 6000", music_files::flac_file(22050, 2, 16, 1.0, 6000), 22050, 2},
      {"FLAC at twice the device's rate", music_files::flac_file(44100, 2, 16, 1.0), 22050, 2},
      {"two FLAC streams in one Ogg", two_streams, TUNE_SECONDS * 22050, 600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoding d = decode_counting(c.bytes);
    ASSERT_TRUE(d.opened) << (d.refusal.word != nullptr ? d.refusal.word : "");
    EXPECT_NEAR(static_cast<double>(d.samples.size() / 2), c.frames, c.within);
  }

  // The format after the samples: the check, which reads up to the
  // samples, leaves it to the decoder's own look at the header.
  auto format_after_data = [](uint32_t channels, uint32_t rate) {
    const Bytes wav = music_files::wav_file(2, 22050, 2205);
    Bytes out(wav.begin(), wav.begin() + 12);
    out.insert(out.end(), wav.begin() + 36, wav.end());
    out.insert(out.end(), wav.begin() + 12, wav.begin() + 36);
    for (int32_t i = 0; i < 2; ++i) out[out.size() - 24 + 10 + i] = static_cast<uint8_t>(channels >> (8 * i));
    for (int32_t i = 0; i < 4; ++i) out[out.size() - 24 + 12 + i] = static_cast<uint8_t>(rate >> (8 * i));
    return out;
  };
  const struct {
    const char* what;
    Bytes bytes;
    platform::MusicRefusalKind kind;
    const char* word;
  } refused[] = {
      // The library's own look refuses these before the engine's.
      {"WAV of 0 channels, its format after its samples", format_after_data(0, 22050),
       platform::MusicRefusalKind::NOT_DECODED, platform::MUSIC_NO_SOUND_TEXT},
      {"WAV at 0 Hz, its format after its samples", format_after_data(2, 0), platform::MusicRefusalKind::DAMAGED,
       platform::MUSIC_NO_SOUND_TEXT},
      {"WAV of 65 channels, its format after its samples", format_after_data(65, 22050),
       platform::MusicRefusalKind::NOT_DECODED, platform::MUSIC_CHANNELS_TEXT},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.bytes.empty());
    const Decoding d = decode_counting(c.bytes);
    EXPECT_FALSE(d.opened);
    EXPECT_EQ(d.refusal.kind, c.kind);
    EXPECT_STREQ(d.refusal.word, c.word);
  }
}

// A WAV at the device's format whose every frame is its own number (over 3,
// plus 1) on both sides, so that what the device played shows where each
// frame came from.
Bytes ramp_wav(uint32_t frames) {
  Bytes out = music_files::wav_file(2, 22050, 0);
  for (uint32_t f = 0; f < frames; ++f) {
    for (int32_t side = 0; side < 2; ++side) music_files::put_le(out, f / 3 + 1, 2);
  }
  const uint32_t data = frames * 4;
  for (int32_t i = 0; i < 4; ++i) {
    out[40 + i] = static_cast<uint8_t>(data >> (8 * i));
    out[4 + i] = static_cast<uint8_t>((36 + data) >> (8 * i));
  }
  return out;
}

// The ring between the decoder and the device: a restart drops what the
// old pass left unplayed, so the device plays the start next; a decoder
// ahead of paused music never writes over what the device has not played.
TEST_F(MusicContent, TheRingPlaysEachPassFromItsStartAndNeverOverwrites) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  auto wait_for = [&give_up](const std::function<bool()>& done) {
    while (!done() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    return done();
  };
  for (const bool restart : {true, false}) {
    SCOPED_TRACE(restart ? "a restart while paused" : "a tune longer than the ring");
    const uint32_t frames = restart ? 44100 : 88200;
    const std::string path = (folder_ / "ramp.wav").string();
    const Bytes wav = ramp_wav(frames);
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(wav.data(), 1, wav.size(), out);
    std::fclose(out);
    platform::AudioMixer& mixer = platform::audio_mixer();
    ASSERT_TRUE(mixer.open_device());
    const platform::MusicId music = mixer.load_music(path.c_str());
    ASSERT_NE(music, 0u);
    // Paused at once: the device may have played a little of the start.
    mixer.seek_music_start(music);
    mixer.play_music(music);
    mixer.pause_music(music);
    const uint64_t ring = 65536;
    ASSERT_TRUE(wait_for([&] { return platform::audio_music_ring_state().written >= std::min<uint64_t>(frames, ring - 2048); }));
    if (restart) {
      mixer.seek_music_start(music);
      mixer.play_music(music);
    } else {
      // The decoder, woken while the ring is full, writes nothing.
      const uint32_t wakes = platform::audio_music_ring_state().wakes;
      ASSERT_TRUE(wait_for([&] { return platform::audio_music_ring_state().wakes >= wakes + 3; }));
      const platform::MusicRingState state = platform::audio_music_ring_state();
      EXPECT_LE(state.written - state.read, ring);
      mixer.resume_music(music);
    }
    ASSERT_TRUE(wait_for([&] { return !mixer.music_playing(music); }));
    mixer.free_music(music);
    mixer.close_device();
    std::vector<int16_t> played;
    FILE* in = std::fopen(output_.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    int16_t sample[2];
    while (std::fread(sample, sizeof sample, 1, in) == 1) {
      if (sample[0] != 0) played.push_back(sample[0]);
    }
    std::fclose(in);
    // Each frame follows the one before it, but where the pass begins again.
    size_t restarted_at = 0;
    for (size_t i = 1; i < played.size(); ++i) {
      if (played[i] == played[i - 1] || played[i] == played[i - 1] + 1) continue;
      ASSERT_EQ(restarted_at, 0u) << "a second jump at " << i;
      EXPECT_EQ(played[i], 1) << "at " << i;
      restarted_at = i;
    }
    if (restart) {
      // What the device played of the first pass, then the whole second.
      EXPECT_LT(restarted_at, frames);
      EXPECT_EQ(played.size(), restarted_at + frames);
    } else {
      EXPECT_EQ(restarted_at, 0u);
      EXPECT_EQ(played.size(), frames);
    }
  }
}

// Each link of a chained Ogg file plays in turn, whatever its codec or
// channels; a link whose headers pass the bounds ends the music there.
TEST_F(MusicContent, EachLinkOfAChainPlays) {
  auto encoded = [this](const char* name, const char* encoder, int32_t rate, int channels) {
    const std::string path = (folder_ / name).string();
    EXPECT_EQ(encode_tune(path, "ogg", encoder, rate, 0, channels), "");
    return read_bytes(path);
  };
  const Bytes vorbis = encoded("v.ogg", "libvorbis", 44100, 2);
  const Bytes vorbis_mono = encoded("vm.ogg", "libvorbis", 44100, 1);
  const Bytes opus = encoded("o.ogg", "libopus", 48000, 2);
  const Bytes flac = encoded("f.ogg", "flac", 44100, 2);
  Bytes twenty;
  for (int32_t i = 0; i < 20; ++i) twenty = joined(twenty, i % 2 == 0 ? vorbis : opus);
  const Bytes flood = music_files::ogg_with_comments(vorbis, {3, 'v', 'o', 'r', 'b', 'i', 's'},
                                                     music_files::comment_list(40000));
  const double link = TUNE_SECONDS * platform::AUDIO_RATE;
  const struct {
    const char* what;
    Bytes bytes;
    double links;
  } cases[] = {
      {"Vorbis, then Opus", joined(vorbis, opus), 2},
      {"Opus, then Vorbis", joined(opus, vorbis), 2},
      {"Vorbis, then FLAC", joined(vorbis, flac), 2},
      {"stereo Vorbis, then mono", joined(vorbis, vorbis_mono), 2},
      {"20 links of Vorbis and Opus by turns", twenty, 20},
      {"Vorbis, then a link of 40,000 comments", joined(vorbis, flood), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoding d = decode_counting(c.bytes);
    ASSERT_TRUE(d.opened) << (d.refusal.word != nullptr ? d.refusal.word : "");
    EXPECT_NEAR(static_cast<double>(d.samples.size() / 2), c.links * link, c.links * 0.03 * platform::AUDIO_RATE);
    // Each link sounds through its middle.
    for (int32_t l = 0; l < static_cast<int32_t>(c.links); ++l) {
      const size_t middle = static_cast<size_t>((l + 0.5) * link);
      EXPECT_GT(loudest_of(d.samples, middle - 500, middle + 500, 0), 4000) << "link " << l;
    }
  }
  // A rewind goes back to the first link: each pass plays the chain whole.
  const Decoding twice = decode_counting(joined(vorbis, opus), 2);
  EXPECT_NEAR(static_cast<double>(twice.samples.size() / 2), 4 * link, 4 * 0.03 * platform::AUDIO_RATE);
  EXPECT_GT(loudest_of(twice.samples, static_cast<size_t>(2.5 * link) - 500, static_cast<size_t>(2.5 * link) + 500, 0), 4000);
}

// music_playing answers from what the decoder and the device's thread left
// behind, never waiting on them: it answers while the test holds the
// device's lock, which the device's thread takes for each mix.
TEST_F(MusicContent, MusicPlayingAnswersWhileTheDeviceIsHeld) {
  platform::set_environment("SDL_AUDIODRIVER", "dummy");
  const std::string path = (folder_ / "tune.wav").string();
  ASSERT_EQ(encode_tune(path, "wav", "pcm_s16le", 22050), "");
  platform::AudioMixer& mixer = platform::audio_mixer();
  ASSERT_TRUE(mixer.open_device());
  const platform::MusicId music = mixer.load_music(path.c_str());
  ASSERT_NE(music, 0u);
  mixer.seek_music_start(music);
  mixer.play_music(music);
  SDL_LockAudio();
  std::future<bool> answer = std::async(std::launch::async, [&mixer, music] { return mixer.music_playing(music); });
  // The deadline only catches a wait that never ends.
  const bool answered = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  SDL_UnlockAudio();
  EXPECT_TRUE(answered);
  EXPECT_TRUE(answer.get());
  mixer.free_music(music);
  mixer.close_device();
}

}  // namespace

