#pragma once

// The offered update: what the check of the feed finds, with a copy of what the later steps of
// the cycle read of the updater that offered it, and the view each of those steps takes.

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <asio/awaitable.hpp>

#include "lib/url/url.h"
#include "src/update/errors.h"
#include "src/update/http/request_settings.h"
#include "src/update/install/download.h"
#include "src/update/install/start.h"
#include "src/update/settings.h"
#include "src/update/updater.h"

namespace harrowick::update {

// Owns everything it holds; it lives until the end of its cycle, after the updater is gone.
struct OfferedUpdate {
  std::string version;  // the release's version text, without leading "v"
  Url download_url;
  std::string signature;  // base64 text of the minisign signature file

  // For the download: the updater's request settings and transport relaxations.
  RequestSettings requests;
  TransportRelaxations transport;
  // For the signature check.
  std::string pubkey;
  bool require_signed_version = false;
  // For the installer start.
  std::optional<WindowsUpdaterSettings> windows;
  std::string app_name;
  std::vector<std::string> launch_args;  // the program first
  bool hand_over_args = true;
  BeforeExitHook before_exit_hook;
  BeforeExitHook refused_start_hook;
};

// Asks the feed with what the updater holds. Nothing (std::nullopt) when no newer release is
// offered. Errors: those of `check_feed`.
asio::awaitable<std::expected<std::optional<OfferedUpdate>, UpdateError>> check_for_update(
    const UpdaterInstance& updater);

// The download's view of an offered update.
PackageRequest package_request(const OfferedUpdate& update);

// The installer start's view of an offered update, valid while it lives: an absent "windows"
// setting counts as passive, without installer arguments.
InstallRequest install_request(const OfferedUpdate& update);

}  // namespace harrowick::update
