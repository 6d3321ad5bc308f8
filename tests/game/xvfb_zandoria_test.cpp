// The built zandoria alone in an empty folder, under its own X server at
// 640 x 480, driven with xdotool as a new player would: the start layout on
// a screenshot, a left drag of tile 2, right drags that turn it, Insert
// and Delete, and Escape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/program_end.h"
#include "files/engine_log.h"
#include "gfx2d/fonts.h"
#include "shell/shutdown.h"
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
start_game "Init Finalized" tmp/ErrorLog.txt env LD_PRELOAD="$pre" play/zandoria
frames_after 1
find_window Zandoria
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

// As above up to the new tile, the last of the board; then a drag of it
// with Delete pressed while the button is down, the pointer moved on and let
// go: the tile is gone, the drag with it, and the game goes on to Escape.
constexpr const char* DELETE_WHILE_DRAGGING_SCENARIO = R"SH(
act mousemove_relative -- 560 60
act mousedown 1
act mouseup 1
for i in $(seq 1 20); do
  tap Insert
  shot inserted.xwd 4 && break
done
act mousedown 1
act mousemove_relative -- 0 10
hold Delete
act mousemove_relative -- 0 10
act mouseup 1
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

// The pointer off the overlay; each camera key held in turn, a shot after
// each. Up first comes after Down: at the start the elevation is at its
// top. held.txt: the most frames the game can have seen the key down in,
// from the frame before the press to the release.
constexpr const char* CAMERA_SCENARIO = R"SH(
act mousemove_relative -- 600 440
shot start.xwd
for key in Down Up Down Left Right comma period minus equal w a s d space; do
  read_frames; before=$frames
  hold $key
  read_frames; echo $((frames - before + 1)) >held.txt
  shot $key.xwd
done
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

const double TAN_HALF = std::tan(22.5 * 3.141592653589793 / 180);
const double ASPECT = double(WIDTH) / HEIGHT;

struct Vec {
  double x, y, z;
};
Vec minus(const Vec& a, const Vec& b) { return Vec{a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(const Vec& a, const Vec& b) { return Vec{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(const Vec& a) {
  const double l = std::sqrt(dot(a, a));
  return Vec{a.x / l, a.y / l, a.z / l};
}
double radians(double degrees) { return degrees * 3.141592653589793 / 180; }

// The game's orbit camera as the engine's look-at builds it: the eye from
// elevation, compass and distance around look_at, and the up vector the
// game hands over (taken as a direction).
struct Camera {
  double elevation, compass, distance;
  Vec look_at;
  Vec eye() const {
    const double e = radians(elevation), c = radians(compass);
    return Vec{std::cos(e) * std::cos(c) * distance + look_at.x, std::cos(e) * std::sin(c) * distance + look_at.y,
               std::sin(e) * distance + look_at.z};
  }
};
const Camera START_CAMERA{90, 0, 3, {0, 0, 0}};

// Field of view 45, aspect 640 / 480, the whole screen.
Point project(const Camera& camera, double x, double y, double z) {
  const Vec eye = camera.eye();
  const double c = radians(camera.compass);
  const Vec up{eye.x - 100 * std::cos(c), eye.y - 100 * std::sin(c), 100};
  const Vec forward = unit(minus(camera.look_at, eye));
  const Vec side = unit(cross(forward, up));
  const Vec upward = cross(side, forward);
  const Vec d = minus(Vec{x, y, z}, eye);
  const double depth = dot(d, forward);
  const double nx = (dot(d, side) / depth) / (ASPECT * TAN_HALF);
  const double ny = (dot(d, upward) / depth) / TAN_HALF;
  return Point{(nx + 1) * WIDTH / 2, HEIGHT - (ny + 1) * HEIGHT / 2};
}

// The start camera looks straight down from (0, 0, 3) with up (-100, 0, 100):
// world +y is screen right and world +x screen down.
Point project(double x, double y, double z) { return project(START_CAMERA, x, y, z); }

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

// The game's near plane: nothing nearer the eye than this is drawn.
constexpr double NEAR_DEPTH = 1;

double depth_of(const Camera& camera, const Vec& p) {
  const Vec eye = camera.eye();
  return dot(minus(p, eye), unit(minus(camera.look_at, eye)));
}

// A face of the tile at height z of its scale (0.1 the top, 0 the base)
// on the screen, cut at the near plane: a camera brought near and low can
// have part of a tile, or all of it, behind it.
std::vector<Point> outline_at(const TileShape& t, const Camera& camera, double z) {
  const std::vector<Point> square = {{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}};
  const std::vector<Point> triangle = {{-0.5, -0.5}, {0.5, -0.5}, {0, 0.5}};
  const double a = t.rotation * 3.141592653589793 / 180;
  std::vector<Vec> corners;
  for (const Point& p : t.triangle ? triangle : square) {
    corners.push_back(Vec{(p.x * std::cos(a) - p.y * std::sin(a)) * t.scale + t.x,
                          (p.x * std::sin(a) + p.y * std::cos(a)) * t.scale + t.y, z * t.scale});
  }
  std::vector<Point> out;
  for (size_t i = 0; i < corners.size(); ++i) {
    const Vec& from = corners[i];
    const Vec& to = corners[(i + 1) % corners.size()];
    const double d0 = depth_of(camera, from) - NEAR_DEPTH, d1 = depth_of(camera, to) - NEAR_DEPTH;
    if (d0 >= 0) out.push_back(project(camera, from.x, from.y, from.z));
    if ((d0 >= 0) != (d1 >= 0)) {
      const double f = d0 / (d0 - d1);
      out.push_back(project(camera, from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f,
                            from.z + (to.z - from.z) * f));
    }
  }
  return out;
}

std::vector<Point> top_outline(const TileShape& t, const Camera& camera) { return outline_at(t, camera, 0.1); }

double turn(const Point& o, const Point& a, const Point& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// The smallest convex polygon around the points.
std::vector<Point> hull(std::vector<Point> points) {
  if (points.size() < 3) return points;
  std::sort(points.begin(), points.end(),
            [](const Point& a, const Point& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<Point> out(2 * points.size());
  size_t k = 0;
  for (size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && turn(out[k - 2], out[k - 1], points[i]) <= 0) --k;
    out[k++] = points[i];
  }
  for (size_t i = points.size() - 1, low = k + 1; i > 0; --i) {
    while (k >= low && turn(out[k - 2], out[k - 1], points[i - 1]) <= 0) --k;
    out[k++] = points[i - 1];
  }
  out.resize(k - 1);
  return out;
}

// All the tile covers: its top, and the sides down to its base that a low
// camera sees beside the top, lit ones in the tile's colour.
std::vector<Point> whole_outline(const TileShape& t, const Camera& camera) {
  std::vector<Point> points = outline_at(t, camera, 0.1);
  for (const Point& p : outline_at(t, camera, 0)) points.push_back(p);
  return hull(points);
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

// The bottom left corner shows only the plate in every picture of the
// start camera.
PlateTest plate_of(const Picture& picture) {
  const uint8_t* c = picture.at(10, HEIGHT - 10);
  return PlateTest{c[1], c[2]};
}

// Kept clear of the comparison: the overlay and the arrow cursor.
struct Box {
  double x0, y0, x1, y1;
  bool holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Every pixel on a grid: inside a tile's top shrunk to 70 % it must be a
// tile, outside every whole tile grown to 125 % the plate; between,
// anything. The plate's colour is the one in the bottom left corner unless
// given.
::testing::AssertionResult matches(const Picture& picture, const std::vector<TileShape>& tiles,
                                   const std::vector<Box>& skip, const Camera& camera = START_CAMERA,
                                   int32_t least_samples = 101, const PlateTest* plate_colour = nullptr) {
  const PlateTest plate = plate_colour ? *plate_colour : plate_of(picture);
  std::vector<std::vector<Point>> cores, grown;
  for (const TileShape& t : tiles) {
    cores.push_back(scaled_about_centre(top_outline(t, camera), 0.7));
    grown.push_back(scaled_about_centre(whole_outline(t, camera), 1.25));
  }
  int32_t wrong_tile = 0, wrong_plate = 0, tile_samples = 0, plate_samples = 0;
  for (int32_t y = 2; y < HEIGHT - 2; y += 4) {
    for (int32_t x = 2; x < WIDTH - 2; x += 4) {
      bool masked = false;
      for (const Box& b : skip) masked = masked || b.holds(x, y);
      if (masked) continue;
      bool in_core = false, near = false;
      for (size_t t = 0; t < tiles.size(); ++t) {
        in_core = in_core || inside(cores[t], x, y);
        near = near || inside(grown[t], x, y);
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
  if (tile_samples >= least_samples && plate_samples >= least_samples && wrong_tile <= 2 && wrong_plate <= 2) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << wrong_tile << " of " << tile_samples << " tile samples and "
                                       << wrong_plate << " of " << plate_samples << " plate samples wrong";
}

const Box OVERLAY{0, 0, 340, 180};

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
  // The driver retakes each shot until its check passes.
  void run_only(const char* scenario, const std::map<std::string, ShotCheck>& checks,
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
  }
  // As run_only; the checks are made again on the shots it kept, and the
  // game ended as Escape ends it.
  void run(const char* scenario, const std::map<std::string, ShotCheck>& checks,
           const std::string& environment = std::string()) {
    run_only(scenario, checks, environment);
    ASSERT_EQ(rc_, "0\n") << diagnostics();
    for (const auto& [shot, check] : checks) EXPECT_TRUE(check_shot(root_ / shot, check)) << shot;
    ended_by_escape();
  }
  void ended_by_escape() {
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

TEST_F(ZandoriaUnderXvfb, DeleteWhileDraggingTheLastTileEndsTheDragAndTheGameGoesOn) {
  const Box cursor{550, 50, 610, 110};
  const Point ground = ground_under(560, 60);
  std::vector<TileShape> with_new = START_LAYOUT;
  with_new.push_back(TileShape{ground.x, ground.y, 0, 1, false});
  run(DELETE_WHILE_DRAGGING_SCENARIO,
      {{"inserted.xwd",
        [&](const Picture& p) {
          if (!plate_of(p).tile(p, 535, 35)) return ::testing::AssertionFailure() << "no tile beside the pointer";
          return matches(p, with_new, {OVERLAY, cursor});
        }},
       {"deleted.xwd", [&](const Picture& p) {
          if (plate_of(p).tile(p, 535, 35)) return ::testing::AssertionFailure() << "a tile beside the pointer";
          return matches(p, START_LAYOUT, {OVERLAY, cursor});
        }}});
}

// The built-in font's pixels in an 8 x 8 cell: lit, the outline around the
// lit ones (column 7 left out), or neither, where what is under the text
// shows.
enum class Ink { LIT, OUTLINE, CLEAR };

Ink glyph_ink(uint32_t bits, int32_t px, int32_t py) {
  const auto lit = [bits](int32_t x, int32_t y) {
    return x >= 1 && x <= 5 && y >= 1 && y <= 6 && ((bits >> (5 * (y - 1) + (x - 1))) & 1u) != 0;
  };
  if (lit(px, py)) return Ink::LIT;
  if (px < BUILTIN_CELL - 1 && (lit(px - 1, py) || lit(px + 1, py) || lit(px, py - 1) || lit(px, py + 1))) {
    return Ink::OUTLINE;
  }
  return Ink::CLEAR;
}

Ink picture_ink(const Picture& p, int32_t x, int32_t y) {
  const uint8_t* c = p.at(x, y);
  if (c[0] == 255 && c[1] == 255 && c[2] == 255) return Ink::LIT;
  if (c[0] == BUILTIN_OUTLINE && c[1] == BUILTIN_OUTLINE && c[2] == BUILTIN_OUTLINE) return Ink::OUTLINE;
  return Ink::CLEAR;
}

// The characters in the cells from (x, y) on, 8 pixels apart as the
// overlay prints them: '?' for a cell that is no glyph; trailing blanks
// left out.
std::string read_text(const Picture& p, int32_t x, int32_t y, int32_t cells) {
  std::string text;
  for (int32_t cell = 0; cell < cells && x + (cell + 1) * BUILTIN_CELL <= p.width; ++cell) {
    char found = '?';
    for (int32_t t = 0; t < BUILTIN_GLYPH_COUNT && found == '?'; ++t) {
      bool same = true;
      for (int32_t py = 0; py < BUILTIN_CELL && same; ++py) {
        for (int32_t px = 0; px < BUILTIN_CELL && same; ++px) {
          same = picture_ink(p, x + cell * BUILTIN_CELL + px, y + py) == glyph_ink(BUILTIN_FONT_GLYPHS[t], px, py);
        }
      }
      if (same) found = static_cast<char>(BUILTIN_FIRST_CODE + t);
    }
    text += found;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// "x: ", a sign for a number below zero, the whole part, "." and two
// digits of hundredths.
bool coordinate(const std::string& text, const char* prefix, double& value) {
  unsigned whole = 0, hundredths = 0;
  int used = 0;
  const std::string head = prefix;
  if (text.compare(0, head.size(), head) != 0) return false;
  const bool negative = text.size() > head.size() && text[head.size()] == '-';
  const std::string number = text.substr(head.size() + (negative ? 1 : 0));
  if (number.empty() || number[0] < '0' || number[0] > '9') return false;
  if (std::sscanf(number.c_str(), "%u.%2u%n", &whole, &hundredths, &used) != 2) return false;
  if (static_cast<size_t>(used) != number.size() || number.size() < 4 || number[number.size() - 3] != '.') return false;
  value = (negative ? -1 : 1) * (whole + hundredths / 100.0);
  return true;
}

// The overlay's "Camera" block in the built-in font: its titles, the eye
// and look_at to the hundredth, the angles line and the "Mouse" title on
// the line below it. The eye shown must be the one the angles and look_at
// give.
::testing::AssertionResult read_camera(const Picture& p, Camera& camera) {
  const struct {
    int32_t x, y;
    const char* text;
  } titles[] = {{0, 0, "Camera"}, {10, 10, "location"}, {10, 50, "look_at"}, {10, 100, "Mouse"}};
  for (const auto& t : titles) {
    const std::string seen = read_text(p, t.x, t.y, 12);
    if (seen != t.text) return ::testing::AssertionFailure() << "overlay at y " << t.y << " reads \"" << seen << "\"";
  }
  double eye[3], at[3];
  const char* prefixes[3] = {"x: ", "y: ", "z: "};
  for (int32_t i = 0; i < 3; ++i) {
    const std::string e = read_text(p, 20, 20 + 10 * i, 14);
    const std::string a = read_text(p, 20, 60 + 10 * i, 14);
    if (!coordinate(e, prefixes[i], eye[i]) || !coordinate(a, prefixes[i], at[i])) {
      return ::testing::AssertionFailure() << "overlay coordinates read \"" << e << "\" and \"" << a << "\"";
    }
  }
  const std::string angles = read_text(p, 10, 90, 60);
  const std::string head = "(elevation, compass, distance): (";
  if (angles.size() < head.size() || angles.compare(0, head.size(), head) != 0 || angles.back() != ')') {
    return ::testing::AssertionFailure() << "overlay angles read \"" << angles << "\"";
  }
  const std::string numbers = angles.substr(head.size(), angles.size() - 1 - head.size());
  char* end = nullptr;
  camera.elevation = std::strtod(numbers.c_str(), &end);
  if (*end != ',') return ::testing::AssertionFailure() << "overlay angles read \"" << angles << "\"";
  camera.compass = std::strtod(end + 1, &end);
  if (*end != ',') return ::testing::AssertionFailure() << "overlay angles read \"" << angles << "\"";
  camera.distance = std::strtod(end + 1, &end);
  if (*end != '\0') return ::testing::AssertionFailure() << "overlay angles read \"" << angles << "\"";
  camera.look_at = Vec{at[0], at[1], at[2]};
  // Each shown number is rounded to the hundredth.
  const Vec computed = camera.eye();
  const double computed_eye[3] = {computed.x, computed.y, computed.z};
  for (int32_t i = 0; i < 3; ++i) {
    if (std::fabs(computed_eye[i] - eye[i]) > 0.0101 + 0.0101) {
      return ::testing::AssertionFailure() << "the overlay's eye " << i << " reads " << eye[i] << ", its angles give "
                                           << computed_eye[i];
    }
  }
  return ::testing::AssertionSuccess();
}

// One frame of a camera key as the game applies it, with the limits it
// keeps: elevation 30 to 90, compass 0 to 360, distance from 2.
Camera one_frame(const std::string& key, Camera c) {
  const auto move = [&c](double angle) {
    c.look_at.x += 0.1 * std::cos(radians(angle));
    c.look_at.y += 0.1 * std::sin(radians(angle));
  };
  if (key == "Up") c.elevation += 1;
  if (key == "Left") c.compass += 1;
  if (key == "Right") c.compass -= 1;
  if (key == "Down") c.elevation -= 1;
  if (key == "minus") c.distance += 0.1;
  if (key == "equal") c.distance -= 0.1;
  if (key == "comma") c.compass = std::trunc(c.compass / 15 + 1) * 15;
  if (key == "period") c.compass = std::trunc(c.compass / 15 - 1) * 15;
  if (key == "w") move(c.compass - 180);
  if (key == "a") move(c.compass - 90);
  if (key == "s") move(c.compass);
  if (key == "d") move(c.compass + 90);
  if (key == "space") c.look_at = Vec{0, 0, 0};
  if (c.elevation > 90) c.elevation = 90;
  if (c.elevation < 30) c.elevation = 30;
  if (c.compass > 360) c.compass -= 360;
  if (c.compass < 0) c.compass += 360;
  if (c.distance < 2) c.distance = 2;
  return c;
}

// The angles as the overlay prints them; look_at to the hundredth, cut, in
// both.
bool same_camera(const Camera& a, const Camera& b) {
  return std::fabs(a.elevation - b.elevation) < 1e-6 && std::fabs(a.compass - b.compass) < 1e-6 &&
         std::fabs(a.distance - b.distance) < 1e-6 && std::fabs(a.look_at.x - b.look_at.x) < 0.021 &&
         std::fabs(a.look_at.y - b.look_at.y) < 0.021 && std::fabs(a.look_at.z - b.look_at.z) < 0.021;
}

// What one camera key did: the key applied once for each frame it was
// down, from 1 to the most frames the driver saw pass while it held it
// (each frame it is down applies it once: how many is up to the machine).
::testing::AssertionResult moved_as_the_key_says(const std::string& key, const Camera& before, const Camera& after,
                                                 int32_t most_frames) {
  Camera c = before;
  for (int32_t frames = 1; frames <= most_frames; ++frames) {
    c = one_frame(key, c);
    if (same_camera(c, after)) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << key << " moved the camera from (" << before.elevation << ", "
                                       << before.compass << ", " << before.distance << ") at (" << before.look_at.x
                                       << ", " << before.look_at.y << ") to (" << after.elevation << ", "
                                       << after.compass << ", " << after.distance << ") at (" << after.look_at.x
                                       << ", " << after.look_at.y << "), not in 1 to " << most_frames << " frames";
}

// Each shot: the overlay's camera in the built-in font, moved from the
// previous shot's as the key moves it, and the board where that camera
// shows it. A shot taken before the key took effect shows no move and is
// taken again.
TEST_F(ZandoriaUnderXvfb, EachCameraKeyMovesTheViewOfTheBoardAsTheOverlaySays) {
  const std::vector<std::string> keys = {"Down",  "Up",     "Down",  "Left", "Right", "comma", "period",
                                         "minus", "equal",  "w",     "a",    "s",     "d",     "space"};
  // The arrow under the pointer at (600, 440) turns with the camera and
  // lies long on the screen when it is low.
  const Box cursor{400, 240, 640, 480};
  // The angles line runs on past the overlay's box as its numbers grow.
  const Box angles{0, 86, 10 + 60 * BUILTIN_CELL, 100};
  std::vector<Camera> accepted;
  PlateTest plate{};
  const auto shows = [&](const std::string& key, const Picture& p, Camera& camera) {
    const ::testing::AssertionResult read = read_camera(p, camera);
    if (!read) return read;
    if (key.empty()) {
      if (camera.elevation != 90 || camera.compass != 0 || camera.distance != 3 || camera.look_at.x != 0 ||
          camera.look_at.y != 0) {
        return ::testing::AssertionFailure() << "not the start camera";
      }
    } else {
      const int32_t most_frames = std::atoi(read_file(root_ / "held.txt").c_str());
      const ::testing::AssertionResult moved = moved_as_the_key_says(key, accepted.back(), camera, most_frames);
      if (!moved) return moved;
    }
    // A camera moved far may show no tile, one brought low and near only
    // tiles: then what is seen is all as it should be. A near camera can
    // have a tile in the corner the plate's colour is taken from: it comes
    // from the start.
    if (key.empty()) plate = plate_of(p);
    return matches(p, START_LAYOUT, {OVERLAY, cursor, angles}, camera, 0, &plate);
  };
  std::map<std::string, ShotCheck> checks;
  checks["start.xwd"] = [&](const Picture& p) {
    Camera camera{};
    const ::testing::AssertionResult result = shows("", p, camera);
    if (result && accepted.empty()) accepted.push_back(camera);
    return result;
  };
  // Down comes twice: both shots have its check.
  for (const std::string& key : keys) {
    checks[key + ".xwd"] = [&, key](const Picture& p) {
      if (accepted.empty()) return ::testing::AssertionFailure() << "no start camera";
      Camera camera{};
      const ::testing::AssertionResult result = shows(key, p, camera);
      if (result) accepted.push_back(camera);
      return result;
    };
  }
  // Each shot is judged while the driver runs, against the camera accepted
  // before it.
  run_only(CAMERA_SCENARIO, checks);
  ASSERT_EQ(rc_, "0\n") << diagnostics();
  EXPECT_EQ(accepted.size(), keys.size() + 1) << diagnostics();
  ended_by_escape();
}

}  // namespace
