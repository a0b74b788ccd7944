// The framework's windows on a real display (the test runs under Xvfb): the page bridge seen
// from a page at the internal address, the handlers, window operations from any thread, and
// the end of a window by its page.

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "context/application_context.h"
#include "context/embedded_assets.h"
#include "framework/app.h"
#include "framework/command_request.h"
#include "framework/facilities/dialog.h"
#include "src/shell/link_events.h"

namespace harrowick::framework {
namespace {

constexpr std::string_view kPage = R"HTML(<!doctype html><script>
const invoke = window.__HARROWICK_INTERNALS__.invoke;
const outcome = p => Promise.resolve(p).then(v => ({ok: true, value: v === undefined ? null : v}),
                                             e => ({ok: false, error: String(e)}));
(async () => {
  const facts = {
    bare: await outcome(invoke('bare_command')),
    dialog: await outcome(invoke('plugin:dialog|message', {message: 'x'})),
    ungranted: await outcome(invoke('plugin:probe|other')),
    missing: await outcome(invoke('plugin:probe|absent')),
    fetch: await outcome(invoke('plugin:__harrowick_channel__|fetch', {id: 5})),
    alert: await outcome(window.alert('hi')),
    confirm: await outcome(window.confirm('sure?')),
    global: typeof window.harrowickDesktop,
    scriptRan: window.initScriptRan === true,
  };
  await invoke('plugin:probe|report', facts);
  window.open('https://elsewhere.example/popup');
})();
</script>)HTML";

constexpr std::string_view kClosingPage = "<!doctype html><script>window.close()</script>";

class TestAssets final : public EmbeddedAssets {
 public:
  std::optional<std::vector<std::uint8_t>> asset_get(std::string_view path) const override {
    std::string_view page;
    if (path == "/index.html")
      page = kPage;
    else if (path == "/close.html")
      page = kClosingPage;
    else
      return std::nullopt;
    return std::vector<std::uint8_t>(page.begin(), page.end());
  }
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> asset_entries()
      const override {
    return {};
  }
  std::vector<CspHash> asset_csp_hashes(std::string_view) const override { return {}; }
};

// Records what the page reports; the test grants the page exactly this one command.
class ProbeFacility final : public Facility {
 public:
  explicit ProbeFacility(std::shared_ptr<std::optional<Json>> reported)
      : reported_(std::move(reported)) {}
  std::string name() const override { return "probe"; }
  std::expected<void, std::string> setup(const ApplicationHandle&, const Json*) override {
    return {};
  }
  std::optional<std::expected<Json, std::string>> handle_command(std::string_view command,
                                                                 const Json& args) override {
    if (command == "report" || command == "absent") {
      if (command == "absent")
        return std::nullopt;
      *reported_ = args;
      return Json(true);
    }
    return std::nullopt;
  }

 private:
  std::shared_ptr<std::optional<Json>> reported_;
};

Context test_context() {
  auto context = context::build_application_context(context::program_asset_table());
  EXPECT_TRUE(context);
  GrantTables grants;
  for (const char* command : {"plugin:probe|report", "plugin:probe|absent"})
    grants.allowed_commands[command].push_back(
        CommandGrant{std::nullopt, {"*"}, {}, ExecutionContext::local()});
  context->authority =
      MadeOnFirstRead<AccessAuthority>::made(AccessAuthority({}, std::move(grants)));
  context->assets = std::make_unique<TestAssets>();
  return std::move(*context);
}

bool spin_until(const std::function<bool()>& done,
                std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

GtkWidget* toplevel_titled(const char* title) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item; item = item->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(item->data));
    if (t && std::string_view(t) == title)
      found = GTK_WIDGET(item->data);
  }
  g_list_free(windows);
  return found;
}

GtkWidget* button_labelled(GtkWidget* root, std::string_view label) {
  if (GTK_IS_BUTTON(root)) {
    const char* text = gtk_button_get_label(GTK_BUTTON(root));
    if (text && std::string_view(text) == label)
      return root;
  }
  if (!GTK_IS_CONTAINER(root))
    return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* item = children; item && !found; item = item->next)
    found = button_labelled(GTK_WIDGET(item->data), label);
  g_list_free(children);
  return found;
}

Url url(std::string_view text) {
  return *parse_url(text);
}

TEST(Window, LocalPageBridgeHandlersAndOperations) {
  auto reported = std::make_shared<std::optional<Json>>();
  auto app = AppBuilder()
                 .add_facility(make_dialog_facility())
                 .add_facility(std::make_unique<ProbeFacility>(reported))
                 .build_app(test_context());
  ASSERT_TRUE(app);
  const auto handle = app->handle();

  std::vector<std::string> asked;
  std::vector<std::string> new_windows;
  WebviewWindowSettings settings{
      .label = "main",
      .url = url("harrowick-app://localhost/index.html"),
      .title = "Probe",
      .inner_width = 640,
      .inner_height = 480,
      .min_inner_width = 320,
      .min_inner_height = 240,
      .initialization_script = "window.initScriptRan = true;",
      .on_navigation =
          [&](const Url& address, const HandOffPermit&) {
            asked.push_back(address.as_str());
            return address.scheme() == "harrowick-app";
          },
      .on_new_window =
          [&](Url address, NewWindowFeatures, const HandOffPermit&) {
            new_windows.push_back(address.as_str());
            return NewWindowResponse::Deny;
          },
      .on_unclicked_download = nullptr,
  };
  auto window = handle.new_webview_window(std::move(settings));
  ASSERT_TRUE(window) << window.error().message;
  WebviewWindowSettings same_label;
  same_label.label = "main";
  same_label.url = url("about:blank");
  EXPECT_FALSE(handle.new_webview_window(std::move(same_label)));

  ASSERT_TRUE(spin_until([&] { return reported->has_value() && !new_windows.empty(); }));
  const Json expected = {
      {"bare", {{"ok", false}, {"error", "Command bare_command not found"}}},
      {"dialog", {{"ok", false}, {"error", "Command plugin:dialog|message not allowed by ACL"}}},
      {"ungranted", {{"ok", false}, {"error", "Command plugin:probe|other not allowed by ACL"}}},
      {"missing", {{"ok", false}, {"error", "Command plugin:probe|absent not found"}}},
      {"fetch", {{"ok", false}, {"error", "channel 5 not found"}}},
      {"alert", {{"ok", true}, {"value", nullptr}}},
      {"confirm", {{"ok", true}, {"value", false}}},
      {"global", "undefined"},
      {"scriptRan", true},
  };
  EXPECT_EQ(**reported, expected);
  EXPECT_EQ(asked, std::vector<std::string>{"harrowick-app://localhost/index.html"});
  EXPECT_EQ(new_windows, std::vector<std::string>{"https://elsewhere.example/popup"});

  // Operations: found by label, carried out on the loop thread whoever sends them.
  GtkWidget* widget = toplevel_titled("Probe");
  ASSERT_NE(widget, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(widget));
  // No icon of its own: the window has the context's default window icon.
  const auto& icon = handle.context().default_window_icon.get();
  ASSERT_TRUE(icon);
  GdkPixbuf* shown_icon = gtk_window_get_icon(GTK_WINDOW(widget));
  ASSERT_NE(shown_icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(shown_icon), int(icon->width));
  EXPECT_EQ(gdk_pixbuf_get_height(shown_icon), int(icon->height));
  auto found = handle.get_webview_window("main");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->webview_label(), "main");
  ASSERT_TRUE(found->hide());
  EXPECT_FALSE(gtk_widget_get_visible(widget));  // at once on the loop thread

  std::thread other([&] { ASSERT_TRUE(handle.get_webview_window("main")->show()); });
  other.join();
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_visible(widget); }));

  handle.cleanup_before_exit();
  EXPECT_FALSE(gtk_widget_get_visible(widget));
  ASSERT_TRUE(found->show());
  ASSERT_TRUE(found->set_focus());
  ASSERT_TRUE(found->unminimize());

  // A refused navigation asks the handler and loads nothing.
  ASSERT_TRUE(found->navigate(url("https://elsewhere.example/page")));
  ASSERT_TRUE(spin_until([&] { return asked.size() == 2; }));
  EXPECT_EQ(asked.back(), "https://elsewhere.example/page");

  // A page that closes its window: the window is gone, the other one stays.
  WebviewWindowSettings closing;
  closing.label = "closing";
  closing.url = url("harrowick-app://localhost/close.html");
  closing.title = "Closing";
  ASSERT_TRUE(handle.new_webview_window(std::move(closing)));
  ASSERT_TRUE(handle.get_webview_window("closing"));
  ASSERT_TRUE(spin_until([&] { return !handle.get_webview_window("closing"); }));
  EXPECT_EQ(toplevel_titled("Closing"), nullptr);
  EXPECT_TRUE(handle.get_webview_window("main"));
}

// The first address is decided before the web process starts: a refusal still loads nothing,
// the handler (which may hand the address to the system browser) runs once for it, and the
// navigations after it ask again. A navigation to the same address is one of its own, whether
// it comes once the refused load has ended or at once, while the web process is still starting
// (it then replaces the first load and must not be taken for it).
void refuse_first_address_then_navigate_to_it(bool after_first_load_ended) {
  const std::string address = "harrowick-app://localhost/index.html";
  auto reported = std::make_shared<std::optional<Json>>();
  auto app = AppBuilder()
                 .add_facility(std::make_unique<ProbeFacility>(reported))
                 .build_app(test_context());
  ASSERT_TRUE(app);
  const auto handle = app->handle();
  std::vector<std::string> asked;
  WebviewWindowSettings settings;
  settings.label = "main";
  settings.url = url(address);
  settings.title = "Refused";
  settings.on_navigation = [&](const Url& asked_for, const HandOffPermit&) {
    asked.push_back(asked_for.as_str());
    return asked.size() > 1;
  };
  ASSERT_TRUE(handle.new_webview_window(std::move(settings)));
  bool load_ended = false;
  handle.after_first_page_load([&] { load_ended = true; });
  EXPECT_FALSE(load_ended);
  GtkWidget* widget = toplevel_titled("Refused");
  ASSERT_NE(widget, nullptr);
  if (after_first_load_ended) {
    // The refused load ends too, as a failed one, and so releases what waits for it.
    ASSERT_TRUE(spin_until([&] { return load_ended; }));
    // Time for a page that should not have loaded to report.
    EXPECT_FALSE(spin_until([&] { return reported->has_value(); }, std::chrono::seconds(1)));
    EXPECT_EQ(asked, std::vector<std::string>{address});
  }

  ASSERT_TRUE(handle.get_webview_window("main")->navigate(url(address)));
  ASSERT_TRUE(spin_until([&] { return reported->has_value(); }));
  EXPECT_EQ(asked, std::vector<std::string>(2, address));
  gtk_widget_destroy(widget);
}

TEST(Window, RefusedFirstAddressIsAskedOnceAndLoadsNothing) {
  refuse_first_address_then_navigate_to_it(true);
}

TEST(Window, NavigationWhileTheWebProcessStartsIsNotTakenForTheRefusedFirst) {
  refuse_first_address_then_navigate_to_it(false);
}

}  // namespace
}  // namespace harrowick::framework

namespace harrowick::framework {
namespace {

WebviewWindowSettings blank_window(std::string label) {
  WebviewWindowSettings settings;
  settings.label = std::move(label);
  settings.url = url("about:blank");
  settings.title = "Blank";
  return settings;
}

TEST(MainThreadMessages, FromOtherThreadsRunOnTheLoopThreadInOrder) {
  auto app = AppBuilder().build_app(test_context());
  ASSERT_TRUE(app);
  const auto handle = app->handle();
  std::vector<int> order;
  std::mutex order_mutex;
  std::vector<std::thread::id> threads;
  std::thread early(
      [&] { ASSERT_TRUE(handle.send_main_thread_message([&] { order.push_back(0); })); });
  early.join();
  // Posted before the GUI existed: waits for it, then runs first.
  ASSERT_TRUE(handle.new_webview_window(blank_window("main")));
  std::thread sender([&] {
    for (int i = 1; i <= 50; ++i)
      ASSERT_TRUE(handle.send_main_thread_message([&, i] {
        std::lock_guard lock(order_mutex);
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
  });
  sender.join();
  ASSERT_TRUE(spin_until([&] {
    std::lock_guard lock(order_mutex);
    return order.size() == 51;
  }));
  for (int i = 0; i <= 50; ++i)
    EXPECT_EQ(order[i], i);
  for (const auto& id : threads)
    EXPECT_EQ(id, std::this_thread::get_id());
}

// An exit that did not happen (an installer whose start was refused) gives back exactly the
// windows the clean-up before it hid; and a second start shows a hidden main window, where
// unminimizing and focusing alone leave it hidden.
TEST(Window, HiddenWindowsComeBackAfterAnAbandonedExitAndForASecondStart) {
  auto app = AppBuilder().build_app(test_context());
  ASSERT_TRUE(app);
  const auto handle = app->handle();
  WebviewWindowSettings main = blank_window("main");
  main.title = "Comes back";
  ASSERT_TRUE(handle.new_webview_window(std::move(main)));
  WebviewWindowSettings aside = blank_window("aside");
  aside.title = "Stays hidden";
  ASSERT_TRUE(handle.new_webview_window(std::move(aside)));
  GtkWidget* main_widget = toplevel_titled("Comes back");
  GtkWidget* aside_widget = toplevel_titled("Stays hidden");
  ASSERT_NE(main_widget, nullptr);
  ASSERT_NE(aside_widget, nullptr);
  ASSERT_TRUE(handle.get_webview_window("aside")->hide());
  ASSERT_TRUE(spin_until([&] { return !gtk_widget_get_visible(aside_widget); }));

  // From another thread, as the update task does it.
  std::thread update_task([&] {
    handle.cleanup_before_exit();
    handle.undo_cleanup_before_exit();
  });
  update_task.join();
  ASSERT_TRUE(spin_until([&] { return gtk_widget_get_visible(main_widget); }));
  EXPECT_FALSE(gtk_widget_get_visible(aside_widget));

  handle.cleanup_before_exit();
  ASSERT_FALSE(gtk_widget_get_visible(main_widget));
  std::thread second_start([&] { shell::on_second_instance(handle, {"harrowick"}, "/somewhere"); });
  second_start.join();
  EXPECT_TRUE(spin_until([&] { return gtk_widget_get_visible(main_widget); }));
  EXPECT_FALSE(gtk_widget_get_visible(aside_widget));
  gtk_widget_destroy(aside_widget);
  gtk_widget_destroy(main_widget);
}

TEST(MessageDialog, ShowsCustomButtonsAndAnswersTheWaitingThread) {
  auto app = AppBuilder().add_facility(make_dialog_facility()).build_app(test_context());
  ASSERT_TRUE(app);
  const auto handle = app->handle();
  // The program asks only once its window is up; the GUI exists from then on.
  ASSERT_TRUE(handle.new_webview_window(blank_window("main")));

  MessageDialog dialog;
  dialog.message = "An update is installed.";
  dialog.buttons = {MessageDialogButtons::Kind::OkCancelCustom, "Restart now", "Later"};
  EXPECT_FALSE(show_message_dialog_blocking(handle, dialog));  // not on the loop thread

  std::optional<std::expected<bool, FrameworkError>> answer;
  std::thread asker([&] { answer = show_message_dialog_blocking(handle, dialog); });
  GtkWidget* shown = nullptr;
  ASSERT_TRUE(spin_until([&] { return (shown = toplevel_titled("Harrowick")) != nullptr; }));
  ASSERT_NE(button_labelled(shown, "Later"), nullptr);
  GtkWidget* restart = button_labelled(shown, "Restart now");
  ASSERT_NE(restart, nullptr);
  gtk_button_clicked(GTK_BUTTON(restart));
  asker.join();
  ASSERT_TRUE(answer && *answer);
  EXPECT_TRUE(**answer);
}

}  // namespace
}  // namespace harrowick::framework
