// install-package PACKAGE [--mode passive|basicUi|quiet] [-- LAUNCH-ARGS...]
//
// Starts the installer in PACKAGE exactly as the updater does once a download has passed its
// signature check: the kind from the first bytes, an archive extracted into a new temporary
// folder, the mode's parameters, and LAUNCH-ARGS handed over as this program's own arguments
// after its name. Exits 0 once the installer has started (not waiting for it); on failure
// prints the updater's error line and exits 1; exits 2 on a usage or read error. For testing
// installers; the signature is not checked here.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/stderr.h"
#include "src/update/install/start.h"

namespace {

using namespace harrowick;

constexpr std::string_view kUsage =
    "usage: install-package PACKAGE [--mode passive|basicUi|quiet] [-- LAUNCH-ARGS...]";

int usage() {
  (void)platform::write_stderr_line(kUsage);
  return 2;
}

std::optional<update::InstallMode> mode_named(std::string_view name) {
  if (name == "passive")
    return update::InstallMode::Passive;
  if (name == "basicUi")
    return update::InstallMode::BasicUi;
  if (name == "quiet")
    return update::InstallMode::Quiet;
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  platform::record_process_start();
  const std::vector<std::string> args = platform::program_arguments(argc, argv);
  update::InstallRequest request;
  request.app_name = "Harrowick";
  request.version = HARROWICK_VERSION;
  request.options.install_mode = update::InstallMode::Passive;
  request.options.pass_launch_args = true;
  std::vector<std::string> launch_args = {args.empty() ? std::string("install-package") : args[0]};

  std::optional<std::string> package;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--") {
      launch_args.insert(launch_args.end(), args.begin() + i + 1, args.end());
      break;
    }
    if (args[i] == "--mode" && i + 1 < args.size()) {
      const auto mode = mode_named(args[++i]);
      if (!mode)
        return usage();
      request.options.install_mode = *mode;
    } else if (!package && !args[i].starts_with("--")) {
      package = args[i];
    } else {
      return usage();
    }
  }
  if (!package)
    return usage();

  const std::filesystem::path path(
      std::u8string(reinterpret_cast<const char8_t*>(package->data()), package->size()));
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    (void)platform::write_stderr_line(fmt::format("install-package: cannot read {}", *package));
    return 2;
  }
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};

  request.options.launch_args = launch_args;
  // Returns only when the installer did not start.
  const update::UpdateError error = update::install_update(request, bytes);
  std::string line = "harrowick: update check failed (";
  update::format_update_error(error, line);
  line += ')';
  (void)platform::write_stderr_line(line);
  return 1;
}
