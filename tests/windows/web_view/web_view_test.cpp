// The WebView2 glue against the stand-in runtime beside this program (fake_webview2.cpp): a
// real parent window and message loop, the real application context and the real core
// answering the page bridge; only the runtime is a stand-in.

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <WebView2.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "context/application_context.h"
#include "framework/app_core.h"
#include "framework/win32/web_view.h"
#include "platform/windows/wide_text.h"
#include "tests/windows/message_wait.h"
#include "tests/windows/web_view/fake_webview2.h"
#include "tests/windows/web_view/installed_versions.h"

namespace harrowick::framework::win32 {
namespace {

constexpr const char* kStudio = "https://studio.example.test/project/1";
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

std::vector<std::string> log_lines() {
  std::vector<std::string> lines;
  std::string text = fake_log();
  for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
    end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool logged(const std::string& line) {
  const auto lines = log_lines();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Runs the thread's message loop, where the runtime completes its calls, until `done` or 10 s.
template <typename Done>
bool pump_until(Done done) {
  return harrowick::test::wait_for_messages(done, std::chrono::seconds(10));
}

// A message-only window: the stand-in runtime draws nothing, and Wine here has no display to
// show a top-level window on. The glue needs only its handle and client area.
HWND make_parent_window() {
  static const ATOM type = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"HarrowickWebViewTestParent";
    return RegisterClassW(&window_class);
  }();
  (void)type;
  return CreateWindowW(L"HarrowickWebViewTestParent", L"web view test", WS_OVERLAPPEDWINDOW, 0, 0,
                       500, 400, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
}

std::string local_app_data() {
  PWSTR path = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &path);
  std::string text = platform::from_wide_lossy(path);
  CoTaskMemFree(path);
  return text;
}

// The real core (its access authority, assets and key check) with a record of the bridge.
struct RecordingCore {
  std::shared_ptr<detail::AppCore> core;
  struct Call {
    std::string label, request, address, reply;
  };
  std::vector<Call> calls;
};

class CoreHost final : public GuiHost {
 public:
  explicit CoreHost(RecordingCore& record) : record_(record) {}
  std::string answer_bridge_message(const std::string& label, const std::string& request,
                                    const std::string& address) override {
    auto reply = record_.core->answer_bridge_message(label, request, address);
    record_.calls.push_back({label, request, address, reply});
    return reply;
  }
  void window_opened(const std::string&) override {}
  void window_closed(const std::string&) override {}
  void run_posted_operations() override {}
  void report(const std::string& line) override { reports.push_back(line); }
  std::vector<std::string> reports;

 private:
  RecordingCore& record_;
};

class WebViewTest : public testing::Test {
 protected:
  void SetUp() override {
    fake_reset();
    SetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_NO_RUNTIME", nullptr);
    SetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_VERSION", nullptr);
    auto context = context::build_application_context(context::program_asset_table());
    ASSERT_TRUE(context.has_value());
    identifier = context->settings.identifier;
    record.core = std::make_shared<detail::AppCore>(std::move(*context));
    record.core->invoke_key = kKey;
    setup.identifier = identifier;
    setup.assets = record.core->context.assets.get();
    parent = make_parent_window();
    ASSERT_NE(parent, nullptr);

    spec.label = "main";
    spec.address = kStudio;
    spec.page_scripts = {"window.first = 1;", "window.second = 2; // no line break after me"};
    // As the shell does: a refused address is handed to the system browser when the permit
    // lets it.
    spec.allow_navigation = [this](std::string_view address, const HandOffPermit& permit) {
      asked.emplace_back(address);
      const bool allowed = !address.starts_with("https://elsewhere.test");
      if (!allowed && permit())
        handed.emplace_back(address);
      return allowed;
    };
    spec.new_window_requested = [this](std::string_view address, const HandOffPermit& permit) {
      new_windows.emplace_back(address);
      if (permit())
        handed.emplace_back(address);
    };
  }

  void TearDown() override {
    view.reset();
    runtime.reset();
    if (parent)
      DestroyWindow(parent);
    // What the runtime still had to complete arrives now, not in the next test.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageW(&message);
  }

  // Loads the runtime and makes the web view, without waiting for it.
  void start() {
    auto loaded = load_web_view_runtime(setup, host);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().text;
    runtime = std::move(*loaded);
    WebViewEvents events;
    events.close_requested = [this] { ++close_requests; };
    events.page_load_ended = [this] { ++loads_ended; };
    events.failed = [this](const std::string& text) { failures.push_back(text); };
    view = create_web_view(*runtime, parent, spec, host, std::move(events));
  }

  // Makes the web view and waits until it shows the first page.
  void start_ready() {
    start();
    ASSERT_TRUE(pump_until([] { return logged(std::string("navigate ") + kStudio); }))
        << fake_log();
  }

  std::string request(const std::string& command, const std::string& key = kKey) {
    return R"({"cmd":")" + command + R"(","args":{},"id":7,"key":")" + key + R"("})";
  }

  RecordingCore record;
  CoreHost host{record};
  GuiBackendSetup setup;
  std::string identifier;
  HWND parent = nullptr;
  GuiWindowSpec spec;
  std::unique_ptr<WebViewRuntime> runtime;
  std::unique_ptr<WebView> view;
  std::vector<std::string> asked, new_windows, handed, failures;
  int close_requests = 0;
  int loads_ended = 0;
};

long count_logged(const std::string& line) {
  const auto lines = log_lines();
  return std::count(lines.begin(), lines.end(), line);
}

TEST_F(WebViewTest, MakesOneEnvironmentWithTheProfileTargetAndInternalScheme) {
  start_ready();
  RECT client;
  GetClientRect(parent, &client);
  const auto lines = log_lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "environment folder=" + local_app_data() + "\\" + identifier +
                          " target=145.0.3800.47 scheme=harrowick-app:secure:authority:origins=0");
  EXPECT_EQ(lines[1], "create_controller");
  EXPECT_EQ(lines[2],
            "bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom));
  EXPECT_TRUE(logged("filter harrowick-app://* " +
                     std::to_string(int(COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL))));

  // A second web view shares the environment.
  WebViewEvents events;
  const auto second = create_web_view(*runtime, parent, spec, host, std::move(events));
  ASSERT_TRUE(pump_until([] {
    const auto all = log_lines();
    return std::count(all.begin(), all.end(), "create_controller") == 2;
  }));
  const auto all = log_lines();
  EXPECT_EQ(std::count_if(all.begin(), all.end(),
                          [](const std::string& l) { return l.starts_with("environment"); }),
            1);
}

TEST_F(WebViewTest, AddsEveryScriptOnceForTheMainFrameBeforeTheFirstPage) {
  start_ready();
  ASSERT_EQ(fake_script_count(), 3);
  const std::string relay = fake_script(0);
  EXPECT_NE(relay.find("window.chrome && window.chrome.webview"), std::string::npos);
  EXPECT_NE(relay.find("\"harrowick:ipc-request\""), std::string::npos);
  EXPECT_NE(relay.find("\"harrowick:ipc-reply\""), std::string::npos);
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(std::string(fake_script(i)).starts_with("if (window === window.top) {\n"))
        << fake_script(i);
  EXPECT_EQ(std::string(fake_script(1)), "if (window === window.top) {\nwindow.first = 1;\n}\n");
  // A line comment at the end of a script cannot swallow the closing brace.
  EXPECT_EQ(std::string(fake_script(2)),
            "if (window === window.top) {\nwindow.second = 2; // no line break after me\n}\n");

  const auto lines = log_lines();
  const auto first_page = std::find(lines.begin(), lines.end(), std::string("navigate ") + kStudio);
  // The first page waits until the runtime has taken every script.
  EXPECT_EQ(std::count_if(first_page, lines.end(),
                          [](const std::string& l) {
                            return l.starts_with("add_script") || l.starts_with("script_ready");
                          }),
            0);
  EXPECT_EQ(std::count_if(lines.begin(), first_page,
                          [](const std::string& l) { return l.starts_with("script_ready"); }),
            3);
  // Later pages get no second copy.
  view->navigate("https://studio.example.test/other");
  EXPECT_EQ(fake_script_count(), 3);
}

TEST_F(WebViewTest, AsksTheNavigationHandlerForMainFrameNavigationsAndRedirectsOnly) {
  start_ready();
  struct Case {
    const char* address;
    bool redirected;
    bool frame;
    bool cancelled;
    bool asked;
  };
  const Case cases[] = {
      {"https://studio.example.test/next", false, false, false, true},
      {"https://elsewhere.test/page", false, false, true, true},
      {"https://elsewhere.test/redirected", true, false, true, true},
      {"https://studio.example.test/redirected", true, false, false, true},
      // Frames load in their frames: not asked, never cancelled.
      {"https://elsewhere.test/frame", false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    asked.clear();
    const int cancelled = c.frame ? fake_fire_frame_navigation_starting(c.address)
                                  : fake_fire_navigation_starting(c.address, c.redirected);
    EXPECT_EQ(cancelled != 0, c.cancelled);
    EXPECT_EQ(asked, c.asked ? std::vector<std::string>{c.address} : std::vector<std::string>{});
  }
  EXPECT_TRUE(new_windows.empty());
}

TEST_F(WebViewTest, HandlesEveryNewWindowRequestWithoutAWindow) {
  start_ready();
  EXPECT_EQ(fake_fire_new_window("https://elsewhere.test/popup"), 1);
  EXPECT_EQ(fake_fire_new_window("https://studio.example.test/popup"), 1);
  EXPECT_EQ(new_windows, (std::vector<std::string>{"https://elsewhere.test/popup",
                                                   "https://studio.example.test/popup"}));
  EXPECT_TRUE(asked.empty());
  const auto lines = log_lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "create_controller"), 1);
}

// A frame inside the page, whose navigations nobody asks about, asks the runtime to start
// another program; the runtime would ask the user in a dialog of its own. Refused at once,
// whoever started it, before and after the view is dropped, and nothing is handed on.
TEST_F(WebViewTest, StartsNoProgramForAScheme) {
  start_ready();
  const char* const addresses[] = {"mailto:someone@example.test", "ms-settings:privacy",
                                   "search-ms:query=x", "harrowick://auth/callback?code=1"};
  for (const int user : {0, 1}) {
    fake_set_user_initiated(user);
    for (const char* address : addresses) {
      SCOPED_TRACE(address);
      EXPECT_EQ(fake_fire_launching_external_uri_scheme(address), 1);
    }
  }
  view.reset();
  EXPECT_EQ(fake_fire_launching_external_uri_scheme("ms-settings:privacy"), 1);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(new_windows.empty());
  EXPECT_TRUE(handed.empty());
}

// The page, or a frame of any origin inside it, asks for the camera, the microphone, the
// location, the clipboard, the user's files or screens, ...; left at its default, the runtime
// would put the question to the user in a prompt of its own. Every one is denied without asking,
// as in a WebKitGTK window; autoplay, for which the runtime asks nobody, keeps its default.
TEST_F(WebViewTest, DeniesEveryPermissionThePageAsksFor) {
  start_ready();
  const int denied_kinds[] = {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION,
                              COREWEBVIEW2_PERMISSION_KIND_MICROPHONE,
                              COREWEBVIEW2_PERMISSION_KIND_CAMERA,
                              COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION,
                              COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
                              COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS,
                              COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
                              COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS,
                              COREWEBVIEW2_PERMISSION_KIND_FILE_READ_WRITE,
                              COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS,
                              COREWEBVIEW2_PERMISSION_KIND_MIDI_SYSTEM_EXCLUSIVE_MESSAGES,
                              COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT,
                              COREWEBVIEW2_PERMISSION_KIND_WINDOW_MANAGEMENT + 1};
  for (const int user : {0, 1}) {
    fake_set_user_initiated(user);
    for (const char* origin : {kStudio, "https://elsewhere.test"}) {
      for (const int kind : denied_kinds) {
        SCOPED_TRACE(std::string(origin) + " kind " + std::to_string(kind));
        EXPECT_EQ(fake_fire_permission_requested(kind, origin), COREWEBVIEW2_PERMISSION_STATE_DENY);
      }
      EXPECT_EQ(fake_fire_permission_requested(COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, origin),
                COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
    }
  }
  view.reset();
  EXPECT_EQ(fake_fire_permission_requested(COREWEBVIEW2_PERMISSION_KIND_CAMERA, kStudio),
            COREWEBVIEW2_PERMISSION_STATE_DENY);
}

// The page, or a frame it lets, asks to capture the user's screen or a window (getDisplayMedia);
// the runtime would show its picker. Cancelled before it shows, as WebKitGTK offers none.
TEST_F(WebViewTest, CapturesNoScreen) {
  start_ready();
  for (const int user : {0, 1}) {
    fake_set_user_initiated(user);
    EXPECT_EQ(fake_fire_screen_capture_starting(), 1);
  }
  view.reset();
  EXPECT_EQ(fake_fire_screen_capture_starting(), 1);
}

// A runtime on which that cannot be refused shows no page.
TEST_F(WebViewTest, ARuntimeThatCannotRefuseThoseStartsFailsTheView) {
  fake_offer_later_interfaces(0);
  start();
  ASSERT_TRUE(pump_until([this] { return !failures.empty(); }));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("cannot listen to the web view: ")) << failures[0];
  EXPECT_TRUE(failures[0].ends_with("(0x80004002)")) << failures[0];
  for (const auto& line : log_lines())
    EXPECT_FALSE(line.starts_with("navigate")) << line;
}

TEST_F(WebViewTest, AnswersTheBridgeWithTheCoreAndTheRuntimesSourceAddress) {
  start_ready();
  const auto json_string = [](const std::string& text) { return nlohmann::json(text).dump(); };

  // A refused command, answered to the address the runtime names.
  fake_fire_web_message(kStudio, json_string(request("plugin:dialog|message")).c_str());
  ASSERT_EQ(record.calls.size(), 1u);
  EXPECT_EQ(record.calls[0].label, "main");
  EXPECT_EQ(record.calls[0].address, kStudio);
  EXPECT_EQ(record.calls[0].request, request("plugin:dialog|message"));
  EXPECT_TRUE(logged(
      R"(post_json {"error":"Command plugin:dialog|message not allowed by ACL","id":7,"ok":false})"))
      << fake_log();

  // A bare command is checked for remote pages and only looked up for the internal one: the
  // answer follows the runtime's address.
  fake_fire_web_message(kStudio, json_string(request("greet")).c_str());
  EXPECT_EQ(log_lines().back(),
            R"(post_json {"error":"Command greet not allowed by ACL","id":7,"ok":false})");
  fake_fire_web_message("harrowick-app://localhost/index.html",
                        json_string(request("greet")).c_str());
  EXPECT_EQ(log_lines().back(),
            R"(post_json {"error":"Command greet not found","id":7,"ok":false})");

  // A wrong key is dropped: no reply at all.
  const auto posted_before = std::string(fake_log());
  fake_fire_web_message(kStudio, json_string(request("greet", "forged")).c_str());
  EXPECT_EQ(record.calls.back().reply, "");
  EXPECT_EQ(std::string(fake_log()), posted_before);

  // A message that is not a string never reaches the core.
  const auto calls_before = record.calls.size();
  fake_fire_web_message(kStudio, R"({"cmd":"greet"})");
  EXPECT_EQ(record.calls.size(), calls_before);
}

TEST_F(WebViewTest, ServesTheEmbeddedAssetsWithTheirTypeAnd404ForOthers) {
  start_ready();
  const auto page = *setup.assets->asset_get("/index.html");
  const std::string html(page.begin(), page.end());
  ASSERT_FALSE(html.empty());
  struct Case {
    const char* address;
    std::string answer;
  };
  const Case cases[] = {
      {"harrowick-app://localhost/index.html", "200 OK\nContent-Type: text/html\n\n" + html},
      {"harrowick-app://localhost/", "200 OK\nContent-Type: text/html\n\n" + html},
      {"harrowick-app://localhost/index.html?from=link#top",
       "200 OK\nContent-Type: text/html\n\n" + html},
      {"harrowick-app://localhost/missing.js", "404 Not Found\n\n\n"},
      {"harrowick-app://localhost/index.html/", "404 Not Found\n\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(fake_fire_resource_request(c.address), c.answer);
  }
  // Only the internal scheme is answered.
  EXPECT_STREQ(fake_fire_resource_request("https://studio.example.test/index.html"), "");
}

TEST_F(WebViewTest, KeepsOperationsAskedForEarlyAndDoesThemInOrderOnceReady) {
  start();
  view->navigate("https://studio.example.test/second");
  view->fit(RECT{0, 0, 320, 200});
  view->set_visible(false);
  view->focus();
  EXPECT_FALSE(logged("create_controller"));
  ASSERT_TRUE(pump_until([] { return logged("focus programmatic"); })) << fake_log();
  auto lines = log_lines();
  const auto first_page = std::find(lines.begin(), lines.end(), std::string("navigate ") + kStudio);
  ASSERT_NE(first_page, lines.end());
  EXPECT_EQ(std::vector<std::string>(first_page, lines.end()),
            (std::vector<std::string>{std::string("navigate ") + kStudio,
                                      "navigate https://studio.example.test/second",
                                      "bounds 0 0 320 200", "visible 0", "focus programmatic"}));

  // Once ready, at once.
  view->set_visible(true);
  EXPECT_EQ(log_lines().back(), "visible 1");
}

TEST_F(WebViewTest, PassesOnTheClosingOfThePageAndClosesTheControllerWhenDropped) {
  start_ready();
  fake_fire_window_close_requested();
  EXPECT_EQ(close_requests, 1);
  view.reset();
  EXPECT_EQ(log_lines().back(), "close");
  // The runtime's events of a dropped view reach nothing.
  EXPECT_EQ(fake_fire_navigation_starting("https://elsewhere.test/", 0), 0);
  EXPECT_TRUE(asked.empty());
}

TEST_F(WebViewTest, PagesGetNoDialogsOfTheirOwnAndMayAlwaysBeLeft) {
  start_ready();
  // The runtime's own dialogs are off before the first page can open one.
  const auto lines = log_lines();
  const auto turned_off =
      std::find(lines.begin(), lines.end(), "settings default_script_dialogs 0");
  const auto first_page = std::find(lines.begin(), lines.end(), std::string("navigate ") + kStudio);
  EXPECT_LT(turned_off, first_page) << fake_log();

  struct Case {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
    const char* name;
    bool accepted;  // left unanswered, a dialog is dismissed
  };
  const Case cases[] = {
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, "alert", false},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, "confirm", false},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, "prompt", false},
      {COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, "beforeunload", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fake_fire_script_dialog(c.kind) != 0, c.accepted);
  }
}

TEST_F(WebViewTest, TurnsOffTheDeveloperToolsAndThePagesDialogsAndLeavesEveryOtherSetting) {
  start_ready();
  const auto lines = log_lines();
  const auto first_page = std::find(lines.begin(), lines.end(), std::string("navigate ") + kStudio);
  std::vector<std::string> before, after;
  for (auto line = lines.begin(); line != lines.end(); ++line)
    if (line->starts_with("settings "))
      (line < first_page ? before : after).push_back(*line);
  std::sort(before.begin(), before.end());
  EXPECT_EQ(before, (std::vector<std::string>{"settings default_script_dialogs 0",
                                              "settings dev_tools 0"}));
  EXPECT_TRUE(after.empty()) << fake_log();
}

TEST_F(WebViewTest, TellsOfEveryMainFrameLoadThatEndsAndOfNoFramesLoad) {
  start_ready();
  EXPECT_EQ(loads_ended, 0);
  fake_fire_navigation_completed(1);
  EXPECT_EQ(loads_ended, 1);
  // Refused by the navigation handler: the load ends all the same, without success.
  EXPECT_EQ(fake_fire_navigation_starting("https://elsewhere.test/page", 0), 1);
  fake_fire_navigation_completed(0);
  EXPECT_EQ(loads_ended, 2);
  fake_fire_frame_navigation_completed(1);
  EXPECT_EQ(loads_ended, 2);
}

TEST_F(WebViewTest, APageFloodReachesTheBrowserInABurstAndTheUsersOwnClicksAlways) {
  start_ready();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(fake_fire_new_window(("https://elsewhere.test/flood" + std::to_string(i)).c_str()),
              1);
    EXPECT_EQ(fake_fire_navigation_starting("https://elsewhere.test/away", 0), 1);
  }
  EXPECT_EQ(new_windows.size(), 20u);
  EXPECT_EQ(handed, (std::vector<std::string>{"https://elsewhere.test/flood0",
                                              "https://elsewhere.test/away",
                                              "https://elsewhere.test/flood1"}));
  EXPECT_EQ(host.reports, std::vector<std::string>{hand_off_dropped_line("main")});
  // The user's own click is not held back; what the same click opens next is the page's.
  fake_set_user_initiated(1);
  EXPECT_EQ(fake_fire_navigation_starting("https://elsewhere.test/clicked", 0), 1);
  EXPECT_EQ(fake_fire_new_window("https://elsewhere.test/clicked-popup"), 1);
  EXPECT_EQ(handed.back(), "https://elsewhere.test/clicked");
  EXPECT_EQ(handed.size(), 4u);
  EXPECT_EQ(host.reports.size(), 1u);
  // Once the page has been quiet for a while, the window's timer says how many were dropped.
  EXPECT_TRUE(pump_until([this] { return host.reports.size() > 1; }));
  EXPECT_EQ(host.reports, (std::vector<std::string>{hand_off_dropped_line("main"),
                                                    hand_off_row_ended_line("main", 38)}));
}

constexpr auto kPageProcessExited = COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;

TEST_F(WebViewTest, ReloadsAPageWhoseProcessDiedThreeTimesInARowAndAgainAfterANavigation) {
  start_ready();
  const std::string reloading =
      "harrowick: the web process of window \"main\" crashed; reloading the page";
  for (int death = 1; death <= 3; ++death) {
    fake_fire_process_failed(kPageProcessExited);
    EXPECT_EQ(count_logged("reload"), death);
  }
  // One death too many: the start page instead, once, and one line.
  fake_fire_process_failed(kPageProcessExited);
  fake_fire_process_failed(kPageProcessExited);
  EXPECT_EQ(count_logged("reload"), 3);
  EXPECT_EQ(count_logged("navigate harrowick-app://localhost/"), 1);
  EXPECT_EQ(host.reports,
            (std::vector<std::string>{reloading, reloading, reloading,
                                      "harrowick: the web process of window \"main\" crashed, 4 "
                                      "times in a row; showing the start page"}));

  // A page the program asks for starts a new row.
  view->navigate("https://studio.example.test/again");
  fake_fire_process_failed(kPageProcessExited);
  EXPECT_EQ(count_logged("reload"), 4);
  EXPECT_EQ(host.reports.back(), reloading);
  EXPECT_TRUE(failures.empty());
}

TEST_F(WebViewTest, ReloadsOnlyForTheProcessOfThePage) {
  start_ready();
  struct Case {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    const char* report;  // null: the page lives on, nothing is said or done
  };
  const Case cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       "harrowick: the web process of window \"main\" crashed; reloading the page"},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE,
       "harrowick: the web process of window \"main\" stopped answering; reloading the page"},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, nullptr},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, nullptr},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.kind));
    // A new view for each, so that no case counts toward another's row.
    fake_reset();
    host.reports.clear();
    view = create_web_view(*runtime, parent, spec, host, WebViewEvents{});
    ASSERT_TRUE(pump_until([] { return logged(std::string("navigate ") + kStudio); }));
    fake_fire_process_failed(c.kind);
    EXPECT_EQ(count_logged("reload"), c.report ? 1 : 0);
    EXPECT_EQ(host.reports,
              c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
  }
}

TEST_F(WebViewTest, AWebViewWhoseBrowserProcessEndedSaysSoOnceAndDoesNothingMore) {
  start_ready();
  fake_fire_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  EXPECT_EQ(failures,
            std::vector<std::string>{"its browser process ended; the window stays empty"});
  fake_fire_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  fake_fire_process_failed(kPageProcessExited);
  view->navigate("https://studio.example.test/again");
  EXPECT_EQ(failures.size(), 1u);
  EXPECT_EQ(count_logged("reload"), 0);
  EXPECT_FALSE(logged("navigate https://studio.example.test/again"));
  EXPECT_TRUE(host.reports.empty());
}

TEST_F(WebViewTest, ReportsAControllerThatCannotBeMadeAndDropsWhatWasAsked) {
  fake_fail_next_controller(E_ACCESSDENIED);
  start();
  view->navigate("https://studio.example.test/second");
  ASSERT_TRUE(pump_until([this] { return !failures.empty(); }));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("cannot make the web view: ")) << failures[0];
  EXPECT_TRUE(failures[0].ends_with("(0x80070005)")) << failures[0];
  for (const auto& line : log_lines())
    EXPECT_FALSE(line.starts_with("navigate")) << line;
}

TEST_F(WebViewTest, SaysSoWhenNoRuntimeIsInstalled) {
  SetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_NO_RUNTIME", L"1");
  const auto loaded = load_web_view_runtime(setup, host);
  SetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_NO_RUNTIME", nullptr);
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().problem, WebViewRuntimeProblem::RuntimeMissing);
  EXPECT_TRUE(loaded.error().text.starts_with("no WebView2 runtime is installed"))
      << loaded.error().text;
}

TEST_F(WebViewTest, RefusesARuntimeOlderThanTheRequiredOne) {
  for (const auto& version : test::kInstalledVersions) {
    const std::string installed = platform::from_wide_lossy(version.text);
    SCOPED_TRACE(installed);
    SetEnvironmentVariableW(L"HARROWICK_FAKE_WEBVIEW2_VERSION", version.text);
    const auto loaded = load_web_view_runtime(setup, host);
    if (version.order >= 0) {
      EXPECT_TRUE(loaded.has_value()) << loaded.error().text;
      continue;
    }
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().problem, WebViewRuntimeProblem::RuntimeTooOld);
    EXPECT_EQ(loaded.error().installed_version, installed);
    EXPECT_EQ(loaded.error().text, "the WebView2 runtime is too old: version " + installed +
                                       " is installed, 145.0.3800.47 or later is needed");
  }
}

}  // namespace
}  // namespace harrowick::framework::win32
