#include "platform/browser.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/spawn.h"
#include "platform/windows/wide_text.h"

namespace harrowick::platform {
namespace {

// Explorer splits its command line at commas and reads what follows a comma as its own switches
// or as another thing to open (a file, a program): an address with a comma would reach the
// browser cut short, and its rest would be explorer's to act on. Each comma is written
// percent-encoded, as a web address may write any of its characters.
std::string commas_encoded(std::string_view address) {
  std::string encoded;
  encoded.reserve(address.size());
  for (const char c : address) {
    if (c == ',')
      encoded += "%2C";
    else
      encoded += c;
  }
  return encoded;
}

}  // namespace

std::expected<void, OsError> open_in_system_browser(std::string_view address) {
  // Explorer hands the address to the user's handler for its scheme. It is taken from the
  // system's Windows folder by its full path: a bare "explorer" would be looked for in the
  // program's own folder and the current folder first, and on a Remote Desktop host the Windows
  // folder of a program not marked as aware of it may be a folder of the user's own.
  wchar_t folder[MAX_PATH + 1];
  const UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH)
    return std::unexpected(OsError::last());
  const std::string explorer =
      from_wide_lossy(std::wstring_view(folder, length)) + "\\explorer.exe";
  return spawn_detached(explorer, std::vector<std::string>{commas_encoded(address)});
}

}  // namespace harrowick::platform
