#pragma once

// The message-dialog facility ("dialog"): native message dialogs with custom button texts for
// the program's own code, and a page script that turns the page's window.alert and
// window.confirm into its "message" command (which the page is not granted).

#include <expected>
#include <memory>
#include <string>

#include "framework/app.h"
#include "framework/message_dialog.h"

namespace harrowick::framework {

// What the facility keeps in the state registry.
struct DialogState {
  std::string default_title;
};

// Shows `dialog` on the event-loop thread and waits, on the calling thread, for the answer:
// true for OK or Yes (or the custom OK text), false for anything else, including a closed
// dialog. Must not be called on the event-loop thread. Fails when the loop no longer runs.
std::expected<bool, FrameworkError> show_message_dialog_blocking(const ApplicationHandle& app,
                                                                 MessageDialog dialog);

// The page script: alert(text) and confirm(text) send "plugin:dialog|message" and return at
// once, as an unanswered dialog would: alert with nothing, confirm with false.
std::string dialog_page_script();

std::unique_ptr<Facility> make_dialog_facility();

}  // namespace harrowick::framework
