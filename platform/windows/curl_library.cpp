#include "platform/curl_library.h"

namespace harrowick::platform {

// libcurl is linked into the program here.
std::expected<const CurlLibrary*, std::string> curl_library() {
  static const std::expected<CurlLibrary, std::string> linked =
      []() -> std::expected<CurlLibrary, std::string> {
    if (::curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return std::unexpected("libcurl did not initialise");
    return CurlLibrary{&::curl_global_init,  &::curl_easy_init,     &::curl_easy_setopt,
                       &::curl_easy_perform, &::curl_easy_getinfo,  &::curl_easy_cleanup,
                       &::curl_slist_append, &::curl_slist_free_all};
  }();
  if (!linked)
    return std::unexpected(linked.error());
  return &*linked;
}

}  // namespace harrowick::platform
