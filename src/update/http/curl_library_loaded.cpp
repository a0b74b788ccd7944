#include "src/update/http/curl_library.h"

#include "platform/module.h"

namespace harrowick::update {
namespace {

std::expected<CurlLibrary, std::string> load_curl() {
  auto module = platform::load_system_library(HARROWICK_CURL_LIBRARY);
  if (!module)
    return std::unexpected(module.error().text());
  CurlLibrary curl;
  decltype(&::curl_global_init) global_init = nullptr;
  const bool complete = module->function("curl_global_init", global_init) &&
                        module->function("curl_easy_init", curl.easy_init) &&
                        module->function("curl_easy_setopt", curl.easy_setopt) &&
                        module->function("curl_easy_perform", curl.easy_perform) &&
                        module->function("curl_easy_getinfo", curl.easy_getinfo) &&
                        module->function("curl_easy_cleanup", curl.easy_cleanup) &&
                        module->function("curl_slist_append", curl.slist_append) &&
                        module->function("curl_slist_free_all", curl.slist_free_all);
  if (!complete)
    return std::unexpected(std::string(HARROWICK_CURL_LIBRARY) + " lacks a function");
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
    return std::unexpected(std::string(HARROWICK_CURL_LIBRARY) + " did not initialise");
  return curl;
}

}  // namespace

std::expected<const CurlLibrary*, std::string> curl_library() {
  static const std::expected<CurlLibrary, std::string> loaded = load_curl();
  if (!loaded)
    return std::unexpected(loaded.error());
  return &*loaded;
}

}  // namespace harrowick::update
