// Every accepted version formats back to its input, and compares equal only to itself.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lib/semver/semver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto split = text.find('\n');
  const auto a = harrowick::parse_version(text.substr(0, split));
  if (a && harrowick::format_version(*a) != text.substr(0, split))
    std::abort();
  if (split == std::string_view::npos)
    return 0;
  const auto b = harrowick::parse_version(text.substr(split + 1));
  if (!a || !b)
    return 0;
  const auto ab = harrowick::compare_versions(*a, *b);
  if (ab != (0 <=> harrowick::compare_versions(*b, *a)) || (ab == 0) != (*a == *b))
    std::abort();
  return 0;
}
