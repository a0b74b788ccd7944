// Domain to ASCII through ICU's UTS 46 implementation.

#include <unicode/uidna.h>

#include <climits>

#include "lib/url/host_parser.h"

namespace harrowick::url_detail {
namespace {

// The URL rules run ToASCII with CheckHyphens and VerifyDnsLength off, so ICU's reports of
// hyphen placement and of label or name lengths do not make a domain invalid.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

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

}  // namespace

std::expected<std::string, UrlError> domain_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4)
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
    if (result.empty())
      return std::unexpected(UrlError::IdnaError);
    return result;
  }
  return std::unexpected(UrlError::IdnaError);
}

}  // namespace harrowick::url_detail
