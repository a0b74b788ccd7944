#pragma once

// libcurl's functions as the update's HTTP client calls them, reached through one table. Where
// the library is a shared one (linux/curl_library.cpp) it is loaded by the first request, so
// that only that request maps it with its TLS, Kerberos and LDAP libraries and a start that
// makes none never pays for them; where it is linked in (windows/curl_library.cpp) the table
// points at the linked functions.

#include <expected>
#include <string>

#include <curl/curl.h>

namespace harrowick::platform {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;  // already called when the table is had
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// libcurl, globally initialised, on the first call from any thread; the same answer on every
// later call. The error says why the library could not be had.
std::expected<const CurlLibrary*, std::string> curl_library();

}  // namespace harrowick::platform
