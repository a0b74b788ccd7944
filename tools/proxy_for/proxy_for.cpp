// proxy-for ADDRESS
//
// Prints the proxy that the update HTTP client would use for ADDRESS: the proxy environment
// variables first, then the user's Internet settings, and the no-proxy list applied as the
// client's transfer library applies it. Prints "none" for a direct connection. Credentials of
// the proxy are never printed. Exit code 2 when ADDRESS is not an address.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/process.h"
#include "platform/stderr.h"
#include "src/update/http/proxies.h"

namespace {

using namespace harrowick;

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

// The no-proxy rule of the transfer library: "*" alone bypasses everything; otherwise each
// comma-separated name (a leading dot ignored) matches itself and the names below it.
bool bypassed(std::string_view host, std::string_view list) {
  const std::string name = lower(host);
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos)
      end = list.size();
    std::string_view entry = list.substr(start, end - start);
    start = end + 1;
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t'))
      entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t'))
      entry.remove_suffix(1);
    if (entry == "*" && list.find_first_not_of(" \t*") == std::string_view::npos)
      return true;
    if (!entry.empty() && entry.front() == '.')
      entry.remove_prefix(1);
    if (entry.empty())
      continue;
    const std::string wanted = lower(entry);
    if (name == wanted || (name.size() > wanted.size() && name.ends_with(wanted) &&
                           name[name.size() - wanted.size() - 1] == '.')) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  platform::record_process_start();
  const std::vector<std::string> args = platform::program_arguments(argc, argv);
  if (args.size() != 2) {
    (void)platform::write_stderr_line("usage: proxy-for ADDRESS");
    return 2;
  }
  const auto address = parse_url(args[1]);
  if (!address) {
    (void)platform::write_stderr_line(fmt::format("proxy-for: not an address: {}", args[1]));
    return 2;
  }
  const update::SystemProxy system = update::resolve_system_proxy();
  const auto& proxy = system.for_address(*address);
  if (!proxy || bypassed(address->hostname(), system.no_proxy)) {
    std::puts("none");
    return 0;
  }
  std::string shown = fmt::format("{}://{}", proxy->scheme(), proxy->hostname());
  if (const auto port = proxy->port_or_known_default())
    shown += fmt::format(":{}", *port);
  std::puts(shown.c_str());
  return 0;
}
