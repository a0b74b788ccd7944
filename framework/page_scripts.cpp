#include "framework/page_scripts.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace harrowick::framework {

std::string bridge_page_script(std::string_view invoke_key) {
  const auto key = nlohmann::json(std::string(invoke_key)).dump();
  const auto request_event = nlohmann::json(std::string(kRequestEvent)).dump();
  const auto reply_event = nlohmann::json(std::string(kReplyEvent)).dump();
  return fmt::format(R"JS((function () {{
  if (window.__HARROWICK_INTERNALS__) return;
  const key = {0};
  const pending = new Map();
  let nextId = 1;
  const dispatch = EventTarget.prototype.dispatchEvent.bind(document);
  const Custom = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  document.addEventListener({2}, function (event) {{
    let reply;
    try {{ reply = parse(event.detail); }} catch (e) {{ return; }}
    const entry = pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    if (reply.ok) entry.resolve(reply.value); else entry.reject(reply.error);
  }});
  function invoke(cmd, args) {{
    return new Promise(function (resolve, reject) {{
      const id = nextId++;
      pending.set(id, {{ resolve: resolve, reject: reject }});
      dispatch(new Custom({1}, {{ detail: stringify({{ cmd: String(cmd), args: args === undefined ? {{}} : args, id: id, key: key }}) }}));
    }});
  }}
  Object.defineProperty(window, "__HARROWICK_INTERNALS__", {{
    value: Object.freeze({{ invoke: invoke, invokeKey: key }}),
    writable: false, configurable: false, enumerable: false
  }});
}})();
)JS",
                     key, request_event, reply_event);
}

}  // namespace harrowick::framework
