// The built zandoria alone in an empty folder, under its own X server at
// 640 x 480, driven with xdotool as a new player would: the start layout on
// a screenshot, a left drag of tile 2, right drags that turn it, Insert
// and Delete, and Escape.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files/engine_log.h"
#include "shell/program_end.h"
#include "shell/startup.h"
#include "support/xvfb_harness.h"

#ifndef KVX_ZANDORIA
#define KVX_ZANDORIA ""
#endif

namespace {

namespace fs = std::filesystem;
using xvfb_harness::read_file;
using xvfb_harness::without_line_feed;

constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;

// Copied alone into an empty folder and started from the scratch folder;
// the window is the one the game made at the desktop size. The mouse is
// exclusive: only relative motion reaches it, and it starts at (0, 0).
constexpr const char* ZANDORIA_START = R"SH(
mkdir play
cp "$GAME" play/zandoria
# A sanitized build: the leak checker takes the software driver's blocks for
# lost once the driver is unloaded at exit, so it stays loaded.
pre=""
if ldd play/zandoria | grep -q libasan; then
  asan=$(ldd play/zandoria | awk '/libasan/ {print $3}')
  driver=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1)
  [ -n "$driver" ] && pre="$asan $driver"
fi
launch env LD_PRELOAD="$pre" play/zandoria >out.txt 2>err.txt
pid=$last
wait_line "Init Finalized" tmp/ErrorLog.txt
frames_after 1
w=$(x search --sync --onlyvisible --name "Zandoria" | head -1)
[ -n "$w" ] || fail "no window"
act windowfocus --sync "$w"
act mousemove_relative -- -2000 -2000
)SH";

// The start layout; a left drag of tile 2 (under the pointer at (520, 240))
// up by 150 pixels; Escape.
constexpr const char* DRAG_SCENARIO = R"SH(
shot start.xwd
act mousemove_relative -- 520 240
act mousedown 1
for i in 1 2 3 4 5; do act mousemove_relative -- 0 -30; done
act mouseup 1
shot dragged.xwd
end_with Escape
)SH";

// A click on empty plate (nothing selected), Insert, a click on the new
// tile, Delete. The game waits for Insert to come up without presenting
// frames: it is tapped, and tapped again while the screen shows no new tile.
constexpr const char* INSERT_DELETE_SCENARIO = R"SH(
act mousemove_relative -- 560 60
act mousedown 1
act mouseup 1
shot empty.xwd
for i in $(seq 1 20); do
  tap Insert
  shot inserted.xwd 4 && break
done
act mousedown 1
act mouseup 1
hold Delete
shot deleted.xwd
end_with Escape
)SH";

// A right drag pressed on tile 2 at (500, 280) and let go at (424, 275),
// with Ctrl held when CTRL is 1; Escape.
constexpr const char* TURN_SCENARIO = R"SH(
act mousemove_relative -- 500 280
[ "$CTRL" = 1 ] && act keydown ctrl
act mousedown 3
for i in 1 2 3 4; do act mousemove_relative -- -19 -1; done
act mousemove_relative -- 0 -1
act mouseup 3
[ "$CTRL" = 1 ] && act keyup ctrl
shot turned.xwd
end_with Escape
)SH";

struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;
  // R, G, B of a pixel.
  const uint8_t* at(int32_t x, int32_t y) const { return &rgb[3 * (static_cast<size_t>(y) * width + x)]; }
};

uint32_t big_endian(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// The X server's screen file: an XWD header, a colour map, then 32-bit
// pixels, blue first.
bool read_xwd(const fs::path& path, Picture& picture) {
  const std::string bytes = read_file(path);
  if (bytes.size() < 100) return false;
  const uint32_t header = big_endian(bytes, 0);
  const uint32_t width = big_endian(bytes, 16);
  const uint32_t height = big_endian(bytes, 20);
  const uint32_t bits = big_endian(bytes, 44);
  const uint32_t line = big_endian(bytes, 48);
  const uint32_t colours = big_endian(bytes, 76);
  const uint64_t start = uint64_t{header} + uint64_t{colours} * 12;
  if (bits != 32 || width == 0 || height == 0 || start + uint64_t{line} * height > bytes.size()) return false;
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(height);
  picture.rgb.resize(size_t{3} * width * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t p = start + size_t{y} * line + size_t{x} * 4;
      uint8_t* out = &picture.rgb[3 * (size_t{y} * width + x)];
      out[0] = uint8_t(bytes[p + 2]);
      out[1] = uint8_t(bytes[p + 1]);
      out[2] = uint8_t(bytes[p]);
    }
  }
  return true;
}

struct Point {
  double x, y;
};

// The start camera looks straight down from (0, 0, 3) with up (-100, 0, 100):
// world +y is screen right and world +x screen down; field of view 45,
// aspect 640 / 480, the whole screen.
const double TAN_HALF = std::tan(22.5 * 3.141592653589793 / 180);
const double ASPECT = double(WIDTH) / HEIGHT;

Point project(double x, double y, double z) {
  const double depth = 3 - z;
  const double nx = (y / depth) / (ASPECT * TAN_HALF);
  const double ny = (-x / depth) / TAN_HALF;
  return Point{(nx + 1) * WIDTH / 2, HEIGHT - (ny + 1) * HEIGHT / 2};
}

// The ground point (z = 0) under a pointer position, as the game finds it.
Point ground_under(double sx, double sy) {
  const double nx = 2 * sx / WIDTH - 1;
  const double ny = 2 * ((HEIGHT - 1) - sy) / HEIGHT - 1;
  return Point{-ny * TAN_HALF * 3, nx * ASPECT * TAN_HALF * 3};
}

struct TileShape {
  double x, y;       // centre
  double rotation;   // degrees about z
  double scale;
  bool triangle;
};

std::vector<Point> top_outline(const TileShape& t) {
  const std::vector<Point> square = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  const std::vector<Point> triangle = {{-0.5, -0.5}, {0.5, -0.5}, {0, 0.5}};
  const double a = t.rotation * 3.141592653589793 / 180;
  std::vector<Point> out;
  for (const Point& p : t.triangle ? triangle : square) {
    const double x = (p.x * std::cos(a) - p.y * std::sin(a)) * t.scale + t.x;
    const double y = (p.x * std::sin(a) + p.y * std::cos(a)) * t.scale + t.y;
    out.push_back(project(x, y, 0.1 * t.scale));
  }
  return out;
}

std::vector<Point> scaled_about_centre(const std::vector<Point>& polygon, double factor) {
  Point c{0, 0};
  for (const Point& p : polygon) {
    c.x += p.x / polygon.size();
    c.y += p.y / polygon.size();
  }
  std::vector<Point> out;
  for (const Point& p : polygon) out.push_back(Point{c.x + (p.x - c.x) * factor, c.y + (p.y - c.y) * factor});
  return out;
}

bool inside(const std::vector<Point>& polygon, double x, double y) {
  bool in = false;
  for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
    const Point& a = polygon[i];
    const Point& b = polygon[j];
    if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

// Not the plate: green or blue a few levels above a plate-only pixel's (the
// plate is lit pure red; the tiles' colours are random).
struct PlateTest {
  int32_t green, blue;
  bool tile(const Picture& p, int32_t x, int32_t y) const {
    const uint8_t* c = p.at(x, y);
    return c[1] > green + 6 || c[2] > blue + 6;
  }
};

// The bottom left corner shows only the plate in every picture.
PlateTest plate_of(const Picture& picture) {
  const uint8_t* c = picture.at(10, HEIGHT - 10);
  return PlateTest{c[1], c[2]};
}

// Kept clear of the comparison: the overlay and the arrow cursor.
struct Box {
  double x0, y0, x1, y1;
  bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Every pixel on a grid: inside a tile shrunk to 70 % it must be a tile,
// outside every tile grown to 125 % the plate; between, anything.
::testing::AssertionResult matches(const Picture& picture, const std::vector<TileShape>& tiles,
                                   const std::vector<Box>& skip) {
  const PlateTest plate = plate_of(picture);
  int32_t wrong_tile = 0, wrong_plate = 0, tile_samples = 0, plate_samples = 0;
  for (int32_t y = 2; y < HEIGHT - 2; y += 4) {
    for (int32_t x = 2; x < WIDTH - 2; x += 4) {
      bool masked = false;
      for (const Box& b : skip) masked = masked || b.holds(x, y);
      if (masked) continue;
      bool in_core = false, near = false;
      for (const TileShape& t : tiles) {
        const std::vector<Point> outline = top_outline(t);
        in_core = in_core || inside(scaled_about_centre(outline, 0.7), x, y);
        near = near || inside(scaled_about_centre(outline, 1.25), x, y);
      }
      if (in_core) {
        ++tile_samples;
        if (!plate.tile(picture, x, y)) ++wrong_tile;
      } else if (!near) {
        ++plate_samples;
        if (plate.tile(picture, x, y)) ++wrong_plate;
      }
    }
  }
  // The selection marker (5 pixels of a random colour) may hide a sample.
  if (tile_samples > 100 && plate_samples > 100 && wrong_tile <= 2 && wrong_plate <= 2) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << wrong_tile << " of " << tile_samples << " tile samples and "
                                       << wrong_plate << " of " << plate_samples << " plate samples wrong";
}

const Box OVERLAY{0, 0, 340, 170};

// What a screenshot must show.
using ShotCheck = std::function<::testing::AssertionResult(const Picture&)>;

::testing::AssertionResult check_shot(const fs::path& path, const ShotCheck& check) {
  Picture picture;
  if (!read_xwd(path, picture)) return ::testing::AssertionFailure() << "no screenshot " << path;
  if (picture.width != WIDTH || picture.height != HEIGHT) {
    return ::testing::AssertionFailure() << "a screenshot of " << picture.width << " x " << picture.height;
  }
  return check(picture);
}

class ZandoriaUnderXvfb : public xvfb_harness::XvfbGame {
 protected:
  void SetUp() override {
    XvfbGame::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(fs::exists(KVX_ZANDORIA)) << KVX_ZANDORIA;
  }
  // The driver retakes each shot until its check passes; the checks are
  // made again on the shots it kept.
  void run(const char* scenario, const std::map<std::string, ShotCheck>& checks,
           const std::string& environment = std::string()) {
    // A scratch folder of its own for each run.
    fs::remove_all(root_);
    fs::create_directories(root_ / "tmp");
    // The server writes its screen file there from its start.
    fs::create_directories(root_ / "fb");
    const Judge judge = [&](const std::string& shot, std::string& seen) {
      const auto found = checks.find(shot);
      if (found == checks.end()) return true;
      const ::testing::AssertionResult result = check_shot(root_ / shot, found->second);
      seen = result.message();
      return static_cast<bool>(result);
    };
    run_driver(ZANDORIA_START, scenario, environment + "GAME='" + KVX_ZANDORIA + "' ", "640x480x24",
               "-fbdir " + (root_ / "fb").string(), judge);
    ASSERT_EQ(rc_, "0\n") << diagnostics();
    for (const auto& [shot, check] : checks) EXPECT_TRUE(check_shot(root_ / shot, check)) << shot;
    ASSERT_FALSE(out_.empty()) << diagnostics();
    EXPECT_EQ(out_.back(), without_line_feed(EXIT_LINE));
    ASSERT_FALSE(log_.empty());
    EXPECT_EQ(log_.back(), without_line_feed(LOG_SHUTDOWN_DONE));
  }
};

const std::vector<TileShape> START_LAYOUT = {
    {0, 0, 15, 1, true}, {1, 0, 0, 1, false}, {0, 1, 0, 1, false}, {1.5, 1.5, 0, 2, false}};

TEST_F(ZandoriaUnderXvfb, StartLayoutADragOfTileTwoAndEscape) {
  // Tile 2 follows the ground point with its offset at the press.
  const Point press = ground_under(520, 240);
  const Point release = ground_under(520, 90);
  std::vector<TileShape> dragged = START_LAYOUT;
  dragged[2].x += release.x - press.x;
  dragged[2].y += release.y - press.y;
  // Its old place shows the plate.
  const Point old_place = project(0, 1, 0.1);
  const int32_t old_x = int32_t(old_place.x) + 20, old_y = int32_t(old_place.y) + 20;
  run(DRAG_SCENARIO,
      {{"start.xwd",
        [&](const Picture& p) {
          if (!plate_of(p).tile(p, old_x, old_y)) return ::testing::AssertionFailure() << "no tile 2 at the start";
          return matches(p, START_LAYOUT, {OVERLAY});
        }},
       {"dragged.xwd", [&](const Picture& p) {
          if (plate_of(p).tile(p, old_x, old_y)) return ::testing::AssertionFailure() << "tile 2 still in its place";
          return matches(p, dragged, {OVERLAY, Box{500, 70, 560, 130}});
        }}});
  EXPECT_TRUE(xvfb_harness::in_order(log_, {without_line_feed(LOG_STARTUP_DONE)}));
}

// The direction from a ground point to a tile centre, in degrees.
double direction(const Point& ground, double x, double y) {
  return std::atan2(y - ground.y, x - ground.x) * 180 / 3.141592653589793;
}

// The difference of two angles modulo 90, folded into 0 to 45.
double apart_modulo_90(double a, double b) {
  double d = std::fmod(std::fabs(a - b), 90.0);
  return d > 45 ? 90 - d : d;
}

// Tile 2's top, found from its centre over the pixels that are not plate,
// kept above tile 3 (which starts near y 336): its edge within the
// tolerance of the angle, in degrees.
::testing::AssertionResult tile_two_turned_to(const Picture& turned, double expected, double tolerance) {
  const PlateTest plate = plate_of(turned);
  std::vector<uint8_t> seen(size_t{WIDTH} * HEIGHT, 0);
  std::vector<std::pair<int32_t, int32_t>> stack = {{520, 240}};
  int32_t top_y = HEIGHT, left_x = WIDTH;
  double top_x_sum = 0, left_y_sum = 0;
  int32_t top_count = 0, left_count = 0, pixels = 0;
  while (!stack.empty()) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    if (x < 345 || x >= WIDTH || y < 40 || y >= 330) continue;
    uint8_t& mark = seen[size_t(y) * WIDTH + x];
    if (mark != 0 || !plate.tile(turned, x, y)) continue;
    mark = 1;
    ++pixels;
    if (y < top_y) {
      top_y = y;
      top_x_sum = 0;
      top_count = 0;
    }
    if (y == top_y) {
      top_x_sum += x;
      ++top_count;
    }
    if (x < left_x) {
      left_x = x;
      left_y_sum = 0;
      left_count = 0;
    }
    if (x == left_x) {
      left_y_sum += y;
      ++left_count;
    }
    stack.push_back({x + 1, y});
    stack.push_back({x - 1, y});
    stack.push_back({x, y + 1});
    stack.push_back({x, y - 1});
  }
  if (pixels <= 10000) return ::testing::AssertionFailure() << "tile 2 has " << pixels << " pixels";
  // Screen down is world +x and screen right world +y, at one scale.
  const double top_x = top_x_sum / top_count;
  const double left_y = left_y_sum / left_count;
  const double edge = std::atan2(top_x - left_x, top_y - left_y) * 180 / 3.141592653589793;
  if (apart_modulo_90(edge, expected) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "edge " << edge << ", expected " << expected;
}

// With Ctrl the later angle is snapped: rot0 - a0 + trunc(a / 15) x 15, a0
// unsnapped at the press; without, rot0 - a0 + a. The free angle is only
// as sure as the pointer's last position and the edge found from the
// pixels: within 5 degrees, which leaves out the snapped one 7 degrees
// away.
TEST_F(ZandoriaUnderXvfb, RightDragTurnsTileTwoSnappedWithCtrlAndFreeWithout) {
  const double a0 = direction(ground_under(500, 280), 0, 1);
  const double a = direction(ground_under(424, 275), 0, 1);
  const double snapped = 0 - a0 + std::trunc(a / 15) * 15;
  const double free = 0 - a0 + a;
  ASSERT_GT(apart_modulo_90(snapped, free), 6.0);
  struct Case {
    int ctrl;
    double expected, tolerance;
  };
  for (const Case& c : {Case{1, snapped, 2.0}, Case{0, free, 5.0}}) {
    SCOPED_TRACE(c.ctrl != 0 ? "with Ctrl" : "without Ctrl");
    run(TURN_SCENARIO, {{"turned.xwd", [c](const Picture& p) { return tile_two_turned_to(p, c.expected, c.tolerance); }}},
        "CTRL='" + std::to_string(c.ctrl) + "' ");
  }
}

TEST_F(ZandoriaUnderXvfb, InsertAddsATileUnderThePointerAndDeleteRemovesIt) {
  const Box cursor{550, 50, 610, 110};
  const Point ground = ground_under(560, 60);
  std::vector<TileShape> with_new = START_LAYOUT;
  with_new.push_back(TileShape{ground.x, ground.y, 0, 1, false});
  // Beside the pointer: inside the new tile and no other.
  const auto without_new = [&](const Picture& p) {
    if (plate_of(p).tile(p, 535, 35)) return ::testing::AssertionFailure() << "a tile beside the pointer";
    return matches(p, START_LAYOUT, {OVERLAY, cursor});
  };
  run(INSERT_DELETE_SCENARIO, {{"empty.xwd", without_new},
                               {"inserted.xwd",
                                [&](const Picture& p) {
                                  if (!plate_of(p).tile(p, 535, 35)) {
                                    return ::testing::AssertionFailure() << "no tile beside the pointer";
                                  }
                                  return matches(p, with_new, {OVERLAY, cursor});
                                }},
                               {"deleted.xwd", without_new}});
}

}  // namespace
