/*
 * Answers the engine's system queries and environment requests. system_info upper-cases a key,
 * matches it against a table of names and builds the answer from platform calls, build details or
 * fixed strings, giving SYSTEM_INFO_NO_DATA for an unknown key or a failed call. The locale answer
 * maps a UI language identifier to a two-letter code, lower-cases it and applies a short rename
 * table. GLEXT: queries go through a probe the engine sets with set_gl_entry_probe.
 */
#include "files/platform_info.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/game_unit.h"
#include "core/text_library.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace {

// A code and one language identifier; several identifiers may share a code.
struct LanguageCode {
  const char* code;
  uint16_t id;
};

// LanguageCodeTable: the identifiers that have a code. 0x0409 (English,
// United States) shares "UK" with Ukrainian; the other English ones are "EN".
constexpr LanguageCode LANGUAGE_CODE_TABLE[] = {
    {"AF", 0x0436},
    {"AR", 0x0401}, {"AR", 0x0801}, {"AR", 0x0C01}, {"AR", 0x1001}, {"AR", 0x1401}, {"AR", 0x1801},
    {"AR", 0x1C01}, {"AR", 0x2001}, {"AR", 0x2401}, {"AR", 0x2801}, {"AR", 0x2C01}, {"AR", 0x3001},
    {"AR", 0x3401}, {"AR", 0x3801}, {"AR", 0x3C01}, {"AR", 0x4001},
    {"AS", 0x044D},
    {"AZ", 0x042C}, {"AZ", 0x082C},
    {"BE", 0x0423}, {"BE", 0x0445},
    {"BG", 0x0402},
    {"CA", 0x0403},
    {"CH", 0x0404}, {"CH", 0x0804},
    {"CS", 0x0405},
    {"DA", 0x0406},
    {"DE", 0x0407}, {"DE", 0x0807}, {"DE", 0x0C07}, {"DE", 0x1007}, {"DE", 0x1407},
    {"DI", 0x0465},
    {"EL", 0x0408},
    {"EN", 0x0809}, {"EN", 0x0C09}, {"EN", 0x1009}, {"EN", 0x1409}, {"EN", 0x1809}, {"EN", 0x1C09},
    {"EN", 0x2009}, {"EN", 0x2409}, {"EN", 0x2809}, {"EN", 0x2C09}, {"EN", 0x3009}, {"EN", 0x3409},
    {"ES", 0x040A}, {"ES", 0x080A}, {"ES", 0x0C0A}, {"ES", 0x100A}, {"ES", 0x140A}, {"ES", 0x180A},
    {"ES", 0x1C0A}, {"ES", 0x200A}, {"ES", 0x240A}, {"ES", 0x280A}, {"ES", 0x2C0A}, {"ES", 0x300A},
    {"ES", 0x340A}, {"ES", 0x380A}, {"ES", 0x3C0A}, {"ES", 0x400A}, {"ES", 0x440A}, {"ES", 0x480A},
    {"ES", 0x4C0A}, {"ES", 0x500A},
    {"ET", 0x0425},
    {"EU", 0x042D},
    {"FA", 0x0429},
    {"FI", 0x040B},
    {"FO", 0x0438},
    {"FR", 0x040C}, {"FR", 0x080C}, {"FR", 0x0C0C}, {"FR", 0x100C}, {"FR", 0x140C}, {"FR", 0x180C},
    {"GL", 0x0456},
    {"GU", 0x0447},
    {"HE", 0x040D},
    {"HI", 0x0439},
    {"HR", 0x041A},
    {"HU", 0x040E},
    {"HY", 0x042B},
    {"IN", 0x0421},
    {"IS", 0x040F},
    {"IT", 0x0410}, {"IT", 0x0810},
    {"JP", 0x0411},
    {"KA", 0x0437}, {"KA", 0x044B},
    {"KK", 0x043F},
    {"KN", 0x0457},
    {"KO", 0x0412},
    {"KY", 0x0440},
    {"LT", 0x0427}, {"LT", 0x0827},
    {"LV", 0x0426},
    {"MA", 0x044C}, {"MA", 0x044E},
    {"MK", 0x042F},
    {"MO", 0x0450},
    {"MS", 0x043E}, {"MS", 0x083E},
    {"NL", 0x0413}, {"NL", 0x0813},
    {"NO", 0x0414}, {"NO", 0x0814},
    {"OR", 0x0448},
    {"PA", 0x0446},
    {"PL", 0x0415},
    {"PT", 0x0416}, {"PT", 0x0816},
    {"RO", 0x0418},
    {"RU", 0x0419},
    {"SA", 0x044F},
    {"SK", 0x041B},
    {"SL", 0x0424},
    {"SQ", 0x041C},
    {"SR", 0x081A}, {"SR", 0x0C1A},
    {"SV", 0x041D}, {"SV", 0x081D},
    {"SW", 0x0441},
    {"SY", 0x045A},
    {"TA", 0x0449},
    {"TE", 0x044A},
    {"TH", 0x041E},
    {"TR", 0x041F},
    {"TT", 0x0444},
    {"UK", 0x0409}, {"UK", 0x0422},
    {"UR", 0x0420}, {"UR", 0x0820},
    {"UZ", 0x0443}, {"UZ", 0x0843},
    {"VI", 0x042A},
    {"ZH", 0x0C04}, {"ZH", 0x1004}, {"ZH", 0x1404},
};

// Codes answered under another name.
struct LocaleRename {
  const char* from;
  const char* to;
};
// Applied after lower-casing: 0x0408 gives "EL", then "el", then "gr".
constexpr LocaleRename LOCALE_RENAMES[] = {{"el", "gr"}, {"en", "us"}};

enum class InfoKey { platform, device, glext, id, time, utc_time, battery, compiled, host_id, version, locale, documents, app_data, temp, none };

struct KeyName {
  const char* name;
  InfoKey key;
};
// In the order in which keys are tried; "GLEXT:" matches as a prefix.
constexpr KeyName INFO_KEYS[] = {
    {"", InfoKey::platform},         {"DEVICE", InfoKey::device},     {SYSTEM_INFO_GLEXT_PREFIX, InfoKey::glext},
    {"ID", InfoKey::id},             {"TIME", InfoKey::time},         {"UTCTIME", InfoKey::utc_time},
    {"BATTERY", InfoKey::battery},   {"COMPILED", InfoKey::compiled}, {"HOSTID", InfoKey::host_id},
    {"VERSION", InfoKey::version},   {"LOCALE", InfoKey::locale},     {"DOCUMENTS", InfoKey::documents},
    {"APPDATA", InfoKey::app_data},  {"TEMP", InfoKey::temp},
};

// While null, every GLEXT: query answers "0".
GlEntryProbe gl_entry_probe = nullptr;

InfoKey match_key(const EngineString& upper) {
  const size_t prefix = std::strlen(SYSTEM_INFO_GLEXT_PREFIX);
  for (const KeyName& entry : INFO_KEYS) {
    if (entry.key == InfoKey::glext) {
      // Any key that begins with the prefix matches here; the rest of the key is the extension
      // name.
      if (static_cast<size_t>(upper.length) >= prefix && std::memcmp(upper.data, entry.name, prefix) == 0) {
        return entry.key;
      }
    } else if (std::strcmp(upper.data, entry.name) == 0 && std::strlen(entry.name) == static_cast<size_t>(upper.length)) {
      return entry.key;
    }
  }
  return InfoKey::none;
}

EngineString glext_answer(const EngineString& key) {
  // Takes the name from the key as given, not the upper-cased copy, so the probe sees its own
  // case; a key that is just the prefix answers "0".
  const char* name = key.data + std::strlen(SYSTEM_INFO_GLEXT_PREFIX);
  if (!*name || !gl_entry_probe) return EngineString("0");
  return EngineString(gl_entry_probe(name) ? "1" : "0");
}

EngineString battery_answer() {
  int32_t percent = 0;
  // A failed reading or a negative percent answers SYSTEM_INFO_FULL_BATTERY; anything above 100 is
  // reported as 100.
  if (!platform::battery_percent(percent) || percent < 0) return EngineString(SYSTEM_INFO_FULL_BATTERY);
  EngineString answer;
  string_init_int(answer, percent > 100 ? 100 : percent);
  return answer;
}

EngineString app_data_answer() {
  std::string folder;
  if (!platform::local_app_data_folder(folder)) return EngineString(SYSTEM_INFO_NO_DATA);
  // The app folder is appended to the local application-data folder and made when that path is not
  // already a folder.
  folder += SYSTEM_INFO_APPDATA_FOLDER;
  // One level, its result not examined: the answer is the path either way.
  if (platform::path_kind(folder.c_str()) != platform::PathKind::FOLDER) platform::create_folder(folder.c_str());
  return EngineString(folder.c_str());
}

// The system always has a temporary folder here ("C:/Temp" was the
// original platform's stand-in for a missing one).
EngineString temp_answer() { return EngineString(platform::temp_folder().c_str()); }

}  // namespace

const char* language_code_for_id(uint16_t language_id) {
  // Linear search: the first entry with the identifier wins, and null means it has no code.
  for (const LanguageCode& entry : LANGUAGE_CODE_TABLE) {
    if (entry.id == language_id) return entry.code;
  }
  return nullptr;
}

EngineString locale_answer(uint16_t language_id) {
  const char* code = language_code_for_id(language_id);
  // An identifier without a code answers SYSTEM_INFO_DEFAULT_LOCALE, with no lower-casing or
  // rename.
  if (!code) return EngineString(SYSTEM_INFO_DEFAULT_LOCALE);
  EngineString answer(code);
  string_to_lower(answer);
  for (const LocaleRename& rename : LOCALE_RENAMES) {
    if (std::strcmp(answer.data, rename.from) == 0) return EngineString(rename.to);
  }
  return answer;
}

EngineString calendar_text(const platform::CalendarTime& time) {
  char buffer[64];
  // Month, day and time fields are zero-padded to two digits and the year is not; month 3 prints
  // as "03".
  std::snprintf(buffer, sizeof buffer, "%d-%02d-%02d %02d:%02d:%02d", time.year, time.month, time.day, time.hour,
                time.minute, time.second);
  return EngineString(buffer);
}

EngineString machine_id_text(uint32_t serial) {
  // The serial is XOR-ed with MACHINE_SERIAL_MIX and its four bytes go to hex_encode least
  // significant first.
  const uint32_t mixed = serial ^ MACHINE_SERIAL_MIX;
  const uint8_t bytes[4] = {static_cast<uint8_t>(mixed), static_cast<uint8_t>(mixed >> 8),
                            static_cast<uint8_t>(mixed >> 16), static_cast<uint8_t>(mixed >> 24)};
  return hex_encode(bytes, 4, 1);
}

EngineString system_info(EngineString key) {
  // Matching uses the upper-cased copy, so "time" and "Time" both reach InfoKey::time; GLEXT:
  // answers from the original key.
  const EngineString upper = string_upper_copy(key);
  switch (match_key(upper)) {
    case InfoKey::platform:
      return EngineString(SYSTEM_INFO_PLATFORM);
    case InfoKey::device:
      return EngineString(SYSTEM_INFO_DEVICE);
    case InfoKey::glext:
      return glext_answer(key);
    case InfoKey::id: {
      // The platform call's result is not examined; the serial is whatever it holds after the
      // call.
      uint32_t serial = MACHINE_SERIAL_FALLBACK;
      platform::machine_serial(serial);
      return machine_id_text(serial);
    }
    case InfoKey::time:
    case InfoKey::utc_time: {
      platform::CalendarTime time{};
      // Matching again tells the two keys apart; true asks for UTC.
      if (!platform::calendar_time_now(match_key(upper) == InfoKey::utc_time, time)) {
        return EngineString(SYSTEM_INFO_NO_DATA);
      }
      return calendar_text(time);
    }
    case InfoKey::battery:
      return battery_answer();
    case InfoKey::compiled:
      return build_date_time();
    case InfoKey::host_id:
      return build_host_id();
    case InfoKey::version:
      return build_version();
    case InfoKey::locale:
      return locale_answer(platform::ui_language_id());
    case InfoKey::documents: {
      std::string folder;
      if (!platform::documents_folder(folder)) return EngineString(SYSTEM_INFO_NO_DATA);
      return EngineString(folder.c_str());
    }
    case InfoKey::app_data:
      return app_data_answer();
    case InfoKey::temp:
      return temp_answer();
    case InfoKey::none:
      break;
  }
  return EngineString(SYSTEM_INFO_NO_DATA);
}

EngineString get_environment(EngineString name) {
  // A name of length 0 or less lists every entry, each followed by a newline.
  if (name.length <= 0) {
    EngineString all;
    for (const std::string& entry : platform::environment_entries()) {
      string_append_cstr(all, entry.c_str());
      string_append_cstr(all, "\n");
    }
    return all;
  }
  std::string value;
  // An unset variable answers a default EngineString.
  if (!platform::get_environment(name.data, value)) return EngineString();
  return EngineString(value.c_str());
}

void set_environment(EngineString name, EngineString value) {
  std::string text(name.data, static_cast<size_t>(name.length > 0 ? name.length : 0));
  text += '=';
  text.append(value.data, static_cast<size_t>(value.length > 0 ? value.length : 0));
  // The first '=' splits, so a name holding '=' moves its tail into the value: name "A=B" with
  // value "C" builds "A=B=C" and sets A to "B=C".
  const size_t split = text.find('=');
  // An empty name puts '=' first, and nothing is set.
  if (split == 0) return;
  platform::set_environment(text.substr(0, split).c_str(), text.c_str() + split + 1);
}

void set_gl_entry_probe(GlEntryProbe probe) { gl_entry_probe = probe; }
