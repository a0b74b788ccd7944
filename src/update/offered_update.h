#pragma once

// What the check of the feed hands to the download, the signature check and the installer
// start: the offered release and a copy of every setting those steps need. It lives until the
// end of its cycle.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/url/url.h"
#include "src/update/request_settings.h"
#include "src/update/updater.h"
#include "src/update/updater_settings.h"

namespace harrowick::update {

struct OfferedUpdate {
  std::string version;          // the release's version text, without leading "v"
  std::string current_version;  // the running version's text
  std::string target;           // what replaced "{{target}}"
  Url download_url;
  std::string signature;            // base64 text of the minisign signature file
  std::optional<std::string> date;  // "pub_date" as the feed gave it
  std::optional<std::string> body;  // "notes"
  nlohmann::json raw_json;
  // Always none for the download, whatever the updater's time-out.
  std::optional<std::chrono::nanoseconds> timeout;

  // Copies from the updater.
  RequestSettings requests;  // its time-out is not used for the download (see `timeout`)
  bool accept_invalid_certs = false;
  bool accept_invalid_hostnames = false;
  std::string pubkey;
  bool require_signed_version = false;
  std::optional<WindowsUpdaterSettings> windows;
  std::vector<std::string> installer_args;
  std::string app_name;
  std::vector<std::string> launch_args;
  bool hand_over_args = true;
  std::filesystem::path extract_directory;
  std::shared_ptr<const BeforeExitHook> before_exit_hook;
};

}  // namespace harrowick::update
