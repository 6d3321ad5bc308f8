// The teardown list, the end report and the exit codes of program end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "core/program_end.h"
#include "files/media_pack.h"
#include "files/scratch_folder.h"
#include "gfx2d/screen_object.h"
#include "gfx3d/engine3d.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/input_devices.h"
#include "shell/shutdown.h"
#include "support/game_standin.h"
#include "support/program_end_fixture.h"

namespace {

// Each test runs in a scratch folder made current, with the engine log inside it, so log() shows
// only what that test's own program end wrote.
class Shutdown : public testing_support::ProgramEndFixture {
 protected:
  void SetUp() override {
    ProgramEndFixture::SetUp();
    // The scratch folder is set up after the base fixture and torn down before it, in reverse
    // order.
    scratch_.SetUp();
  }
  void TearDown() override {
    scratch_.TearDown();
    ProgramEndFixture::TearDown();
  }
  std::string log() const { return scratch_.log(); }
  std::string current() const {
    std::string folder;
    platform::current_folder(folder);
    return folder;
  }

  // The scratch folder (current) with the engine log inside.
  struct Scratch : scratch::ScratchWithLog {
    // Scratch derives from a gtest Test only to reuse its SetUp, TearDown and log; the empty
    // TestBody lets it be built as a plain member.
    void TestBody() override {}
    using ScratchWithLog::log;
    using ScratchWithLog::SetUp;
    using ScratchWithLog::TearDown;
  } scratch_;
};

TEST_F(Shutdown, StepsRunInTheirOrder) {
  std::vector<std::string> names;
  // The step table ends with an entry whose run is null, which is where the loop stops.
  for (const TeardownStep* step = shutdown_steps(); step->run != nullptr; ++step) names.push_back(step->name);
  EXPECT_EQ(names, (std::vector<std::string>{"log start", "stop music", "executable folder current",
                                             "close file channels", "network game", "socket layer", "input",
                                             "sound slots", "sound device", "screen object", "3D engine",
                                             "media-pack resolvers", "main window", "log done"}));
}

TEST_F(Shutdown, ReleasesEveryObjectAndLogsFirstAndLast) {
  engine_globals.screen = new OpenGLOrlumex;
  engine_globals.engine3d = new Orlumex3D(engine_globals.screen);
  engine_globals.input = new InputManager;
  init_input_manager(*engine_globals.input);
  engine_globals.temp_file_resolver = create_media_pack_resolver();
  engine_globals.memory_resolver = create_media_pack_resolver();
  engine_globals.main_window = 12345;  // no such window: a harmless no-op
  standin::game_end_hook_calls = 0;
  const std::string started_in = current();

  shutdown_engine();

  EXPECT_EQ(log(), std::string(LOG_SHUTDOWN_START) + LOG_SHUTDOWN_DONE);
  EXPECT_EQ(engine_globals.screen, nullptr);
  EXPECT_EQ(engine_globals.engine3d, nullptr);
  EXPECT_EQ(engine_globals.input, nullptr);
  EXPECT_EQ(engine_globals.temp_file_resolver, nullptr);
  EXPECT_EQ(engine_globals.memory_resolver, nullptr);
  EXPECT_EQ(engine_globals.main_window, 0u);
  EXPECT_EQ(standin::game_end_hook_calls, 1);
  std::string executable;
  ASSERT_TRUE(platform::executable_path(executable));
  // The teardown makes the executable's folder current; the expected folder is the executable path
  // cut at its last '/'.
  EXPECT_EQ(current(), executable.substr(0, executable.find_last_of('/')));
  // This shows the scratch folder was really left, rather than the executable's folder having been
  // current from the start.
  EXPECT_NE(current(), started_in);

  // A second teardown finds nothing to do.
  shutdown_engine();
  // The second call adds no start or done line, so the log is unchanged.
  EXPECT_EQ(log(), std::string(LOG_SHUTDOWN_START) + LOG_SHUTDOWN_DONE);
}

TEST_F(Shutdown, WithoutAScreenObjectNothingIsTornDown) {
  engine_globals.input = new InputManager;
  init_input_manager(*engine_globals.input);
  shutdown_engine();
  EXPECT_EQ(log(), "");
  // With no screen object the teardown steps do not run, so input is still allocated and the test
  // must free it itself.
  EXPECT_NE(engine_globals.input, nullptr);
  delete engine_globals.input;
  engine_globals.input = nullptr;
}

TEST_F(Shutdown, EndReportOnlyInDebugMode) {
  for (int32_t debug_mode : {0, 1}) {
    // Resetting the guards each round stops the second end_program from returning at once as
    // already ending.
    reset_program_end_guards();
    engine_globals.project_options.debug_mode = debug_mode;
    last_error = LastErrorState{12, ERROR_OUT_OF_BOUNDS, 7};
    engine_globals.source_marker = -3;
    testing::internal::CaptureStdout();
    end_program();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  }
  EXPECT_EQ(log(), std::string(LOG_END_REPORT) + "9\n11\n7\n-3\n");
  // Both rounds exit with 0, even though an error is stored.
  EXPECT_EQ(exit_codes(), (std::vector<int>{0, 0}));
}

TEST_F(Shutdown, EndReportOfTheSmallestLineHasNoWrap) {
  engine_globals.project_options.debug_mode = 1;
  // A line of INT32_MIN is reported as -2147483649, one below INT32_MIN, so the value is worked
  // out in a wider type instead of wrapping round to a large positive number.
  last_error = LastErrorState{INT32_MIN, 0, 0};
  testing::internal::CaptureStdout();
  end_program();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(log(), std::string(LOG_END_REPORT) + "0\n-2147483649\n0\n0\n");
}

TEST_F(Shutdown, FailedStartEndsWithCodeOne) {
  testing::internal::CaptureStdout();
  end_program_with_exit_code(STARTUP_FAILED_EXIT_CODE);
  // This call returns at once, so the start-up failure code stays the only exit code recorded.
  end_program();  // already ending
  EXPECT_EQ(testing::internal::GetCapturedStdout(), EXIT_LINE);
  EXPECT_EQ(exit_codes(), std::vector<int>{STARTUP_FAILED_EXIT_CODE});
}

}  // namespace
