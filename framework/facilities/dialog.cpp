#include "framework/facilities/dialog.h"

#include <future>

namespace harrowick::framework {
namespace {

class DialogFacility final : public Facility {
 public:
  std::string name() const override { return "dialog"; }

  std::expected<void, std::string> setup(const ApplicationHandle& app, const Json*) override {
    app.manage(std::make_shared<DialogState>(DialogState{app.package_info().name}));
    return {};
  }

  std::vector<std::string> page_scripts() const override { return {dialog_page_script()}; }
};

}  // namespace

std::string dialog_page_script() {
  // The page is not granted the command, so nobody is asked: the page gets at once what a
  // dialog that nobody answered gives (alert nothing, confirm false), never a promise, which
  // `if (confirm(...))` would take for a yes. The refusal itself is dropped here.
  return R"JS((function () {
  const invoke = window.__HARROWICK_INTERNALS__.invoke;
  const ignore = function () {};
  window.alert = function (message) {
    invoke("plugin:dialog|message", { message: String(message) }).catch(ignore);
  };
  window.confirm = function (message) {
    invoke("plugin:dialog|message", { message: String(message), buttons: "OkCancel" })
      .catch(ignore);
    return false;
  };
})();
)JS";
}

std::expected<bool, FrameworkError> show_message_dialog_blocking(const ApplicationHandle& app,
                                                                 MessageDialog dialog) {
  // The answer comes from the event loop, which this thread would be blocking.
  if (app.is_event_loop_thread())
    return std::unexpected(
        FrameworkError{"a message dialog cannot be awaited on the event-loop thread"});
  if (!dialog.title) {
    auto state = app.try_state<DialogState>();
    dialog.title = state ? state->default_title : app.package_info().name;
  }
  auto answer = std::make_shared<std::promise<std::expected<bool, FrameworkError>>>();
  auto future = answer->get_future();
  auto sent = app.send_main_thread_message([app, dialog = std::move(dialog), answer] {
    auto shown = app.show_message_dialog(dialog, [answer](bool ok) { answer->set_value(ok); });
    if (!shown)
      answer->set_value(std::unexpected(shown.error()));
  });
  if (!sent)
    return std::unexpected(sent.error());
  return future.get();
}

std::unique_ptr<Facility> make_dialog_facility() {
  return std::make_unique<DialogFacility>();
}

}  // namespace harrowick::framework
