#pragma once

// Base64 with the standard alphabet of RFC 4648 and "=" padding. The decoder is strict: it
// accepts exactly the texts the encoder produces.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace harrowick {

struct Base64Error {
  enum class Kind {
    InvalidSymbol,      // a byte outside the alphabet, or "=" before the final padding
    InvalidLength,      // the length is not a multiple of four
    InvalidPadding,     // three or four "=" at the end
    InvalidLastSymbol,  // the last data symbol carries bits that the output has no room for
  };
  Kind kind;
  std::uint8_t symbol = 0;  // InvalidSymbol, InvalidLastSymbol
  std::size_t offset = 0;   // InvalidSymbol, InvalidLastSymbol
  std::size_t length = 0;   // InvalidLength

  friend bool operator==(const Base64Error&, const Base64Error&) = default;

  // "Invalid symbol {}, offset {}.", "Invalid input length: {}", "Invalid padding",
  // "Invalid last symbol {}, offset {}."; symbols by byte value, in decimal.
  std::string text() const;
};

// Checks run in this order: every byte before the trailing "=" run must be in the alphabet
// (the first that is not is reported); the length must be a multiple of four; at most two
// "="; the unused low bits of the last data symbol must be zero.
std::expected<std::string, Base64Error> base64_decode(std::string_view text);

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

}  // namespace harrowick
