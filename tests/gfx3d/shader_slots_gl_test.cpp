// Shader slots on a real GL context (Mesa's GLSL compiler): loading sources
// from files and memory files, the messages of failed loads, making a slot
// current, uniforms, the sampler uniforms of the scene commands, and a
// driver without shader objects.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "files/engine_log.h"
#include "files/memory_blocks.h"
#include "gfx2d/gl_state_cache.h"
#include "gfx2d/orientation.h"
#include "gfx3d/engine3d.h"
#include "gfx3d/scene_commands.h"
#include "gfx3d/shader_commands.h"
#include "platform/gl.h"
#include "shell/window.h"
#include "support/gl_fixture.h"
#include "support/program_end_fixture.h"
#include "support/gl_state_check.h"

namespace {

using gl_testing::integer_is;
namespace fs = std::filesystem;

using gl_testing::WINDOW_HEIGHT;
using gl_testing::WINDOW_WIDTH;

// ftransform() applies the fixed pipeline's matrices.
constexpr const char* VERTEX_GOOD = "void main() { gl_Position = ftransform(); }\n";
// This fails to compile because the identifier is undeclared.
constexpr const char* VERTEX_BAD = "void main() { gl_Position = no_such_value; }\n";
// The red channel comes from the uniform "level"; the other channels stay 0 and alpha is 1.
constexpr const char* FRAGMENT_LEVEL =
    "uniform float level;\n"
    "void main() { gl_FragColor = vec4(level, 0.0, 0.0, 1.0); }\n";
// This fails to compile because a vec3 is assigned to the vec4 gl_FragColor.
constexpr const char* FRAGMENT_BAD = "void main() { gl_FragColor = vec3(1.0); }\n";
// The sampler names must match TEXTURE_UNIFORM_A and TEXTURE_UNIFORM_B, because the sampler test
// reads those names back from this program.
constexpr const char* FRAGMENT_SAMPLERS =
    "uniform sampler2D TextureID1;\n"
    "uniform sampler2D TextureID2;\n"
    "void main() { gl_FragColor = texture2D(TextureID1, vec2(0.5)) + texture2D(TextureID2, vec2(0.5)); }\n";

// What a message stands for in an expected sequence: the fixed texts as
// they are, an info log as LOG.
constexpr const char* LOG = "<info log>";

class ShaderSlots : public testing_support::ProgramEndFixture {
 protected:
  static void SetUpTestSuite() {
    screen_ = gl_testing::make_suite_screen(WINDOW_WIDTH, WINDOW_HEIGHT, 0);
    // A random suffix keeps concurrent runs from sharing one folder.
    folder_ = fs::temp_directory_path() / ("kvx-shaders-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    const std::pair<const char*, const char*> sources[] = {
        {"good.vert", VERTEX_GOOD},           {"bad.vert", VERTEX_BAD},
        {"level.frag", FRAGMENT_LEVEL},       {"bad.frag", FRAGMENT_BAD},
        {"samplers.frag", FRAGMENT_SAMPLERS},
    };
    for (const auto& source : sources) std::ofstream(folder_ / source.first, std::ios::binary) << source.second;
  }
  static void TearDownTestSuite() {
    gl_testing::free_screen(screen_);
    screen_ = nullptr;
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  void SetUp() override {
    ProgramEndFixture::SetUp();
    ASSERT_NE(screen_, nullptr) << platform::video_error();
    ASSERT_TRUE(platform::gl_make_current(screen_->window, screen_->gl_context));
    ASSERT_NE(platform::gl_functions.glCreateShaderObjectARB, nullptr);
    gl_cache_forget_all();
    set_viewport(*screen_, 0, 0, 0, 0);
    engine_ = new Orlumex3D(screen_);
    engine_globals.screen = screen_;
    engine_globals.engine3d = engine_;
    // Debug mode sends shader texts to the debug output, which messages() reads.
    engine_globals.project_options.debug_mode = 1;
    // This makes the no-shader-support text due again, so each test can see it once.
    reset_shader_support_notice();
    // Pending GL errors are drained so later glGetError checks see only the test's own calls.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override {
    // Shader objects back first, so the engine's destructor deletes its own.
    platform::set_gl_test_switch(platform::GL_GROUP_NONE);
    platform::gl_fetch_group(platform::GL_GROUP_SHADER_OBJECTS);
    platform::gl_functions.glUseProgramObjectARB(0);
    engine_globals.engine3d = nullptr;
    delete engine_;
    screen_->scene = nullptr;
    ProgramEndFixture::TearDown();
  }

  // An empty name becomes an empty path, which load_shader takes as "no stage".
  static std::string path(const char* name) { return name[0] != 0 ? (folder_ / name).string() : std::string(); }

  // The debug output split into its texts, info logs as LOG.
  std::vector<std::string> messages() const {
    // The debug output is "TX<text>\n" per text. For example, "TXundefined uniform:\nTXlevel\n"
    // splits into "undefined uniform:" and "level".
    const std::string all = debugger_text();
    std::vector<std::string> out;
    if (all.empty()) return out;
    EXPECT_EQ(all.compare(0, 2, "TX"), 0) << all;
    EXPECT_EQ(all.back(), '\n') << all;
    // This drops the leading "TX" and the final newline, so texts are separated by "\nTX" only.
    const std::string body = all.substr(2, all.size() - 3);
    size_t start = 0;
    for (;;) {
      const size_t end = body.find("\nTX", start);
      out.push_back(body.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      // Skipping 3 characters steps over "\nTX".
      start = end + 3;
    }
    for (std::string& text : out) {
      const bool fixed = text == VERTEX_SHADER_FAILED_TEXT || text == FRAGMENT_SHADER_FAILED_TEXT ||
                         text == LINK_SHADER_FAILED_TEXT || text == NO_SHADER_SUPPORT_TEXT;
      // Texts other than the four fixed ones, such as a driver's info log, vary, so they are
      // compared as LOG.
      if (!fixed && !text.empty()) text = LOG;
    }
    return out;
  }

  static GLint object_parameter(int32_t object, GLenum name) {
    // The value stays -1 if the query writes nothing.
    GLint value = -1;
    platform::gl_functions.glGetObjectParameterivARB(static_cast<GLhandleARB>(object), name, &value);
    return value;
  }
  // Whether GL still knows the object (asking about a deleted one is an error).
  static bool object_exists(int32_t object) {
    while (glGetError() != GL_NO_ERROR) {
    }
    object_parameter(object, GL_OBJECT_TYPE_ARB);
    return glGetError() == GL_NO_ERROR;
  }
  static GLint uniform_int(int32_t program, const char* name) {
    // The entry point is fetched by name. The value -99 stays if nothing is written.
    auto get = reinterpret_cast<PFNGLGETUNIFORMIVARBPROC>(platform::gl_get_proc_address("glGetUniformivARB"));
    const GLhandleARB h = static_cast<GLhandleARB>(program);
    GLint value = -99;
    get(h, platform::gl_functions.glGetUniformLocationARB(h, name), &value);
    return value;
  }
  // A quad over the whole window through the current program (or none).
  static std::vector<uint8_t> draw_full_quad() {
    // Depth, texture, lighting, blend and culling are all off, so only the program (or the plain
    // blue vertex colour) decides the pixel.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glViewport(0, 0, WINDOW_WIDTH, WINDOW_HEIGHT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(0.0f, 0.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
    std::vector<uint8_t> image = gl_testing::read_back_buffer(WINDOW_WIDTH, WINDOW_HEIGHT);
    // This is the byte offset of the window's centre pixel in the RGBA read-back.
    const size_t centre = (static_cast<size_t>(WINDOW_HEIGHT / 2) * WINDOW_WIDTH + WINDOW_WIDTH / 2) * 4u;
    return std::vector<uint8_t>(image.begin() + static_cast<long>(centre),
                                image.begin() + static_cast<long>(centre) + 3);
  }

  static OpenGLOrlumex* screen_;
  static fs::path folder_;
  Orlumex3D* engine_ = nullptr;
};

OpenGLOrlumex* ShaderSlots::screen_ = nullptr;
fs::path ShaderSlots::folder_;

// --- Loading ----------------------------------------------------------------

struct LoadCase {
  const char* label;
  const char* vertex;    // file in the suite's folder, "" none
  const char* fragment;  // likewise
  int32_t result;
  // These are the flags for which slot objects must be nonzero after the load.
  bool vertex_object, fragment_object, program;
  std::vector<std::string> texts;
};

// gtest prints the label instead of the raw bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.label; }

class ShaderLoads : public ShaderSlots, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(ShaderLoads, ResultSlotObjectsAndTexts) {
  const LoadCase& c = GetParam();
  constexpr int32_t SLOT = 17;
  EXPECT_EQ(load_shader(SLOT, path(c.vertex).c_str(), path(c.fragment).c_str()), c.result);
  const ShaderSlot& s = engine_->shaders[SLOT];
  EXPECT_EQ(s.vertex_shader != 0, c.vertex_object);
  EXPECT_EQ(s.fragment_shader != 0, c.fragment_object);
  EXPECT_EQ(s.program != 0, c.program);
  EXPECT_EQ(messages(), c.texts);
  // The link status matches the load result, and the number of attached objects equals the number
  // of stages that produced a shader object.
  if (c.program) {
    EXPECT_EQ(object_parameter(s.program, GL_OBJECT_LINK_STATUS_ARB), c.result);
    EXPECT_EQ(object_parameter(s.program, GL_OBJECT_ATTACHED_OBJECTS_ARB),
              (s.vertex_shader != 0) + (s.fragment_shader != 0));
  }
  // Loading never makes the slot current.
  EXPECT_EQ(engine_->current_shader, -1);
  EXPECT_TRUE(integer_is(GL_CURRENT_PROGRAM, 0));
  // Each other slot in the table must stay empty.
  for (uint32_t i = 0; i < SHADER_SLOT_COUNT; ++i) {
    if (i == SLOT) continue;
    EXPECT_EQ(engine_->shaders[i].program | engine_->shaders[i].vertex_shader | engine_->shaders[i].fragment_shader, 0)
        << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ShaderLoads,
    ::testing::Values(LoadCase{"good pair", "good.vert", "level.frag", 1, true, true, true, {}},
                      LoadCase{"fragment only", "", "level.frag", 1, false, true, true, {}},
                      LoadCase{"vertex only", "good.vert", "", 1, true, false, true, {}},
                      // The fragment stage compiled, so the link is tried and fails too.
                      LoadCase{"failing vertex stage",
                               "bad.vert",
                               "level.frag",
                               0,
                               true,
                               true,
                               true,
                               {LOG, VERTEX_SHADER_FAILED_TEXT, LOG, LINK_SHADER_FAILED_TEXT}},
                      LoadCase{"failing fragment stage",
                               "good.vert",
                               "bad.frag",
                               0,
                               true,
                               true,
                               false,
                               {LOG, FRAGMENT_SHADER_FAILED_TEXT}},
                      LoadCase{"no sources", "", "", 0, false, false, false, {}},
                      LoadCase{"missing vertex source", "absent.vert", "level.frag", 0, false, false, false, {}},
                      LoadCase{"missing fragment source", "good.vert", "absent.frag", 0, false, false, false, {}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
      // Spaces become underscores, giving names such as "good_pair".
      std::string name = info.param.label;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

TEST_F(ShaderSlots, TextsStayOutOfTheDebugOutputWithoutDebugMode) {
  engine_globals.project_options.debug_mode = 0;
  // Without debug mode the failed load still returns 0, but nothing reaches the debug output.
  EXPECT_EQ(load_shader(1, path("bad.vert").c_str(), path("level.frag").c_str()), 0);
  EXPECT_EQ(debugger_text(), "");
  // The engine operation still hands every text to its callback.
  static std::vector<std::string> seen;
  seen.clear();
  EXPECT_FALSE(engine_->load_shader(1, "", path("bad.frag").c_str(), [](const char* text) { seen.push_back(text); }));
  ASSERT_EQ(seen.size(), 2u);
  // The first text is the compiler's info log, which mentions "error". The second text is the
  // fixed failure text.
  EXPECT_NE(seen[0].find("error"), std::string::npos) << seen[0];
  EXPECT_EQ(seen[1], FRAGMENT_SHADER_FAILED_TEXT);
}

TEST_F(ShaderSlots, SourcesFromMemoryFilesAndBackslashNames) {
  const uint32_t id = register_memory_copy(FRAGMENT_LEVEL, static_cast<uint32_t>(std::string(FRAGMENT_LEVEL).size()));
  char name[MEMORY_FILE_NAME_LENGTH + 1];
  // The memory file's name is built from the block's size and id.
  format_memory_file_name(static_cast<uint32_t>(std::string(FRAGMENT_LEVEL).size()), id, name);
  EXPECT_EQ(load_shader(2, "", name), 1);
  EXPECT_NE(engine_->shaders[2].program, 0);
  unregister_memory_block(id);
  // A name whose block is gone is a missing source.
  EXPECT_EQ(load_shader(3, "", name), 0);
  EXPECT_EQ(engine_->shaders[3].fragment_shader, 0);

  // Backslashes are accepted as path separators.
  std::string backslashed = path("good.vert");
  for (char& ch : backslashed) {
    if (ch == '/') ch = '\\';
  }
  EXPECT_EQ(load_shader(4, backslashed.c_str(), ""), 1);
  // A 1024-character name fails without writing a text.
  EXPECT_EQ(load_shader(5, std::string(1024, 'a').c_str(), ""), 0);
  EXPECT_EQ(debugger_text(), "");
}

TEST_F(ShaderSlots, SlotsOutsideTheTableAreRefusedUntouched) {
  // The planes act as a sentinel in another engine field; each plane must still sum to 4 * 7 = 28.
  for (FrustumPlane& plane : engine_->frustum) plane = FrustumPlane{7, 7, 7, 7};
  // Slots 255, -1 and 1000 are refused, while 254 is accepted below as the table's last slot.
  for (int32_t slot : {255, -1, 1000}) {
    EXPECT_EQ(load_shader(slot, path("good.vert").c_str(), path("level.frag").c_str()), 0) << slot;
  }
  for (const FrustumPlane& plane : engine_->frustum) {
    EXPECT_EQ(plane.a + plane.b + plane.c + plane.d, 28.0f);
  }
  for (const ShaderSlot& s : engine_->shaders) EXPECT_EQ(s.program | s.vertex_shader | s.fragment_shader, 0);
  EXPECT_EQ(load_shader(254, path("good.vert").c_str(), path("level.frag").c_str()), 1);
  EXPECT_EQ(debugger_text(), "");
}

TEST_F(ShaderSlots, ReloadingAndTheDestructorDeleteTheSlotsObjects) {
  ASSERT_EQ(load_shader(6, path("good.vert").c_str(), path("level.frag").c_str()), 1);
  const ShaderSlot first = engine_->shaders[6];
  // Even a load that makes nothing empties the slot first.
  EXPECT_EQ(load_shader(6, path("absent.vert").c_str(), ""), 0);
  for (int32_t object : {first.program, first.vertex_shader, first.fragment_shader}) {
    EXPECT_FALSE(object_exists(object)) << object;
  }
  EXPECT_EQ(engine_->shaders[6].program, 0);

  // Slots 0 and 254 are the table's two ends; the destructor must delete their objects.
  ASSERT_EQ(load_shader(0, "", path("level.frag").c_str()), 1);
  ASSERT_EQ(load_shader(254, path("good.vert").c_str(), ""), 1);
  const ShaderSlot kept[2] = {engine_->shaders[0], engine_->shaders[254]};
  delete engine_;
  engine_ = nullptr;
  engine_globals.engine3d = nullptr;
  for (const ShaderSlot& s : kept) {
    for (int32_t object : {s.program, s.vertex_shader, s.fragment_shader}) {
      if (object == 0) continue;
      EXPECT_FALSE(object_exists(object)) << object;
    }
  }
}

// Shutdown deletes the screen and its context first: then, as without the
// entry point, the destructor issues nothing and only forgets the handles.
TEST_F(ShaderSlots, TheDestructorDeletesNothingWithoutContextOrEntryPoint) {
  // There are two runs: one with no current context, and one with the shader-object group switched
  // off. In both, the destructor must leave the objects alive.
  for (bool without_context : {true, false}) {
    Orlumex3D* engine = new Orlumex3D(screen_);
    ASSERT_TRUE(engine->load_shader(8, path("good.vert").c_str(), path("level.frag").c_str(), nullptr));
    const ShaderSlot kept = engine->shaders[8];
    if (without_context) {
      platform::gl_release_current();
    } else {
      platform::set_gl_test_switch(platform::GL_GROUP_SHADER_OBJECTS);
      platform::gl_fetch_group(platform::GL_GROUP_SHADER_OBJECTS);
    }
    delete engine;
    ASSERT_TRUE(platform::gl_make_current(screen_->window, screen_->gl_context));
    platform::set_gl_test_switch(platform::GL_GROUP_NONE);
    platform::gl_fetch_group(platform::GL_GROUP_SHADER_OBJECTS);
    for (int32_t object : {kept.program, kept.vertex_shader, kept.fragment_shader}) {
      EXPECT_TRUE(object_exists(object)) << without_context;
      // The test deletes the objects itself once the context and entry points are back.
      platform::gl_functions.glDeleteObjectARB(static_cast<GLhandleARB>(object));
    }
  }
  // This points the screen's scene back at the fixture's engine before TearDown.
  screen_->scene = engine_;
}

// --- Current program and uniforms ----------------------------------------------

TEST_F(ShaderSlots, UseShaderSelectsTheProgramOrTheFixedPipeline) {
  ASSERT_EQ(load_shader(9, path("good.vert").c_str(), path("level.frag").c_str()), 1);
  // Slots -1, 255 and 4096 all select the fixed pipeline.
  for (int32_t none : {-1, 255, 4096}) {
    use_shader(9);
    EXPECT_EQ(engine_->current_shader, 9);
    EXPECT_TRUE(integer_is(GL_CURRENT_PROGRAM, static_cast<GLint>(engine_->shaders[9].program)));
    set_shader_float("level", 0.5);
    const std::vector<uint8_t> shaded = draw_full_quad();
    // A level of 0.5 gives 0.5 * 255 = 127.5 in red, so 128 ± 1.
    EXPECT_NEAR(shaded[0], 128, 1) << none;
    EXPECT_EQ(shaded[2], 0);

    use_shader(none);
    EXPECT_EQ(engine_->current_shader, -1) << none;
    EXPECT_TRUE(integer_is(GL_CURRENT_PROGRAM, 0));
    EXPECT_EQ(draw_full_quad(), (std::vector<uint8_t>{0, 0, 255})) << none;
  }
  // A slot never loaded is current with no program: the fixed pipeline.
  use_shader(254);
  EXPECT_EQ(engine_->current_shader, 254);
  EXPECT_TRUE(integer_is(GL_CURRENT_PROGRAM, 0));
  EXPECT_EQ(draw_full_quad(), (std::vector<uint8_t>{0, 0, 255}));
  set_shader_float("level", 1.0);
  EXPECT_EQ(debugger_text(), "TXundefined uniform:\nTXlevel\n");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

struct UniformCase {
  int32_t debug_mode;
  bool current;
  const char* name;
  const char* text;
};

class UniformReports : public ShaderSlots, public ::testing::WithParamInterface<UniformCase> {};

// A text appears only in debug mode, with a program current, and for a name the program lacks. The
// engine calls with a null callback add nothing.
TEST_P(UniformReports, UndefinedUniformComesAsTwoTexts) {
  const UniformCase& c = GetParam();
  engine_globals.project_options.debug_mode = c.debug_mode;
  ASSERT_EQ(load_shader(3, "", path("level.frag").c_str()), 1);
  if (c.current) use_shader(3);
  set_shader_float(c.name, 0.25);
  EXPECT_EQ(debugger_text(), c.text);
  engine_->set_uniform_int(c.name, 1, nullptr);
  engine_->set_attribute_float(c.name, 1.0f, nullptr);
  EXPECT_EQ(debugger_text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Names, UniformReports,
                         ::testing::Values(UniformCase{1, true, "nosuch", "TXundefined uniform:\nTXnosuch\n"},
                                           UniformCase{0, true, "nosuch", ""}, UniformCase{1, true, "level", ""},
                                           UniformCase{1, false, "nosuch", ""}));

TEST_F(ShaderSlots, UndefinedAttributeComesAsTwoTexts) {
  ASSERT_EQ(load_shader(3, path("good.vert").c_str(), ""), 1);
  use_shader(3);
  // With shader_message_callback an unknown attribute gives two texts, the same way a uniform
  // does.
  engine_->set_attribute_float("weight", 1.0f, shader_message_callback);
  EXPECT_EQ(debugger_text(), "TXundefined attrib:\nTXweight\n");
}

// The scene start and the texture selection make the units the samplers.
TEST_F(ShaderSlots, SamplerUniformsFollowTheTextureUnits) {
  ASSERT_EQ(load_shader(12, "", path("samplers.frag").c_str()), 1);
  const int32_t program = engine_->shaders[12].program;
  using Step = void (*)();
  // Both steps must reset sampler A to unit 0 and sampler B to unit 1 after they were set to 3.
  const Step steps[] = {[] { select_3d_textures(-1, -1); }, [] { start_3d_scene(1, 100, 45); }};
  for (Step step : steps) {
    use_shader(12);
    engine_->set_uniform_int(TEXTURE_UNIFORM_A, 3, nullptr);
    engine_->set_uniform_int(TEXTURE_UNIFORM_B, 3, nullptr);
    ASSERT_EQ(uniform_int(program, TEXTURE_UNIFORM_A), 3);
    step();
    EXPECT_EQ(uniform_int(program, TEXTURE_UNIFORM_A), 0);
    EXPECT_EQ(uniform_int(program, TEXTURE_UNIFORM_B), 1);
  }
  // A program without them hears nothing of it.
  ASSERT_EQ(load_shader(13, "", path("level.frag").c_str()), 1);
  use_shader(13);
  select_3d_textures(-1, -1);
  start_3d_scene(1, 100, 45);
  EXPECT_EQ(debugger_text(), "");
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// --- Without shader objects -------------------------------------------------------

TEST_F(ShaderSlots, WithoutShaderObjectsNothingHappensAndTheTextComesOnce) {
  // Slot 1 is loaded while shader objects still work; the switch below turns them off.
  ASSERT_EQ(load_shader(1, "", path("level.frag").c_str()), 1);
  platform::set_gl_test_switch(platform::GL_GROUP_SHADER_OBJECTS);
  platform::gl_fetch_group(platform::GL_GROUP_SHADER_OBJECTS);
  // A load without a callback reports nothing and keeps the text due.
  EXPECT_FALSE(engine_->load_shader(2, "", path("level.frag").c_str(), nullptr));
  // Three refused loads add the text only once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(load_shader(2, "", path("level.frag").c_str()), 0);
  EXPECT_EQ(debugger_text(), std::string("TX") + NO_SHADER_SUPPORT_TEXT + "\n");
  // The loaded slot cannot be made current, so current_shader stays -1.
  use_shader(1);
  EXPECT_EQ(engine_->current_shader, -1);
  EXPECT_TRUE(integer_is(GL_CURRENT_PROGRAM, 0));
  set_shader_float("nosuch", 1.0);
  // set_shader_float adds no text, so only the one support text remains.
  EXPECT_EQ(messages(), std::vector<std::string>{NO_SHADER_SUPPORT_TEXT});
  EXPECT_EQ(engine_->shaders[2].fragment_shader, 0);
}

}  // namespace
