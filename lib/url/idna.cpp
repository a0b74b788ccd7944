// Domain to ASCII through ICU's UTS 46 implementation.

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <climits>
#include <vector>

#include "lib/url/host_parser.h"

namespace harrowick::url_detail {
namespace {

// The URL rules run ToASCII with CheckHyphens and VerifyDnsLength off, so ICU's reports of
// hyphen placement and of label or name lengths do not make a domain invalid.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// Domains longer than this go to ICU in pieces: ICU's time grows with the product of the
// length and the number of labels it rewrites.
constexpr std::size_t kPieceBytes = 4096;

// A right-to-left label, put before a piece of a long domain that needs the bidi rule of a
// domain with right-to-left labels, and its ASCII form with the dot after it.
constexpr std::string_view kRtlLabel = "\xD7\x90.";  // U+05D0 HEBREW LETTER ALEF
constexpr std::string_view kRtlLabelAscii = "xn--4db.";

// The converter is immutable once opened and ICU allows concurrent use, so one serves all
// threads for the life of the process.
const UIDNA* uts46() {
  static const UIDNA* const instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  }();
  return instance;
}

// ToASCII of the whole text in one ICU call; the result may be empty.
std::expected<std::string, UrlError> icu_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 8)
    return std::unexpected(UrlError::IdnaError);
  std::string result(domain.size() + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                               result.data(), static_cast<int32_t>(result.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      result.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0)
      return std::unexpected(UrlError::IdnaError);
    result.resize(static_cast<std::size_t>(length));
    return result;
  }
  return std::unexpected(UrlError::IdnaError);
}

bool is_rtl(UChar32 c) {
  const UCharDirection d = u_charDirection(c);
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER;
}

// Whether the Punycode text (after "xn--") encodes a right-to-left code point. Only the code
// points matter, not their order, so none is inserted anywhere.
bool punycode_has_rtl(std::string_view text) {
  constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  const std::size_t delimiter = text.rfind('-');
  std::size_t pos = delimiter == std::string_view::npos ? 0 : delimiter + 1;
  std::uint64_t count = delimiter == std::string_view::npos ? 0 : delimiter;
  std::uint64_t n = 128, i = 0, bias = 72;
  while (pos < text.size()) {
    const std::uint64_t old_i = i;
    std::uint64_t w = 1;
    for (std::uint64_t k = kBase;; k += kBase) {
      if (pos >= text.size())
        return false;
      const char c = text[pos++];
      std::uint64_t digit;
      if (c >= 'a' && c <= 'z')
        digit = static_cast<std::uint64_t>(c - 'a');
      else if (c >= '0' && c <= '9')
        digit = static_cast<std::uint64_t>(c - '0' + 26);
      else
        return false;
      i += digit * w;
      const std::uint64_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
      if (digit < t)
        break;
      w *= kBase - t;
      if (i > 0x10FFFF * 4096ULL || w > 0x10FFFF * 4096ULL)
        return false;
    }
    ++count;
    std::uint64_t delta = old_i == 0 ? (i - old_i) / kDamp : (i - old_i) / 2;
    delta += delta / count;
    std::uint64_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    bias = k + (kBase - kTmin + 1) * delta / (delta + kSkew);
    n += i / count;
    i %= count;
    if (n > 0x10FFFF)
      return false;
    if (is_rtl(static_cast<UChar32>(n)))
      return true;
    ++i;
  }
  return false;
}

// Whether an ASCII domain (ToASCII's output) has a label with a right-to-left code point.
bool has_rtl_label(std::string_view ascii) {
  std::size_t start = 0;
  while (start <= ascii.size()) {
    std::size_t dot = ascii.find('.', start);
    if (dot == std::string_view::npos)
      dot = ascii.size();
    const std::string_view label = ascii.substr(start, dot - start);
    if (label.starts_with("xn--") && punycode_has_rtl(label.substr(4)))
      return true;
    start = dot + 1;
  }
  return false;
}

// The first label separator at or after `from`: "." or one of the three full stops that UTS 46
// maps to it (U+3002, U+FF0E, U+FF61). Returns its position and length, or npos.
std::pair<std::size_t, std::size_t> find_label_separator(std::string_view s, std::size_t from) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == '.')
      return {i, 1};
    if (i + 2 < s.size()) {
      const std::string_view three = s.substr(i, 3);
      if (three == "\xE3\x80\x82" || three == "\xEF\xBC\x8E" || three == "\xEF\xBD\xA1")
        return {i, 3};
    }
  }
  return {std::string_view::npos, 0};
}

// A long domain in pieces of whole labels. The pieces are independent except for the bidi
// rule, which holds for every label once any label of the domain is right-to-left: then each
// piece without one is converted again behind a right-to-left label.
std::expected<std::string, UrlError> long_domain_to_ascii(std::string_view domain) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const auto [cut, length] = start + kPieceBytes < domain.size()
                                   ? find_label_separator(domain, start + kPieceBytes)
                                   : std::pair{std::string_view::npos, std::size_t{0}};
    if (cut == std::string_view::npos) {
      pieces.push_back(domain.substr(start));
      break;
    }
    pieces.push_back(domain.substr(start, cut - start));
    start = cut + length;
  }
  std::vector<std::string> results;
  std::vector<bool> rtl;
  bool any_rtl = false;
  for (const auto piece : pieces) {
    auto ascii = icu_to_ascii(piece);
    if (!ascii)
      return ascii;
    rtl.push_back(has_rtl_label(*ascii));
    any_rtl = any_rtl || rtl.back();
    results.push_back(std::move(*ascii));
  }
  std::string out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (any_rtl && !rtl[k]) {
      std::string marked(kRtlLabel);
      marked += pieces[k];
      auto ascii = icu_to_ascii(marked);
      if (!ascii)
        return ascii;
      results[k] = ascii->substr(kRtlLabelAscii.size());
    }
    if (k != 0)
      out.push_back('.');
    out += results[k];
  }
  return out;
}

}  // namespace

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  auto ascii = domain.size() <= kPieceBytes ? icu_to_ascii(domain) : long_domain_to_ascii(domain);
  if (ascii && ascii->empty())
    return std::unexpected(UrlError::IdnaError);
  return ascii;
}

}  // namespace harrowick::url_detail
