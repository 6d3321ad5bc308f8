/*
 * Tests system_info lookups by key. Keys are matched without regard to case, and an unknown key
 * returns SYSTEM_INFO_NO_DATA. Covered are build facts, GL entry probes, machine id, time text,
 * battery level read from a power-supply folder, locale codes, user folders derived from
 * environment variables, and environment get and set. The PlatformInfo fixture restores every
 * variable passed to keep() and clears both injected hooks in TearDown. Each test must call keep()
 * before changing a variable. Scratch folders are deleted when the fixture is destroyed.
 */
#include "files/platform_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/game_unit.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

// The text is built from data and length, so only length bytes are taken.
std::string text(const EngineString& s) { return std::string(s.data, static_cast<size_t>(s.length)); }
std::string info(const char* key) { return text(system_info(EngineString(key))); }

// Saves the variables a test changes and puts them back afterwards.
class PlatformInfo : public ::testing::Test {
 protected:
  void keep(const char* name) {
    const char* value = std::getenv(name);
    // Whether the variable was set is recorded apart from its value, so TearDown can unset it
    // again rather than set it to empty.
    saved_.push_back({name, value != nullptr, value ? value : ""});
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      if (s.was_set) {
        setenv(s.name.c_str(), s.value.c_str(), 1);
      } else {
        unsetenv(s.name.c_str());
      }
    }
    // Both hooks go back to null so later tests use the default power-supply folder and GL probe.
    platform::set_power_supply_folder(nullptr);
    set_gl_entry_probe(nullptr);
  }
  fs::path scratch() {
    // A random suffix keeps runs apart; any folder left with the same name is removed first.
    const fs::path dir = fs::temp_directory_path() / ("kvx-info-" + std::to_string(std::random_device()()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    dirs_.push_back(dir);
    return dir;
  }
  ~PlatformInfo() override {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    for (const fs::path& dir : dirs_) fs::remove_all(dir, ignored);
  }

 private:
  struct Saved {
    std::string name;
    bool was_set;
    std::string value;
  };
  std::vector<Saved> saved_;
  std::vector<fs::path> dirs_;
};

// An empty key gives the platform name, and "glext:" with no name gives "0". Near misses with an
// extra or missing letter or a space give no data.
TEST(SystemInfo, FixedKeysAndMisses) {
  const struct {
    const char* key;
    std::string answer;
  } cases[] = {
      {"", SYSTEM_INFO_PLATFORM},
      {"device", SYSTEM_INFO_DEVICE},
      {"Device", SYSTEM_INFO_DEVICE},
      {"compiled", text(build_date_time())},
      {"HostId", text(build_host_id())},
      {"VERSION", text(build_version())},
      {"glext:", "0"},
      {"GLEXT:glGenBuffersARB", "0"},  // no GL context
      {"GLEX", SYSTEM_INFO_NO_DATA},
      {"OS", SYSTEM_INFO_NO_DATA},
      {"ID ", SYSTEM_INFO_NO_DATA},
      {" TIME", SYSTEM_INFO_NO_DATA},
      {"DEVICES", SYSTEM_INFO_NO_DATA},
      {"TEMPX", SYSTEM_INFO_NO_DATA},
  };
  for (const auto& c : cases) EXPECT_EQ(info(c.key), c.answer) << '"' << c.key << '"';
}

// This records every name the probe receives, in order.
std::vector<std::string> probed_names;
bool probe_knows_buffers(const char* name) {
  probed_names.push_back(name);
  return std::string(name) == "glGenBuffersARB";
}

TEST_F(PlatformInfo, GlEntryProbeGetsTheNameWithItsCase) {
  set_gl_entry_probe(probe_knows_buffers);
  probed_names.clear();
  EXPECT_EQ(info("glext:glGenBuffersARB"), "1");
  EXPECT_EQ(info("GLEXT:GLGENBUFFERSARB"), "0");
  EXPECT_EQ(info("GLEXT:"), "0");
  // The name after the colon reaches the probe with its case kept, so the upper-case spelling
  // fails. An empty name never calls the probe, so only two names are recorded.
  EXPECT_EQ(probed_names, (std::vector<std::string>{"glGenBuffersARB", "GLGENBUFFERSARB"}));
}

TEST(SystemInfo, IdIsEightStableUpperHexDigits) {
  const std::string id = info("id");
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{8}"))) << id;
  EXPECT_EQ(info("ID"), id);
  // Least significant byte first.
  EXPECT_EQ(text(machine_id_text(0x12345678u ^ MACHINE_SERIAL_MIX)), "78563412");
  EXPECT_EQ(text(machine_id_text(0x00ABCDEFu ^ MACHINE_SERIAL_MIX)), "EFCDAB00");
}

TEST(SystemInfo, TimeForm) {
  const struct {
    platform::CalendarTime time;
    const char* answer;
  } cases[] = {
      {{2024, 3, 7, 9, 5, 3}, "2024-03-07 09:05:03"},
      {{1999, 12, 31, 23, 59, 59}, "1999-12-31 23:59:59"},
      {{10000, 1, 1, 0, 0, 0}, "10000-01-01 00:00:00"},
  };
  // The fields are zero-padded to two digits and the year to four; a five-digit year keeps all its
  // digits.
  for (const auto& c : cases) EXPECT_EQ(text(calendar_text(c.time)), c.answer);
  const std::regex form("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  EXPECT_TRUE(std::regex_match(info("TIME"), form));
  EXPECT_TRUE(std::regex_match(info("utctime"), form));
}

TEST_F(PlatformInfo, BatteryFromPowerSupplies) {
  struct Supply {
    const char* name;
    const char* type;
    const char* capacity;  // null: no capacity file
  };
  const struct {
    std::vector<Supply> supplies;
    const char* answer;
  } cases[] = {
      {{}, "100"},
      {{{"AC", "Mains\n", nullptr}}, "100"},
      {{{"AC", "Mains\n", nullptr}, {"BAT0", "Battery\n", "57\n"}}, "57"},
      {{{"BAT0", "Battery\n", "0\n"}}, "0"},
      {{{"BAT0", "Battery\n", "120\n"}}, "100"},
      {{{"BAT0", "Battery\n", "unknown\n"}, {"BAT1", "Battery\n", "33\n"}}, "33"},
      {{{"BAT0", "Battery\n", nullptr}}, "100"},
  };
  int round = 0;
  // Each case gets its own numbered folder, so supplies from one case are not seen by the next.
  for (const auto& c : cases) {
    const fs::path root = scratch() / std::to_string(round++);
    fs::create_directories(root);
    for (const Supply& s : c.supplies) {
      fs::create_directories(root / s.name);
      std::ofstream(root / s.name / "type") << s.type;
      if (s.capacity) std::ofstream(root / s.name / "capacity") << s.capacity;
    }
    const std::string folder = root.string();
    platform::set_power_supply_folder(folder.c_str());
    // With no battery, or only mains, the answer is 100. A capacity over 100 is clamped to 100. An
    // unreadable capacity is skipped for the next battery. A battery without a capacity file gives
    // 100.
    EXPECT_EQ(info("battery"), c.answer) << round;
  }
  // A folder that does not exist also gives 100.
  platform::set_power_supply_folder((scratch() / "missing").string().c_str());
  EXPECT_EQ(info("BATTERY"), "100");
  platform::set_power_supply_folder(nullptr);
}

TEST(SystemInfo, LocaleCodes) {
  const struct {
    uint16_t id;
    const char* answer;
  } cases[] = {
      {0x0408, "gr"}, {0x0809, "us"}, {0x0409, "uk"}, {0x0422, "uk"}, {0x0411, "jp"},
      {0x0804, "ch"}, {0x0C04, "zh"}, {0x0462, "us"}, {0x0407, "de"}, {0x0445, "be"},
      {0x0000, "us"}, {0x500A, "es"}, {0x0843, "uz"},
  };
  // Ids missing from the table, such as 0x0462 and 0, fall back to "us".
  for (const auto& c : cases) EXPECT_EQ(text(locale_answer(c.id)), c.answer) << std::hex << c.id;
}

TEST(SystemInfo, LocaleNamesToLanguageIds) {
  const struct {
    const char* locale;
    uint16_t id;
  } cases[] = {
      {"en_US.UTF-8", 0x0409}, {"en_GB", 0x0809},       {"en", 0x0409},          {"en_XX.UTF-8", 0x0409},
      {"de_AT@euro", 0x0C07},  {"sr_RS@latin", 0x081A}, {"sr_RS", 0x0C1A},       {"pt", 0x0416},
      {"uz_UZ@cyrillic", 0x0843}, {"zh_TW.Big5", 0x0404}, {"el_GR.ISO-8859-7", 0x0408},
      {"C", 0},                {"C.UTF-8", 0},          {"POSIX", 0},            {"xx_YY", 0},
      {"", 0},
  };
  // The codeset after '.' is ignored, while a modifier after '@' picks a variant, as sr_RS@latin
  // and sr_RS show. A bare language, or an unknown territory, maps to that language's main id. C,
  // POSIX, unknown and empty names give 0.
  for (const auto& c : cases) EXPECT_EQ(platform::language_id_for_locale(c.locale), c.id) << c.locale;
}

TEST_F(PlatformInfo, LocaleFollowsTheLocaleVariables) {
  keep("LC_ALL");
  keep("LC_MESSAGES");
  keep("LANG");
  unsetenv("LC_MESSAGES");
  setenv("LC_ALL", "en_US.UTF-8", 1);
  setenv("LANG", "el_GR.UTF-8", 1);
  // LC_ALL comes first, then LC_MESSAGES, then LANG.
  EXPECT_EQ(info("locale"), "uk");
  setenv("LC_ALL", "", 1);  // empty: the next one counts
  EXPECT_EQ(info("LOCALE"), "gr");
  setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
  EXPECT_EQ(info("LOCALE"), "jp");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  // With none of the three set, id 0 falls back to "us".
  EXPECT_EQ(info("LOCALE"), "us");
}

TEST_F(PlatformInfo, DocumentsFolder) {
  keep("XDG_DOCUMENTS_DIR");
  keep("HOME");
  setenv("XDG_DOCUMENTS_DIR", "/srv/user/Docs/", 1);
  // The trailing slash of XDG_DOCUMENTS_DIR is removed.
  EXPECT_EQ(info("documents"), "/srv/user/Docs");
  unsetenv("XDG_DOCUMENTS_DIR");
  setenv("HOME", "/home/player", 1);
  // Without XDG_DOCUMENTS_DIR, the folder is Documents under HOME; without HOME as well, there is
  // no data.
  EXPECT_EQ(info("DOCUMENTS"), "/home/player/Documents");
  unsetenv("HOME");
  EXPECT_EQ(info("DOCUMENTS"), SYSTEM_INFO_NO_DATA);
}

TEST_F(PlatformInfo, AppDataFolderIsMadeWithItsParents) {
  keep("XDG_DATA_HOME");
  keep("HOME");
  const fs::path root = scratch();
  setenv("XDG_DATA_HOME", (root / "data" / "home").c_str(), 1);
  EXPECT_EQ(info("appdata"), (root / "data" / "home" / "Korvex").string());
  // The answer's folder is created along with its missing parents under the scratch root.
  EXPECT_TRUE(fs::is_directory(root / "data" / "home" / "Korvex"));

  unsetenv("XDG_DATA_HOME");
  setenv("HOME", (root / "player").c_str(), 1);
  EXPECT_EQ(info("APPDATA"), (root / "player" / ".local" / "share" / "Korvex").string());
  EXPECT_TRUE(fs::is_directory(root / "player" / ".local" / "share" / "Korvex"));

  unsetenv("HOME");
  EXPECT_EQ(info("APPDATA"), SYSTEM_INFO_NO_DATA);
}

TEST_F(PlatformInfo, TempFolderEndsInSlash) {
  keep("TMPDIR");
  const fs::path root = scratch();
  setenv("TMPDIR", root.c_str(), 1);
  // A slash is appended to TMPDIR; when TMPDIR is unset, the answer equals
  // platform::temp_folder().
  EXPECT_EQ(info("temp"), root.string() + "/");
  unsetenv("TMPDIR");
  EXPECT_EQ(info("TEMP"), platform::temp_folder());
}

TEST_F(PlatformInfo, EnvironmentReadAndSet) {
  keep("KVX_TEST_VARIABLE");
  keep("KVX_TEST_A");
  unsetenv("KVX_TEST_VARIABLE");
  EXPECT_EQ(text(get_environment(EngineString("KVX_TEST_VARIABLE"))), "");
  set_environment(EngineString("KVX_TEST_VARIABLE"), EngineString("tile board"));
  EXPECT_EQ(text(get_environment(EngineString("KVX_TEST_VARIABLE"))), "tile board");

  // An empty name returns every variable as "name=value" lines, each ending in a newline.
  const std::string all = text(get_environment(EngineString("")));
  EXPECT_NE(all.find("KVX_TEST_VARIABLE=tile board\n"), std::string::npos);
  // Asserting non-empty first keeps back() from being called on an empty string.
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back(), '\n');

  set_environment(EngineString("KVX_TEST_VARIABLE"), EngineString(""));
  // Setting an empty value removes the variable instead of storing an empty one.
  EXPECT_EQ(std::getenv("KVX_TEST_VARIABLE"), nullptr);
  EXPECT_EQ(text(get_environment(EngineString("KVX_TEST_VARIABLE"))), "");

  // The name ends at the first '=' of "name=value".
  set_environment(EngineString("KVX_TEST_A=B"), EngineString("C"));
  EXPECT_EQ(text(get_environment(EngineString("KVX_TEST_A"))), "B=C");
  // An empty name sets nothing.
  set_environment(EngineString(""), EngineString("nothing"));
  EXPECT_EQ(std::getenv(""), nullptr);
}

}  // namespace
