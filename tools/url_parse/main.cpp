// url-parse: reads JSON lines {"input": ..., "base": ... or null} and writes, for each, one JSON
// line with the URL API getters of the result, or {"failure": true}. A test tool.

#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "lib/url/url.h"

namespace {

using nlohmann::json;

json describe(const harrowick::Url& url) {
  json out = json::object();
  out["href"] = url.as_str();
  out["origin"] = url.origin().ascii_serialization();
  out["protocol"] = url.protocol();
  out["username"] = std::string(url.username());
  out["password"] = std::string(url.password().value_or(""));
  out["host"] = url.api_host();
  out["hostname"] = url.hostname();
  out["port"] = url.api_port();
  out["pathname"] = url.pathname();
  out["search"] = url.search();
  out["hash"] = url.hash();
  return out;
}

json evaluate(const json& request) {
  const json failure = {{"failure", true}};
  if (!request.is_object() || !request.contains("input") || !request["input"].is_string())
    return failure;
  std::optional<std::expected<harrowick::Url, harrowick::UrlError>> base;
  if (request.contains("base") && request["base"].is_string()) {
    base = harrowick::parse_url(request["base"].get<std::string>());
    if (!*base)
      return failure;
  }
  const auto url =
      harrowick::parse_url(request["input"].get<std::string>(), base ? &**base : nullptr);
  if (!url)
    return failure;
  return describe(*url);
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty())
      continue;
    const json request = json::parse(line, nullptr, false);
    std::cout << evaluate(request).dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
  }
  return 0;
}
