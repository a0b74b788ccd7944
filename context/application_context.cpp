#include "context/application_context.h"

#include <memory>

#include <fmt/format.h>

#include "context/application_settings.h"
#include "context/manifests.h"
#include "context/package_details.h"
#include "context/window_icon.h"

namespace harrowick::context {

std::string ContextBuildFailure::report(std::string_view thread_name) const {
  return fmt::format("thread '{}' panicked at {}:\n{}", thread_name, location, message);
}

std::expected<framework::Context, ContextBuildFailure> build_application_context(
    AssetTable assets) {
  return build_application_context(assets, kVersionText);
}

std::expected<framework::Context, ContextBuildFailure> build_application_context(
    AssetTable assets, std::string_view version_text) {
  framework::ApplicationSettings settings = make_application_settings();
  std::unique_ptr<framework::EmbeddedAssets> store = std::make_unique<StaticAssetStore>(assets);
  // Only a window reads these: a second start, which hands over and ends before it makes one,
  // never decodes the icon nor builds the manifests.
  framework::MadeOnFirstRead<std::optional<framework::RgbaImage>> icon(load_default_window_icon);
  auto package = make_package_details(version_text);
  if (!package) {
    return std::unexpected(ContextBuildFailure{"called `Result::unwrap()` on an `Err` value: " +
                                               package.error().message});
  }
  framework::MadeOnFirstRead<framework::AccessAuthority> authority(build_access_authority);
  return framework::Context{std::move(settings), std::move(*package), std::move(icon),
                            std::move(authority), std::move(store)};
}

}  // namespace harrowick::context
