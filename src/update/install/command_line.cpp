#include "src/update/install/command_line.h"

#include <span>

#include "lib/text/utf8.h"

namespace harrowick::update {
namespace {

std::string_view executable_mode_switch(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi:
      return "";
    case InstallMode::Quiet:
      return "/S";
    case InstallMode::Passive:
      return "/P";
  }
  return "/P";
}

std::string_view msiexec_mode_switch(InstallMode mode) {
  switch (mode) {
    case InstallMode::BasicUi:
      return "/qb+";
    case InstallMode::Quiet:
      return "/quiet";
    case InstallMode::Passive:
      return "/passive";
  }
  return "/passive";
}

}  // namespace

std::string quote_installer_arg(std::string_view arg) {
  const bool quoted = arg.empty() || arg.find_first_of(" \t/") != std::string_view::npos;
  std::string out;
  out.reserve(arg.size() + 2);
  if (quoted)
    out += '"';
  std::size_t backslashes = 0;
  for (const char unit : arg) {
    if (unit == '\\') {
      ++backslashes;
    } else {
      if (unit == '"')
        out.append(backslashes + 1, '\\');
      backslashes = 0;
    }
    out += unit;
  }
  if (quoted) {
    out.append(backslashes, '\\');
    out += '"';
  }
  return out;
}

std::string quote_msi_launch_arg(std::string_view arg) {
  if (arg.empty())
    return "\"\"\"\"";
  const std::string text = utf8_lossy(arg);
  if (text.find_first_of(" \"") == std::string::npos)
    return text;
  std::string escaped;
  for (const char c : text) {
    if (c == '"')
      escaped += "\"\"\"\"";
    else
      escaped += c;
  }
  if (escaped.starts_with('-')) {
    if (const auto equals = escaped.find('='); equals != std::string::npos) {
      return escaped.substr(0, equals) + "=\"\"" + escaped.substr(equals + 1) + "\"\"";
    }
  }
  return "\"\"" + escaped + "\"\"";
}

std::vector<std::string> installer_parameters(InstallerKind kind, std::string_view path_to_start,
                                              const InstallerOptions& options) {
  std::vector<std::string> parameters;
  const auto handed_over = [&options] {
    return options.launch_args.size() > 1 ? options.launch_args.subspan(1)
                                          : std::span<const std::string>();
  };
  if (kind == InstallerKind::Executable) {
    if (const auto mode_switch = executable_mode_switch(options.install_mode); !mode_switch.empty())
      parameters.emplace_back(mode_switch);
    parameters.emplace_back("/UPDATE");
    if (options.pass_launch_args) {
      if (options.install_mode != InstallMode::BasicUi)
        parameters.emplace_back("/R");
      parameters.emplace_back("/ARGS");
      for (const auto& arg : handed_over())
        parameters.push_back(quote_installer_arg(arg));
    }
    parameters.insert(parameters.end(), options.installer_args.begin(),
                      options.installer_args.end());
    return parameters;
  }

  parameters.emplace_back("/i");
  parameters.emplace_back(path_to_start);
  parameters.emplace_back(msiexec_mode_switch(options.install_mode));
  parameters.emplace_back("/promptrestart");
  parameters.insert(parameters.end(), options.installer_args.begin(), options.installer_args.end());
  if (options.pass_launch_args) {
    parameters.emplace_back("AUTOLAUNCHAPP=True");
    std::string launch = "LAUNCHAPPARGS=\"";
    bool first = true;
    for (const auto& arg : handed_over()) {
      if (!first)
        launch += ' ';
      first = false;
      launch += quote_msi_launch_arg(arg);
    }
    launch += '"';
    parameters.push_back(std::move(launch));
  }
  return parameters;
}

}  // namespace harrowick::update
