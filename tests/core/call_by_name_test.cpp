#include "core/call_by_name.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine_globals.h"
#include "core/last_error.h"
#include "platform/process.h"
#include "support/game_standin.h"
#include "support/program_end_fixture.h"

namespace {

using testing_support::ProgramEndFixture;

// The exact debugger line expected for a failed call by name, built from the same constants the
// code under test uses.
std::string failure_text(const std::string& name) {
  return std::string(DEBUG_OUTPUT_PREFIX) + CALL_FAILED_PREFIX + name + CALL_FAILED_SUFFIX;
}

int first_calls = 0;
int second_calls = 0;
int pause_calls = 0;
int resume_calls = 0;
double first() { return ++first_calls; }
double second() { return ++second_calls; }
// Clears the paused flag from inside the callback. The tests then check that the engine's own
// value wins after the callback returns.
double on_pause() {
  ++pause_calls;
  engine_globals.paused = 0;  // must not survive
  return 0.0;
}
double on_resume() {
  ++resume_calls;
  engine_globals.paused = 1;  // must not survive
  return 0.0;
}

// Lookup takes the first entry whose name matches and stops at the first entry with a null
// function. So the second "Alpha" and the "Gamma" after the end entry are never found, and a null
// name is skipped without a crash.
const NamedFunction GAME_TABLE[] = {
    {first, "Alpha"},
    {second, "Alpha"},  // a second entry of the same name is never reached
    {first, nullptr},   // a function without a name is passed over
    {second, "Beta"},
    {nullptr, "Gamma"},  // the end entry
    {first, "Gamma"},
};
const NamedFunction PAUSE_TABLE[] = {
    {on_pause, PAUSE_CALLBACK_NAME},
    {on_resume, RESUME_CALLBACK_NAME},
    {nullptr, nullptr},
};

class CallByName : public ProgramEndFixture {
 protected:
  void SetUp() override {
    ProgramEndFixture::SetUp();
    first_calls = second_calls = pause_calls = resume_calls = 0;
  }
};

TEST_F(CallByName, FindsTheFirstExactMatchBeforeTheEndEntry) {
  standin::set_named_functions(GAME_TABLE);
  EXPECT_EQ(find_named_function(EngineString("Alpha")), &first);
  EXPECT_EQ(find_named_function(EngineString("Beta")), &second);
  // Matching is exact and case-sensitive: no trimming, no prefix match. The empty name never
  // matches.
  for (const char* miss : {"alpha", "Alpha ", " Alpha", "Alph", "Gamma", ""}) {
    EXPECT_EQ(find_named_function(EngineString(miss)), nullptr) << '"' << miss << '"';
  }
}

TEST_F(CallByName, CallsTheFunctionAndReturnsOne) {
  standin::set_named_functions(GAME_TABLE);
  EXPECT_EQ(call_by_name(EngineString("Alpha")), 1.0);
  EXPECT_EQ(first_calls, 1);
  EXPECT_EQ(second_calls, 0);
  EXPECT_EQ(debugger_text(), "");
}

TEST_F(CallByName, MissIsReportedToTheDebuggerOnlyAndLeavesTheErrorAlone) {
  last_error = LastErrorState{4, 9, 5};
  EXPECT_EQ(call_by_name(EngineString(PAUSE_CALLBACK_NAME)), 0.0);
  EXPECT_EQ(debugger_text(), failure_text(PAUSE_CALLBACK_NAME));
  EXPECT_EQ(debugger_text(), "TXCALLBYNAME \"KVX_ON_PAUSE\" *** failed ***\n");
  EXPECT_EQ(last_error.error_code, 9);
  EXPECT_EQ(last_error.error_line, 4);

  // With the probe reporting no debugger attached, a miss still returns 0 but writes nothing at
  // all.
  platform::clear_debugger_sink();
  platform::set_debugger_probe([] { return false; });
  EXPECT_EQ(call_by_name(EngineString(PAUSE_CALLBACK_NAME)), 0.0);
  EXPECT_EQ(platform::debugger_sink(), "");
}

TEST_F(CallByName, OnlyTheExactQuitAndMessageNamesMissSilently) {
  struct Case {
    const char* name;
    bool reported;
  };
  // Only the two exact names are silent misses. Any change of case, an extra space, a truncation
  // or a different name is reported.
  const Case cases[] = {
      {"KVX_ON_QUIT", false}, {"KVX_WIN32_MSG", false}, {"kvx_on_quit", true},      {"KVX_ON_QUIT ", true},
      {" KVX_WIN32_MSG", true}, {"KVX_WIN32_MS", true},  {"KVX_ON_RESUME", true},    {"", true},
  };
  for (const Case& c : cases) {
    platform::clear_debugger_sink();
    EXPECT_EQ(call_by_name(EngineString(c.name)), 0.0);
    EXPECT_EQ(debugger_text(), c.reported ? failure_text(c.name) : "") << '"' << c.name << '"';
  }
}

TEST_F(CallByName, DebugOutputSendsThePrefixedTextUnchangedOnlyToADebugger) {
  debug_output("line one\nline two");
  debug_output(EngineString("!"));
  // Each call adds the prefix in front of its text, keeps embedded newlines, and adds no newline
  // of its own.
  EXPECT_EQ(debugger_text(), "TXline one\nline twoTX!");
  platform::clear_debugger_sink();
  platform::set_debugger_probe([] { return false; });
  debug_output("unseen");
  EXPECT_EQ(platform::debugger_sink(), "");
}

TEST_F(CallByName, PauseFollowsTheFlagOnlyWhileAutoPauseIsOn) {
  standin::set_named_functions(PAUSE_TABLE);
  engine_globals.auto_pause = 0;
  update_pause_state(1);
  EXPECT_EQ(engine_globals.paused, 0);
  EXPECT_EQ(pause_calls + resume_calls, 0);

  engine_globals.auto_pause = 1;
  update_pause_state(1);
  // A second nonzero value does not count as a change, so the pause callback runs once. The paused
  // flag ends up 1 even though the callback set it to 0.
  update_pause_state(7);
  EXPECT_EQ(engine_globals.paused, 1);  // the callback's change did not survive
  EXPECT_EQ(pause_calls, 1);

  update_pause_state(0);
  update_pause_state(0);
  EXPECT_EQ(engine_globals.paused, 0);
  EXPECT_EQ(resume_calls, 1);
  EXPECT_EQ(debugger_text(), "");
}

TEST_F(CallByName, SwitchingAutoPauseOffResumesOnlyWhilePaused) {
  standin::set_named_functions(PAUSE_TABLE);
  set_auto_pause(0);
  EXPECT_EQ(engine_globals.auto_pause, 0);
  EXPECT_EQ(resume_calls, 0);

  // Any nonzero value is stored as 1. Switching auto-pause off calls resume only because
  // update_pause_state(1) paused first; the earlier switch-off made no call.
  set_auto_pause(5);
  EXPECT_EQ(engine_globals.auto_pause, 1);
  update_pause_state(1);
  set_auto_pause(0);
  EXPECT_EQ(resume_calls, 1);
  EXPECT_EQ(engine_globals.paused, 0);  // the callback's change did not survive
  EXPECT_EQ(engine_globals.auto_pause, 0);
}

TEST_F(CallByName, MissingPauseCallbacksAreReportedAtEveryChange) {
  // The repeated 1 is not a change, so exactly one pause report and one resume report appear.
  update_pause_state(1);
  update_pause_state(1);
  update_pause_state(0);
  EXPECT_EQ(debugger_text(), failure_text(PAUSE_CALLBACK_NAME) + failure_text(RESUME_CALLBACK_NAME));
}

}  // namespace
