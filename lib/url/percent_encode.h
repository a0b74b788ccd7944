#pragma once

// Percent-encode sets and the byte-level percent encoder and decoder shared by the URL parser
// and the form-urlencoded code.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace harrowick::url_detail {

// Each byte's membership in the encode sets, one bit per set. Every byte of 0x7F and above is in
// every set, so non-ASCII text is always written as its UTF-8 bytes, each percent-encoded.
enum EncodeSet : std::uint8_t {
  kC0ControlSet = 1 << 0,
  kFragmentSet = 1 << 1,
  kQuerySet = 1 << 2,
  kSpecialQuerySet = 1 << 3,
  kPathSet = 1 << 4,
  kUserinfoSet = 1 << 5,
  kComponentSet = 1 << 6,
  kFormSet = 1 << 7,
};

constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> t{};
  auto add = [&](std::uint8_t sets, std::string_view chars) {
    for (char c : chars)
      t[static_cast<std::uint8_t>(c)] |= sets;
  };
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E)
      t[c] = 0xFF;
  }
  constexpr std::uint8_t from_component = kComponentSet | kFormSet;
  constexpr std::uint8_t from_userinfo = kUserinfoSet | from_component;
  constexpr std::uint8_t from_path = kPathSet | from_userinfo;
  constexpr std::uint8_t from_query = kQuerySet | kSpecialQuerySet | from_path;
  add(from_query | kFragmentSet, " \"<>");
  add(from_query, "#");
  add(kFragmentSet | from_path, "`");
  add(kSpecialQuerySet | kFormSet, "'");
  add(from_path, "?^{}");
  add(from_userinfo, "/:;=@[\\]|");
  add(from_component, "$%&+,");
  add(kFormSet, "!()~");
  return t;
}

inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

inline bool in_encode_set(char c, EncodeSet set) {
  return (kEncodeTable[static_cast<std::uint8_t>(c)] & set) != 0;
}

// Appends `text` to `out`, each byte of `set` as "%XX" (upper-case hex).
void percent_encode(std::string& out, std::string_view text, EncodeSet set);

// Appends `text` to `out` with each "%XX" (two hex digits) turned into its byte; a "%" not
// followed by two hex digits stays as it is.
void percent_decode(std::string& out, std::string_view text);

inline int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

}  // namespace harrowick::url_detail
