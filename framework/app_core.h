#pragma once

// The shared state behind App, ApplicationHandle and WindowHandle. Internal to the framework.

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "framework/app.h"
#include "framework/gui_backend.h"

namespace harrowick::framework {
namespace detail {

struct WindowRecord {
  std::string label;
  std::string webview_label;
};

struct AppCore final : std::enable_shared_from_this<AppCore>, GuiHost {
  explicit AppCore(Context context_in) : context(std::move(context_in)) {}
  ~AppCore() override;

  ApplicationHandle handle() { return ApplicationHandle(shared_from_this()); }
  WindowHandle window_handle(const WindowRecord& record) {
    return WindowHandle(shared_from_this(), record.label, record.webview_label);
  }

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }
  std::expected<void, FrameworkError> post(std::function<void()> operation);
  // With queue_mutex held: asks the backend, once it exists, for one turn of the posted
  // operations, unless one is pending already.
  void wake_loop_for_queue();

  // Loads the GUI backend on first use; main thread only.
  std::expected<GuiBackend*, std::string> ensure_backend();

  // GuiHost
  std::string answer_bridge_message(const std::string& label, const std::string& request,
                                    const std::string& address) override;
  void window_opened(const std::string& label) override;
  void window_closed(const std::string& label) override;
  void run_posted_operations() override;
  void report(const std::string& line) override;
  void page_load_ended(const std::string& label) override;

  const Context context;
  std::string invoke_key;
  std::string first_page_host;  // empty when not known before the first window
  std::thread::id main_thread = std::this_thread::get_id();
  std::vector<std::unique_ptr<Facility>> facilities;
  SetupHook setup;

  // Held for one access check at a time.
  std::mutex authority_mutex;

  mutable std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;

  std::mutex event_mutex;
  std::uint64_t next_listener_id = 1;
  std::map<std::string,
           std::vector<
               std::pair<std::uint64_t, std::shared_ptr<std::function<void(const std::string&)>>>>>
      listeners;

  std::mutex queue_mutex;
  std::deque<std::function<void()>> queue;
  // Set once the backend exists: until then nothing can wake the loop, and the queue waits
  // for the loop's start.
  GuiBackend* waker = nullptr;
  bool wake_pending = false;
  std::atomic<bool> loop_ended = false;

  // Labels of the open windows; the windows themselves belong to the backend.
  // What waits for the first page load to end, until it has.
  std::mutex first_load_mutex;
  bool first_load_ended = false;
  std::vector<std::function<void()>> after_first_load;

  std::mutex windows_mutex;
  std::vector<WindowRecord> windows;

  // Loaded on the first window, dialog or when the loop starts; main thread only.
  std::unique_ptr<GuiBackend> backend;
};

}  // namespace detail
}  // namespace harrowick::framework
