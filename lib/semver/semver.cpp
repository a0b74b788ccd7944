/*
 * Implements Semantic Versioning parsing, formatting and precedence. Parser walks the text with
 * pos_, and its helpers store a message in error_ and return false so that they chain with ||,
 * while run() turns the failure into an unexpected. compare_versions orders the three numbers,
 * then the pre-release lists with the numeric-below-alphanumeric rule, then the build lists.
 * percent_encoded_version_text and strip_leading_v prepare version texts for feed addresses and
 * for signature matching.
 */
#include "lib/semver/semver.h"

#include <algorithm>
#include <cstddef>

namespace harrowick {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c))
      return false;
  }
  return true;
}

// Names a byte in a message: printable ASCII quoted, anything else by its value.
std::string describe(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Bytes 0x21 to 0x7E are quoted; a space is written as "byte 0x20".
  if (b > 0x20 && b < 0x7F)
    return std::string("'") + c + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + kHex[b >> 4] + kHex[b & 0xF];
}

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Version, SemverError> run() {
    // Caught before parsing so that empty input gets its own message rather than an end-of-input
    // one.
    if (text_.empty())
      return fail("empty string, expected a semantic version");
    Version v;
    if (!number(v.major, "major") || !dot("major") || !number(v.minor, "minor") || !dot("minor") ||
        !number(v.patch, "patch"))
      return std::unexpected(error_);
    if (at_end())
      return v;
    if (peek() == '-') {
      ++pos_;
      if (!identifiers(v.pre, true))
        return std::unexpected(error_);
    }
    // Build metadata can follow the patch number or a pre-release, because the pre-release
    // identifiers stop at '+'.
    if (!at_end() && peek() == '+') {
      ++pos_;
      if (!identifiers(v.build, false))
        return std::unexpected(error_);
    }
    if (!at_end())
      return fail("unexpected character " + describe(peek()) + " after patch version number");
    return v;
  }

 private:
  bool at_end() const { return pos_ == text_.size(); }
  char peek() const { return text_[pos_]; }

  std::unexpected<SemverError> fail(std::string message) {
    error_.message = std::move(message);
    return std::unexpected(error_);
  }
  bool set_error(std::string message) {
    error_.message = std::move(message);
    return false;
  }

  bool number(std::uint64_t& out, const char* part) {
    const std::string what = std::string(part) + " version number";
    if (at_end())
      return set_error("unexpected end of input while parsing " + what);
    if (!is_digit(peek()))
      return set_error("unexpected character " + describe(peek()) + " while parsing " + what);
    const std::size_t start = pos_;
    std::uint64_t value = 0;
    while (!at_end() && is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // Rejects any value that would pass UINT64_MAX: 18446744073709551615 parses, and
      // 18446744073709551616 fails on its last digit.
      if (value > (UINT64_MAX - digit) / 10)
        return set_error("value of " + what + " exceeds the largest 64-bit number");
      value = value * 10 + digit;
      ++pos_;
    }
    // Checked only after the whole run of digits is read, so "0" passes while "01" is rejected
    // rather than read as 0 followed by a stray '1'.
    if (pos_ - start > 1 && text_[start] == '0')
      return set_error("invalid leading zero in " + what);
    out = value;
    return true;
  }

  bool dot(const char* after) {
    const std::string what = std::string(after) + " version number";
    if (at_end())
      return set_error("expected '.' after " + what + ", found end of input");
    if (peek() != '.')
      return set_error("expected '.' after " + what + ", found " + describe(peek()));
    ++pos_;
    return true;
  }

  // Dot-separated identifiers up to "+" (pre-release only) or the end.
  bool identifiers(std::vector<std::string>& out, bool pre) {
    const char* what = pre ? "pre-release" : "build metadata";
    for (;;) {
      const std::size_t start = pos_;
      while (!at_end() && is_identifier_char(peek()))
        ++pos_;
      const std::string_view id = text_.substr(start, pos_ - start);
      // An identifier may end only at the end, at '.', or at '+' in a pre-release; "1.0.0-alpha_1"
      // fails on '_'.
      const bool ends_here = at_end() || peek() == '.' || (pre && peek() == '+');
      if (!ends_here)
        return set_error("unexpected character " + describe(peek()) + " in " + what);
      if (id.empty())
        return set_error(std::string("empty identifier in ") + what);
      // Only numeric pre-release identifiers are held to this rule, so "+001" is accepted as build
      // metadata.
      if (pre && id.size() > 1 && id[0] == '0' && all_digits(id))
        return set_error("invalid leading zero in pre-release identifier");
      out.emplace_back(id);
      if (at_end() || peek() != '.')
        return true;
      ++pos_;
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  SemverError error_;
};

std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less
               : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

std::strong_ordering compare_pre_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // Numeric identifiers have no leading zeros, so the longer text is the larger number and the
    // byte comparison decides between equal lengths. This avoids converting values that may not
    // fit in 64 bits.
    if (auto c = a.size() <=> b.size(); c != 0)
      return c;
    return compare_bytes(a, b);
  }
  // A numeric identifier ranks below an alphanumeric one: "1" < "alpha".
  if (an != bn)
    return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_bytes(a, b);
}

// Numeric build identifiers may carry leading zeros: the value decides first, then the
// shorter text ranks below, so that only identical texts compare equal.
std::strong_ordering compare_build_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a), bn = all_digits(b);
  if (an && bn) {
    // An all-zero text yields npos, which min turns into an empty view, so "0" and "000" have the
    // same value; the final length comparison then ranks "0" below "000".
    const std::string_view av = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string_view bv = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (auto c = av.size() <=> bv.size(); c != 0)
      return c;
    if (auto c = compare_bytes(av, bv); c != 0)
      return c;
    return a.size() <=> b.size();
  }
  if (an != bn)
    return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_bytes(a, b);
}

template <typename Compare>
std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b, Compare compare) {
  // Compares the shared prefix, then the shorter list ranks below: "alpha" < "alpha.1".
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare(a[i], b[i]); c != 0)
      return c;
  }
  return a.size() <=> b.size();
}

void append_joined(std::string& out, const std::vector<std::string>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0)
      out += '.';
    out += ids[i];
  }
}

}  // namespace

std::expected<Version, SemverError> parse_version(std::string_view text) {
  return Parser(text).run();
}

std::string format_version(const Version& version) {
  std::string out = std::to_string(version.major) + '.' + std::to_string(version.minor) + '.' +
                    std::to_string(version.patch);
  if (!version.pre.empty()) {
    out += '-';
    append_joined(out, version.pre);
  }
  if (!version.build.empty()) {
    out += '+';
    append_joined(out, version.build);
  }
  return out;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  // The numeric parts decide in order: major, then minor, then patch.
  if (auto c = a.major <=> b.major; c != 0)
    return c;
  if (auto c = a.minor <=> b.minor; c != 0)
    return c;
  if (auto c = a.patch <=> b.patch; c != 0)
    return c;
  // A release ranks above its pre-releases.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = compare_lists(a.pre, b.pre, compare_pre_identifier); c != 0)
    return c;
  // Build metadata is a last key here; having none ranks below having some.
  return compare_lists(a.build, b.build, compare_build_identifier);
}

bool release_is_newer(const Version& current, const Version& offered) {
  return compare_versions(offered, current) == std::strong_ordering::greater;
}

std::string percent_encoded_version_text(const Version& version) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : format_version(version)) {
    const auto b = static_cast<unsigned char>(c);
    // '+' is encoded because form decoding reads a bare '+' as a space.
    if (b <= 0x1F || b >= 0x7F || c == '+') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view strip_leading_v(std::string_view text) {
  // "vv1.0" becomes "1.0", and a text made only of 'v' gives an empty view. An upper-case "V" is
  // left in place.
  const std::size_t n = text.find_first_not_of('v');
  return n == std::string_view::npos ? std::string_view() : text.substr(n);
}

}  // namespace harrowick
