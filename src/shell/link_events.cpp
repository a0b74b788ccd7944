#include "src/shell/link_events.h"

#include "framework/facilities/deep_link.h"
#include "src/shell/sign_in.h"

namespace harrowick::shell {

std::optional<framework::WindowHandle> get_main_window(const framework::ApplicationHandle& app) {
  auto window = app.get_webview_window(kMainWindowLabel);
  if (!window || window->webview_label() != window->label())
    return std::nullopt;
  return window;
}

void on_deep_link_event(const DeepLinkListenerCapture& capture, const std::vector<Url>& links) {
  const auto window = get_main_window(capture.app);
  if (!window)
    return;
  if (auto target = first_sign_in_target(links, capture.studio_address))
    (void)window->navigate(*target);
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void on_second_instance(const framework::ApplicationHandle& app, std::vector<std::string> args,
                        std::string working_directory) {
  (void)working_directory;
  framework::handle_deep_link_arguments(app, framework::CommandLine(std::move(args)));
  const auto window = get_main_window(app);
  if (!window)
    return;
  // A hidden window (left so by an update whose installer did not start) comes back too.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace harrowick::shell
