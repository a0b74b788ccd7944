#pragma once

// RFC 3339 date-times ("2024-02-29T12:00:00.5+01:00"), as release feeds give publication dates.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace harrowick {

// A date-time as written, with its offset from UTC.
struct DateTime {
  int year = 0;         // 0 to 9999
  unsigned month = 1;   // 1 to 12
  unsigned day = 1;     // 1 to the month's length
  unsigned hour = 0;    // 0 to 23
  unsigned minute = 0;  // 0 to 59
  unsigned second = 0;  // 0 to 59; a leap second reads as 59.999999999
  std::uint32_t nanosecond = 0;
  int offset_minutes = 0;  // east of UTC; "Z" and "-00:00" are 0

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

struct Rfc3339Error {
  std::string message;  // what is wrong, e.g. "day 29 out of range for 2023-02"
};

// Strict: four-digit year, two-digit month, day, hour, minute and second, any one byte between
// date and time, an optional fraction of which nine digits count, then "Z", "z" or an offset
// "+hh:mm" / "-hh:mm", and nothing after. Second 60 is accepted only at 23:59:60 UTC on the
// last day of a month.
std::expected<DateTime, Rfc3339Error> parse_rfc3339(std::string_view text);

}  // namespace harrowick
