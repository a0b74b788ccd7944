#pragma once

// The test side of the stand-in WebView2Loader.dll (fake_webview2.cpp): what the glue called,
// and the runtime's events, fired on demand. Text is UTF-8; returned text stays valid until the
// next call of the same function.
//
// A program that cannot call these (harrowick.exe itself) sets the stand-in up through its
// environment: HARROWICK_FAKE_WEBVIEW2_LOG (a file that gets the log too),
// HARROWICK_FAKE_WEBVIEW2_NO_RUNTIME (no runtime is installed), HARROWICK_FAKE_WEBVIEW2_VERSION
// (the installed runtime's version), HARROWICK_FAKE_WEBVIEW2_FOLLOW (links the first page
// follows) and HARROWICK_FAKE_WEBVIEW2_REFUSE_CONTROLLER (every controller fails with
// E_ACCESSDENIED).

#ifdef HARROWICK_FAKE_WEBVIEW2_BUILD
#define FAKE_WEBVIEW2_API extern "C" __declspec(dllexport)
#else
#define FAKE_WEBVIEW2_API extern "C" __declspec(dllimport)
#endif

// Every call of the glue since the last reset, one line each ("navigate <uri>", ...).
FAKE_WEBVIEW2_API const char* fake_log();
// Forgets the log, the scripts and the web view; the next controller is made again.
FAKE_WEBVIEW2_API void fake_reset();
// The next controller fails with `result`.
FAKE_WEBVIEW2_API void fake_fail_next_controller(long result);
// While on, the controllers asked for are not completed; turned off, those asked for meanwhile
// complete, in order, through the thread's messages.
FAKE_WEBVIEW2_API void fake_hold_controllers(int held);
// Whether the web view answers for its later interfaces (ICoreWebView2_2 to _27), as every
// runtime that the glue accepts does; on by default.
FAKE_WEBVIEW2_API void fake_offer_later_interfaces(int offered);
// Whether the navigations and new-window requests fired from now on are the user's own.
FAKE_WEBVIEW2_API void fake_set_user_initiated(int user_initiated);

// The document-creation scripts the glue added, in order, in full.
FAKE_WEBVIEW2_API int fake_script_count();
FAKE_WEBVIEW2_API const char* fake_script(int index);

// Each fires one event of the web view made last, as the runtime would, and returns what the
// handlers left in the event's arguments.
FAKE_WEBVIEW2_API int fake_fire_navigation_starting(const char* uri, int redirected);  // cancelled
FAKE_WEBVIEW2_API int fake_fire_frame_navigation_starting(const char* uri);            // cancelled
FAKE_WEBVIEW2_API int fake_fire_new_window(const char* uri);                           // handled
// The page asks the runtime to start the program registered for `uri`'s scheme.
FAKE_WEBVIEW2_API int fake_fire_launching_external_uri_scheme(const char* uri);  // cancelled
// A frame of the page at `uri` asks for a permission of kind COREWEBVIEW2_PERMISSION_KIND; the
// state the handlers left (COREWEBVIEW2_PERMISSION_STATE: 0, the default, has the runtime ask
// the user).
FAKE_WEBVIEW2_API int fake_fire_permission_requested(int kind, const char* uri);  // state
// A frame of the page asks to capture the screen (getDisplayMedia); whether it was cancelled
// before the runtime's picker showed.
FAKE_WEBVIEW2_API int fake_fire_screen_capture_starting();  // cancelled
// A message of the main frame's document at `source`; `json` is the message as JSON.
FAKE_WEBVIEW2_API void fake_fire_web_message(const char* source, const char* json);
// "<status> <reason>\n<headers>\n\n<body>", or "" when no handler answered.
FAKE_WEBVIEW2_API const char* fake_fire_resource_request(const char* uri);
FAKE_WEBVIEW2_API void fake_fire_window_close_requested();
// A dialog of the page of kind COREWEBVIEW2_SCRIPT_DIALOG_KIND; whether a handler accepted it.
FAKE_WEBVIEW2_API int fake_fire_script_dialog(int kind);             // accepted
FAKE_WEBVIEW2_API void fake_fire_navigation_completed(int success);  // the main frame's
FAKE_WEBVIEW2_API void fake_fire_frame_navigation_completed(int success);
// A process of kind COREWEBVIEW2_PROCESS_FAILED_KIND failed; the glue's reload is logged
// ("reload"), the settings it puts too ("settings <name> <value>").
FAKE_WEBVIEW2_API void fake_fire_process_failed(int kind);
