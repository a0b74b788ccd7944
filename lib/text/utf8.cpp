/*
 * Validates and repairs UTF-8 with a single decoder, sequence_length, which both is_valid_utf8 and
 * utf8_lossy call at each position. It limits the byte after each lead to that lead's exact range,
 * so overlongs, surrogates and values past U+10FFFF fail. It also reports how long the maximal
 * invalid prefix is, so utf8_lossy writes one U+FFFD for that prefix and resumes right after it.
 */
#include "lib/text/utf8.h"

#include <cstdint>

namespace harrowick {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `invalid_len` set to the length of the
// maximal subpart to replace by one U+FFFD.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& invalid_len) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = b(i);
  invalid_len = 1;
  if (lead < 0x80)
    return 1;
  std::size_t need = 0;
  // The narrowed second-byte ranges reject E0 below A0 (overlong), ED above 9F (surrogates), F0
  // below 90 (overlong) and F4 above 8F (past U+10FFFF).
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0)
      lo = 0xA0;
    if (lead == 0xED)
      hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0)
      lo = 0x90;
    if (lead == 0xF4)
      hi = 0x8F;
  } else {
    // C0, C1, F5 to FF and stray continuation bytes fail as a one-byte invalid unit.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size())
      return 0;
    const std::uint8_t c = b(i + k);
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    if (c < min || c > max)
      return 0;
    // Grows with each accepted continuation byte: E2 82 41 gives 0 with invalid_len 2, so E2 82
    // becomes one U+FFFD and 'A' is kept.
    invalid_len = k + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t n = sequence_length(bytes, i, invalid);
    if (n == 0)
      return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t invalid = 0;
    const std::size_t n = sequence_length(bytes, i, invalid);
    if (n == 0) {
      out += kReplacement;
      i += invalid;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace harrowick
