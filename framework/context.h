#pragma once

// The record from which an application is built: configuration, package details, default
// window icon, access authority and embedded assets. The program's values are made by
// context/ (build_application_context); the framework only reads them.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/access_control.h"
#include "lib/semver/semver.h"

namespace harrowick::framework {

// Sections of the built-in configuration that the framework reads when the application is
// built (application, build) or that only packaging tools read (packaging).
struct ApplicationSection {
  std::vector<nlohmann::json> windows;  // window definitions: none, windows are made in code
  std::optional<std::string> content_security_policy;
  std::optional<std::string> dev_content_security_policy;
  std::vector<std::string> capabilities;
  bool global_api_injection = false;
  bool freeze_prototype = false;
  bool asset_protocol = false;
  bool isolation_frame = false;
};

struct BuildSection {
  std::string frontend_dist;  // folder whose files become the embedded assets
  std::optional<std::string> dev_url;
};

struct PackagingSection {
  std::vector<std::string> icons;
  nlohmann::json other_platforms;  // values for other platforms, read by nobody at run time
};

struct ApplicationSettings {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> schema;
  ApplicationSection app;
  BuildSection build;
  PackagingSection bundle;
  // Facility name to its settings; JSON objects keep their keys in byte order.
  std::unordered_map<std::string, nlohmann::json> facility_settings;
};

struct PackageDetails {
  std::string name;
  Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct RgbaImage {
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes, rows top to bottom, R G B A
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct CspHash {
  std::string kind;
  std::string hash;
};

// The pages the program carries inside itself, served at the framework's internal address.
class EmbeddedAssets {
 public:
  virtual ~EmbeddedAssets() = default;
  virtual void asset_setup() {}
  // The decompressed bytes of the asset at exactly `path`, or nothing.
  virtual std::optional<std::vector<std::uint8_t>> asset_get(std::string_view path) const = 0;
  // (path, stored bytes) per entry, in table order.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> asset_entries()
      const = 0;
  virtual std::vector<CspHash> asset_csp_hashes(std::string_view path) const = 0;
};

struct Context {
  ApplicationSettings settings;
  PackageDetails package_info;
  std::optional<std::vector<std::uint8_t>> spare_bytes;  // always absent
  std::optional<RgbaImage> default_window_icon;
  AccessAuthority authority;
  std::unique_ptr<EmbeddedAssets> assets;
  std::optional<std::vector<std::string>> facility_global_api_scripts;  // always absent
};

}  // namespace harrowick::framework
