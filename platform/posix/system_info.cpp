/*
 * Reports machine facts: a 32-bit machine serial, the battery charge, a language id for the user's
 * locale and the current calendar time. The serial comes from the machine-id file when its first
 * 32 characters are hex digits, otherwise from the root filesystem's id. The battery scan reads
 * the power-supply folder, or a folder a test sets through seam_hooks, in sorted name order and
 * takes the first present battery with a readable capacity. A locale is split into language,
 * territory and modifier and matched against a fixed table: an exact match first, then the same
 * territory, then the same language.
 */
#include "platform/system_info.h"

#include <dirent.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/testing/seam_hooks.h"

namespace platform {
namespace {

constexpr const char* MACHINE_ID_FILE = "/etc/machine-id";
constexpr const char* POWER_SUPPLY_FOLDER = "/sys/class/power_supply";

struct LocaleLanguage {
  const char* locale;  // language[_TERRITORY][@modifier]
  uint16_t id;
};

// The original platform's identifiers of the languages it has codes for.
// Within one language the first entry is its main identifier.
constexpr LocaleLanguage LOCALE_LANGUAGES[] = {
    {"af_ZA", 0x0436},
    {"ar_SA", 0x0401}, {"ar_IQ", 0x0801}, {"ar_EG", 0x0C01}, {"ar_LY", 0x1001}, {"ar_DZ", 0x1401},
    {"ar_MA", 0x1801}, {"ar_TN", 0x1C01}, {"ar_OM", 0x2001}, {"ar_YE", 0x2401}, {"ar_SY", 0x2801},
    {"ar_JO", 0x2C01}, {"ar_LB", 0x3001}, {"ar_KW", 0x3401}, {"ar_AE", 0x3801}, {"ar_BH", 0x3C01},
    {"ar_QA", 0x4001},
    {"as_IN", 0x044D},
    {"az_AZ", 0x042C}, {"az_AZ@cyrillic", 0x082C},
    {"be_BY", 0x0423},
    {"bn_IN", 0x0445},
    {"bg_BG", 0x0402},
    {"ca_ES", 0x0403},
    {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_MO", 0x1404},
    {"cs_CZ", 0x0405},
    {"da_DK", 0x0406},
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
    {"dv_MV", 0x0465},
    {"el_GR", 0x0408},
    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_NZ", 0x1409},
    {"en_IE", 0x1809}, {"en_ZA", 0x1C09}, {"en_JM", 0x2009}, {"en_BZ", 0x2809}, {"en_TT", 0x2C09},
    {"en_ZW", 0x3009}, {"en_PH", 0x3409},
    {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"es_GT", 0x100A}, {"es_CR", 0x140A}, {"es_PA", 0x180A},
    {"es_DO", 0x1C0A}, {"es_VE", 0x200A}, {"es_CO", 0x240A}, {"es_PE", 0x280A}, {"es_AR", 0x2C0A},
    {"es_EC", 0x300A}, {"es_CL", 0x340A}, {"es_UY", 0x380A}, {"es_PY", 0x3C0A}, {"es_BO", 0x400A},
    {"es_SV", 0x440A}, {"es_HN", 0x480A}, {"es_NI", 0x4C0A}, {"es_PR", 0x500A},
    {"et_EE", 0x0425},
    {"eu_ES", 0x042D},
    {"fa_IR", 0x0429},
    {"fi_FI", 0x040B},
    {"fo_FO", 0x0438},
    {"fr_FR", 0x040C}, {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_LU", 0x140C},
    {"fr_MC", 0x180C},
    {"gl_ES", 0x0456},
    {"gu_IN", 0x0447},
    {"he_IL", 0x040D}, {"iw_IL", 0x040D},
    {"hi_IN", 0x0439},
    {"hr_HR", 0x041A},
    {"hu_HU", 0x040E},
    {"hy_AM", 0x042B},
    {"id_ID", 0x0421},
    {"is_IS", 0x040F},
    {"it_IT", 0x0410}, {"it_CH", 0x0810},
    {"ja_JP", 0x0411},
    {"ka_GE", 0x0437},
    {"kn_IN", 0x044B},
    {"kk_KZ", 0x043F},
    {"kok_IN", 0x0457},
    {"ko_KR", 0x0412},
    {"ky_KG", 0x0440},
    {"lt_LT", 0x0427},
    {"lv_LV", 0x0426},
    {"ml_IN", 0x044C},
    {"mr_IN", 0x044E},
    {"mk_MK", 0x042F},
    {"mn_MN", 0x0450},
    {"ms_MY", 0x043E}, {"ms_BN", 0x083E},
    {"nl_NL", 0x0413}, {"nl_BE", 0x0813},
    {"nb_NO", 0x0414}, {"no_NO", 0x0414}, {"nn_NO", 0x0814},
    {"or_IN", 0x0448},
    {"pa_IN", 0x0446},
    {"pl_PL", 0x0415},
    {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
    {"ro_RO", 0x0418},
    {"ru_RU", 0x0419},
    {"sa_IN", 0x044F},
    {"sk_SK", 0x041B},
    {"sl_SI", 0x0424},
    {"sq_AL", 0x041C},
    {"sr_RS", 0x0C1A}, {"sr_RS@latin", 0x081A},
    {"sv_SE", 0x041D}, {"sv_FI", 0x081D},
    {"sw_KE", 0x0441},
    {"syr_SY", 0x045A},
    {"ta_IN", 0x0449},
    {"te_IN", 0x044A},
    {"th_TH", 0x041E},
    {"tr_TR", 0x041F},
    {"tt_RU", 0x0444},
    {"uk_UA", 0x0422},
    {"ur_PK", 0x0420}, {"ur_IN", 0x0820},
    {"uz_UZ", 0x0443}, {"uz_UZ@cyrillic", 0x0843},
    {"vi_VN", 0x042A},
};

struct LocaleParts {
  std::string language;
  std::string territory;
  std::string modifier;
};

// language[_territory][.codeset][@modifier]
LocaleParts split_locale(const char* text) {
  // The codeset is skipped. Example: "de_CH.UTF-8@euro" gives language de, territory CH and
  // modifier euro, while "C" gives only a language.
  LocaleParts parts;
  const char* p = text;
  while (*p && *p != '_' && *p != '.' && *p != '@') parts.language += *p++;
  if (*p == '_') {
    ++p;
    while (*p && *p != '.' && *p != '@') parts.territory += *p++;
  }
  while (*p && *p != '@') ++p;
  if (*p == '@') parts.modifier = p + 1;
  return parts;
}

// Set by a test; empty means the real folder.
std::string& power_supply_seam() {
  static std::string* folder = new std::string();
  return *folder;
}

bool read_small_file(const std::string& path, std::string& text) {
  // Mode "re" opens the file read-only with close-on-exec. A single fread takes at most 127 bytes,
  // so a longer file is cut short.
  FILE* file = std::fopen(path.c_str(), "re");
  if (!file) return false;
  char buffer[128];
  const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
  std::fclose(file);
  text.assign(buffer, n);
  return true;
}

// Returns 16 for a character that is not a hex digit, one above any digit value, so callers can
// reject it.
uint32_t hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 16;
}

// The 128-bit machine id folded into 32 bits.
bool serial_from_machine_id(uint32_t& serial) {
  // The first 32 characters are read as four 32-bit words and XORed together, and a trailing
  // newline is ignored. Example: words 00000001, 00000002, 0 and 0 fold to 3. A single non-hex
  // character fails the whole method.
  std::string text;
  if (!read_small_file(MACHINE_ID_FILE, text) || text.size() < 32) return false;
  uint32_t folded = 0;
  for (int word = 0; word < 4; ++word) {
    uint32_t value = 0;
    for (int i = 0; i < 8; ++i) {
      const uint32_t digit = hex_digit(text[static_cast<size_t>(word * 8 + i)]);
      if (digit > 15) return false;
      value = value << 4 | digit;
    }
    folded ^= value;
  }
  serial = folded;
  return true;
}

bool serial_from_root_volume(uint32_t& serial) {
  struct statvfs info;
  if (statvfs("/", &info) != 0) return false;
  // The two halves of the filesystem id are XORed together. An id of zero counts as no id.
  const uint64_t id = static_cast<uint64_t>(info.f_fsid);
  if (id == 0) return false;
  serial = static_cast<uint32_t>(id) ^ static_cast<uint32_t>(id >> 32);
  return true;
}

bool parse_percent(const std::string& text, int32_t& percent) {
  size_t i = 0;
  int32_t value = 0;
  // Only leading digits are read, and the loop stops once the value reaches 1000. So "85\n" gives
  // 85, and a long run of digits gives at most 9999. Text with no leading digit fails.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 1000) {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (i == 0) return false;
  percent = value;
  return true;
}

}  // namespace

// The root volume is tried only when the machine id cannot be used.
bool machine_serial(uint32_t& serial) { return serial_from_machine_id(serial) || serial_from_root_volume(serial); }

std::string& seam_hooks::power_supply_folder() { return power_supply_seam(); }

bool battery_percent(int32_t& percent) {
  const std::string folder = power_supply_seam().empty() ? POWER_SUPPLY_FOLDER : power_supply_seam();
  DIR* dir = opendir(folder.c_str());
  if (!dir) return false;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    // Names starting with a dot are skipped, which removes . and .. as well. Sorting picks the
    // same battery whatever order readdir returns.
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string base = folder + "/" + name + "/";
    std::string text;
    // The type must begin with "Battery". A present file starting with '0' skips the entry, and a
    // missing present file counts as present. If the capacity cannot be read or parsed, the scan
    // goes on to the next entry.
    if (!read_small_file(base + "type", text) || text.compare(0, 7, "Battery") != 0) continue;
    if (read_small_file(base + "present", text) && !text.empty() && text[0] == '0') continue;
    if (read_small_file(base + "capacity", text) && parse_percent(text, percent)) return true;
  }
  return false;
}

// Returns 0 for a null or empty locale and for a language not in the table. Example: "en_GB.UTF-8"
// matches en_GB exactly, while "en_XX" falls back to the first en entry, en_US.
uint16_t language_id_for_locale(const char* locale) {
  if (!locale || !*locale) return 0;
  const LocaleParts wanted = split_locale(locale);
  if (wanted.language.empty()) return 0;
  const LocaleLanguage* same_language = nullptr;
  const LocaleLanguage* same_territory = nullptr;
  for (const LocaleLanguage& entry : LOCALE_LANGUAGES) {
    const LocaleParts parts = split_locale(entry.locale);
    if (parts.language != wanted.language) continue;
    if (parts.territory == wanted.territory && parts.modifier == wanted.modifier) return entry.id;
    // This fallback only takes an entry without a modifier, so "sr_RS@foo" picks sr_RS rather than
    // sr_RS@latin.
    if (!same_territory && parts.territory == wanted.territory && parts.modifier.empty()) same_territory = &entry;
    if (!same_language) same_language = &entry;
  }
  if (same_territory) return same_territory->id;
  return same_language ? same_language->id : 0;
}

uint16_t ui_language_id() {
  // The first variable that is set and non-empty decides, even when it maps to 0. Later variables
  // are not looked at.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return language_id_for_locale(value);
  }
  return 0;
}

bool calendar_time_now(bool universal, CalendarTime& time) {
  const std::time_t now = std::time(nullptr);
  std::tm parts;
  // The reentrant forms fill the caller's tm rather than a shared static buffer.
  if ((universal ? gmtime_r(&now, &parts) : localtime_r(&now, &parts)) == nullptr) return false;
  // tm counts years from 1900 and months from 0. Example: tm_year 124 and tm_mon 0 give 2024 and
  // month 1.
  time.year = parts.tm_year + 1900;
  time.month = parts.tm_mon + 1;
  time.day = parts.tm_mday;
  time.hour = parts.tm_hour;
  time.minute = parts.tm_min;
  time.second = parts.tm_sec;
  return true;
}

}  // namespace platform
