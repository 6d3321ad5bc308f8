/*
 * Tests how module names become shared-library names to try, and how declared functions are
 * registered, bound and released. Registering a function stores null in its slot at once.
 * bind_all_declared_functions then loads each module once per case-insensitive name and fills in
 * the slots it can find. Every failure is written to the error log and to the debugger text. The
 * fixture points TMPDIR at a fresh folder, so the log read back holds only the current test's
 * lines.
 */
#include "files/declared_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/engine_log.h"
#include "scratch_folder.h"
#include "support/program_end_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(LibraryNames, CandidatesForTheOriginalPlatformsNames) {
  using Names = std::vector<std::string>;
  const struct {
    const char* module;
    Names names;
  } cases[] = {
      {"user32", {"user32.so"}},
      {"User32.dll", {"User32.dll", "User32.so"}},
      {"GAME.DLL", {"GAME.DLL", "GAME.so"}},
      {"libm.so.6", {"libm.so.6"}},
      {"plugins\\audio", {"plugins/audio.so"}},
      {"./local.dll", {"./local.dll", "./local.so"}},
      {"v1.2/tool", {"v1.2/tool.so"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::library_candidate_names(c.module), c.names) << c.module;
}

// A private log (TMPDIR points into the scratch folder) and an empty
// registry for each test; the debugger counts as attached.
class DeclaredFunctions : public testing_support::ProgramEndFixture {
 protected:
  void SetUp() override {
    ProgramEndFixture::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    had_tmpdir_ = tmp != nullptr;
    if (tmp) old_tmpdir_ = tmp;
    // The random suffix keeps each run's folder apart from others under the system temporary
    // folder.
    folder_ = fs::temp_directory_path() / ("kvx-declare-" + std::to_string(std::random_device()()));
    fs::create_directories(folder_);
    setenv("TMPDIR", folder_.c_str(), 1);
    // Each test starts from an empty registry.
    release_declared_modules();
  }
  void TearDown() override {
    release_declared_modules();
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    ProgramEndFixture::TearDown();
  }
  std::string log() const { return scratch::read_bytes(error_log_path()); }

 private:
  fs::path folder_;
  bool had_tmpdir_ = false;
  std::string old_tmpdir_;
};

TEST_F(DeclaredFunctions, NothingDeclaredLogsAndLoadsNothing) {
  // With nothing registered, binding loads no module and creates no log file.
  bind_all_declared_functions();
  EXPECT_FALSE(fs::exists(error_log_path()));
  EXPECT_EQ(declared_function_registry().modules.count, 0);
}

using MathFunction = double (*)(double);

TEST_F(DeclaredFunctions, BindsInOrderSharesModulesAndReportsFailures) {
  // Each slot starts non-null, so the test can see registration overwrite it with null.
  void* cosine = reinterpret_cast<void*>(1);
  void* sine = reinterpret_cast<void*>(1);
  void* missing_entry = reinterpret_cast<void*>(1);
  void* other_library = reinterpret_cast<void*>(1);
  void* missing[3] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), reinterpret_cast<void*>(1)};

  register_declared_function("libm.so.6", "cos", &cosine);
  register_declared_function("KvxMissing.DLL", "Play", &missing[0]);
  register_declared_function("LIBM.so.6", "sin", &sine);  // same key: no second load
  register_declared_function("libm.so.6", "no_such_entry_kvx", &missing_entry);
  register_declared_function("kvxmissing.dll", "Stop", &missing[1]);
  register_declared_function("libc.so.6", "strlen", &other_library);
  register_declared_function("KVXMISSING.dll", "Pause", &missing[2]);
  // Registration stores null at once.
  EXPECT_EQ(cosine, nullptr);
  EXPECT_EQ(missing[2], nullptr);

  // Slots whose module or entry is missing stay null.
  bind_all_declared_functions();
  ASSERT_NE(cosine, nullptr);
  ASSERT_NE(sine, nullptr);
  EXPECT_DOUBLE_EQ(reinterpret_cast<MathFunction>(cosine)(0.0), 1.0);
  EXPECT_DOUBLE_EQ(reinterpret_cast<MathFunction>(sine)(0.0), 0.0);
  EXPECT_NE(other_library, nullptr);
  EXPECT_EQ(missing_entry, nullptr);
  for (void* slot : missing) EXPECT_EQ(slot, nullptr);

  const DeclaredFunctionRegistry& registry = declared_function_registry();
  // The missing module is never counted. libm, registered under two spellings, is counted once,
  // and it keeps the spelling it was first registered with.
  ASSERT_EQ(registry.modules.count, 2);
  EXPECT_STREQ(registry.module_names.data[0].data, "libm.so.6");
  EXPECT_STREQ(registry.module_names.data[1].data, "libc.so.6");

  const std::string module_line = std::string(DECLARE_MODULE_NOT_FOUND) + "kvxmissing.dll\n";
  const std::string entry_line = std::string(DECLARE_ENTRY_NOT_FOUND) + "no_such_entry_kvx\n";
  // The header appears once. After that there is one line per failed function, in registration
  // order. The missing module is named in lower case and reported again for each of its three
  // functions.
  EXPECT_EQ(log(), DECLARE_LOG_HEADER + module_line + entry_line + module_line + module_line);
  // The same lines go to the debugger, each prefixed with "TX" and without the header.
  EXPECT_EQ(debugger_text(), "TX" + module_line + "TX" + entry_line + "TX" + module_line + "TX" + module_line);

  release_declared_modules();
  // Release empties the modules, their names and the entries.
  EXPECT_EQ(registry.modules.count, 0);
  EXPECT_EQ(registry.module_names.count, 0);
  EXPECT_EQ(registry.entries.count, 0);
}

TEST_F(DeclaredFunctions, LongNamesAreLoggedWhole) {
  const std::string module(300, 'q');
  void* slot = nullptr;
  register_declared_function(module.c_str(), "f", &slot);
  bind_all_declared_functions();
  // The 300-character module name appears in full, with no cut.
  EXPECT_EQ(log(), std::string(DECLARE_LOG_HEADER) + DECLARE_MODULE_NOT_FOUND + module + "\n");
}

}  // namespace
