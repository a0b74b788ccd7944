#include "src/shell/sign_in.h"

#include <string>

namespace harrowick::shell {
namespace {

constexpr std::string_view kLinkScheme = "harrowick";
constexpr std::string_view kLinkHost = "auth";
constexpr std::string_view kLinkPath = "/callback";
constexpr std::string_view kTokenName = "token";
constexpr std::string_view kCallbackPath = "/v1/auth/callback";
constexpr std::size_t kTokenMinBytes = 16;
constexpr std::size_t kTokenMaxBytes = 128;

bool is_token_byte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

bool is_valid_token(std::string_view token) {
  if (token.size() < kTokenMinBytes || token.size() > kTokenMaxBytes)
    return false;
  for (char c : token) {
    if (!is_token_byte(c))
      return false;
  }
  return true;
}

// The decoded value of the first pair whose decoded name is "token". Only that first pair
// counts, even when its value is unusable, so a later pair can never override it.
std::optional<std::string> first_token_value(std::string_view query) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty())
      continue;
    const std::size_t eq = piece.find('=');
    const std::string_view name = piece.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    if (form_decode(name) != kTokenName)
      continue;
    return form_decode(value);
  }
  return std::nullopt;
}

}  // namespace

QueryPairsAppender& append_token_pair(QueryPairsAppender& query, std::string_view value) {
  return query.append_pair(kTokenName, value);
}

std::optional<Url> sign_in_target(const Url& link, const Url& studio) {
  if (link.scheme() != kLinkScheme)
    return std::nullopt;
  const auto host = link.host_str();
  if (!host || *host != kLinkHost)
    return std::nullopt;
  if (link.path() != kLinkPath)
    return std::nullopt;
  const auto query = link.query();
  if (!query)
    return std::nullopt;
  const auto token = first_token_value(*query);
  if (!token || !is_valid_token(*token))
    return std::nullopt;

  // Resolving an absolute path drops the studio's own path, query and fragment.
  auto target = parse_url(kCallbackPath, &studio);
  if (!target)
    return std::nullopt;
  {
    QueryPairsAppender query_pairs = target->query_pairs_mut();
    append_token_pair(query_pairs, *token);
    query_pairs.finish();
  }
  return std::move(*target);
}

std::optional<Url> first_sign_in_target(std::span<const Url> links, const Url& studio) {
  for (const auto& link : links) {
    if (auto target = sign_in_target(link, studio))
      return target;
  }
  return std::nullopt;
}

}  // namespace harrowick::shell
