#include "framework/gtk/web_view_scripts.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "framework/page_scripts.h"

namespace harrowick::framework::gtk {

std::string bridge_isolated_script() {
  const auto request_event = nlohmann::json(std::string(kRequestEvent)).dump();
  const auto reply_event = nlohmann::json(std::string(kReplyEvent)).dump();
  const auto handler = std::string(kBridgeMessageHandler);
  return fmt::format(R"JS((function () {{
  const channel = window.webkit.messageHandlers.{0};
  document.addEventListener({1}, function (event) {{
    if (typeof event.detail !== "string") return;
    channel.postMessage({{ request: event.detail, address: window.location.href }}).then(function (reply) {{
      if (typeof reply === "string" && reply.length > 0)
        document.dispatchEvent(new CustomEvent({2}, {{ detail: reply }}));
    }}, function () {{}});
  }});
}})();
)JS",
                     handler, request_event, reply_event);
}

}  // namespace harrowick::framework::gtk
