// The Windows GUI backend for real: the module beside this program, loaded by the core as the
// program loads it, real top-level windows under Wine on an X display, the core's own posting
// from other threads. Only the WebView2 runtime is the stand-in (fake_webview2.cpp) beside it.

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "context/application_context.h"
#include "framework/app_core.h"
#include "platform/process.h"
#include "src/shell/link_events.h"
#include "tests/windows/child_process.h"
#include "tests/windows/message_wait.h"
#include "tests/windows/web_view/fake_webview2.h"

namespace harrowick::framework {
namespace {

constexpr const char* kStudio = "https://studio.example.test/";
constexpr wchar_t kWindowClass[] = L"HarrowickWindow";

// Waits for `done` with a generous limit, handling this thread's messages meanwhile when
// `pump` is on (the stand-in runtime completes its calls through them).
bool wait_for(const std::function<bool()>& done, bool pump = false) {
  return harrowick::test::wait_for_messages(done, std::chrono::seconds(30), pump);
}

bool logged(const std::string& line) {
  return ("\n" + std::string(fake_log())).find("\n" + line + "\n") != std::string::npos;
}

std::string bounds_line(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return "bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom);
}

SIZE client_size(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return SIZE{client.right, client.bottom};
}

// A 32 by 32 icon: left half opaque red, right half transparent blue.
RgbaImage half_red_icon() {
  RgbaImage image;
  image.width = image.height = 32;
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) {
      const bool left = x < 16;
      image.pixels.insert(image.pixels.end(),
                          {std::uint8_t(left ? 255 : 0), 0, std::uint8_t(left ? 0 : 255),
                           std::uint8_t(left ? 255 : 0)});
    }
  return image;
}

// An icon's colour pixels, top-down B G R A, and its width.
std::pair<std::vector<std::uint8_t>, int> icon_pixels(HICON icon) {
  ICONINFO parts{};
  if (!GetIconInfo(icon, &parts))
    return {};
  BITMAP bitmap{};
  GetObjectW(parts.hbmColor, sizeof bitmap, &bitmap);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = bitmap.bmWidth;
  info.bmiHeader.biHeight = -bitmap.bmHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(std::size_t(bitmap.bmWidth) * bitmap.bmHeight * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, parts.hbmColor, 0, bitmap.bmHeight, pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
  return {pixels, bitmap.bmWidth};
}

// The DPI this run expects of the window: the prefix's setting, told by the test's runner.
UINT expected_dpi() {
  wchar_t value[16];
  const DWORD length = GetEnvironmentVariableW(L"HARROWICK_EXPECTED_DPI", value, 16);
  return length > 0 && length < 16 ? static_cast<UINT>(_wtoi(value)) : USER_DEFAULT_SCREEN_DPI;
}

// The work area this run's screen gives the window (HARROWICK_EXPECTED_FIT, "left top right
// bottom"), told by the test's runner when the window does not fit in it at its inner size.
std::optional<RECT> expected_fit() {
  wchar_t value[64];
  const DWORD length = GetEnvironmentVariableW(L"HARROWICK_EXPECTED_FIT", value, 64);
  RECT area{};
  if (length == 0 || length >= 64 ||
      swscanf(value, L"%ld %ld %ld %ld", &area.left, &area.top, &area.right, &area.bottom) != 4)
    return std::nullopt;
  return area;
}

std::string rect_text(const RECT& rect) {
  return std::to_string(rect.left) + " " + std::to_string(rect.top) + " " +
         std::to_string(rect.right) + " " + std::to_string(rect.bottom);
}

LONG scaled(double logical, UINT dpi) {
  return static_cast<LONG>(logical * dpi / USER_DEFAULT_SCREEN_DPI + 0.5);
}

// The core with its backend, the module beside this program, and a context whose window icon
// is half_red_icon; null (with a failure) when either cannot be made.
std::shared_ptr<detail::AppCore> make_core() {
  platform::record_process_start();
  auto context = context::build_application_context(context::program_asset_table());
  EXPECT_TRUE(context.has_value());
  if (!context)
    return nullptr;
  context->default_window_icon = MadeOnFirstRead<std::optional<RgbaImage>>::made(half_red_icon());
  auto core = std::make_shared<detail::AppCore>(std::move(*context));
  auto backend = core->ensure_backend();
  EXPECT_TRUE(backend.has_value()) << backend.error();
  return backend ? core : nullptr;
}

// The main window as the shell asks for it.
WebviewWindowSettings main_window_settings() {
  WebviewWindowSettings settings;
  settings.label = "main";
  settings.url = *parse_url(kStudio);
  settings.title = "Harrowick";
  settings.inner_width = 1440;
  settings.inner_height = 900;
  settings.min_inner_width = 800;
  settings.min_inner_height = 560;
  return settings;
}

bool no_display() {
  return GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0;
}

// A core on the stand-in runtime, with no window yet.
class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (no_display())
      GTEST_SKIP() << "no X display for Wine's windows (DISPLAY is not set)";
    fake_reset();
    core = make_core();
    ASSERT_NE(core, nullptr);
  }
  void TearDown() override {
    core.reset();
    fake_reset();
  }

  std::shared_ptr<detail::AppCore> core;
};

class WindowTest : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    if (IsSkipped() || HasFatalFailure())
      return;
    auto made = core->handle().new_webview_window(main_window_settings());
    ASSERT_TRUE(made.has_value()) << made.error().message;
    main.emplace(*made);
    window = FindWindowW(kWindowClass, L"Harrowick");
    ASSERT_NE(window, nullptr);
    // The stand-in runtime has made the web view and it shows the first page.
    ASSERT_TRUE(wait_for([] { return logged(std::string("navigate ") + kStudio); }, true))
        << fake_log();
  }

  void TearDown() override {
    if (worker.joinable())
      worker.join();
    CoreTest::TearDown();
  }

  // Runs the loop on this thread while `drive` runs on another; the loop must end when the
  // window is closed, which `drive` does last.
  void run_loop_while(std::function<void()> drive) {
    worker = std::thread([this, drive = std::move(drive)] {
      drive();
      if (IsWindow(window))
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    core->backend->run();
    worker.join();
  }

  std::optional<WindowHandle> main;
  HWND window = nullptr;
  std::thread worker;
};

TEST_F(WindowTest, OpensAtItsSizeWithItsTitleIconAndMinimum) {
  const UINT dpi = GetDpiForWindow(window);
  EXPECT_EQ(dpi, expected_dpi());
  EXPECT_TRUE(IsWindowVisible(window));
  if (const auto fit = expected_fit()) {
    // Too large for the screen: the window fills the work area of its monitor (the screen less
    // the taskbar) and no more.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor));
    EXPECT_EQ(rect_text(monitor.rcWork), rect_text(*fit));
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(rect_text(outer), rect_text(*fit));
  } else {
    const SIZE inner = client_size(window);
    EXPECT_EQ(inner.cx, scaled(1440, dpi));
    EXPECT_EQ(inner.cy, scaled(900, dpi));
  }
  // The web view fills the client area.
  EXPECT_TRUE(wait_for([&] { return logged(bounds_line(window)); }, true)) << fake_log();

  // Made smaller than allowed, the window stops at its minimum, and the web view follows.
  SetWindowPos(window, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  const SIZE least = client_size(window);
  EXPECT_EQ(least.cx, scaled(800, dpi));
  EXPECT_EQ(least.cy, scaled(560, dpi));
  EXPECT_TRUE(wait_for([&] { return logged(bounds_line(window)); }, true)) << fake_log();

  // Both icons come from the context's pixels, colours and transparency kept.
  for (const WPARAM kind : {ICON_BIG, ICON_SMALL}) {
    const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, kind, 0));
    ASSERT_NE(icon, nullptr) << "icon kind " << kind;
    const auto [pixels, width] = icon_pixels(icon);
    ASSERT_GT(width, 0);
    const std::size_t row = std::size_t(width / 2) * width * 4;
    const std::uint8_t* left = &pixels[row + std::size_t(width / 8) * 4];
    const std::uint8_t* right = &pixels[row + std::size_t(width * 7 / 8) * 4];
    EXPECT_EQ((std::vector<int>{left[0], left[1], left[2], left[3]}),
              (std::vector<int>{0, 0, 255, 255}))
        << "icon kind " << kind;
    EXPECT_EQ(right[3], 0) << "icon kind " << kind;
  }

  // Closed by its user, the last window ends the loop and the core hears of it.
  PostMessageW(window, WM_CLOSE, 0, 0);
  core->backend->run();
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(core->handle().get_webview_window("main").has_value());
}

TEST_F(WindowTest, CarriesOutOperationsPostedFromAnotherThreadInOrder) {
  // Another window of the program takes the foreground first.
  HWND other = CreateWindowW(L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 200,
                             nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  std::vector<std::string> failed;
  const auto check = [&failed](const char* what, const std::function<bool()>& done) {
    if (!wait_for(done))
      failed.push_back(what);
  };
  const auto on_loop = [this](std::function<void()> call) {
    (void)core->handle().send_main_thread_message(std::move(call));
  };
  run_loop_while([&] {
    (void)main->hide();
    check("hidden", [&] { return !IsWindowVisible(window); });
    (void)main->show();
    check("shown", [&] { return IsWindowVisible(window) != FALSE; });

    // An installer start that was refused gives back the window hidden before it; a second
    // start shows a hidden window too.
    core->handle().cleanup_before_exit();
    check("hidden before exit", [&] { return !IsWindowVisible(window); });
    core->handle().undo_cleanup_before_exit();
    check("shown after the abandoned exit", [&] { return IsWindowVisible(window) != FALSE; });
    (void)main->hide();
    check("hidden again", [&] { return !IsWindowVisible(window); });
    shell::on_second_instance(core->handle(), {"harrowick.exe"}, "C:\\");
    check("shown by a second start", [&] { return IsWindowVisible(window) != FALSE; });

    on_loop([this] { ShowWindow(window, SW_MINIMIZE); });
    check("minimized", [&] { return IsIconic(window) != FALSE; });
    (void)main->unminimize();
    check("restored", [&] { return !IsIconic(window) && IsWindowVisible(window); });

    // Asked again every half second: the X focus events of the restore can come after the
    // first request and give the foreground back to the restored window.
    check("other in front", [&, next = std::chrono::steady_clock::time_point()]() mutable {
      if (GetForegroundWindow() == other)
        return true;
      if (std::chrono::steady_clock::now() >= next) {
        on_loop([other] { SetForegroundWindow(other); });
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      }
      return false;
    });
    (void)main->set_focus();
    check("in front", [&] { return GetForegroundWindow() == window; });

    for (const char* address : {"https://studio.example.test/a", "https://studio.example.test/b",
                                "https://studio.example.test/c"})
      (void)main->navigate(*parse_url(address));
    check("navigated in order", [] {
      const std::string log = fake_log();
      const auto a = log.find("navigate https://studio.example.test/a\n");
      const auto b = log.find("navigate https://studio.example.test/b\n");
      const auto c = log.find("navigate https://studio.example.test/c\n");
      return a != std::string::npos && b != std::string::npos && c != std::string::npos && a < b &&
             b < c;
    });
  });
  DestroyWindow(other);
  EXPECT_TRUE(failed.empty()) << ::testing::PrintToString(failed) << "\n" << fake_log();
  EXPECT_FALSE(IsWindow(window));
}

// Any process of the desktop can post to the loop's message window (its class is no secret):
// another process posts every application message with made-up parameters, addresses among
// them. The loop runs none of them as a call of its own and goes on with the program's.
TEST_F(WindowTest, MessagesOfAnotherProcessRunNothingOnTheLoop) {
  std::optional<harrowick::testing::ChildRun> poster;
  std::atomic<bool> ran_after = false;
  run_loop_while([&] {
    harrowick::testing::Child child({"post", "HarrowickMessageLoop"});
    poster = child.wait();
    (void)core->handle().send_main_thread_message([&] { ran_after = true; });
    wait_for([&] { return ran_after.load(); });
  });
  ASSERT_TRUE(poster.has_value());
  EXPECT_EQ(poster->exit_code, 0u) << "the helper found no message window of the loop";
  EXPECT_TRUE(ran_after);
}

TEST_F(WindowTest, ThePageClosingItsWindowEndsTheLoop) {
  run_loop_while([this] {
    (void)core->handle().send_main_thread_message([] { fake_fire_window_close_requested(); });
    wait_for([this] { return !IsWindow(window); });
  });
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(logged("close")) << fake_log();
  EXPECT_FALSE(core->handle().get_webview_window("main").has_value());
}

TEST_F(WindowTest, WorkAfterTheFirstPageLoadWaitsForItsEnd) {
  bool ran = false;
  core->handle().after_first_page_load([&ran] { ran = true; });
  EXPECT_FALSE(ran);
  // The first page failed to load (the runtime's event comes on the loop thread, this one).
  fake_fire_navigation_completed(0);
  EXPECT_TRUE(ran);
}

// The texts of a top-level window's buttons.
std::vector<std::wstring> button_texts(HWND dialog) {
  std::vector<std::wstring> texts;
  EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        wchar_t name[32];
        wchar_t text[256];
        GetClassNameW(child, name, 32);
        if (lstrcmpiW(name, L"Button") == 0 && GetWindowTextW(child, text, 256) > 0)
          reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(text);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return texts;
}

TEST_F(WindowTest, MessageDialogShowsItsOwnButtonsAndAnswersOnTheLoopThread) {
  std::atomic<int> answers{0};
  std::atomic<bool> answer{false};
  std::atomic<bool> on_loop_thread{false};
  const auto loop_thread = std::this_thread::get_id();
  MessageDialog dialog;
  dialog.title = "Update ready";
  dialog.message = "A new version is installed.";
  dialog.buttons = {MessageDialogButtons::Kind::OkCancelCustom, "Restart now", "Later"};
  std::vector<std::wstring> buttons;
  bool loop_ran_meanwhile = false;
  ASSERT_TRUE(core->handle()
                  .show_message_dialog(dialog,
                                       [&](bool ok) {
                                         answer = ok;
                                         on_loop_thread = std::this_thread::get_id() == loop_thread;
                                         ++answers;
                                       })
                  .has_value());
  run_loop_while([&] {
    HWND shown = nullptr;
    wait_for([&] { return (shown = FindWindowW(nullptr, L"Update ready")) != nullptr; });
    if (!shown)
      return;
    wait_for([&] { return (buttons = button_texts(shown)).size() >= 2; });
    // The loop goes on while the dialog is up.
    std::atomic<bool> ran{false};
    (void)core->handle().send_main_thread_message([&ran] { ran = true; });
    loop_ran_meanwhile = wait_for([&] { return ran.load(); });
    PostMessageW(shown, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    wait_for([&] { return answers.load() > 0; });
  });
  EXPECT_EQ(buttons, (std::vector<std::wstring>{L"Restart now", L"Later"}));
  EXPECT_TRUE(loop_ran_meanwhile);
  EXPECT_EQ(answers.load(), 1);
  EXPECT_TRUE(answer.load());
  EXPECT_TRUE(on_loop_thread.load());
}

// The main window's build, which waits for its web view while the loop runs.
class WindowBuildTest : public CoreTest {};

// A window whose web view cannot be made or set up is not built: the build fails with the
// reason, and no window is left, on the screen or in the core.
TEST_F(WindowBuildTest, FailsWithAWebViewThatCannotBeMade) {
  struct Case {
    const char* name;
    void (*refuse)();
    const char* reason;
    const char* code;
  };
  const Case cases[] = {
      {"the controller is refused", [] { fake_fail_next_controller(E_ACCESSDENIED); },
       "cannot make the web view: ", "(0x80070005)"},
      {"the handlers are refused", [] { fake_offer_later_interfaces(0); },
       "cannot listen to the web view: ", "(0x80004002)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_reset();
    c.refuse();
    auto made = core->handle().new_webview_window(main_window_settings());
    ASSERT_FALSE(made.has_value());
    EXPECT_TRUE(made.error().message.starts_with(c.reason)) << made.error().message;
    EXPECT_TRUE(made.error().message.ends_with(c.code)) << made.error().message;
    EXPECT_EQ(FindWindowW(kWindowClass, nullptr), nullptr);
    EXPECT_FALSE(core->handle().get_webview_window("main").has_value());
    EXPECT_FALSE(logged(std::string("navigate ") + kStudio)) << fake_log();
  }
}

// The build returns once the web view shows the first page. What other threads posted
// meanwhile waits for the loop outside the build (a second start's link then finds the window
// and the setup step's listener in place).
TEST_F(WindowBuildTest, ReturnsWithItsWebViewReadyAndLeavesPostedWorkForTheLoop) {
  std::atomic<bool> ran = false;
  std::thread([&] { (void)core->handle().send_main_thread_message([&] { ran = true; }); }).join();
  auto made = core->handle().new_webview_window(main_window_settings());
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_TRUE(logged(std::string("navigate ") + kStudio)) << fake_log();
  EXPECT_FALSE(ran.load());
  EXPECT_TRUE(wait_for([&] { return ran.load(); }, true));
  EXPECT_TRUE(core->handle().get_webview_window("main").has_value());
}

// Closed by its user before its web view is made, the window is gone and the loop is to end;
// that is no failure of the build.
TEST_F(WindowBuildTest, ClosedWhileItsWebViewIsMadeEndsTheLoop) {
  fake_hold_controllers(1);
  std::thread closer([] {
    HWND shown = nullptr;
    if (wait_for([&] { return (shown = FindWindowW(kWindowClass, L"Harrowick")) != nullptr; }))
      PostMessageW(shown, WM_CLOSE, 0, 0);
  });
  auto made = core->handle().new_webview_window(main_window_settings());
  closer.join();
  EXPECT_TRUE(made.has_value());
  EXPECT_EQ(FindWindowW(kWindowClass, nullptr), nullptr);
  EXPECT_FALSE(core->handle().get_webview_window("main").has_value());
  MSG quit{};
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

}  // namespace
}  // namespace harrowick::framework
