// Music is decoded by what its bytes hold, whatever its name says: short
// tunes encoded here with FFmpeg's libraries, stored under names of other
// formats, loaded and played by the real mixer on the disk driver.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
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
#include "platform/music_check.h"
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
std::string encode_tune(const std::string& path, const char* container, const char* encoder_name, int32_t rate) {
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
    const AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    av_channel_layout_copy(&codec->ch_layout, &stereo);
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
    for (int i = 0; i < chunk; ++i) put_sample(frame, format, 2, i, at + i < total ? tone(at + i, rate) : 0.0);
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
  // FLAC in Ogg: the mixer's FLAC decoder reads only plain FLAC streams.
  const std::string ogg_flac = (folder_ / "flac-in.ogg").string();
  ASSERT_EQ(encode_tune(ogg_flac, "ogg", "flac", 44100), "");
  int32_t length_ms = 0;
  EXPECT_EQ(play_through(ogg_flac, length_ms), -1);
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
// placeholder. Kinds the decoders would load and play as silence do not
// load.
TEST_F(MusicContent, ToolWrittenFilesPlayForTheirLengthOrDoNotLoad) {
  struct Written {
    const char* file;
    const char* command;
    bool plays;
    int32_t length_ms;  // -1: the decoder cannot tell
  };
  const Written written[] = {
      {"music-wav-ffmpeg-pipe.wav",
       "ffmpeg -f lavfi -i sine=f=440:d=0.25:r=8000 -c:a pcm_u8 -f wav pipe:1 | cat > music-wav-ffmpeg-pipe.wav", true,
       250},
      {"music-wav-sox-pipe.wav",
       "sox -n -r 8000 -c 1 -e unsigned -b 8 -t wav - synth 0.25 sine 440 | cat > music-wav-sox-pipe.wav", true, 250},
      {"music-aiff-sox-pipe.aiff",
       "sox -n -r 8000 -c 1 -b 16 -t aiff - synth 0.25 sine 440 | cat > music-aiff-sox-pipe.aiff", true, -1},
      {"music-flac-sox-pipe.flac",
       "sox -n -r 8000 -c 1 -b 16 -t flac - synth 0.25 sine 440 | cat > music-flac-sox-pipe.flac", true, -1},
      {"music-flac-24bit.flac", "sox -n -r 8000 -c 1 -b 24 music-flac-24bit.flac synth 0.25 sine 440", true, 250},
      {"music-flac-8bit.flac", "sox -n -r 8000 -c 1 -b 8 music-flac-8bit.flac synth 0.25 sine 440", false, 0},
      {"music-opus-after-theora.ogg",
       "ffmpeg -f lavfi -i testsrc=d=0.25:s=16x16:r=4 -f lavfi -i sine=f=440:d=0.25:r=48000 -c:v libtheora "
       "-c:a libopus -b:a 16k -ac 1 music-opus-after-theora.ogg",
       true, 250},
      {"music-vorbis-after-theora.ogg",
       "ffmpeg -f lavfi -i testsrc=d=0.25:s=16x16:r=4 -f lavfi -i sine=f=440:d=0.25:r=8000 -c:v libtheora "
       "-c:a libvorbis -ac 1 music-vorbis-after-theora.ogg",
       false, 0},
  };
  for (const Written& w : written) {
    SCOPED_TRACE(w.command);
    int32_t length_ms = 0;
    const int32_t loudest = play_through(std::string(KVX_PLATFORM_FIXTURES) + "/" + w.file, length_ms);
    if (!w.plays) {
      EXPECT_EQ(loudest, -1);
      continue;
    }
    // The quietest of them, ffmpeg's tone, is at an eighth of full level.
    EXPECT_GT(loudest, 2000);
    if (w.length_ms < 0) {
      EXPECT_LT(length_ms, 0);
    } else {
      EXPECT_NEAR(length_ms, w.length_ms, 10);
    }
  }
}

// FLAC whose stream info the frames do not bear out: the decoder trusts
// it, and ends the process in its seek (a channel more) or holds the
// caller for seconds (a rate of a few Hz). Files of the lowest rate taken
// play.
TEST_F(MusicContent, FlacPlaysOnlyAsItsFramesSayIt) {
  using music_files::Bytes;
  auto patched = [](Bytes flac, int32_t channels, int32_t rate) {
    if (channels > 0) music_files::set_flac_info_channels(flac, channels);
    if (rate >= 0) music_files::set_flac_info_rate(flac, static_cast<uint32_t>(rate));
    return flac;
  };
  const Bytes stereo = music_files::flac_file(44100, 2, 16, 0.5);
  const struct {
    const char* what;
    Bytes file;
    bool plays;
  } cases[] = {
      {"stereo at 44100 Hz", stereo, true},
      {"24 bits mono at 4000 Hz", music_files::flac_file(platform::MUSIC_FLAC_LOWEST_RATE, 1, 24, 0.5), true},
      {"at 11025 Hz", music_files::flac_file(11025, 2, 16, 0.5), true},
      {"3999 Hz", music_files::flac_file(platform::MUSIC_FLAC_LOWEST_RATE - 1, 1, 16, 0.5), false},
      {"a channel more in the stream info", patched(stereo, 3, -1), false},
      {"a channel less in the stream info", patched(stereo, 1, -1), false},
      {"a stream info rate of 0", patched(stereo, 0, 0), false},
      {"a stream info rate of 1 Hz", patched(stereo, 0, 1), false},
      {"a stream info rate of 48000 Hz", patched(stereo, 0, 48000), false},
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
      EXPECT_NEAR(length_ms, 500, 10);
    } else {
      EXPECT_EQ(loudest, -1);
    }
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
      {"FLAC at 1 Hz", low_rate, false, MusicRefusalKind::NOT_DECODED, platform::MUSIC_FLAC_LOW_RATE_TEXT},
      {"FLAC of 8 bits", with(flac, 21, {static_cast<uint8_t>((flac[21] & 0x0F) | 0x70)}), false,
       MusicRefusalKind::NOT_DECODED, platform::MUSIC_FLAC_BITS_TEXT},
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

}  // namespace

