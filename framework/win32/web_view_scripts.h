#pragma once

// The scripts that the WebView2 glue adds to every document of a web view.
//
// WebView2 runs a document-creation script in every frame and has no isolated script world, so
// both halves of the page bridge run beside the page: the framework's page half (page_scripts.h)
// and `bridge_relay_script`, which passes the page half's requests to native code with
// window.chrome.webview.postMessage and hands the native replies back. What keeps the bridge
// as safe as on Linux is on the native side: the sender's address comes from the runtime
// (the message's Source), and only the main frame's messages are listened to.

#include <string>
#include <string_view>

namespace harrowick::framework::win32 {

// `script` made to run in the main frame alone. The check is evaluated before any script of
// the document can run, and compares properties that no page can redefine (window and
// window.top are unforgeable), so a frame cannot pass it.
std::string main_frame_only(std::string_view script);

// The native half of the bridge inside the page (already limited to the main frame).
std::string bridge_relay_script();

}  // namespace harrowick::framework::win32
