#include "framework/win32/runtime_missing_dialog.h"

#include <windows.h>

#include <string>

#include "framework/win32/task_dialog.h"
#include "platform/browser.h"
#include "platform/windows/wide_text.h"

namespace harrowick::framework::win32 {
namespace {

// Every text of the dialog.
constexpr char kDownloadAddress[] = "https://developer.microsoft.com/microsoft-edge/webview2/";
constexpr wchar_t kWindowTitle[] = L"Microsoft Edge WebView2 Runtime";
constexpr wchar_t kMissingHeading[] = L"The WebView2 Runtime is not installed";
constexpr wchar_t kTooOldHeading[] = L"The WebView2 Runtime is too old";
constexpr wchar_t kLinkText[] = L"Microsoft's download page";

// The heading and the text around the link, naming the program.
struct Content {
  std::wstring heading;
  std::wstring before_link;
  std::wstring after_link;
};

Content content_for(std::string_view product_name, const RuntimeShortfall& shortfall) {
  const std::wstring subject =
      product_name.empty() ? L"This program" : platform::to_wide(product_name);
  const std::wstring object =
      product_name.empty() ? L"the program" : platform::to_wide(product_name);
  const std::wstring after_link = L", then start " + object + L" again.";
  if (shortfall.installed_version.empty())
    return {kMissingHeading,
            subject +
                L" shows its window through the Microsoft Edge WebView2 Runtime, which was not "
                L"found on this computer. Install the runtime from ",
            after_link};
  return {
      kTooOldHeading,
      subject + L" shows its window through the Microsoft Edge WebView2 Runtime version " +
          platform::to_wide(shortfall.required_version) + L" or later; this computer has version " +
          platform::to_wide(shortfall.installed_version) + L". Install the current runtime from ",
      after_link};
}

// Without a task dialog: the same words with the address written out.
std::wstring plain_text(const Content& content) {
  return content.heading + L".\n\n" + content.before_link + platform::to_wide(kDownloadAddress) +
         content.after_link;
}

HRESULT CALLBACK on_notification(HWND, UINT notification, WPARAM, LPARAM, LONG_PTR) {
  // The dialog has one link: whatever it names, the download page is what opens.
  if (notification == TDN_HYPERLINK_CLICKED)
    (void)platform::open_in_system_browser(kDownloadAddress);
  return S_OK;
}

}  // namespace

void show_runtime_missing_dialog(std::string_view product_name, const RuntimeShortfall& shortfall) {
  const Content words = content_for(product_name, shortfall);
  TaskDialogFunction* task_dialog = task_dialog_function();
  if (!task_dialog) {
    MessageBoxW(nullptr, plain_text(words).c_str(), kWindowTitle, MB_OK | MB_ICONERROR);
    return;
  }
  const std::wstring content = words.before_link + L"<a href=\"" +
                               platform::to_wide(kDownloadAddress) + L"\">" + kLinkText + L"</a>" +
                               words.after_link;
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_CLOSE_BUTTON;
  config.pszWindowTitle = kWindowTitle;
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszMainInstruction = words.heading.c_str();
  config.pszContent = content.c_str();
  config.pfCallback = on_notification;
  if (FAILED(task_dialog(&config, nullptr, nullptr, nullptr)))
    MessageBoxW(nullptr, plain_text(words).c_str(), kWindowTitle, MB_OK | MB_ICONERROR);
}

}  // namespace harrowick::framework::win32
