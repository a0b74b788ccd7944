#include "platform/curl_library.h"

#include "platform/library_on_first_use.h"

namespace harrowick::platform {

std::expected<const CurlLibrary*, std::string> curl_library() {
  return library_on_first_use<CurlLibrary>(
      HARROWICK_CURL_LIBRARY,
      [](const LoadedModule& library, CurlLibrary& curl) {
        return library.function("curl_global_init", curl.global_init) &&
               library.function("curl_easy_init", curl.easy_init) &&
               library.function("curl_easy_setopt", curl.easy_setopt) &&
               library.function("curl_easy_perform", curl.easy_perform) &&
               library.function("curl_easy_getinfo", curl.easy_getinfo) &&
               library.function("curl_easy_cleanup", curl.easy_cleanup) &&
               library.function("curl_slist_append", curl.slist_append) &&
               library.function("curl_slist_free_all", curl.slist_free_all);
      },
      [](const CurlLibrary& curl) { return curl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
}

}  // namespace harrowick::platform
