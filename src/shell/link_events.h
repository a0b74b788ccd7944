#pragma once

// What the running instance does with links that arrive while it runs: a second start's
// hand-off, the link event it causes, and the main window they bring to the front.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.h"
#include "lib/url/url.h"

namespace harrowick::shell {

inline constexpr std::string_view kMainWindowLabel = "main";

// The link listener's own state: an application handle for the window look-up and a copy of
// the studio address.
struct DeepLinkListenerCapture {
  framework::ApplicationHandle app;
  Url studio_address;
};

// The window labelled "main" when its web view bears the same label.
std::optional<framework::WindowHandle> get_main_window(const framework::ApplicationHandle& app);

// The link listener: sends the main web view to the callback address of the first sign-in
// link among `links` and brings the main window to the front.
void on_deep_link_event(const DeepLinkListenerCapture& capture, const std::vector<Url>& links);

// The single-instance callback: reads the second start's command line, lets the deep-link
// facility take its link, then brings the main window to the front, shown even when it was
// hidden. The working directory is not used.
void on_second_instance(const framework::ApplicationHandle& app, std::vector<std::string> args,
                        std::string working_directory);

}  // namespace harrowick::shell
