#pragma once

// The framework's own page script, for the main frame only, at document start.
//
// The page bridge has two halves. The page (main world) gets `invoke`, which hands a request
// to the backend's native half as a DOM event; that half, which the page cannot alter, passes
// the request to native code together with the real address of the document that sent it.
// That way native code always knows which page sent a request, and frames inside the page
// cannot send any (each backend's half says how).

#include <string>
#include <string_view>

namespace harrowick::framework {

inline constexpr std::string_view kRequestEvent = "harrowick:ipc-request";
inline constexpr std::string_view kReplyEvent = "harrowick:ipc-reply";

// Defines the frozen `window.__HARROWICK_INTERNALS__` with `invoke(cmd, args)` (a promise
// resolved with the value or rejected with the error text) and the invocation key.
std::string bridge_page_script(std::string_view invoke_key);

}  // namespace harrowick::framework
