#include "src/shell/navigation_policy.h"

#include <array>

#include <fmt/format.h>

#include "context/build_settings.h"
#include "framework/internal_scheme.h"
#include "platform/browser.h"
#include "platform/stderr.h"

namespace harrowick::shell {
namespace {

constexpr std::string_view kCheckoutHost = build_settings::kCheckoutHost;

constexpr std::array<std::string_view, 3> kAlwaysAllowedSchemes = {framework::kInternalScheme,
                                                                   "about", "data"};

// Web and mail addresses only.
constexpr std::array<std::string_view, 3> kBrowserSchemes = {"http", "https", "mailto"};

bool is_web_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

// Whether a web or blob address is of the studio's origin or on the checkout host. A blob is of
// the origin that made it and is judged by the web address inside it; one without (a blob of an
// opaque origin) is of neither.
bool of_studio_or_checkout(const Url& studio_address, const Url& address,
                           std::string_view checkout) {
  const std::string_view scheme = address.scheme();
  if (scheme == "blob") {
    const auto inner = parse_url(address.path());
    return inner && is_web_scheme(inner->scheme()) &&
           of_studio_or_checkout(studio_address, *inner, checkout);
  }
  if (!is_web_scheme(scheme))
    return false;
  // Origins compare scheme, host and effective port; an opaque origin equals nothing.
  if (url_origin(address) == url_origin(studio_address))
    return true;
  const auto host = address.host_str();
  return host && *host == checkout;
}

}  // namespace

bool navigation_stays_in_window(const Url& studio_address, const Url& address,
                                std::string_view checkout) {
  for (std::string_view allowed : kAlwaysAllowedSchemes) {
    if (address.scheme() == allowed)
      return true;
  }
  // A frame of another origin that sends the window to a blob of its own would fill it with its
  // page: a blob stays only when it is of an origin that may.
  return of_studio_or_checkout(studio_address, address, checkout);
}

bool unclicked_download_may_ask(const Url& studio_address, const Url& source,
                                std::string_view checkout) {
  return of_studio_or_checkout(studio_address, source, checkout);
}

bool download_may_ask(const NavigationCapture& capture, const Url& source) {
  return unclicked_download_may_ask(capture.studio_address, source, kCheckoutHost);
}

bool navigation_allowed(const NavigationCapture& capture, const Url& address,
                        const framework::HandOffPermit& permit) {
  if (navigation_stays_in_window(capture.studio_address, address, kCheckoutHost))
    return true;
  refuse_to_browser(address, permit);
  return false;
}

framework::NewWindowResponse deny_new_window(Url address, framework::NewWindowFeatures features,
                                             const framework::HandOffPermit& permit) {
  (void)features;
  refuse_to_browser(address, permit);
  return framework::NewWindowResponse::Deny;
}

void refuse_to_browser(const Url& address, const framework::HandOffPermit& permit) {
  // The permit counts only what would really be handed over.
  if (handed_to_system_browser(address.scheme()) && (!permit || permit()))
    open_in_browser(address);
}

bool handed_to_system_browser(std::string_view scheme) {
  for (std::string_view handed : kBrowserSchemes) {
    if (scheme == handed)
      return true;
  }
  return false;
}

void open_in_browser(const Url& address) {
  if (!handed_to_system_browser(address.scheme()))
    return;
  auto started = platform::open_in_system_browser(address.as_str());
  if (!started) {
    (void)platform::write_stderr_line(fmt::format("harrowick: could not open {} in a browser ({})",
                                                  address.as_str(), started.error().text()));
  }
}

}  // namespace harrowick::shell
