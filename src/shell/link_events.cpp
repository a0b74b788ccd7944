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

std::optional<std::vector<Url>> read_deep_link_payload(std::string_view payload) {
  // Strict JSON: no comments, nothing but white space after the array, valid UTF-8 strings.
  // The JSON reader would skip a byte-order mark, which is no white space of JSON.
  if (payload.starts_with("\xEF\xBB\xBF"))
    return std::nullopt;
  const framework::Json parsed = framework::Json::parse(payload, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array())
    return std::nullopt;
  std::vector<Url> links;
  links.reserve(parsed.size());
  for (const auto& element : parsed) {
    if (!element.is_string())
      return std::nullopt;
    auto link = parse_url(element.get_ref<const std::string&>());
    if (!link)
      return std::nullopt;
    links.push_back(std::move(*link));
  }
  return links;
}

void on_deep_link_event(const DeepLinkListenerCapture& capture, const std::string& payload) {
  const auto links = read_deep_link_payload(payload);
  if (!links)
    return;
  const auto window = get_main_window(capture.app);
  if (!window)
    return;
  for (const auto& link : *links) {
    if (auto target = sign_in_target(link, capture.studio_address)) {
      (void)window->navigate(*target);
      break;
    }
  }
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void on_second_instance(const framework::ApplicationHandle& app, std::vector<std::string> args,
                        std::string working_directory) {
  (void)working_directory;
  framework::handle_deep_link_arguments(app, args);
  const auto window = get_main_window(app);
  if (!window)
    return;
  // A hidden window (left so by an update whose installer did not start) comes back too.
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

}  // namespace harrowick::shell
