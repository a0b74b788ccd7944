#pragma once

// The application context of a unit test: the settings and package details it names, and
// otherwise nothing (no manifests, no grants, no assets, no icon).

#include <utility>

#include "framework/context.h"

namespace harrowick::test_support {

inline framework::Context test_context(framework::ApplicationSettings settings = {},
                                       framework::PackageDetails package_info = {}) {
  return framework::Context{
      .settings = std::move(settings),
      .package_info = std::move(package_info),
      .default_window_icon =
          framework::MadeOnFirstRead<std::optional<framework::RgbaImage>>::made(std::nullopt),
      .authority = framework::MadeOnFirstRead<framework::AccessAuthority>::made(
          framework::AccessAuthority({}, {})),
      .assets = nullptr,
  };
}

}  // namespace harrowick::test_support
