// A failed load says why: for each bad input, the one line the load command
// writes to the engine log and the last error the game reads afterwards.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/number_text.h"
#include "files/engine_log.h"
#include "files/ini_store.h"
#include "files/load_report.h"
#include "files/media_pack.h"
#include "gfx2d/background_commands.h"
#include "gfx2d/sprite_commands.h"
#include "gfx2d/text_commands.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/mesh.h"
#include "gfx3d/model_file.h"
#include "gfx3d/object_loading.h"
#include "gfx3d/shader_commands.h"
#include "gfx2d/fonts.h"
#include "gfx2d/image_buffer.h"
#include "core/engine_array.h"
#include "files/file_channel.h"
#include "shell/wav_reader.h"
#include "platform/environment.h"
#include "platform/gl.h"
#include "platform/music_check.h"
#include "shell/music.h"
#include "shell/sound.h"
#include "shell/video.h"
#include "support/gl_fixture.h"
#include "tests/gfx2d/picture_encoders.h"
#include "tests/gfx2d/picture_fixtures.h"
#include "tests/gfx3d/loading_fixture.h"
#include "tests/shell/sound_fake_mixer.h"
#include "support/allocation_budget.h"
#include "tests/support/music_files.h"
#include "support/commands_page.h"

namespace {

namespace fs = std::filesystem;
using picture_testing::Bytes;
using test_support::LoadFailureKind;
using test_support::stated_load_error;

// Copies the bytes one for one into a std::string, zero bytes included, because the scratch writer
// and the expected texts take strings.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The line a failed load writes, from the same constants the engine uses;
// words: what the readers said, "" for none.
std::string failure_line(const char* command, const std::string& file, const char* cause, const std::string& words) {
  // The file name goes in exactly as the caller gives it, so rows whose log shows an escaped or
  // shortened name must pass that form, as the line-feed and long-name rows do.
  std::string line = std::string(command) + ": cannot load \"" + file + "\": " + cause;
  // Reader words are added in parentheses only when there are some, so a not-found line ends right
  // after its cause.
  if (!words.empty()) line += " (" + words + ")";
  // Each failure is one log line ending in one line feed, so a load that fails several times is
  // matched by joining the lines in order.
  return line + "\n";
}

// Pictures for the rows.
Bytes grey_alpha_png() {
  picture_testing::PngPicture picture;
  picture.width = 2;
  picture.height = 2;
  // A 2 by 2 grey-with-alpha picture takes two bytes a pixel, grey then alpha, which gives the
  // eight row bytes below; the PNG reader is expected to refuse this colour type.
  picture.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
  picture.rows = {10, 255, 20, 255, 30, 255, 40, 128};
  return picture_testing::encode_png(picture);
}

Bytes rgb_png(uint32_t width, uint32_t height) {
  picture_testing::PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.colour_type = PNG_COLOR_TYPE_RGB;
  // The fixed seed makes the noise, and so the encoded file and the point where it is cut in half,
  // the same on every run.
  std::mt19937 noise(7);
  // Three bytes a pixel, one each for red, green and blue. For 64 by 64 that is 12,288 bytes, and
  // for 40000 by 1 it is 120,000. The size_t cast keeps the product out of 32-bit arithmetic.
  picture.rows.resize(static_cast<size_t>(width) * height * 3);
  for (uint8_t& byte : picture.rows) byte = static_cast<uint8_t>(noise());
  return picture_testing::encode_png(picture);
}

// A 2 by 2, 24-bit BMP whose info header size the caller picks; 108 gives the header that the BMP
// reader names in its refusal.
Bytes bmp_with_header(uint32_t header_size) {
  picture_testing::BmpPicture picture;
  picture.width = 2;
  picture.height = 2;
  picture.bits = 24;
  picture.header_size = header_size;
  picture.values = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  return picture_testing::encode_bmp(picture);
}

// An 8-bit run-length BMP whose few bytes of stream claim far more pixels.
Bytes dense_run_length_bmp() {
  picture_testing::BmpPicture picture;
  // 4096 by 4096 is 16,777,216 pixels against a two-byte stream, so it is far past the 128 pixels
  // a byte of run-length data that the reader allows.
  picture.width = 4096;
  picture.height = 4096;
  picture.bits = 8;
  picture.palette = {{0, 0, 0}, {255, 0, 0}};
  picture_testing::BmpCoding coding;
  // Compression 1 is the BMP format's 8-bit run-length coding, so the stream bytes below are read
  // as runs rather than raw pixels.
  coding.compression = 1;
  coding.stream = {0, 1};  // end of the picture
  return picture_testing::encode_bmp(picture, coding);
}

// One face of many corners over some frames: a few kilobytes of text whose
// mesh would hold many megabytes.
std::string many_corner_text_model() {
  // The text is 24 header bytes, 1000 pairs of 4 bytes, "8 " and 8 records of 8 bytes: 4,090 bytes
  // in all. At 128 mesh bytes a byte of text, that allows at most 523,520 bytes of mesh.
  std::string text = "VXMA 1.0 0 1 0 0 0 1000 ";
  for (int k = 0; k < 1000; ++k) text += "0 0 ";
  text += "8 ";
  for (int f = 0; f < 8; ++f) text += "1 0 0 0 ";
  return text;
}

Bytes rgb_jpeg() {
  // A 2 by 2 picture of three components holds 12 sample bytes, all 200; it is put only into the
  // media pack, never on disk.
  return picture_testing::encode_jpeg(2, 2, 3, Bytes(12, 200));
}

// Each test runs in a new temporary folder that is made the current one. The engine globals are
// saved, the media-pack resolvers are created, the fake mixer is installed with sound started, and
// a 3D engine is made on the suite's screen. TearDown undoes all of this in reverse, so the next
// test starts from the globals as they were.
class LoadFailures : public gl_testing::GlWindowSuite {
 protected:
  void SetUp() override {
    GlWindowSuite::SetUp();
    previous_folder_ = fs::current_path();
    // A random suffix keeps runs from sharing a folder; relative file names in the tests resolve
    // here because the folder becomes the current path.
    folder_ = fs::temp_directory_path() / ("kvx-load-failures-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    fs::current_path(folder_);
    // The whole globals struct is copied and assigned back in TearDown, so the screen, engine and
    // resolver fields set below need no reset of their own.
    saved_ = engine_globals;
    // Both resolvers are cleared before the media-pack ones are made, so no resolver from an
    // earlier test remains.
    engine_globals.memory_resolver = nullptr;
    engine_globals.temp_file_resolver = nullptr;
    create_media_pack_resolvers();
    // The fake must be installed before start_sound so that the device opens against it; tests
    // that want the real mixer tear sound down and clear the seam first.
    platform::set_audio_mixer_seam(&fake_);
    start_sound(0, 0);
    engine_globals.screen = screen_;
    // The suite owns this engine: TearDown deletes it.
    engine_ = new Orlumex3D(screen_);
    engine_globals.engine3d = engine_;
  }
  void TearDown() override {
    // Music, slots and then the device are shut down, all before the mixer seam is cleared.
    stop_music();
    destroy_sound_slots();
    release_sound_device_step();
    platform::set_audio_mixer_seam(nullptr);
    // The engine is deleted only when the window's GL context is current or can be made current.
    if (platform::gl_context_is_current() || platform::gl_make_current(screen_->window, screen_->gl_context)) {
      delete engine_;
    }
    // Cleared after the engine goes, so the screen keeps no scene from this test.
    screen_->scene = nullptr;
    destroy_media_pack_resolvers();
    // The globals come back before the last error is cleared. The folder is left before it is
    // removed, and the error_code overloads keep a failure here from throwing.
    engine_globals = saved_;
    clear_last_error();
    std::error_code ignored;
    fs::current_path(previous_folder_, ignored);
    fs::remove_all(folder_, ignored);
  }
  // Writes relative to the current path, which SetUp made the test's temporary folder.
  static void write(const std::string& name, const std::string& bytes) { scratch::write_bytes(name, bytes); }
  // The media pack of these files, found by both resolvers.
  void use_pack(const std::vector<MediaPackSource>& sources) {
    // append_media_pack adds the sources after these bytes; on failure the ASSERT stops the test
    // and shows the error text.
    std::vector<uint8_t> pack = {'E', 'X', 'E'};
    std::string error;
    ASSERT_TRUE(append_media_pack(pack, sources, error)) << error;
    write("game.pack", std::string(pack.begin(), pack.end()));
    const std::string path = (folder_ / "game.pack").string();
    // The pack's absolute path inside the test folder is set for both resolvers.
    set_media_pack_paths(EngineString(path.c_str()), EngineString(path.c_str()));
  }
  // What the action appended to the engine log.
  static std::string logged_by(const std::function<void()>& action) {
    // Only the text appended during the action is returned, so lines from earlier loads in the
    // same test never enter a row's expected text; this relies on the log only growing.
    const size_t before = gl_testing::read_log().size();
    action();
    return gl_testing::read_log().substr(before);
  }

  // Tests switch its open_ok, controlled_create_ok, plain_create_ok and music_load_ok flags to
  // make the faked device or mixer refuse.
  sound_test::FakeMixer fake_;
  // Null until SetUp; deleted in TearDown.
  Orlumex3D* engine_ = nullptr;

 private:
  // The folder to return to in TearDown before the temporary one is removed.
  fs::path previous_folder_;
  fs::path folder_;
  // The globals as they were before SetUp, assigned back in TearDown.
  EngineGlobals saved_;
};

// A failed load and what it leaves: its line, and the last error that the
// commands page states for its command and kind of failure.
struct FailureRow {
  // Label shown by SCOPED_TRACE when a row fails.
  const char* what;
  std::function<void()> load;
  // The exact text the load must append to the log, possibly several lines.
  std::string line;
  const char* command;
  // With command, chooses which stated error code last_error must hold.
  LoadFailureKind kind;
};

void expect_stated_error(const char* command, LoadFailureKind kind) {
  // A negative result means the page states no code for this command and kind; the ASSERT then
  // ends this helper before last_error is compared.
  const int32_t stated = stated_load_error(command, kind);
  ASSERT_GE(stated, 0) << "docs/commands.md states no error code for " << command
                       << (kind == LoadFailureKind::NOT_FOUND ? " not found" : " that cannot load");
  EXPECT_EQ(last_error.error_code, stated);
}

// Each row gets a fresh last error before its load, so a code left by an earlier row cannot
// satisfy a later one. The load runs through logged, the appended text is compared exactly, and
// then the stated code is checked.
void check_rows(const std::vector<FailureRow>& rows, const std::function<std::string(const std::function<void()>&)>& logged) {
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.what);
    clear_last_error();
    EXPECT_EQ(logged(row.load), row.line);
    expect_stated_error(row.command, row.kind);
  }
}

TEST_F(LoadFailures, EachBadPictureSoundAndModelSaysWhy) {
  // The JPEG reader is expected to name the first two bytes it found in a plain text file.
  const std::string text_jpeg_word = "JPEG: Not a JPEG file: starts with 0x68 0x65";
  write("text.png", "hello, this is not a picture\n");
  write("empty.png", "");
  const Bytes whole = rgb_png(64, 64);
  // Only the first half of the 64 by 64 PNG is written, so the reader runs out of data part way
  // and reports a short read.
  write("cut.png", text_of(Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))));
  write("grey-alpha.png", text_of(grey_alpha_png()));
  // 40000 pixels wide is past the 32,767 that a picture may be.
  write("wide.png", text_of(rgb_png(40000, 1)));
  write("header108.bmp", text_of(bmp_with_header(108)));
  // Ten header bytes and then 64 filler bytes: the file has no RIFF WAVE header, so the WAV reader
  // refuses it as not of its format.
  write("song.wav", std::string("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + std::string(64, '\xFB'));
  const std::string model = loading_test::triangles_model(8);
  // Half of an 8-triangle model, so its records run past the end of the file.
  write("cut.vxm", model.substr(0, model.size() / 2));
  // A byte-order mark before the text model's header; the model reader is expected to get past it
  // and then run out of text, rather than refuse the format.
  write("marked.txt", "\xEF\xBB\xBFVXMA 1.1 9 0 0");
  write("corners.txt", many_corner_text_model());
  // Version 1.2 is above the 1.1 that the text reader takes.
  write("newer.txt", "VXMA 1.2 0 0 0");
  write("runs.bmp", text_of(dense_run_length_bmp()));
  picture_testing::BmpPicture wide_font;  // 16 glyph columns of 256 pixels
  // 16 columns across 4096 pixels give cells of 256 pixels, one more than the 255 a font cell may
  // be.
  wide_font.width = 16 * 256;
  wide_font.height = 1;
  wide_font.values.assign(16 * 256, 0xFFFFFF);
  write("wide-font.bmp", text_of(picture_testing::encode_bmp(wide_font)));
  // 40000 by 1 with one component holds 40000 sample bytes, again past the 32,767-pixel width.
  write("wide.jpg", text_of(picture_testing::encode_jpeg(40000, 1, 1, Bytes(40000, 90))));
  picture_testing::PngPicture huge;  // 8192 x 8192 pixels of one colour in a few kilobytes
  // At 1 bit a pixel, a row of 8192 pixels packs into 1024 bytes, so 1024 * 8192 zero bytes make
  // every pixel palette entry 0, and the file stays small.
  huge.width = huge.height = 8192;
  huge.colour_type = PNG_COLOR_TYPE_PALETTE;
  huge.bit_depth = 1;
  huge.palette = {{128, 64, 32}, {0, 0, 0}};
  huge.rows.assign(size_t{1024} * 8192, 0);
  const std::string huge_png = text_of(picture_testing::encode_png(huge));
  write("huge.png", huge_png);
  // Two texture entries name huge.png by different spellings.
  const std::string wall_scene = loading_test::scene_text({"[textures]", "count=2", "1=huge.png", "2=./huge.png"});
  write("wall.vxw", wall_scene);
  // The scene's file bytes are its own text plus the picture counted once. The bound is computed
  // from the same two constants the engine uses, so the expected word follows any change in file
  // sizes. grouped_digits writes it with thousands commas, as the log does.
  const int64_t wall_files = static_cast<int64_t>(wall_scene.size() + huge_png.size());
  const std::string wall_word = "scene: parts and pictures of more than " +
                                grouped_digits(SCENE_HELD_BYTES_FREE + SCENE_HELD_BYTES_PER_BYTE * wall_files) +
                                " bytes, 67,108,864 and 512 a byte of its " + grouped_digits(wall_files) +
                                " bytes of files";
  // The JPEG exists only inside the pack and not on disk, which is the case the JPEG reader
  // refuses.
  use_pack({{"photo.jpg", rgb_jpeg()}});

  const std::vector<FailureRow> rows = {
      {"missing PNG", [] { load_sprite(EngineString("missing.png"), 1); },
       failure_line(LOAD_SPRITE_COMMAND, "missing.png", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       LOAD_SPRITE_COMMAND, LoadFailureKind::NOT_FOUND},
      {"text named .png", [] { load_sprite(EngineString("text.png"), 1); },
       failure_line(LOAD_SPRITE_COMMAND, "text.png", LOAD_CAUSE_NOT_A_FORMAT_TEXT,
                    "BMP: no BMP signature; PNG: no PNG signature; " + text_jpeg_word),
       LOAD_SPRITE_COMMAND, LoadFailureKind::CANNOT_LOAD},
      // No reader is blamed for a file that is none of theirs.
      {"empty file named .png", [] { load_sprite(EngineString("empty.png"), 1); },
       failure_line(LOAD_SPRITE_COMMAND, "empty.png", LOAD_CAUSE_NOT_A_FORMAT_TEXT,
                    "BMP: no BMP signature; PNG: no PNG signature; JPEG: no JPEG signature"),
       LOAD_SPRITE_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"PNG cut in half", [] { load_sprite(EngineString("cut.png"), 1); },
       failure_line(LOAD_SPRITE_COMMAND, "cut.png", LOAD_CAUSE_DAMAGED_TEXT, "PNG: short read"),
       LOAD_SPRITE_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"PNG wider than a picture may be", [] { load_sprite(EngineString("wide.png"), 1); },
       failure_line(LOAD_SPRITE_COMMAND, "wide.png", LOAD_CAUSE_TOO_LARGE_TEXT,
                    "PNG: wider than 32,767 pixels"),
       LOAD_SPRITE_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"JPEG wider than a picture may be", [] { load_sprite(EngineString("wide.jpg"), 1); },
       failure_line(LOAD_SPRITE_COMMAND, "wide.jpg", LOAD_CAUSE_TOO_LARGE_TEXT, "JPEG: wider than 32,767 pixels"),
       LOAD_SPRITE_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"font of glyph cells wider than a font may have", [] { load_font(EngineString("wide-font.bmp"), 1); },
       failure_line(LOAD_FONT_COMMAND, "wide-font.bmp", LOAD_CAUSE_TOO_LARGE_TEXT,
                    "picture: glyph cells wider than 255 pixels"),
       LOAD_FONT_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"run-length BMP of more pixels than its stream may give", [] { load_sprite(EngineString("runs.bmp"), 1); },
       failure_line(LOAD_SPRITE_COMMAND, "runs.bmp", LOAD_CAUSE_TOO_LARGE_TEXT,
                    "BMP: more than 128 pixels a byte of run-length data"),
       LOAD_SPRITE_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"grey and alpha PNG", [] { load_anim_sprite(EngineString("grey-alpha.png"), 1, 1, 1); },
       failure_line(LOAD_ANIM_SPRITE_COMMAND, "grey-alpha.png", LOAD_CAUSE_NOT_A_FORMAT_TEXT,
                    "BMP: no BMP signature; PNG: grey with alpha; JPEG: Not a JPEG file: starts with 0x89 0x50"),
       LOAD_ANIM_SPRITE_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"BMP with a 108-byte header", [] { load_background(EngineString("header108.bmp")); },
       failure_line(LOAD_BACKGROUND_COMMAND, "header108.bmp", LOAD_CAUSE_NOT_A_FORMAT_TEXT,
                    "BMP: info header of 108 bytes; PNG: no PNG signature; JPEG: Not a JPEG file: starts with 0x42 "
                    "0x4d"),
       LOAD_BACKGROUND_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"JPEG in the media pack", [] { load_sprite(EngineString("photo.jpg"), 1); },
       failure_line(LOAD_SPRITE_COMMAND, "photo.jpg", LOAD_CAUSE_IN_PACK_TEXT, "JPEG: only files on disk are read"),
       LOAD_SPRITE_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"WAV that is an MP3", [] { load_sound(EngineString("song.wav"), 0, 1); },
       failure_line(LOAD_SOUND_COMMAND, "song.wav", LOAD_CAUSE_NOT_A_FORMAT_TEXT, "WAV: no RIFF WAVE header"),
       LOAD_SOUND_COMMAND, LoadFailureKind::CANNOT_LOAD},
      // Not found leaves the slot and the last error as they were.
      {"missing model", [] { load_object(EngineString("missing.vxm"), 0); },
       failure_line(LOAD_OBJECT_COMMAND, "missing.vxm", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       LOAD_OBJECT_COMMAND, LoadFailureKind::NOT_FOUND},
      {"model cut in half", [] { load_object(EngineString("cut.vxm"), 0); },
       std::string(MODEL_READ_ERROR_TEXT) + "cut.vxm\n" +
           failure_line(LOAD_OBJECT_COMMAND, "cut.vxm", LOAD_CAUSE_DAMAGED_TEXT, "model: records do not fit the file"),
       LOAD_OBJECT_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"scene whose picture would pass its bound", [] { load_object(EngineString("wall.vxw"), 0); },
       failure_line(LOAD_OBJECT_COMMAND, "wall.vxw", LOAD_CAUSE_TOO_LARGE_TEXT, wall_word),
       LOAD_OBJECT_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"text model after a byte-order mark, cut short", [] { load_object(EngineString("marked.txt"), 0); },
       std::string(MODEL_READ_ERROR_TEXT) + "marked.txt\n" +
           failure_line(LOAD_OBJECT_COMMAND, "marked.txt", LOAD_CAUSE_DAMAGED_TEXT,
                        "model: text model not read to its end"),
       LOAD_OBJECT_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"text model of a later version", [] { load_object(EngineString("newer.txt"), 0); },
       std::string(MODEL_READ_ERROR_TEXT) + "newer.txt\n" +
           failure_line(LOAD_OBJECT_COMMAND, "newer.txt", LOAD_CAUSE_NOT_A_FORMAT_TEXT,
                        "model: text model of a version above 1.1"),
       LOAD_OBJECT_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"text model whose mesh would outgrow its bytes", [] { load_object(EngineString("corners.txt"), 0); },
       std::string(MODEL_READ_ERROR_TEXT) + "corners.txt\n" +
           failure_line(LOAD_OBJECT_COMMAND, "corners.txt", LOAD_CAUSE_TOO_LARGE_TEXT,
                        "model: a mesh of more than 128 bytes a byte of the text"),
       LOAD_OBJECT_COMMAND, LoadFailureKind::CANNOT_LOAD},
  };
  // Each row's text is taken through logged_by, so only what that row's load wrote is compared.
  check_rows(rows, logged_by);
  // After all rows, object slot 0 holds no faces: no failed model or scene load left a mesh there.
  EXPECT_EQ(count_object_faces(0), 0);
}

TEST_F(LoadFailures, EveryKindOfLoadNamesAMissingFile) {
  // Entry 3 of each list has no key, so it names the default "0".
  write("scene.vxw", loading_test::scene_text({"[textures]", "count=3", "1=wood.png", "2=wood.png", "[objects]",
                                               "count=3", "1=part.vxm", "2=part.vxm"}));
  // The scene row expects the texture list's lines before the object list's. Each list gives its
  // named file and then the keyless "0". Its kind is CANNOT_LOAD, unlike the single-file rows,
  // even though each of its lines says not found.
  const std::vector<FailureRow> rows = {
      {"sound", [] { load_sound(EngineString("missing.wav"), 0, 1); },
       failure_line(LOAD_SOUND_COMMAND, "missing.wav", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       LOAD_SOUND_COMMAND, LoadFailureKind::NOT_FOUND},
      {"music", [] { play_music(EngineString("missing.ogg"), 0); },
       failure_line(PLAY_MUSIC_COMMAND, "missing.ogg", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       PLAY_MUSIC_COMMAND, LoadFailureKind::NOT_FOUND},
      {"font", [] { load_font(EngineString("missing.bmp"), 0); },
       failure_line(LOAD_FONT_COMMAND, "missing.bmp", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       LOAD_FONT_COMMAND, LoadFailureKind::NOT_FOUND},
      {"bump sprite", [] { load_bump_sprite(EngineString("missing.bmp"), 2); },
       failure_line(LOAD_BUMP_SPRITE_COMMAND, "missing.bmp", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       LOAD_BUMP_SPRITE_COMMAND, LoadFailureKind::NOT_FOUND},
      // The scene still loads; each file that did not is named once, as the
      // scene names it, however many entries name it.
      {"scene entries", [] { load_object(EngineString("scene.vxw"), 0); },
       failure_line(LOAD_OBJECT_COMMAND, "wood.png", LOAD_CAUSE_NOT_FOUND_TEXT, "") +
           failure_line(LOAD_OBJECT_COMMAND, "0", LOAD_CAUSE_NOT_FOUND_TEXT, "") +
           failure_line(LOAD_OBJECT_COMMAND, "part.vxm", LOAD_CAUSE_NOT_FOUND_TEXT, "") +
           failure_line(LOAD_OBJECT_COMMAND, "0", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       LOAD_OBJECT_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"shader", [] { load_shader(0, EngineString("missing.vert"), EngineString("")); },
       failure_line(LOAD_SHADER_COMMAND, "missing.vert", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       LOAD_SHADER_COMMAND, LoadFailureKind::NOT_FOUND},
      // Video and INI files set no error code.
      {"video", [] { play_video_once(EngineString("missing.avi")); },
       failure_line(PLAY_VIDEO_COMMAND, "missing.avi", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       PLAY_VIDEO_COMMAND, LoadFailureKind::NOT_FOUND},
      {"INI file", [] { ini_open(EngineString("missing.ini")); },
       failure_line(INI_OPEN_COMMAND, "missing.ini", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       INI_OPEN_COMMAND, LoadFailureKind::NOT_FOUND},
  };
  check_rows(rows, logged_by);
  // The scene load filled object slot 0 and marked it valid, even though none of its parts were
  // found.
  EXPECT_EQ(engine_->object_slots.data[0].valid, 1);
  ini_open(EngineString(""));
}

// Each line gives its own load's cause, whatever an earlier load noted
// (a damaged one, or one whose first reader said no before another took
// the file); a name cannot forge a line or fill the log.
TEST_F(LoadFailures, EachLineNamesItsOwnFileAndCause) {
  // The same noise picture is written whole and halved. Reading the cut one leaves a damaged-load
  // note behind. The whole one is declined by the BMP reader before the PNG reader takes it, which
  // is the other earlier note.
  const Bytes whole = rgb_png(64, 64);
  write("cut.png", text_of(Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))));
  write("good.png", text_of(whole));
  const std::vector<std::function<void()>> before = {
      [] {
        // The pixels are read into a local array only so the reader leaves its note; the array is
        // released at once.
        EngineArray pixels{};
        int32_t width = 0, height = 0;
        load_picture_pixels(EngineString("cut.png"), width, height, pixels);
        array_release<int32_t>(pixels);
      },
      [] { load_sprite(EngineString("good.png"), 1); },
  };
  // A name holding a line feed and a whole log line. The expected line shows it escaped, with the
  // line feed as backslash-n and the quotes as backslash-quote, so it stays one line.
  const std::string forged = "x\nload_object: cannot load \"forged\": not found";
  // The log keeps the first ERROR_LOG_NAME_LIMIT characters of this 1000-character name and adds
  // "...".
  const std::string long_name(1000, 'n');
  // The %s row checks that the file name is written as plain text.
  const std::vector<FailureRow> rows = {
      {"music", [] { play_music(EngineString("missing.ogg"), 0); },
       failure_line(PLAY_MUSIC_COMMAND, "missing.ogg", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       PLAY_MUSIC_COMMAND, LoadFailureKind::NOT_FOUND},
      {"video", [] { play_video_once(EngineString("missing.avi")); },
       failure_line(PLAY_VIDEO_COMMAND, "missing.avi", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       PLAY_VIDEO_COMMAND, LoadFailureKind::NOT_FOUND},
      {"INI file", [] { ini_open(EngineString("missing.ini")); },
       failure_line(INI_OPEN_COMMAND, "missing.ini", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       INI_OPEN_COMMAND, LoadFailureKind::NOT_FOUND},
      {"sound named with %s", [] { load_sound(EngineString("missing%s.wav"), 0, 1); },
       failure_line(LOAD_SOUND_COMMAND, "missing%s.wav", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       LOAD_SOUND_COMMAND, LoadFailureKind::NOT_FOUND},
      {"model named with a line feed", [forged] { load_object(EngineString(forged.c_str()), 0); },
       failure_line(LOAD_OBJECT_COMMAND, "x\\nload_object: cannot load \\\"forged\\\": not found", LOAD_CAUSE_NOT_FOUND_TEXT,
                    ""),
       LOAD_OBJECT_COMMAND, LoadFailureKind::NOT_FOUND},
      {"sprite of a long name", [long_name] { load_sprite(EngineString(long_name.c_str()), 1); },
       failure_line(LOAD_SPRITE_COMMAND, (std::string(ERROR_LOG_NAME_LIMIT, 'n') + "...").c_str(),
                    LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       LOAD_SPRITE_COMMAND, LoadFailureKind::NOT_FOUND},
  };
  // A before-action runs ahead of every row, not once per list, so each row follows a fresh note.
  // That is 6 rows times 2 actions, 12 checks in all, and SCOPED_TRACE(i) shows which action came
  // first.
  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(i);
    for (const FailureRow& row : rows) {
      before[i]();
      check_rows({row}, logged_by);
    }
  }
  ini_open(EngineString(""));
}

// Without a sound device a sound or music that is there and whole is not
// blamed: the line says the device is missing.
TEST_F(LoadFailures, WithoutASoundDeviceTheLineSaysSo) {
  // One whole WAV is written under two names, one for the sound load and one for music.
  const std::vector<uint8_t> sound = sound_test::constant_wav16(1000, 2205);
  write("boom.wav", std::string(sound.begin(), sound.end()));
  write("tune.wav", std::string(sound.begin(), sound.end()));
  // Sound is stopped and started again with the fake refusing to open, so the loads below meet
  // whole files but no device.
  destroy_sound_slots();
  release_sound_device_step();
  fake_.open_ok = false;
  start_sound(0, 0);
  // This confirms the device really stayed closed; otherwise the rows would say nothing about a
  // missing device.
  ASSERT_FALSE(fake_.device_open());
  // The missing-file row shows that not found still wins over the missing device.
  const std::vector<FailureRow> rows = {
      {"sound", [] { load_sound(EngineString("boom.wav"), 0, 1); },
       failure_line(LOAD_SOUND_COMMAND, "boom.wav", LOAD_CAUSE_NO_DEVICE_TEXT, ""),
       LOAD_SOUND_COMMAND, LoadFailureKind::CANNOT_LOAD},
      {"music", [] { play_music(EngineString("tune.wav"), 1); },
       failure_line(PLAY_MUSIC_COMMAND, "tune.wav", LOAD_CAUSE_NO_DEVICE_TEXT, ""),
       PLAY_MUSIC_COMMAND, LoadFailureKind::CANNOT_LOAD},
      // A missing file is still named missing.
      {"missing sound", [] { load_sound(EngineString("missing.wav"), 0, 1); },
       failure_line(LOAD_SOUND_COMMAND, "missing.wav", LOAD_CAUSE_NOT_FOUND_TEXT, ""),
       LOAD_SOUND_COMMAND, LoadFailureKind::NOT_FOUND},
  };
  check_rows(rows, logged_by);
}

// A whole sound that memory or the mixer cannot hold fails its load, and
// the program goes on. With memory gone the line may be lost with it.
TEST_F(LoadFailures, ASoundTooLargeToHoldFailsItsLoad) {
  const std::vector<uint8_t> sound = sound_test::constant_wav16(1000, 1 << 20);  // 2 MB of samples
  write("long.wav", std::string(sound.begin(), sound.end()));
  clear_last_error();
  {
    // A budget of 1,048,576 bytes is half of the samples alone, so the load must be refused an
    // allocation; the budget holds only inside this block.
    test_support::AllocationBudget budget(1 << 20);
    load_sound(EngineString("long.wav"), 0, 1);
    EXPECT_TRUE(budget.refused());
  }
  // Only the error code and the slot are checked here, not the log text.
  expect_stated_error(LOAD_SOUND_COMMAND, LoadFailureKind::CANNOT_LOAD);
  // A copy count of 0 means the failed load left slot 0 holding no sound.
  EXPECT_EQ(engine_globals.sound_slots[0].copy_count, 0);
  const std::vector<FailureRow> rows = {
      {"mixer", [this] {
         // Both chunk creations in the fake fail, so the refusal comes from the mixer rather than
         // from memory, and the word names the mixer.
         fake_.controlled_create_ok = false;
         fake_.plain_create_ok = false;
         load_sound(EngineString("long.wav"), 0, 1);
       },
       failure_line(LOAD_SOUND_COMMAND, "long.wav", LOAD_CAUSE_TOO_LARGE_TEXT, "WAV: more than the mixer holds"),
       LOAD_SOUND_COMMAND, LoadFailureKind::CANNOT_LOAD},
  };
  check_rows(rows, logged_by);
}

TEST_F(LoadFailures, MusicTheMixerDoesNotDecodeIsLogged) {
  write("tune.ogg", "not music at all");
  // The fake mixer refuses to decode, and the word is the mixer's text after "music: ".
  fake_.music_load_ok = false;
  const std::vector<FailureRow> rows = {
      {"music not decoded", [] { play_music(EngineString("tune.ogg"), 1); },
       failure_line(PLAY_MUSIC_COMMAND, "tune.ogg", LOAD_CAUSE_NOT_A_FORMAT_TEXT,
                    std::string("music: ") + MUSIC_NOT_DECODED_TEXT),
       PLAY_MUSIC_COMMAND, LoadFailureKind::CANNOT_LOAD},
  };
  check_rows(rows, logged_by);
  // A refused music load leaves nothing playing.
  EXPECT_EQ(music_playing(), 0);
}

// Each load command under a budget just past what its reader asks: what
// comes after the read (the upload's copies, the pixel array, the sound's
// conversion) cannot be had. The load fails as too large with its line and
// the last error the page states, leaves its slot as a failed load does, and
// works again once memory is back. Music, video and shaders are decoded by
// their libraries, whose memory is not the engine's to budget.
TEST_F(LoadFailures, EveryLoadPastItsReadFailsAsTooLarge) {
  // 256 KiB over each measured read: the read itself fits, but the megabytes that follow it do
  // not, so the refusal falls after the read.
  constexpr int64_t SLACK = 256 * 1024;
  // A square BMP of one colour: a side of 1000 gives a million pixels and 512 gives 262,144.
  const auto flat_bmp = [](int32_t side) {
    picture_testing::BmpPicture picture;
    picture.width = picture.height = side;
    picture.values.assign(static_cast<size_t>(side) * side, 0x102030);
    return text_of(picture_testing::encode_bmp(picture));
  };
  // Megabytes of upload, array or conversion past each read.
  write("big.bmp", flat_bmp(1000));
  write("font.bmp", flat_bmp(512));
  const std::vector<uint8_t> sound = sound_test::constant_wav16(1000, 1 << 19);
  write("long.wav", std::string(sound.begin(), sound.end()));
  // The change in the thread's allocation count across one plain read of the BMP is taken as that
  // file's read cost; the image is released inside the measure.
  const auto picture_read = [](const char* file) {
    const int64_t before = test_support::thread_allocated_bytes();
    ImageBuffer image;
    EXPECT_TRUE(read_bmp(image, file, -1));
    release_image_buffer(image);
    return test_support::thread_allocated_bytes() - before;
  };
  // The same measure for opening the file and reading the WAV without any mixer.
  const auto sound_read = [](const char* file) {
    const int64_t before = test_support::thread_allocated_bytes();
    FileChannel channel;
    EXPECT_TRUE(file_channel_open_read(channel, file));
    WavSound read;
    EXPECT_TRUE(read_wav_sound(channel, read));
    file_channel_close(channel);
    return test_support::thread_allocated_bytes() - before;
  };
  write("many.vxm", loading_test::triangles_model(20000));
  // The mesh lives in its own block, so it is destroyed before the second count is taken.
  const auto model_read = [](const char* file) {
    const int64_t before = test_support::thread_allocated_bytes();
    {
      MeshObjectX mesh;
      EXPECT_TRUE(read_model_file(mesh, file));
    }
    return test_support::thread_allocated_bytes() - before;
  };
  // The sound's conversion is the mixer's own: the real one, no device.
  destroy_sound_slots();
  release_sound_device_step();
  // The seam is cleared, so start_sound uses the real mixer and the conversion falls under the
  // budget. The ASSERT confirms the device state the sound row needs before any budget applies.
  platform::set_audio_mixer_seam(nullptr);
  start_sound(0, 0);
  ASSERT_EQ(engine_globals.sound_device->direct_sound, 1);

  OpenGLOrlumex& screen = *screen_;
  // Reads the record at call time, so each row's checks see the state after its load.
  const auto sprite = [&screen](int32_t n) -> const SpriteRecord& { return screen.sprites[n]; };
  constexpr int32_t FONT = 3;
  // Font records sit among the sprite records at FONT_SPRITE_BASE plus the font number.
  constexpr int32_t FONT_RECORD = FONT_SPRITE_BASE + FONT;
  EngineArray pixels{};
  // A three-element array whose third value is 7, with width 7 and height 9. A refused
  // load_picture_pixels must leave all of these as they were.
  array_dim_int_exact(pixels, 3, 0, 0, 0);
  static_cast<int32_t*>(pixels.data)[2] = 7;
  int32_t pixels_result = -1;
  int32_t width = 7;
  int32_t height = 9;
  const std::string memory_word = std::string(LOAD_READER_PICTURE) + ": " + LOAD_MEMORY_WORD;

  // read is the measured read cost. left_as_failed checks the slot right after the refused load,
  // and loaded checks it after the retry with no budget.
  struct BudgetRow {
    const char* command;
    const char* file;
    int64_t read;
    std::function<void()> load;
    std::string words;
    std::function<bool()> left_as_failed;
    std::function<bool()> loaded;
  };
  // A failed font falls back to BUILTIN_FONT_WIDTH. A failed fade must leave image slots 1 and 2
  // empty, and its success also needs error code 0.
  const std::vector<BudgetRow> rows = {
      {LOAD_SPRITE_COMMAND, "big.bmp", picture_read("big.bmp"), [] { load_sprite(EngineString("big.bmp"), 1); },
       memory_word, [&] { return sprite(1).gl_texture == 0 && sprite(1).image_width == 0; },
       [&] { return sprite(1).image_width == 1000; }},
      {LOAD_ANIM_SPRITE_COMMAND, "big.bmp", picture_read("big.bmp"),
       [] { load_anim_sprite(EngineString("big.bmp"), 2, 100, 100); }, memory_word,
       [&] { return sprite(2).gl_texture == 0 && sprite(2).image_width == 0; },
       [&] { return sprite(2).frame_width == 100; }},
      {LOAD_BUMP_SPRITE_COMMAND, "big.bmp", picture_read("big.bmp"),
       [] { load_bump_sprite(EngineString("big.bmp"), 3); }, memory_word,
       [&] { return sprite(3).gl_texture == 0 && sprite(3).image_width == 0; },
       [&] { return sprite(3).image_width == 1000; }},
      {LOAD_BACKGROUND_COMMAND, "big.bmp", picture_read("big.bmp"), [] { load_background(EngineString("big.bmp")); },
       memory_word, [&] { return screen.image_slots[0].columns == 0; },
       [&] { return screen.image_slots[0].columns > 0; }},
      {FADE_IN_BACKGROUND_COMMAND, "big.bmp", picture_read("big.bmp"),
       [] { fade_in_background(EngineString("big.bmp"), 0); }, memory_word,
       [&] { return screen.image_slots[1].columns == 0 && screen.image_slots[2].columns == 0; },
       [&] { return screen.image_slots[0].columns > 0 && last_error.error_code == 0; }},
      {LOAD_FONT_COMMAND, "font.bmp", picture_read("font.bmp"), [] { load_font(EngineString("font.bmp"), FONT); },
       memory_word, [&] { return sprite(FONT_RECORD).image_width == BUILTIN_FONT_WIDTH; },
       [&] { return sprite(FONT_RECORD).image_width == 512; }},
      {LOAD_PICTURE_PIXELS_COMMAND, "big.bmp", picture_read("big.bmp"),
       [&] { pixels_result = load_picture_pixels(EngineString("big.bmp"), width, height, pixels); }, memory_word,
       [&] {
         // All five values must be as set before the loop; a refused load may not half-fill the
         // outputs.
         return pixels_result == 0 && width == 7 && height == 9 && pixels.total == 3 &&
                static_cast<int32_t*>(pixels.data)[2] == 7;
       },
       [&] { return pixels_result == 1 && pixels.total == 1000 * 1000; }},
      {LOAD_OBJECT_COMMAND, "many.vxm", model_read("many.vxm"), [] { load_object(EngineString("many.vxm"), 0); },
       std::string(LOAD_READER_MODEL) + ": " + LOAD_MEMORY_WORD, [] { return count_object_faces(0) == 0; },
       [] { return count_object_faces(0) == 20000; }},
      {LOAD_SOUND_COMMAND, "long.wav", sound_read("long.wav"), [] { load_sound(EngineString("long.wav"), 0, 1); },
       "WAV: more than the mixer holds", [] { return engine_globals.sound_slots[0].copy_count == 0; },
       [] { return engine_globals.sound_slots[0].copy_count == 1; }},
  };
  // The driver builds its programs for the fade's draws here, outside the
  // budget, which is the engine's alone.
  fade_in_background(EngineString("font.bmp"), 0);
  // A fade named on a file that is no picture also runs here, outside any budget.
  fade_in_background(EngineString("long.wav"), 0);
  // In each row the load under the budget must be refused, log exactly one too-large line and the
  // stated error, and leave the failed state. Then the same load with no budget must succeed.
  for (const BudgetRow& row : rows) {
    SCOPED_TRACE(row.command);
    clear_last_error();
    const size_t logged = gl_testing::read_log().size();
    {
      // If reading big.bmp measured R bytes, the budget is R + 262,144; it ends with this block,
      // before the log is read.
      test_support::AllocationBudget budget(row.read + SLACK);
      row.load();
      EXPECT_TRUE(budget.refused());
    }
    EXPECT_EQ(gl_testing::read_log().substr(logged), failure_line(row.command, row.file, LOAD_CAUSE_TOO_LARGE_TEXT, row.words));
    expect_stated_error(row.command, LoadFailureKind::CANNOT_LOAD);
    EXPECT_TRUE(row.left_as_failed());
    clear_last_error();
    // The retry after clearing the error shows the refusal left nothing in the way of a later
    // load.
    row.load();
    EXPECT_TRUE(row.loaded());
  }
  // The array grown by the successful pixels load is released once, after all rows.
  array_release<int32_t>(pixels);
}

// Music the real mixer would crash on, stall in, or count as playing while
// nothing plays fails as music no decoder takes, each with its cause.
TEST_F(LoadFailures, HostileMusicFailsWithItsCause) {
  using music_files::Bytes;
  auto put = [](const char* name, const Bytes& bytes) { write(name, text_of(bytes)); };
  const Bytes flac = music_files::flac_file(44100, 2, 16, 0.5);
  // Each copy of the good FLAC gets one info field changed: 3 channels, rate 0 or rate 1.
  Bytes bytes = flac;
  music_files::set_flac_info_channels(bytes, 3);
  put("channels.flac", bytes);
  bytes = flac;
  music_files::set_flac_info_rate(bytes, 0);
  put("zero.flac", bytes);
  bytes = flac;
  music_files::set_flac_info_rate(bytes, 1);
  put("slow.flac", bytes);
  bytes = music_files::midi_tune();
  // In the MIDI file layout, bytes 4 to 7 are the header chunk's length; 0x7F then three 0xFF
  // claims a header far longer than the file.
  for (size_t i = 4; i < 8; ++i) bytes[i] = i == 4 ? 0x7F : 0xFF;
  put("header.mid", bytes);
  bytes = music_files::midi_tune();
  // The first track chunk starts at offset 14, after the 14-byte header, and byte 7 of it is the
  // low byte of the track length, so adding one makes the track claim a byte past the end of the
  // file.
  bytes[14 + 7] = static_cast<uint8_t>(bytes[14 + 7] + 1);
  put("track.mid", bytes);
  // Only a RIFF header of type RMID with no chunks after it, so there is no sequence to play.
  put("bare.rmi", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'});
  put("chord.mid", music_files::midi_file({music_files::midi_track(music_files::midi_notes(13333, 0))}));
  put("mute.aiff", music_files::aiff_file(0, 22050, 100));
  put("mute.wav", music_files::wav_file(0, 22050, 100));
  put("slow.wav", music_files::wav_file(1, 1, 20000));
  put("still.aiff", music_files::aiff_file(1, 0, 100));
  // Not regular files: found without waiting on them, and not music.
  ASSERT_EQ(std::system("mkfifo pipe.ogg"), 0);

  destroy_sound_slots();
  release_sound_device_step();
  std::string saved_driver;
  platform::get_environment("SDL_AUDIODRIVER", saved_driver);
  // SDL's dummy audio driver lets the real mixer open a device on any machine; the previous
  // setting is saved first and put back at the end.
  platform::set_environment("SDL_AUDIODRIVER", "dummy");
  platform::set_audio_mixer_seam(nullptr);
  start_sound(0, 0);
  ASSERT_TRUE(platform::audio_mixer().device_open());
  // Builds a play_music row whose word is the platform's music text after "music: ".
  auto row = [](const char* file, const char* cause, const char* word) {
    return FailureRow{file, [file] { play_music(EngineString(file), 1); },
                      failure_line(PLAY_MUSIC_COMMAND, file, cause, std::string("music: ") + word), PLAY_MUSIC_COMMAND,
                      LoadFailureKind::CANNOT_LOAD};
  };
  const std::vector<FailureRow> rows = {
      row("channels.flac", LOAD_CAUSE_DAMAGED_TEXT, platform::MUSIC_FLAC_DISAGREES_TEXT),
      row("zero.flac", LOAD_CAUSE_DAMAGED_TEXT, platform::MUSIC_FLAC_NO_RATE_TEXT),
      row("slow.flac", LOAD_CAUSE_NOT_A_FORMAT_TEXT, platform::MUSIC_RATE_TEXT),
      row("mute.aiff", LOAD_CAUSE_DAMAGED_TEXT, platform::MUSIC_NO_CHANNELS_TEXT),
      row("mute.wav", LOAD_CAUSE_DAMAGED_TEXT, platform::MUSIC_NO_CHANNELS_TEXT),
      row("slow.wav", LOAD_CAUSE_NOT_A_FORMAT_TEXT, platform::MUSIC_RATE_TEXT),
      row("still.aiff", LOAD_CAUSE_DAMAGED_TEXT, platform::MUSIC_NO_RATE_TEXT),
      row("header.mid", LOAD_CAUSE_DAMAGED_TEXT, platform::MUSIC_MIDI_HEADER_TEXT),
      row("track.mid", LOAD_CAUSE_DAMAGED_TEXT, platform::MUSIC_MIDI_PAST_END_TEXT),
      row("bare.rmi", LOAD_CAUSE_DAMAGED_TEXT, platform::MUSIC_MIDI_NO_SEQUENCE_TEXT),
      row("chord.mid", LOAD_CAUSE_TOO_LARGE_TEXT, platform::MUSIC_MIDI_BURST_TEXT),
  };
  // A FIFO and a device file both exist but are not regular files, and each is expected to be
  // reported as not found.
  const std::vector<FailureRow> not_found = {
      {"a FIFO", [] { play_music(EngineString("pipe.ogg"), 1); },
       failure_line(PLAY_MUSIC_COMMAND, "pipe.ogg", LOAD_CAUSE_NOT_FOUND_TEXT, ""), PLAY_MUSIC_COMMAND,
       LoadFailureKind::NOT_FOUND},
      {"a device", [] { play_music(EngineString("/dev/zero"), 1); },
       failure_line(PLAY_MUSIC_COMMAND, "/dev/zero", LOAD_CAUSE_NOT_FOUND_TEXT, ""), PLAY_MUSIC_COMMAND,
       LoadFailureKind::NOT_FOUND},
  };
  // Besides the line and the code, nothing may be playing after each refused row.
  for (const FailureRow& r : rows) {
    SCOPED_TRACE(r.what);
    clear_last_error();
    EXPECT_EQ(logged_by(r.load), r.line);
    expect_stated_error(r.command, r.kind);
    EXPECT_EQ(music_playing(), 0);
  }
  for (const FailureRow& r : not_found) {
    SCOPED_TRACE(r.what);
    clear_last_error();
    EXPECT_EQ(logged_by(r.load), r.line);
    expect_stated_error(r.command, r.kind);
    EXPECT_EQ(music_playing(), 0);
  }
  // The unpatched FLAC plays.
  put("tune.flac", flac);
  // The unpatched FLAC plays with no error, so the refusals above come from the changed fields.
  play_music(EngineString("tune.flac"), 0);
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(music_playing(), 1);
  stop_music();
  destroy_sound_slots();
  release_sound_device_step();
  // An empty saved value is put back as dummy rather than left unset.
  platform::set_environment("SDL_AUDIODRIVER", saved_driver.empty() ? "dummy" : saved_driver.c_str());
}

// A MIDI tune whose System Exclusive messages pass their bytes in all plays
// without those past the bound, and the log says how many were dropped; a
// tune within the bound logs nothing.
TEST_F(LoadFailures, MidiPastItsSystemExclusiveBytesPlaysAndSaysSo) {
  using music_files::Bytes;
  // Each message is a zero delta time and 0xF0, then the length 0x81 0x7F, which as a
  // variable-length number is 128 + 127 = 255. Then come 254 data bytes and the closing 0xF7.
  auto sysex = [](uint32_t count) {
    Bytes events = music_files::midi_notes(4, 48);
    for (uint32_t i = 0; i < count; ++i) {
      events.insert(events.end(), {0x00, 0xF0, 0x81, 0x7F});  // 255 bytes each
      events.resize(events.size() + 254, 0x01);
      events.push_back(0xF7);
    }
    return music_files::midi_file({music_files::midi_track(events)});
  };
  // 300 messages of 255 bytes are 76,500 bytes past the bound's start; 10 messages are 2,550.
  write("flood.mid", text_of(sysex(300)));
  write("few.mid", text_of(sysex(10)));
  destroy_sound_slots();
  release_sound_device_step();
  std::string saved_driver;
  platform::get_environment("SDL_AUDIODRIVER", saved_driver);
  platform::set_environment("SDL_AUDIODRIVER", "dummy");
  platform::set_audio_mixer_seam(nullptr);
  start_sound(0, 0);
  ASSERT_TRUE(platform::audio_mixer().device_open());
  // The count of whole 255-byte messages that fit the bound, rounded down; the log's dropped count
  // is 300 minus this.
  const uint32_t kept = platform::MUSIC_MIDI_SYSEX_BYTES_ALL / 255;
  char line[256];
  // The expected line is built from the same format the engine logs with: command, then file, then
  // the dropped count.
  std::snprintf(line, sizeof line, MUSIC_SYSEX_DROPPED_FORMAT, PLAY_MUSIC_COMMAND, "flood.mid", 300 - kept);
  EXPECT_EQ(logged_by([] { play_music(EngineString("flood.mid"), 0); }), line);
  // Dropping messages is not a failed load: no error is set and the tune plays.
  EXPECT_EQ(last_error.error_code, 0);
  EXPECT_EQ(music_playing(), 1);
  // The tune within the bound logs nothing, and the new tune is playing.
  EXPECT_EQ(logged_by([] { play_music(EngineString("few.mid"), 0); }), "");
  EXPECT_EQ(music_playing(), 1);
  stop_music();
  destroy_sound_slots();
  release_sound_device_step();
  platform::set_environment("SDL_AUDIODRIVER", saved_driver.empty() ? "dummy" : saved_driver.c_str());
}

}  // namespace

