#include "src/update/http/proxies.h"

#include <algorithm>
#include <variant>

namespace harrowick::update {
namespace {

// The upper-case variable when it holds a text, else the lower-case one.
std::optional<std::string> proxy_variable(const EnvReader& env, std::string_view upper,
                                          std::string_view lower) {
  for (std::string_view name : {upper, lower}) {
    platform::EnvValue value = env(name);
    if (auto* text = std::get_if<std::string>(&value); text != nullptr && !text->empty())
      return std::move(*text);
  }
  return std::nullopt;
}

std::optional<Url> proxy_from_text(const std::optional<std::string>& text) {
  if (!text)
    return std::nullopt;
  auto url = parse_proxy_address(*text);
  if (!url)
    return std::nullopt;
  return std::move(*url);
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Calls `each` with every entry of a list separated by ";".
template <typename Each>
void for_each_entry(std::string_view list, Each each) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(';', start);
    each(list.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos)
      return;
    start = end + 1;
  }
}

struct ServerPerScheme {
  std::optional<std::string> http;
  std::optional<std::string> https;
};

// The user's proxy server: one address for every protocol, or, where each protocol has its
// own, "http=p:80;https=p:443;ftp=p:21". An entry of the scheme wins over a bare address; the
// first of each counts, and the entries of other protocols are not this client's.
ServerPerScheme server_per_scheme(std::string_view value) {
  std::optional<std::string> http, https, both;
  for_each_entry(value, [&](std::string_view entry) {
    entry = trimmed(entry);
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (!entry.empty() && !both)
        both = std::string(entry);
      return;
    }
    const std::string_view scheme = trimmed(entry.substr(0, equals));
    const std::string_view address = trimmed(entry.substr(equals + 1));
    if (address.empty())
      return;
    if (equals_ignoring_case(scheme, "http") && !http)
      http = std::string(address);
    else if (equals_ignoring_case(scheme, "https") && !https)
      https = std::string(address);
  });
  return {http ? http : both, https ? https : both};
}

struct BypassList {
  std::string no_proxy;
  bool local_direct = false;
};

// "a;*.b;c" becomes "a,b,c": the separators of the no-proxy list, and domain entries written
// without their wildcard, as the HTTP client matches them. "<local>" is no host: it stands for
// every name without a dot.
BypassList bypass_list(std::string_view list) {
  BypassList out;
  bool first = true;
  for_each_entry(list, [&](std::string_view entry) {
    if (equals_ignoring_case(trimmed(entry), "<local>")) {
      out.local_direct = true;
      return;
    }
    if (!first)
      out.no_proxy += ',';
    first = false;
    for (std::size_t i = 0; i < entry.size(); ++i) {
      if (entry.substr(i, 2) == "*.") {
        ++i;
        continue;
      }
      out.no_proxy += entry[i];
    }
  });
  return out;
}

}  // namespace

const std::optional<Url>& SystemProxy::for_address(const Url& address) const {
  static const std::optional<Url> kDirect;
  if (local_direct && address.host()) {
    const auto* domain = std::get_if<DomainHost>(&*address.host());
    if (domain != nullptr && domain->name.find('.') == std::string::npos)
      return kDirect;
  }
  return for_scheme(address.scheme());
}

const std::optional<Url>& SystemProxy::for_scheme(std::string_view scheme) const {
  if (scheme == "http" && http)
    return http;
  if (scheme == "https" && https)
    return https;
  return all;
}

std::expected<Url, UrlError> parse_proxy_address(std::string_view text) {
  auto url = parse_url(text);
  if (url && url->has_host())
    return url;
  auto retry = parse_url("http://" + std::string(text));
  if (retry && retry->has_host())
    return retry;
  if (!url)
    return std::unexpected(url.error());
  return std::unexpected(UrlError::EmptyHost);
}

SystemProxy resolve_system_proxy(const EnvReader& env,
                                 const std::optional<platform::UserProxySettings>& settings) {
  if (!std::holds_alternative<platform::EnvAbsent>(env("REQUEST_METHOD")))
    return {};
  SystemProxy proxy;
  proxy.all = proxy_from_text(proxy_variable(env, "ALL_PROXY", "all_proxy"));
  auto http = proxy_variable(env, "HTTP_PROXY", "http_proxy");
  auto https = proxy_variable(env, "HTTPS_PROXY", "https_proxy");
  auto no_proxy = proxy_variable(env, "NO_PROXY", "no_proxy");
  if (settings && settings->enabled) {
    if (settings->server) {
      ServerPerScheme server = server_per_scheme(*settings->server);
      if (!http)
        http = std::move(server.http);
      if (!https)
        https = std::move(server.https);
    }
    if (!no_proxy && settings->bypass_list) {
      BypassList bypass = bypass_list(*settings->bypass_list);
      no_proxy = std::move(bypass.no_proxy);
      proxy.local_direct = bypass.local_direct;
    }
  }
  proxy.http = proxy_from_text(http);
  proxy.https = proxy_from_text(https);
  proxy.no_proxy = no_proxy.value_or("");
  return proxy;
}

SystemProxy resolve_system_proxy() {
  return resolve_system_proxy([](std::string_view name) { return platform::read_env_var(name); },
                              platform::read_user_proxy_settings());
}

}  // namespace harrowick::update
