/*
 * Parses RFC 3339 date-times in one pass. Parser reads fixed-width digit runs and literals at pos_
 * and range-checks each field as soon as it is read. When a helper fails it leaves its message in
 * message_, which fail() wraps, and messages name the byte offset. Day ranges follow the month
 * length and the Gregorian leap rule. A second of 60 is shifted to UTC through days_from_civil and
 * civil_from_days and kept only at 23:59 on a month's last day.
 */
#include "lib/rfc3339/rfc3339.h"

namespace harrowick {
namespace {

bool is_leap_year(int y) {
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned days_in_month(int year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must already be 1 to 12; run() checks it before calling this.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long days_from_civil(long long y, unsigned m, unsigned d) {
  // Counting years from March puts February 29 at the end of the year. 2000-03-01 traces to era 5,
  // yoe 0, doy 0, so 5 × 146097 − 719468 = 11017 days after 1970-01-01.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
  // The inverse of days_from_civil: z is shifted so that day 0 is 0000-03-01, split into 400-year
  // eras, and then into year, day of year and month.
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

// A leap second is real only as the last second of a UTC month.
bool leap_second_allowed(const DateTime& t) {
  // Local minutes minus the offset gives UTC minutes. For 2016-12-31T18:59:60-05:00, adding 300
  // minutes to 18:59 gives 23:59 on December 31, the month's last day, so the leap second is kept.
  const long long local_minutes =
      days_from_civil(t.year, t.month, t.day) * 1440 + t.hour * 60 + t.minute;
  const long long utc_minutes = local_minutes - t.offset_minutes;
  // Floor division, so minutes before 1970 still land in the right day: −1 gives day −1 at minute
  // 1439.
  const long long days = utc_minutes >= 0 ? utc_minutes / 1440 : (utc_minutes - 1439) / 1440;
  if (utc_minutes - days * 1440 != 23 * 60 + 59)
    return false;
  long long y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  return d == days_in_month(static_cast<int>(y), m);
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<DateTime, Rfc3339Error> run() {
    DateTime t;
    unsigned year;
    if (!digits(4, year, "a four-digit year") || !literal('-', "'-' after the year") ||
        !digits(2, t.month, "a two-digit month"))
      return fail();
    t.year = static_cast<int>(year);
    if (t.month < 1 || t.month > 12)
      return fail("month " + two(t.month) + " out of range");
    if (!literal('-', "'-' after the month") || !digits(2, t.day, "a two-digit day"))
      return fail();
    if (t.day < 1 || t.day > days_in_month(t.year, t.month))
      return fail("day " + two(t.day) + " out of range for " + four(year) + "-" + two(t.month));
    if (at_end())
      return fail(expected("a separator after the date"));
    // The separator can be any byte, for example 'T', 't' or a space.
    ++pos_;  // any byte separates date and time
    if (!digits(2, t.hour, "a two-digit hour"))
      return fail();
    if (t.hour > 23)
      return fail("hour " + two(t.hour) + " out of range");
    if (!literal(':', "':' after the hour") || !digits(2, t.minute, "a two-digit minute"))
      return fail();
    if (t.minute > 59)
      return fail("minute " + two(t.minute) + " out of range");
    if (!literal(':', "':' after the minute") || !digits(2, t.second, "a two-digit second"))
      return fail();
    if (t.second > 60)
      return fail("second " + two(t.second) + " out of range");
    // Digits after the ninth are consumed but dropped, and fewer digits are scaled up: ".5"
    // becomes 500000000.
    if (!at_end() && peek() == '.') {
      ++pos_;
      const std::size_t start = pos_;
      while (!at_end() && peek() >= '0' && peek() <= '9') {
        if (pos_ - start < 9)
          t.nanosecond = t.nanosecond * 10 + static_cast<std::uint32_t>(peek() - '0');
        ++pos_;
      }
      if (pos_ == start)
        return fail(expected("a digit after '.'"));
      for (std::size_t n = pos_ - start; n < 9; ++n)
        t.nanosecond *= 10;
    }
    if (!offset(t.offset_minutes))
      return fail();
    if (!at_end())
      return fail("unexpected text after the date-time at byte " + std::to_string(pos_));
    // Checked only after the offset is read, because whether the second is a leap second depends
    // on the UTC time.
    if (t.second == 60) {
      if (!leap_second_allowed(t))
        return fail("leap second not at 23:59:60 UTC on the last day of a month");
      // Any fraction written with the leap second is replaced by the last nanosecond of second 59.
      t.second = 59;
      t.nanosecond = 999'999'999;
    }
    return t;
  }

 private:
  bool at_end() const { return pos_ == text_.size(); }
  char peek() const { return text_[pos_]; }

  // Pads to two digits; callers pass values read by digits(2), so at most 99.
  static std::string two(unsigned n) { return (n < 10 ? "0" : "") + std::to_string(n); }
  static std::string four(unsigned n) {
    std::string s = std::to_string(n);
    // The year came from four digits, so s never has more than four characters.
    return std::string(4 - s.size(), '0') + s;
  }

  std::string expected(std::string_view what) const {
    return "expected " + std::string(what) + " at byte " + std::to_string(pos_);
  }

  // Repeats the message a helper stored in message_ before returning false.
  std::unexpected<Rfc3339Error> fail() { return std::unexpected(Rfc3339Error{message_}); }
  std::unexpected<Rfc3339Error> fail(std::string message) {
    return std::unexpected(Rfc3339Error{std::move(message)});
  }

  // Reads exactly count ASCII digits with no sign. On failure pos_ stays put, so the message names
  // the byte where the field starts.
  bool digits(std::size_t count, unsigned& out, std::string_view what) {
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (pos_ + i >= text_.size() || text_[pos_ + i] < '0' || text_[pos_ + i] > '9') {
        message_ = expected(what);
        return false;
      }
      out = out * 10 + static_cast<unsigned>(text_[pos_ + i] - '0');
    }
    pos_ += count;
    return true;
  }

  bool literal(char c, std::string_view what) {
    if (at_end() || peek() != c) {
      message_ = expected(what);
      return false;
    }
    ++pos_;
    return true;
  }

  // "+05:30" gives 330 and "-00:00" gives 0. "Z" and "z" skip the digit parsing entirely.
  bool offset(int& minutes) {
    if (!at_end() && (peek() == 'Z' || peek() == 'z')) {
      ++pos_;
      minutes = 0;
      return true;
    }
    if (at_end() || (peek() != '+' && peek() != '-')) {
      message_ = expected("'Z' or a UTC offset");
      return false;
    }
    const int sign = peek() == '-' ? -1 : 1;
    ++pos_;
    unsigned h, m;
    if (!digits(2, h, "a two-digit offset hour"))
      return false;
    if (h > 23) {
      message_ = "offset hour " + two(h) + " out of range";
      return false;
    }
    if (!literal(':', "':' in the offset") || !digits(2, m, "a two-digit offset minute"))
      return false;
    if (m > 59) {
      message_ = "offset minute " + two(m) + " out of range";
      return false;
    }
    minutes = sign * static_cast<int>(h * 60 + m);
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string message_;
};

}  // namespace

std::expected<DateTime, Rfc3339Error> parse_rfc3339(std::string_view text) {
  return Parser(text).run();
}

}  // namespace harrowick
