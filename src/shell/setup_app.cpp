#include "src/shell/setup_app.h"

#include "framework/facilities/deep_link.h"
#include "src/shell/link_events.h"
#include "src/shell/navigation_policy.h"
#include "src/shell/sign_in.h"
#include "src/update/task.h"

namespace harrowick::shell {

std::string make_page_script(std::string_view version_text) {
  std::string script = "window.harrowickDesktop = Object.freeze({ version: \"";
  for (char c : version_text) {
    if (c == '"' || c == '\\')
      script.push_back('\\');
    script.push_back(c);
  }
  script += "\", signInLinks: true });";
  return script;
}

Url choose_first_page(const std::vector<Url>& links, const Url& studio_address,
                      const Url& start_address) {
  if (auto target = first_sign_in_target(links, studio_address))
    return std::move(*target);
  return start_address;
}

std::expected<void, std::string> setup_app(SetupCapture capture, framework::App& app) {
  const auto handle = app.handle();

  // Each handler carries its own copy of the studio address; nothing is shared between them.
  NavigationCapture navigation{capture.studio_address};

  // The links the process was started with: the facility took them while the application was
  // built, when no listener could hear its event yet. A failed read counts as none.
  std::vector<Url> links;
  if (auto current = framework::current_deep_links(*handle.state<framework::DeepLinkState>()))
    links = std::move(*current);

  Url first_page = choose_first_page(links, capture.studio_address, capture.start_address);

  std::string page_script = make_page_script(format_version(handle.package_info().version));

  framework::WebviewWindowSettings settings{
      .label = std::string(kMainWindowLabel),
      .url = std::move(first_page),
      .title = std::string(kMainWindowTitle),
      .inner_width = kMainWindowWidth,
      .inner_height = kMainWindowHeight,
      .min_inner_width = kMainWindowMinWidth,
      .min_inner_height = kMainWindowMinHeight,
      .initialization_script = std::move(page_script),
      .on_navigation =
          [navigation](const Url& address, const framework::HandOffPermit& permit) {
            return navigation_allowed(navigation, address, permit);
          },
      .on_new_window = deny_new_window,
      .on_unclicked_download =
          [navigation](const Url& source) { return download_may_ask(navigation, source); },
  };
  if (auto window = handle.new_webview_window(std::move(settings)); !window)
    return std::unexpected(window.error().message);

  // The listener is never removed. The facility's state look-up stops the program should the
  // facility be missing, as it does for the links above.
  DeepLinkListenerCapture listener{handle, capture.studio_address};
  framework::listen_deep_link_event(
      handle, [listener = std::move(listener)](const std::vector<Url>& links) {
        on_deep_link_event(listener, links);
      });

  // Detached: nothing waits for the update task, and its result reaches nobody.
  update::spawn_update_task(handle);

  return {};
}

}  // namespace harrowick::shell
