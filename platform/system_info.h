// What the machine tells about itself: an identifier, the battery, the
// user-interface language and the calendar time.
#pragma once
#include <cstdint>

namespace platform {

// A 32-bit number that stays the same on one machine (from /etc/machine-id,
// else the file-system id of "/"); false when neither can be read.
bool machine_serial(uint32_t& serial);

// Battery charge in percent (0 to 100) of the first battery under the power
// supply folder; false when there is none or it does not tell.
bool battery_percent(int32_t& percent);
// Test seam: the folder that stands for /sys/class/power_supply (copied;
// null or "" restores it).
void set_power_supply_folder(const char* folder);

// The user-interface language as the original platform's language
// identifier (primary language in the low 10 bits, sublanguage above),
// taken from LC_ALL, LC_MESSAGES or LANG, the first that is set and not
// empty; 0 when there is none or it is not known.
uint16_t ui_language_id();
// The identifier of one locale name such as "en_US.UTF-8" or
// "sr_RS@latin": language and territory when both are known, else the
// language's main identifier; 0 for an unknown language, "C" and "POSIX".
uint16_t language_id_for_locale(const char* locale);

struct CalendarTime {
  int32_t year;    // full year
  int32_t month;   // 1 to 12
  int32_t day;     // 1 to 31
  int32_t hour;    // 0 to 23
  int32_t minute;  // 0 to 59
  int32_t second;  // 0 to 59 (60 on a leap second)
};
// The current time broken down in local or universal time; false when the
// time cannot be broken down.
bool calendar_time_now(bool universal, CalendarTime& time);

}  // namespace platform
