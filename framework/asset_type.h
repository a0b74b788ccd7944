#pragma once

#include <string_view>

namespace harrowick::framework {

// The media type that the internal scheme serves an embedded asset with, by its path's suffix.
constexpr const char* asset_media_type(std::string_view path) {
  struct Entry {
    std::string_view suffix;
    const char* type;
  };
  constexpr Entry kTypes[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".css", "text/css"},
      {".json", "application/json"}, {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".ico", "image/x-icon"},      {".wasm", "application/wasm"},
  };
  for (const auto& entry : kTypes)
    if (path.ends_with(entry.suffix))
      return entry.type;
  return "application/octet-stream";
}

}  // namespace harrowick::framework
