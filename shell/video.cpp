#include "shell/video.h"

#include <cmath>
#include <utility>
#include <vector>

#include "core/engine_globals.h"
#include "core/numeric.h"
#include "core/program_end.h"
#include "draw/draw_layer.h"
#include "files/clock.h"
#include "files/load_report.h"
#include "files/media_pack.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/screen_object.h"
#include "platform/audio.h"
#include "platform/media_libraries.h"
#include "platform/video.h"
#include "platform/window.h"
#include "shell/input_devices.h"
#include "shell/message_pump.h"
#include "shell/music.h"
#include "shell/testing/seam_hooks.h"

namespace {

VideoFrameSeam frame_seam = nullptr;

// The picture's texture: power-of-two sides, so any driver takes it; the
// picture fills its top-left corner.
struct VideoTexture {
  GLuint id = 0;
  int32_t width = 0;  // the picture's size
  int32_t height = 0;
  float u = 1.0f;  // the picture's extent in texture coordinates
  float v = 1.0f;
  // Texels past the picture that the filter reaches at its right and
  // bottom edges; they repeat the picture's last column and row.
  bool pad_column = false;
  bool pad_row = false;
};

int32_t power_of_two_at_least(int32_t value) {
  int32_t side = 1;
  while (side < value) side *= 2;
  return side;
}

bool make_texture(VideoTexture& texture, int32_t width, int32_t height) {
  if (!draw::ready()) return false;
  const int32_t tw = power_of_two_at_least(width);
  const int32_t th = power_of_two_at_least(height);
  texture.id = draw::create_texture();
  draw::bind_texture(draw::active_texture_unit(), texture.id);
  draw::texture_filter(texture.id, GL_LINEAR, GL_LINEAR);
  draw::texture_wrap(texture.id, GL_CLAMP_TO_EDGE);
  draw::texture_image(texture.id, 0, GL_RGBA, tw, th, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  texture.width = width;
  texture.height = height;
  texture.u = static_cast<float>(width) / static_cast<float>(tw);
  texture.v = static_cast<float>(height) / static_cast<float>(th);
  texture.pad_column = tw > width;
  texture.pad_row = th > height;
  return true;
}

// Copies the picture's last column and row (and corner) into the texels
// beside it, so that the filter at the picture's edges blends the picture
// with itself, not with the unused part of the texture.
void pad_picture_edges(const VideoTexture& texture, const uint8_t* rgba) {
  const int32_t w = texture.width;
  const int32_t h = texture.height;
  draw::pixel_store(GL_UNPACK_ROW_LENGTH, w);
  if (texture.pad_column) {
    draw::pixel_store(GL_UNPACK_SKIP_PIXELS, w - 1);
    draw::texture_sub_image(texture.id, 0, w, 0, 1, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }
  if (texture.pad_row) {
    draw::pixel_store(GL_UNPACK_SKIP_PIXELS, 0);
    draw::pixel_store(GL_UNPACK_SKIP_ROWS, h - 1);
    draw::texture_sub_image(texture.id, 0, 0, h, w, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }
  if (texture.pad_column && texture.pad_row) {
    draw::pixel_store(GL_UNPACK_SKIP_PIXELS, w - 1);
    draw::pixel_store(GL_UNPACK_SKIP_ROWS, h - 1);
    draw::texture_sub_image(texture.id, 0, w, h, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  }
  draw::pixel_store(GL_UNPACK_ROW_LENGTH, 0);
  draw::pixel_store(GL_UNPACK_SKIP_PIXELS, 0);
  draw::pixel_store(GL_UNPACK_SKIP_ROWS, 0);
}

// One new picture: the client area black, the picture in its rectangle
// (turned clockwise by the rotation, then mirrored left to right when
// asked), then the swap.
void present_picture(const VideoTexture& texture, const uint8_t* rgba, const VideoRect& dest, int32_t rotation,
                     bool mirrored, int32_t client_width, int32_t client_height, int32_t presented) {
  if (texture.id != 0) {
    draw::viewport(0, 0, client_width, client_height);
    draw::matrix_mode(GL_PROJECTION);
    draw::load_identity();
    draw::ortho(0.0, client_width, client_height, 0.0, -1.0, 1.0);
    draw::matrix_mode(GL_MODELVIEW);
    draw::load_identity();
    const GLenum off[] = {GL_DEPTH_TEST, GL_BLEND,         GL_ALPHA_TEST,   GL_CULL_FACE,
                          GL_FOG,        GL_LIGHTING,      GL_STENCIL_TEST, GL_SCISSOR_TEST};
    for (GLenum capability : off) draw::disable(capability);
    draw::clear_colour(0.0f, 0.0f, 0.0f, 1.0f);
    draw::clear(GL_COLOR_BUFFER_BIT);
    const int32_t unit = draw::active_texture_unit();
    draw::texture_enabled(unit, true);
    draw::bind_texture(unit, texture.id);
    draw::pixel_store(GL_UNPACK_ALIGNMENT, 4);
    draw::texture_sub_image(texture.id, 0, 0, 0, texture.width, texture.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    pad_picture_edges(texture, rgba);
    draw::texture_env_i(unit, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    draw::colour(1.0f, 1.0f, 1.0f, 1.0f);
    // The picture's corners top-left, top-right, bottom-right, bottom-left;
    // a quarter turn clockwise puts its bottom-left corner at the top left.
    const float corner_u[4] = {0.0f, texture.u, texture.u, 0.0f};
    const float corner_v[4] = {0.0f, 0.0f, texture.v, texture.v};
    const int32_t left = mirrored ? dest.right : dest.left;
    const int32_t right = mirrored ? dest.left : dest.right;
    const int32_t corner_x[4] = {left, right, right, left};
    const int32_t corner_y[4] = {dest.top, dest.top, dest.bottom, dest.bottom};
    const int32_t turns = rotation / 90;
    QuadVertex quad[4];
    for (int32_t corner = 0; corner < 4; ++corner) {
      const int32_t source = (corner - turns + 4) % 4;
      quad[corner] = QuadVertex{static_cast<float>(corner_x[corner]), static_cast<float>(corner_y[corner]),
                                corner_u[source], corner_v[source]};
    }
    submit_textured_quad_as_quads(quad);
  }
  if (frame_seam != nullptr) frame_seam(presented);
  if (texture.id != 0) {
    draw::swap(engine_globals.main_window);
    set_back_depth_known_clear(false);
  }
}

// The sound track on its way to the device's stream.
struct VideoSound {
  bool on = false;
  std::vector<int16_t> held;  // read from the file, not yet taken by the stream
};

constexpr uint32_t SOUND_CHUNK_FRAMES = 1024;

// Keeps the stream a little ahead of the mix, so that a late pass of the
// loop does not leave it silent.
void top_up_sound(VideoSound& sound, platform::VideoFile& video) {
  if (!sound.on) return;
  platform::AudioMixer& mixer = platform::audio_mixer();
  while (mixer.stream_queued() < VIDEO_SOUND_AHEAD_FRAMES) {
    if (sound.held.empty()) {
      sound.held.resize(SOUND_CHUNK_FRAMES * 2);
      const uint32_t got = platform::read_video_sound(video, sound.held.data(), SOUND_CHUNK_FRAMES);
      sound.held.resize(static_cast<size_t>(got) * 2);
      if (got == 0) return;
    }
    const uint32_t taken = mixer.queue_stream(sound.held.data(), static_cast<uint32_t>(sound.held.size() / 2));
    sound.held.erase(sound.held.begin(), sound.held.begin() + static_cast<ptrdiff_t>(taken) * 2);
    if (taken == 0) return;
  }
}

bool stop_requested(InputManager* input) {
  return input != nullptr && (pop_typed_char_flag(*input) != 0 || any_mouse_button(*input) != 0);
}

// Typed characters are dropped; a held button is waited out with the
// messages pumped, since its release only arrives through them, and the
// input refreshed, since a click stays down for the frame after it. False
// when the program ended meanwhile.
bool drain_input(InputManager* input) {
  if (input == nullptr) return true;
  for (;;) {
    if (pop_typed_char_flag(*input) != 0) continue;
    if (any_mouse_button(*input) == 0) return true;
    pump_messages(*engine_globals.screen, resolve_message_hook());
    if (engine_torn_down()) return false;
    input_refresh(*input);
    sleep_ms(VIDEO_IDLE_SLEEP_MS);
  }
}

}  // namespace

void video_display_size(int32_t width, int32_t height, int32_t aspect_num, int32_t aspect_den, int32_t rotation,
                        int32_t& shown_width, int32_t& shown_height) {
  shown_width = width;
  shown_height = height;
  if (aspect_num > 0 && aspect_den > 0 && aspect_num != aspect_den &&
      aspect_num / aspect_den < VIDEO_ASPECT_LIMIT && aspect_den / aspect_num < VIDEO_ASPECT_LIMIT) {
    if (aspect_num > aspect_den) {
      shown_width = truncate_to_int32(std::round(static_cast<double>(width) * aspect_num / aspect_den));
    } else {
      shown_height = truncate_to_int32(std::round(static_cast<double>(height) * aspect_den / aspect_num));
    }
  }
  if (rotation == 90 || rotation == 270) std::swap(shown_width, shown_height);
}

VideoRect fit_video_rect(int32_t source_width, int32_t source_height, int32_t client_width, int32_t client_height) {
  VideoRect rect{0, 0, 0, 0};
  if (source_width <= 0 || source_height <= 0 || client_width <= 0 || client_height <= 0) return rect;
  const double scale = std::fmin(static_cast<double>(client_width) / source_width,
                                 static_cast<double>(client_height) / source_height);
  rect.right = truncate_to_int32(scale * source_width);
  rect.bottom = truncate_to_int32(scale * source_height);
  const int32_t dx = (client_width - rect.right) / 2;
  const int32_t dy = (client_height - rect.bottom) / 2;
  rect.left += dx;
  rect.right += dx;
  rect.top += dy;
  rect.bottom += dy;
  return rect;
}

int32_t play_video(const EngineString& name, int32_t loop) {
  begin_load_report();
  if (engine_globals.temp_file_resolver == nullptr) return VIDEO_CANNOT_PLAY;
  char resolved[MEDIA_PATH_LIMIT];
  const char* text = name.data != nullptr ? name.data : "";
  if (resolve_media_file(*engine_globals.temp_file_resolver, text, resolved, 0) == 0) {
    log_load_failure(PLAY_VIDEO_COMMAND, text);
    return VIDEO_CANNOT_PLAY;
  }
  if (engine_globals.screen == nullptr || engine_globals.main_window == platform::NO_WINDOW) return VIDEO_CANNOT_PLAY;
  platform::VideoFile* video = platform::open_video_file(resolved);
  if (video == nullptr) {
    // Without FFmpeg's libraries the line names the one missing.
    const char* missing = platform::ffmpeg_ready(true) ? nullptr : platform::ffmpeg_missing_text();
    note_load_failure(LOAD_READER_VIDEO, LoadCause::NOT_A_FORMAT, missing != nullptr ? missing : VIDEO_NOT_DECODED_TEXT);
    log_load_failure(PLAY_VIDEO_COMMAND, text);
    return VIDEO_CANNOT_PLAY;
  }
  // Enabled before anything is read, so that no sound packet is passed by.
  VideoSound sound;
  sound.on = platform::audio_mixer().device_open() && platform::enable_video_sound(*video);

  int32_t client_width = 0;
  int32_t client_height = 0;
  platform::window_size(engine_globals.main_window, client_width, client_height);
  const int32_t width = platform::video_width(*video);
  const int32_t height = platform::video_height(*video);
  const int32_t rotation = platform::video_rotation(*video);
  const bool mirrored = platform::video_mirrored(*video);
  int32_t aspect_num = 1;
  int32_t aspect_den = 1;
  platform::video_sample_aspect(*video, aspect_num, aspect_den);
  int32_t shown_width = 0;
  int32_t shown_height = 0;
  video_display_size(width, height, aspect_num, aspect_den, rotation, shown_width, shown_height);
  const VideoRect dest = fit_video_rect(shown_width, shown_height, client_width, client_height);
  InputManager* input = engine_globals.input;
  if (!drain_input(input)) {
    platform::close_video_file(video);
    return 0;
  }
  // Play cannot start without a first picture.
  platform::VideoFrame frame{};
  if (!platform::next_video_frame(*video, frame)) {
    platform::close_video_file(video);
    begin_load_report();
    note_load_failure(LOAD_READER_VIDEO, LoadCause::DAMAGED, VIDEO_NO_PICTURE_TEXT);
    log_load_failure(PLAY_VIDEO_COMMAND, text);
    return VIDEO_CANNOT_PLAY;
  }
  VideoTexture texture;
  make_texture(texture, width, height);
  if (sound.on) platform::audio_mixer().start_stream();

  const double frame_ms = platform::video_frame_ms(*video);
  double origin = clock_ms() - frame.time_ms;  // stream time 0 on the clock
  bool pending = true;                         // frame decoded, not yet shown
  double end_ms = 0.0;                         // stream time the last picture ends
  int32_t presented = 0;
  bool torn_down = false;
  bool stopped = false;
  for (;;) {
    top_up_sound(sound, *video);
    if (stop_requested(input)) {
      stopped = true;
      break;
    }
    restart_music_if_due();
    pump_messages(*engine_globals.screen, resolve_message_hook());
    if (engine_torn_down()) {
      torn_down = true;
      break;
    }
    const double position = clock_ms() - origin;
    if (pending && frame.time_ms <= position) {
      present_picture(texture, frame.rgba, dest, rotation, mirrored, client_width, client_height, presented++);
      const double shown_ms = frame.time_ms;
      pending = platform::next_video_frame(*video, frame);
      if (!pending) end_ms = shown_ms + frame_ms;
      continue;
    }
    if (!pending && position >= end_ms) {
      if (loop == 0) break;
      if (!platform::rewind_video_file(*video) || !platform::next_video_frame(*video, frame)) break;
      pending = true;
      origin = clock_ms() - frame.time_ms;
      continue;
    }
    const double wait = (pending ? frame.time_ms : end_ms) - position;
    if (wait > 0.0) sleep_ms(static_cast<int32_t>(std::fmin(VIDEO_IDLE_SLEEP_MS, std::ceil(wait))));
  }
  platform::close_video_file(video);
  // A video that ends lets its last sound play out; one that is stopped
  // falls silent with its picture.
  if (sound.on && stopped) platform::audio_mixer().stop_stream();
  // Once the program has ended its context is gone with the screen.
  if (!torn_down && texture.id != 0 && draw::ready()) {
    draw::delete_texture(texture.id);
    reset_2d_state(*engine_globals.screen);
  }
  return 0;
}

int32_t play_video_looped(const EngineString& name) { return play_video(name, 1); }

int32_t play_video_once(const EngineString& name) { return play_video(name, 0); }

VideoFrameSeam& shell_seam_hooks::video_frame = frame_seam;
