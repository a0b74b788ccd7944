#include "lib/base64/base64.h"

#include <array>

namespace harrowick {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_decode_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table)
    entry = kNotInAlphabet;
  for (std::uint8_t i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kDecode = make_decode_table();

}  // namespace

std::string Base64Error::text() const {
  switch (kind) {
    case Kind::InvalidSymbol:
      return "Invalid symbol " + std::to_string(symbol) + ", offset " + std::to_string(offset) +
             ".";
    case Kind::InvalidLength:
      return "Invalid input length: " + std::to_string(length);
    case Kind::InvalidPadding:
      return "Invalid padding";
    case Kind::InvalidLastSymbol:
      return "Invalid last symbol " + std::to_string(symbol) + ", offset " +
             std::to_string(offset) + ".";
  }
  return {};
}

std::expected<std::string, Base64Error> base64_decode(std::string_view text) {
  std::size_t data_len = text.size();
  while (data_len > 0 && text[data_len - 1] == '=')
    --data_len;
  const std::size_t padding = text.size() - data_len;

  for (std::size_t i = 0; i < data_len; ++i) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    if (kDecode[b] == kNotInAlphabet)
      return std::unexpected(
          Base64Error{.kind = Base64Error::Kind::InvalidSymbol, .symbol = b, .offset = i});
  }
  if (text.size() % 4 != 0)
    return std::unexpected(
        Base64Error{.kind = Base64Error::Kind::InvalidLength, .length = text.size()});
  if (padding > 2)
    return std::unexpected(Base64Error{.kind = Base64Error::Kind::InvalidPadding});

  // With the length a multiple of four and at most two "=", the data ends in a group of
  // 4, 3 or 2 symbols; the last of a short group holds bits beyond the output bytes.
  const std::size_t tail = data_len % 4;
  if (tail != 0) {
    const auto last = static_cast<std::uint8_t>(text[data_len - 1]);
    const std::uint8_t unused_bits_mask = tail == 2 ? 0x0F : 0x03;
    if ((kDecode[last] & unused_bits_mask) != 0)
      return std::unexpected(Base64Error{
          .kind = Base64Error::Kind::InvalidLastSymbol, .symbol = last, .offset = data_len - 1});
  }

  std::string out;
  out.reserve(data_len / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  std::size_t i = 0;
  for (; i + 4 <= data_len; i += 4) {
    const std::uint32_t n = (std::uint32_t{kDecode[static_cast<std::uint8_t>(text[i])]} << 18) |
                            (std::uint32_t{kDecode[static_cast<std::uint8_t>(text[i + 1])]} << 12) |
                            (std::uint32_t{kDecode[static_cast<std::uint8_t>(text[i + 2])]} << 6) |
                            std::uint32_t{kDecode[static_cast<std::uint8_t>(text[i + 3])]};
    out += static_cast<char>(n >> 16);
    out += static_cast<char>((n >> 8) & 0xFF);
    out += static_cast<char>(n & 0xFF);
  }
  if (tail >= 2) {
    std::uint32_t n = (std::uint32_t{kDecode[static_cast<std::uint8_t>(text[i])]} << 18) |
                      (std::uint32_t{kDecode[static_cast<std::uint8_t>(text[i + 1])]} << 12);
    if (tail == 3)
      n |= std::uint32_t{kDecode[static_cast<std::uint8_t>(text[i + 2])]} << 6;
    out += static_cast<char>(n >> 16);
    if (tail == 3)
      out += static_cast<char>((n >> 8) & 0xFF);
  }
  return out;
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                            std::uint32_t{bytes[i + 2]};
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 0x3F];
    out += kAlphabet[(n >> 6) & 0x3F];
    out += kAlphabet[n & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = std::uint32_t{bytes[i]} << 16;
    if (rest == 2)
      n |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[(n >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(n >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace harrowick
