#pragma once

// The record from which an application is built: configuration, package details, default
// window icon, access authority and embedded assets. The program's values are made by
// context/ (build_application_context); the framework only reads them. What only a window
// reads (the icon, the authority over its page's commands) is made when it is first read, so
// that a start that shows no window never makes it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// What the framework reads of the built-in configuration: the identifier names the single
// instance and the web view's data folders; each facility gets its own section.
struct ApplicationSettings {
  std::string identifier;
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
  // The decompressed bytes of the asset at exactly `path`, or nothing.
  virtual std::optional<std::vector<std::uint8_t>> asset_get(std::string_view path) const = 0;
  // (path, stored bytes) per entry, in table order.
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> asset_entries()
      const = 0;
  virtual std::vector<CspHash> asset_csp_hashes(std::string_view path) const = 0;
};

// A value made by its function when it is first read, once; every read gets that same value,
// from any thread.
template <class T>
class MadeOnFirstRead {
 public:
  explicit MadeOnFirstRead(std::function<T()> make)
      : state_(std::make_unique<State>(std::move(make))) {}
  // A value that is already made.
  static MadeOnFirstRead made(T value) {
    MadeOnFirstRead ready{nullptr};
    std::call_once(ready.state_->once, [&] { ready.state_->value.emplace(std::move(value)); });
    return ready;
  }

  const T& get() const {
    std::call_once(state_->once, [this] {
      state_->value.emplace(state_->make());
      state_->make = nullptr;
    });
    return *state_->value;
  }

 private:
  struct State {
    explicit State(std::function<T()> make_in) : make(std::move(make_in)) {}
    std::function<T()> make;
    std::once_flag once;
    std::optional<T> value;
  };
  std::unique_ptr<State> state_;
};

struct Context {
  ApplicationSettings settings;
  PackageDetails package_info;
  // Made when the first window needs it; absent when it cannot be loaded.
  MadeOnFirstRead<std::optional<RgbaImage>> default_window_icon;
  // Made when the first page command is checked.
  MadeOnFirstRead<AccessAuthority> authority;
  std::unique_ptr<EmbeddedAssets> assets;
};

}  // namespace harrowick::framework
