// The real game unit's options, build identity and call-by-name table.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/call_by_name.h"
#include "core/command_line.h"
#include "core/engine_globals.h"
#include "core/game_unit.h"

namespace {

// The desktop size is seeded at 1080 by 1920 and must survive, while every other field is seeded
// with 9, so any 9 still there would show a field that set_project_options left unwritten.
TEST(Project, SetProjectOptionsWritesTheGamesOptionsAndName) {
  engine_globals.project_options = ProjectOptions{9, 9, 9, 9, 9, 1080, 1920, 9, 9};
  // A name of a different length is set first, so the checked length of 8 shows the name was
  // replaced rather than kept.
  string_assign_cstr(application_name(), "before");
  set_project_options();
  const ProjectOptions& o = engine_globals.project_options;
  EXPECT_EQ(o.fullscreen, 0);
  EXPECT_EQ(o.exclusive_mouse, 1);
  EXPECT_EQ(o.frame_rate, 60);
  EXPECT_EQ(o.debug_mode, 0);
  EXPECT_EQ(o.multisample, 0);
  EXPECT_EQ(o.screen_height, 480);
  EXPECT_EQ(o.screen_width, 640);
  EXPECT_EQ(o.desktop_height, 1080);  // left for window creation
  EXPECT_EQ(o.desktop_width, 1920);
  EXPECT_STREQ(application_name().c_str(), "Zandoria");
  EXPECT_EQ(application_name().length, 8);
}

TEST(Project, BuildTextsHaveTheirFixedForms) {
  const std::string date_time = build_date_time().c_str();
  // A month abbreviation, the day padded with a space below 10, a four-digit year, then a 24-hour
  // time to the second.
  EXPECT_TRUE(std::regex_match(date_time, std::regex("(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                     "( [1-9]|[12][0-9]|3[01]) [0-9]{4}-"
                                                     "([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]")))
      << date_time;
  const std::string host = build_host_id().c_str();
  // Exactly eight lowercase hexadecimal digits, nothing around them.
  EXPECT_TRUE(std::regex_match(host, std::regex("[0-9a-f]{8}"))) << host;
  EXPECT_STREQ(build_version().c_str(), "000.001");
  // Fixed for the build: every call gives the same texts.
  EXPECT_EQ(date_time, build_date_time().c_str());
  EXPECT_EQ(host, build_host_id().c_str());
}

TEST(Project, TheGameExposesNoFunctionByName) {
  const NamedFunction* table = game_named_functions();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table[0].function, nullptr);
  for (const char* name : {QUIT_CALLBACK_NAME, PAUSE_CALLBACK_NAME, RESUME_CALLBACK_NAME, MESSAGE_CALLBACK_NAME}) {
    // Each engine callback name must look up to null, so the game answers none of them.
    EXPECT_EQ(find_named_function(EngineString(name)), nullptr) << name;
  }
}

}  // namespace
