/*
 * Turns a URL host text into a Host value and appends its serialization to out. parse_host sends
 * bracketed text to the IPv6 parser, non-special schemes to the opaque path, and everything else
 * to the domain path. The domain path lower-cases ASCII directly or percent-decodes it and, for
 * non-ASCII, goes through domain_to_ascii. It then rejects forbidden bytes and, when the last
 * label is a number, reparses the domain as IPv4 and rewrites it in dotted decimal. Every error
 * return leaves out at the size it had on entry.
 */
#include "lib/url/host_parser.h"

#include <array>
#include <optional>

#include "lib/text/utf8.h"
#include "lib/url/percent_encode.h"

namespace harrowick::url_detail {
namespace {

constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_ascii_alpha(char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// Code points that may appear in no host.
constexpr bool is_forbidden_host_byte(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Forbidden in a domain as well: every C0 control, "%" and DEL.
constexpr std::array<bool, 256> make_forbidden_domain_bytes() {
  std::array<bool, 256> t{};
  // Built at compile time and indexed by the byte value read as unsigned.
  for (int b = 0; b < 256; ++b)
    t[b] = b <= 0x1F || b == '%' || b == 0x7F || is_forbidden_host_byte(static_cast<char>(b));
  return t;
}
constexpr std::array<bool, 256> kForbiddenDomainByte = make_forbidden_domain_bytes();

bool has_forbidden_domain_byte(std::string_view s) {
  bool forbidden = false;
  for (char c : s)
    forbidden |= kForbiddenDomainByte[static_cast<std::uint8_t>(c)];
  return forbidden;
}

// An IPv4 number: decimal, "0x"/"0X" hex or "0" octal. Values beyond 32 bits are held at
// 2^32, which is out of range for every position, so long inputs cannot overflow.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty())
    return std::nullopt;
  unsigned radix = 10;
  // "0x1F" gives 31, "017" gives 15 and "0x" alone gives 0, while "08" fails because 8 is not an
  // octal digit.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kCap = std::uint64_t{1} << 32;
  for (char c : s) {
    int digit = -1;
    if (radix == 16)
      digit = hex_value(c);
    else if (c >= '0' && c < static_cast<char>('0' + radix))
      digit = c - '0';
    if (digit < 0)
      return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > kCap)
      value = kCap;
  }
  return value;
}

// Whether the last label (ignoring one trailing empty label) is a number, which makes the
// whole host an IPv4 address or invalid.
bool ends_in_number(std::string_view s) {
  if (!s.empty() && s.back() == '.') {
    // One trailing dot is ignored, so "1.2.3.4." is judged by "4". A lone "." is not a number.
    s.remove_suffix(1);
    if (s.empty())
      return false;
  }
  const std::size_t dot = s.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? s : s.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last)
      digits = digits && is_ascii_digit(c);
    if (digits)
      return true;
  }
  // A last label such as "0x1f" also counts. "example.0x" counts too, which sends the whole host
  // to parse_ipv4, where "example" makes it fail.
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view s) {
  if (!s.empty() && s.back() == '.')
    s.remove_suffix(1);
  std::uint64_t numbers[4];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A fifth part fails before it is parsed.
    if (count == 4)
      return std::nullopt;
    const auto n = parse_ipv4_number(part);
    if (!n)
      return std::nullopt;
    numbers[count++] = *n;
    if (dot == std::string_view::npos)
      break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255)
      return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // Every part but the last must be at most 255, and the last fills the remaining bytes: with two
  // parts it must stay below 2^24.
  if (last >= (std::uint64_t{1} << (8 * (5 - count))))
    return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i)
    ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::optional<Ipv6Address> parse_ipv6(std::string_view in) {
  Ipv6Address address;
  auto& pieces = address.pieces;
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const std::size_t n = in.size();
  // Reads '\0' past the end, so a look-ahead needs no bounds check of its own.
  auto at = [&](std::size_t i) { return i < n ? in[i] : '\0'; };
  if (p < n && in[p] == ':') {
    // A leading ':' is accepted only as "::". compress then records piece 1 as the place where the
    // zeros go.
    if (at(p + 1) != ':')
      return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8)
      return std::nullopt;
    if (in[p] == ':') {
      // A second "::" fails. The first one records the index of the next piece.
      if (compress)
        return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Reads at most four hex digits per piece; a fifth digit then fails the ':' check below.
    while (length < 4 && p < n && hex_value(in[p]) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    if (p < n && in[p] == '.') {
      if (length == 0)
        return std::nullopt;
      // An embedded IPv4 tail rewinds over the hex digits already read and needs the last two
      // pieces free, so piece must be at most 6.
      p -= length;
      if (piece > 6)
        return std::nullopt;
      int numbers_seen = 0;
      while (p < n) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (in[p] == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (p >= n || !is_ascii_digit(in[p]))
          return std::nullopt;
        while (p < n && is_ascii_digit(in[p])) {
          const int number = in[p] - '0';
          if (ipv4_piece < 0)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255)
            return std::nullopt;
          ++p;
        }
        pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4)
          ++piece;
      }
      if (numbers_seen != 4)
        return std::nullopt;
      break;
    }
    if (p < n && in[p] == ':') {
      ++p;
      // A trailing single ':' fails, while ':' followed by more text moves on to the next piece.
      if (p >= n)
        return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    pieces[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    // Moves the pieces written after the "::" to the end: "1::2" parses to [1,2,0,…] and becomes
    // [1,0,0,0,0,0,0,2].
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    // Without "::" exactly eight pieces are required.
    return std::nullopt;
  }
  return address;
}

// An ASCII domain only goes through ASCII lower-casing: labels that look like Punycode are
// kept as they are, not decoded and checked.
bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<std::uint8_t>(c) >= 0x80)
      return false;
  }
  return true;
}

void append_lower(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  out.resize(start + s.size());
  char* dst = out.data() + start;
  for (char c : s)
    *dst++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

// The common case in one pass: lower-cases ASCII text without "%" into `out`. False when the
// text needs the full treatment (the caller then drops what was written).
bool append_ascii_lower(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  out.resize(start + s.size());
  char* dst = out.data() + start;
  unsigned char seen = 0;
  bool percent = false;
  for (char c : s) {
    seen |= static_cast<unsigned char>(c);
    percent |= c == '%';
    *dst++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
  }
  // seen has its top bit set when any byte is 0x80 or above.
  return seen < 0x80 && !percent;
}

std::expected<Host, UrlError> parse_opaque_host(std::string_view input, std::string& out) {
  for (char c : input) {
    // Forbidden bytes are checked before emptiness, and an empty opaque host is allowed as
    // EmptyHost.
    if (is_forbidden_host_byte(c))
      return std::unexpected(UrlError::InvalidDomainCharacter);
  }
  if (input.empty())
    return EmptyHost{};
  const std::size_t start = out.size();
  percent_encode(out, input, kC0ControlSet);
  // Bytes in kC0ControlSet are percent-encoded, and the host keeps its own copy of the encoded
  // text.
  return OpaqueHost{out.substr(start)};
}

}  // namespace

void serialize_ipv4(std::string& out, Ipv4Address address) {
  char buf[16];
  char* p = buf;
  for (int shift = 24; shift >= 0; shift -= 8) {
    unsigned octet = (address.value >> shift) & 0xFF;
    // Octets are written without leading zeros.
    if (octet >= 100)
      *p++ = static_cast<char>('0' + octet / 100);
    if (octet >= 10)
      *p++ = static_cast<char>('0' + octet / 10 % 10);
    *p++ = static_cast<char>('0' + octet % 10);
    if (shift != 0)
      *p++ = '.';
  }
  out.append(buf, static_cast<std::size_t>(p - buf));
}

void serialize_ipv6(std::string& out, const Ipv6Address& address) {
  const auto& pieces = address.pieces;
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1, best = 1;
  // best starts at 1, so a single zero piece is never compressed, and the strict > keeps the first
  // of equally long runs: 1:0:0:2:0:0:3:4 prints as "1::2:0:0:3:4".
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0)
      ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    if (i == compress) {
      // A run that does not start at piece 0 follows a piece that already wrote ':', so one more
      // makes "::". The loop then jumps past the run.
      out += i == 0 ? "::" : ":";
      i += best - 1;
      continue;
    }
    const unsigned v = pieces[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (v >> shift) & 0xF;
      // Leading zero digits are dropped, and shift 0 still writes "0" for a zero piece.
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7)
      out.push_back(':');
  }
}

std::expected<Host, UrlError> parse_host(std::string_view input, bool special, std::string& out) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']')
      return std::unexpected(UrlError::InvalidIpv6Address);
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address)
      return std::unexpected(UrlError::InvalidIpv6Address);
    out.push_back('[');
    serialize_ipv6(out, *address);
    out.push_back(']');
    return *address;
  }
  if (!special)
    return parse_opaque_host(input, out);
  if (input.empty())
    return std::unexpected(UrlError::EmptyHost);

  const std::size_t start = out.size();
  // The fast path covers plain ASCII without '%'. Anything else is written again from the start.
  if (!append_ascii_lower(out, input)) {
    out.resize(start);
    std::string decoded;
    percent_decode(decoded, input);
    if (is_ascii(decoded)) {
      append_lower(out, decoded);
    } else {
      // Ill-formed UTF-8 becomes U+FFFD, which UTS 46 refuses.
      if (!is_valid_utf8(decoded))
        decoded = utf8_lossy(decoded);
      auto ascii = domain_to_ascii(decoded);
      if (!ascii)
        return std::unexpected(ascii.error());
      out += *ascii;
    }
  }
  const std::string_view domain = std::string_view(out).substr(start);
  // Checked after decoding and IDNA, so "%2F" decodes to '/' and is rejected.
  if (has_forbidden_domain_byte(domain)) {
    out.resize(start);
    return std::unexpected(UrlError::InvalidDomainCharacter);
  }
  if (ends_in_number(domain)) {
    const auto value = parse_ipv4(domain);
    out.resize(start);
    if (!value)
      return std::unexpected(UrlError::InvalidIpv4Address);
    serialize_ipv4(out, Ipv4Address{*value});
    return Ipv4Address{*value};
  }
  // The host holds a copy of the domain text that was appended to out.
  return DomainHost{std::string(domain)};
}

}  // namespace harrowick::url_detail
