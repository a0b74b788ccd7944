// What the tests on the Linux side see of the windows under Wine: `window_probe list` prints
// each visible top-level window as "window<TAB>class<TAB>title" followed by its children as
// "child<TAB>class<TAB>text"; `window_probe press TITLE BUTTON` presses the button with that
// text in the top-level window with that title, as a click would, and fails when there is none;
// `window_probe minimize TITLE` and `window_probe close TITLE` do what the title bar's buttons
// would; `window_probe state TITLE` prints "minimized" or "restored", then "foreground" or
// "background".

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/windows/wide_text.h"

namespace {

using harrowick::platform::from_wide_lossy;

std::wstring text_of(HWND window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), int(text.size()))));
  return text;
}

std::wstring class_of(HWND window) {
  wchar_t name[256];
  const int length = GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? length : 0);
}

// One line, its tabs and line breaks made spaces.
std::string field(const std::wstring& text) {
  std::string out = from_wide_lossy(text);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r')
      c = ' ';
  return out;
}

std::vector<HWND> children_of(HWND parent) {
  std::vector<HWND> found;
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM data) {
        reinterpret_cast<std::vector<HWND>*>(data)->push_back(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

std::vector<HWND> top_level_windows() {
  std::vector<HWND> found;
  EnumWindows(
      [](HWND window, LPARAM data) {
        if (IsWindowVisible(window))
          reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

int list() {
  for (HWND window : top_level_windows()) {
    std::printf("window\t%s\t%s\n", field(class_of(window)).c_str(),
                field(text_of(window)).c_str());
    for (HWND child : children_of(window))
      std::printf("child\t%s\t%s\n", field(class_of(child)).c_str(), field(text_of(child)).c_str());
  }
  return 0;
}

int press(const std::wstring& title, const std::wstring& button) {
  for (HWND window : top_level_windows()) {
    if (text_of(window) != title)
      continue;
    for (HWND child : children_of(window)) {
      if (lstrcmpiW(class_of(child).c_str(), L"Button") == 0 && text_of(child) == button) {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(child), BN_CLICKED),
                     reinterpret_cast<LPARAM>(child));
        return 0;
      }
    }
  }
  std::fprintf(stderr, "window_probe: no button \"%s\" in a window \"%s\"\n",
               from_wide_lossy(button).c_str(), from_wide_lossy(title).c_str());
  return 1;
}

HWND find_top_level(const std::wstring& title) {
  for (HWND window : top_level_windows())
    if (text_of(window) == title)
      return window;
  std::fprintf(stderr, "window_probe: no window \"%s\"\n", from_wide_lossy(title).c_str());
  return nullptr;
}

int system_command(const std::wstring& title, WPARAM command) {
  HWND window = find_top_level(title);
  if (!window)
    return 1;
  PostMessageW(window, WM_SYSCOMMAND, command, 0);
  return 0;
}

int state(const std::wstring& title) {
  HWND window = find_top_level(title);
  if (!window)
    return 1;
  std::printf("%s %s\n", IsIconic(window) ? "minimized" : "restored",
              GetForegroundWindow() == window ? "foreground" : "background");
  return 0;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv)
    return 2;
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"list" && argc == 2)
    return list();
  if (command == L"press" && argc == 4)
    return press(argv[2], argv[3]);
  if (command == L"minimize" && argc == 3)
    return system_command(argv[2], SC_MINIMIZE);
  if (command == L"close" && argc == 3)
    return system_command(argv[2], SC_CLOSE);
  if (command == L"state" && argc == 3)
    return state(argv[2]);
  std::fprintf(stderr,
               "usage: window_probe list | press TITLE BUTTON | minimize|close|state TITLE\n");
  return 2;
}
