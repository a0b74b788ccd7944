#pragma once

// The framework's own page scripts. Both run in the main frame only, at document start.
//
// The page bridge has two halves. The page (main world) gets `invoke`, which hands a request
// to the isolated script world as a DOM event; the isolated script, which the page cannot
// reach or alter, adds the document's real address and passes the request to native code.
// That way native code always knows which page sent a request, and frames inside the page,
// which never get the isolated script, cannot send any.

#include <string>
#include <string_view>

namespace harrowick::framework {

inline constexpr std::string_view kBridgeWorldName = "harrowick-bridge";
inline constexpr std::string_view kBridgeMessageHandler = "harrowickIpc";
inline constexpr std::string_view kRequestEvent = "harrowick:ipc-request";
inline constexpr std::string_view kReplyEvent = "harrowick:ipc-reply";

// Defines the frozen `window.__HARROWICK_INTERNALS__` with `invoke(cmd, args)` (a promise
// resolved with the value or rejected with the error text) and the invocation key.
std::string bridge_page_script(std::string_view invoke_key);

// The isolated-world half.
std::string bridge_isolated_script();

}  // namespace harrowick::framework
