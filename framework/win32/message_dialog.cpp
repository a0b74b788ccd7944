#include "framework/win32/message_dialog.h"

#include <windows.h>

#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/win32/task_dialog.h"
#include "platform/windows/wide_text.h"

namespace harrowick::framework::win32 {
namespace {

using platform::to_wide;
using Kind = MessageDialogButtons::Kind;

bool chose_ok(int button) {
  return button == IDOK || button == IDYES;
}

bool show_task_dialog(TaskDialogFunction* task_dialog, const MessageDialog& dialog) {
  const std::wstring title = to_wide(dialog.title.value_or(""));
  const std::wstring message = to_wide(dialog.message);
  const std::wstring ok_label = to_wide(dialog.buttons.ok_label);
  const std::wstring cancel_label = to_wide(dialog.buttons.cancel_label);

  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  // Escape and the title bar's close button answer like Cancel.
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = title.c_str();
  config.pszContent = message.c_str();
  switch (dialog.kind) {
    case MessageDialogKind::Info:
      config.pszMainIcon = TD_INFORMATION_ICON;
      break;
    case MessageDialogKind::Warning:
      config.pszMainIcon = TD_WARNING_ICON;
      break;
    case MessageDialogKind::Error:
      config.pszMainIcon = TD_ERROR_ICON;
      break;
  }
  std::vector<TASKDIALOG_BUTTON> custom;
  switch (dialog.buttons.kind) {
    case Kind::Ok:
      config.dwCommonButtons = TDCBF_OK_BUTTON;
      break;
    case Kind::OkCancel:
      config.dwCommonButtons = TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON;
      break;
    case Kind::YesNo:
      config.dwCommonButtons = TDCBF_YES_BUTTON | TDCBF_NO_BUTTON;
      break;
    case Kind::OkCustom:
      custom.push_back({IDOK, ok_label.c_str()});
      break;
    case Kind::OkCancelCustom:
      custom.push_back({IDOK, ok_label.c_str()});
      custom.push_back({IDCANCEL, cancel_label.c_str()});
      break;
  }
  config.cButtons = static_cast<UINT>(custom.size());
  config.pButtons = custom.empty() ? nullptr : custom.data();
  config.nDefaultButton = IDOK;

  int button = IDCANCEL;
  if (FAILED(task_dialog(&config, &button, nullptr, nullptr)))
    return false;
  return chose_ok(button);
}

// Without a task dialog the custom texts are lost: OK, or OK and Cancel.
bool show_message_box(const MessageDialog& dialog) {
  UINT type = MB_OK;
  switch (dialog.buttons.kind) {
    case Kind::Ok:
    case Kind::OkCustom:
      type = MB_OK;
      break;
    case Kind::OkCancel:
    case Kind::OkCancelCustom:
      type = MB_OKCANCEL;
      break;
    case Kind::YesNo:
      type = MB_YESNO;
      break;
  }
  switch (dialog.kind) {
    case MessageDialogKind::Info:
      type |= MB_ICONINFORMATION;
      break;
    case MessageDialogKind::Warning:
      type |= MB_ICONWARNING;
      break;
    case MessageDialogKind::Error:
      type |= MB_ICONERROR;
      break;
  }
  return chose_ok(MessageBoxW(nullptr, to_wide(dialog.message).c_str(),
                              to_wide(dialog.title.value_or("")).c_str(), type | MB_SETFOREGROUND));
}

}  // namespace

void show_message_dialog_on_own_thread(const MessageDialog& dialog,
                                       std::function<void(bool)> answered) {
  auto shared = std::make_shared<std::function<void(bool)>>(std::move(answered));
  try {
    std::thread([dialog, shared] {
      TaskDialogFunction* task_dialog = task_dialog_function();
      (*shared)(task_dialog ? show_task_dialog(task_dialog, dialog) : show_message_box(dialog));
    }).detach();
  } catch (const std::system_error&) {
    (*shared)(false);  // no thread to show it on: dismissed
  }
}

}  // namespace harrowick::framework::win32
