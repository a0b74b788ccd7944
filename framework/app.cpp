#include "framework/app.h"

#include <utility>

#include <cxxabi.h>

#include <cstdlib>

#include <fmt/core.h>

#include "framework/app_core.h"
#include "framework/command_request.h"
#include "framework/gui_backend_loader.h"
#include "framework/invoke_key.h"
#include "framework/page_scripts.h"
#include "platform/process.h"
#include "platform/stderr.h"

namespace harrowick::framework {
namespace detail {

AppCore::~AppCore() = default;

namespace {

std::string demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status != 0 || readable == nullptr)
    return name;
  std::string text(readable);
  std::free(readable);
  return text;
}

}  // namespace

void state_missing(const std::type_info& type) {
  platform::fatal_stop("state looked up before it was registered", demangle(type.name()));
}

std::shared_ptr<void> find_state(const AppCore& core, std::type_index type) {
  std::lock_guard lock(core.state_mutex);
  const auto found = core.states.find(type);
  return found == core.states.end() ? nullptr : found->second;
}

bool insert_state(AppCore& core, std::type_index type, std::shared_ptr<void> value) {
  std::lock_guard lock(core.state_mutex);
  return core.states.emplace(type, std::move(value)).second;
}

std::expected<void, FrameworkError> AppCore::post(std::function<void()> operation) {
  if (loop_ended)
    return std::unexpected(FrameworkError{"the event loop has ended"});
  if (on_main_thread()) {
    operation();
    return {};
  }
  std::lock_guard lock(queue_mutex);
  queue.push_back(std::move(operation));
  wake_loop_for_queue();
  return {};
}

void AppCore::wake_loop_for_queue() {
  if (waker && !queue.empty() && !wake_pending) {
    wake_pending = true;
    waker->wake();
  }
}

void AppCore::run_posted_operations() {
  for (;;) {
    std::function<void()> operation;
    {
      std::lock_guard lock(queue_mutex);
      if (queue.empty()) {
        wake_pending = false;
        return;
      }
      operation = std::move(queue.front());
      queue.pop_front();
    }
    operation();
  }
}

std::expected<GuiBackend*, std::string> AppCore::ensure_backend() {
  if (backend)
    return backend.get();
  GuiBackendSetup setup;
  setup.identifier = context.settings.identifier;
  setup.product_name = context.package_info.name;
  setup.assets = context.assets.get();
  setup.first_page_host = first_page_host;
  setup.window_icon = [this]() -> const RgbaImage* {
    const auto& icon = context.default_window_icon.get();
    return icon ? &*icon : nullptr;
  };
  auto loaded = load_gui_backend(*this, setup);
  if (!loaded)
    return std::unexpected(loaded.error());
  backend = std::move(*loaded);
  std::lock_guard lock(queue_mutex);
  waker = backend.get();
  wake_loop_for_queue();  // for what other threads posted while there was no loop to wake
  return backend.get();
}

std::string AppCore::answer_bridge_message(const std::string& label,
                                           const std::string& request_text,
                                           const std::string& address) {
  const auto request = parse_command_request(request_text);
  if (!request || request->key != invoke_key) {
    (void)platform::write_stderr_line(
        request ? "harrowick: dropped a command request with a wrong invocation key"
                : "harrowick: dropped a malformed command request");
    return "";
  }

  RequestOrigin origin;
  const auto page = parse_url(address);
  if (page && page->scheme() == kInternalScheme) {
    origin.kind = RequestOrigin::Kind::Local;
  } else {
    origin.kind = RequestOrigin::Kind::Remote;
    origin.url = address;
  }

  CommandTargets targets;
  targets.facility_exists = [&](std::string_view name) {
    for (const auto& facility : facilities)
      if (facility->name() == name)
        return true;
    return false;
  };
  targets.facility_command = [&](std::string_view name, std::string_view command,
                                 const Json& args) -> std::optional<CommandAnswer> {
    for (const auto& facility : facilities)
      if (facility->name() == name)
        return facility->handle_command(command, args);
    return std::nullopt;
  };
  // This framework keeps no channels, so there is never anything queued to fetch.
  targets.channel_fetch = [](const Json& args) -> CommandAnswer {
    return std::unexpected(fmt::format(
        "channel {} not found",
        args.is_object() && args.contains("id") ? args["id"].dump() : std::string("null")));
  };

  CommandAnswer answer;
  {
    std::lock_guard lock(authority_mutex);
    answer =
        answer_command_request(*request, origin, context.authority.get(), label, label, targets);
  }
  return command_reply_json(request->id, answer);
}

void AppCore::window_opened(const std::string& label) {
  std::lock_guard lock(windows_mutex);
  windows.push_back({label, label});
}

void AppCore::window_closed(const std::string& label) {
  std::lock_guard lock(windows_mutex);
  std::erase_if(windows, [&](const WindowRecord& record) { return record.label == label; });
}

void AppCore::report(const std::string& line) {
  (void)platform::write_stderr_line(line);
}

void AppCore::page_load_ended(const std::string&) {
  std::vector<std::function<void()>> waiting;
  {
    std::lock_guard lock(first_load_mutex);
    if (first_load_ended)
      return;
    first_load_ended = true;
    waiting = std::exchange(after_first_load, {});
  }
  for (auto& work : waiting)
    work();
}

}  // namespace detail

// --- WindowHandle ------------------------------------------------------------------------

namespace {

std::expected<void, FrameworkError> post_window_op(const std::shared_ptr<detail::AppCore>& core,
                                                   const std::string& label, WindowOp op,
                                                   std::string address = {}) {
  std::weak_ptr<detail::AppCore> weak = core;
  return core->post([weak, label, op, address = std::move(address)] {
    auto core = weak.lock();
    if (!core || !core->backend)
      return;
    core->backend->window_op(label, op, address);
  });
}

}  // namespace

std::expected<void, FrameworkError> WindowHandle::navigate(const Url& url) const {
  return post_window_op(core_, label_, WindowOp::Navigate, url.as_str());
}
std::expected<void, FrameworkError> WindowHandle::unminimize() const {
  return post_window_op(core_, label_, WindowOp::Unminimize);
}
std::expected<void, FrameworkError> WindowHandle::show() const {
  return post_window_op(core_, label_, WindowOp::Show);
}
std::expected<void, FrameworkError> WindowHandle::set_focus() const {
  return post_window_op(core_, label_, WindowOp::SetFocus);
}
std::expected<void, FrameworkError> WindowHandle::hide() const {
  return post_window_op(core_, label_, WindowOp::Hide);
}

// --- ApplicationHandle -------------------------------------------------------------------

const Context& ApplicationHandle::context() const {
  return core_->context;
}
const PackageDetails& ApplicationHandle::package_info() const {
  return core_->context.package_info;
}
const ApplicationSettings& ApplicationHandle::settings() const {
  return core_->context.settings;
}
const std::string& ApplicationHandle::invoke_key() const {
  return core_->invoke_key;
}

std::optional<WindowHandle> ApplicationHandle::get_webview_window(std::string_view label) const {
  std::lock_guard lock(core_->windows_mutex);
  for (const auto& record : core_->windows) {
    if (record.label == label)
      return core_->window_handle(record);
  }
  return std::nullopt;
}

std::uint64_t ApplicationHandle::listen_event(
    std::string event, std::function<void(const std::string&)> handler) const {
  std::lock_guard lock(core_->event_mutex);
  const auto id = core_->next_listener_id++;
  core_->listeners[std::move(event)].emplace_back(
      id, std::make_shared<std::function<void(const std::string&)>>(std::move(handler)));
  return id;
}

std::expected<void, FrameworkError> ApplicationHandle::emit(std::string_view event,
                                                            const Json& payload) const {
  // Listeners run without the lock held, so that they may listen or emit themselves.
  std::vector<std::shared_ptr<std::function<void(const std::string&)>>> handlers;
  {
    std::lock_guard lock(core_->event_mutex);
    const auto found = core_->listeners.find(std::string(event));
    if (found != core_->listeners.end()) {
      for (const auto& [id, handler] : found->second)
        handlers.push_back(handler);
    }
  }
  const std::string text = payload.dump();
  for (const auto& handler : handlers)
    (*handler)(text);
  return {};
}

std::expected<void, FrameworkError> ApplicationHandle::send_main_thread_message(
    std::function<void()> operation) const {
  return core_->post(std::move(operation));
}

bool ApplicationHandle::is_event_loop_thread() const {
  return core_->on_main_thread();
}

void ApplicationHandle::cleanup_before_exit() const {
  std::weak_ptr<detail::AppCore> weak = core_;
  (void)core_->post([weak] {
    if (auto core = weak.lock(); core && core->backend)
      core->backend->hide_all();
  });
}

void ApplicationHandle::undo_cleanup_before_exit() const {
  std::weak_ptr<detail::AppCore> weak = core_;
  (void)core_->post([weak] {
    if (auto core = weak.lock(); core && core->backend)
      core->backend->show_hidden_by_hide_all();
  });
}

void ApplicationHandle::after_first_page_load(std::function<void()> work) const {
  bool has_gui;
  {
    std::lock_guard lock(core_->queue_mutex);
    has_gui = core_->waker != nullptr;
  }
  if (has_gui) {
    std::lock_guard lock(core_->first_load_mutex);
    if (!core_->first_load_ended) {
      core_->after_first_load.push_back(std::move(work));
      return;
    }
  }
  work();
}

std::expected<WindowHandle, FrameworkError> ApplicationHandle::new_webview_window(
    WebviewWindowSettings settings) const {
  if (!core_->on_main_thread())
    return std::unexpected(FrameworkError{"windows can only be created on the event-loop thread"});
  {
    std::lock_guard lock(core_->windows_mutex);
    for (const auto& record : core_->windows) {
      if (record.label == settings.label)
        return std::unexpected(FrameworkError{
            fmt::format("a webview with label `{}` already exists", settings.label)});
    }
  }
  auto backend = core_->ensure_backend();
  if (!backend)
    return std::unexpected(FrameworkError{backend.error()});

  GuiWindowSpec spec;
  spec.label = settings.label;
  spec.address = std::string(settings.url.as_str());
  spec.title = std::move(settings.title);
  spec.inner_width = settings.inner_width;
  spec.inner_height = settings.inner_height;
  spec.min_inner_width = settings.min_inner_width;
  spec.min_inner_height = settings.min_inner_height;
  spec.page_scripts.push_back(bridge_page_script(core_->invoke_key));
  for (const auto& facility : core_->facilities)
    for (auto& script : facility->page_scripts())
      spec.page_scripts.push_back(std::move(script));
  if (!settings.initialization_script.empty())
    spec.page_scripts.push_back(std::move(settings.initialization_script));
  if (settings.on_navigation) {
    spec.allow_navigation = [on_navigation = std::move(settings.on_navigation)](
                                std::string_view address, const HandOffPermit& permit) {
      auto url = parse_url(address);
      return !url || on_navigation(*url, permit);  // an address that does not parse is let through
    };
  }
  if (settings.on_new_window) {
    spec.new_window_requested = [on_new_window = std::move(settings.on_new_window)](
                                    std::string_view address, const HandOffPermit& permit) {
      // Every answer is a refusal: nothing opens in the program.
      if (auto url = parse_url(address))
        (void)on_new_window(std::move(*url), NewWindowFeatures{}, permit);
    };
  }

  if (settings.on_unclicked_download) {
    spec.unclicked_download_may_ask =
        [on_download = std::move(settings.on_unclicked_download)](std::string_view source) {
          auto url = parse_url(source);
          return url && on_download(*url);
        };
  }

  detail::WindowRecord record{settings.label, settings.label};
  if (auto created = (*backend)->create_window(std::move(spec)); !created)
    return std::unexpected(FrameworkError{created.error()});
  return core_->window_handle(record);
}

std::expected<void, FrameworkError> ApplicationHandle::show_message_dialog(
    const MessageDialog& dialog, std::function<void(bool)> answered) const {
  if (!core_->on_main_thread())
    return std::unexpected(
        FrameworkError{"message dialogs can only be shown on the event-loop thread"});
  auto backend = core_->ensure_backend();
  if (!backend)
    return std::unexpected(FrameworkError{backend.error()});
  (*backend)->show_message_dialog(dialog, std::move(answered));
  return {};
}

// --- AppBuilder and App -----------------------------------------------------------------

AppBuilder::AppBuilder()
    : setup_([](App&) -> std::expected<void, std::string> { return {}; }),
      invoke_key_(make_invoke_key()) {}

AppBuilder& AppBuilder::add_facility(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::environment(EnvironmentRecord record) {
  environment_ = std::move(record);
  return *this;
}

AppBuilder& AppBuilder::first_page_address(const Url& address) {
  first_page_host_ = address.hostname();
  return *this;
}

std::expected<App, FrameworkError> AppBuilder::build_app(Context context) {
  auto core = std::make_shared<detail::AppCore>(std::move(context));
  core->invoke_key = std::move(invoke_key_);
  core->first_page_host = std::move(first_page_host_);
  core->setup = std::move(setup_);
  core->facilities = std::move(facilities_);
  auto app_handle = core->handle();
  app_handle.manage(std::make_shared<EnvironmentRecord>(std::move(environment_)));

  for (const auto& facility : core->facilities) {
    const auto name = facility->name();
    const auto& sections = core->context.settings.facility_settings;
    const auto section = sections.find(name);
    const Json* settings = section == sections.end() ? nullptr : &section->second;
    if (auto done = facility->setup(app_handle, settings); !done)
      return std::unexpected(FrameworkError{
          fmt::format("error while setting up facility `{}`: {}", name, done.error())});
  }
  return App(std::move(core));
}

ApplicationHandle App::handle() const {
  return core_->handle();
}

void App::run_event_loop() {
  if (auto backend = core_->ensure_backend(); !backend)
    platform::fatal_stop("failed to start the event loop", backend.error());
  if (auto done = core_->setup(*this); !done)
    platform::fatal_stop("Failed to setup app",
                         fmt::format("error encountered during setup hook: {}", done.error()));
  core_->setup = nullptr;
  core_->run_posted_operations();
  core_->backend->run();
  core_->loop_ended = true;
  platform::exit_process(0);
}

}  // namespace harrowick::framework
