#pragma once

// The special schemes and their default ports.

#include <cstdint>
#include <optional>
#include <string_view>

namespace harrowick::url_detail {

enum class SchemeKind : std::uint8_t { NotSpecial, Http, Https, Ws, Wss, Ftp, File };

inline SchemeKind scheme_kind(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws" ? SchemeKind::Ws : SchemeKind::NotSpecial;
    case 3:
      if (scheme == "wss")
        return SchemeKind::Wss;
      return scheme == "ftp" ? SchemeKind::Ftp : SchemeKind::NotSpecial;
    case 4:
      if (scheme == "http")
        return SchemeKind::Http;
      return scheme == "file" ? SchemeKind::File : SchemeKind::NotSpecial;
    case 5:
      return scheme == "https" ? SchemeKind::Https : SchemeKind::NotSpecial;
    default:
      return SchemeKind::NotSpecial;
  }
}

// The default port, or none (file and every non-special scheme).
inline std::optional<std::uint16_t> default_port(SchemeKind kind) {
  switch (kind) {
    case SchemeKind::Http:
    case SchemeKind::Ws:
      return 80;
    case SchemeKind::Https:
    case SchemeKind::Wss:
      return 443;
    case SchemeKind::Ftp:
      return 21;
    default:
      return std::nullopt;
  }
}

}  // namespace harrowick::url_detail
