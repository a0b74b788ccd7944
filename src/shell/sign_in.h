#pragma once

// Sign-in links: harrowick://auth/callback?token=<token> turned into the studio's sign-in
// callback address. Anything that is not exactly such a link yields nothing, so no other
// address ever reaches the window through a link.

#include <optional>
#include <span>
#include <string_view>

#include "lib/url/url.h"

namespace harrowick::shell {

// The studio's sign-in callback address for `link`, or nothing when `link` is not a valid
// sign-in link or `studio` cannot serve as a base.
std::optional<Url> sign_in_target(const Url& link, const Url& studio);

// The callback address of the first sign-in link among `links`; later links are not looked at.
std::optional<Url> first_sign_in_target(std::span<const Url> links, const Url& studio);

// Appends the one pair "token" = `value` (form-urlencoded) to the query under construction.
QueryPairsAppender& append_token_pair(QueryPairsAppender& query, std::string_view value);

}  // namespace harrowick::shell
