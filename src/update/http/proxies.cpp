#include "src/update/http/proxies.h"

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

// "a;*.b;c" becomes "a,b,c": the separators of the no-proxy list, and domain entries written
// without their wildcard, as the HTTP client matches them.
std::string override_to_no_proxy(std::string_view list) {
  std::string joined;
  for (char c : list)
    joined += c == ';' ? ',' : c;
  std::string out;
  for (std::size_t i = 0; i < joined.size(); ++i) {
    if (joined.compare(i, 2, "*.") == 0) {
      ++i;
      continue;
    }
    out += joined[i];
  }
  return out;
}

}  // namespace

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
      if (!http)
        http = settings->server;
      if (!https)
        https = settings->server;
    }
    if (!no_proxy && settings->bypass_list)
      no_proxy = override_to_no_proxy(*settings->bypass_list);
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
