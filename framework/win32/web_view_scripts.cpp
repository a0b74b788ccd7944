#include "framework/win32/web_view_scripts.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "framework/page_scripts.h"

namespace harrowick::framework::win32 {

std::string main_frame_only(std::string_view script) {
  // The line breaks keep a last line comment of the script from swallowing the brace.
  return fmt::format("if (window === window.top) {{\n{}\n}}\n", script);
}

std::string bridge_relay_script() {
  const auto request_event = nlohmann::json(std::string(kRequestEvent)).dump();
  const auto reply_event = nlohmann::json(std::string(kReplyEvent)).dump();
  // Everything the relay calls is taken before the page's own scripts run, so that a page
  // that replaces them later changes nothing here.
  return main_frame_only(fmt::format(R"JS((function () {{
  const channel = window.chrome && window.chrome.webview;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const dispatch = EventTarget.prototype.dispatchEvent.bind(document);
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  document.addEventListener({0}, function (event) {{
    if (typeof event.detail === "string") post(event.detail);
  }});
  channel.addEventListener("message", function (event) {{
    dispatch(new Custom({1}, {{ detail: stringify(event.data) }}));
  }});
}})();)JS",
                                     request_event, reply_event));
}

}  // namespace harrowick::framework::win32
