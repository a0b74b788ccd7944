#pragma once

// The setup step: runs once on the event-loop thread when the loop starts, chooses the first
// page, opens the main window on it with the page global and the two handlers, registers the
// link listener and starts the update task.

#include <expected>
#include <string>
#include <string_view>

#include "framework/app.h"
#include "lib/url/url.h"

namespace harrowick::shell {

inline constexpr std::string_view kMainWindowTitle = "Harrowick";
inline constexpr double kMainWindowWidth = 1440;
inline constexpr double kMainWindowHeight = 900;
inline constexpr double kMainWindowMinWidth = 800;
inline constexpr double kMainWindowMinHeight = 560;

// The setup hook's own state: the studio address, then the start address.
struct SetupCapture {
  Url studio_address;
  Url start_address;
};

// "window.harrowickDesktop = Object.freeze({ version: " + the version as a JavaScript string
// literal + ", signInLinks: true });"
std::string make_page_script(std::string_view version_text);

// The first link that is a sign-in link gives its callback address; else the start address.
Url choose_first_page(const std::vector<Url>& links, const Url& studio_address,
                      const Url& start_address);

// The error is the window builder's.
std::expected<void, std::string> setup_app(SetupCapture capture, framework::App& app);

}  // namespace harrowick::shell
