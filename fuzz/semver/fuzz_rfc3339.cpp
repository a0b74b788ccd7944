// No input crashes the date-time parser, and what it accepts lies within its ranges.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/rfc3339/rfc3339.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto t =
      harrowick::parse_rfc3339(std::string_view(reinterpret_cast<const char*>(data), size));
  if (t && (t->month < 1 || t->month > 12 || t->day < 1 || t->day > 31 || t->hour > 23 ||
            t->minute > 59 || t->second > 59 || t->nanosecond > 999'999'999 ||
            t->offset_minutes < -1439 || t->offset_minutes > 1439))
    std::abort();
  return 0;
}
