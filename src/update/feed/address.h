#pragma once

// The feed address of one check: its placeholders replaced by what this program is.

#include <string>
#include <string_view>

namespace harrowick::update {

struct FeedAddressValues {
  std::string current_version;  // already percent-encoded
  std::string target;
  std::string arch;
  std::string bundle_type;  // "unknown" when the program has none
};

// Replaces, in this order and each everywhere from left to right, the placeholders in their
// path form (braces written "%7B" and "%7D", as the URL parser writes them in a path) and then
// in their plain form (as they stay in a query or a fragment).
std::string replace_feed_placeholders(std::string address, const FeedAddressValues& values);

}  // namespace harrowick::update
