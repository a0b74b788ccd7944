#pragma once

// The libcurl functions the HTTP client calls, reached through one table. Where the program
// loads libcurl on first use (curl_library_loaded.cpp), only the first request maps it with its
// TLS, Kerberos and LDAP libraries, so a start that makes no request never pays for them; where
// the program links libcurl (curl_library_linked.cpp) the table holds the linked functions.

#include <expected>
#include <string>

#include <curl/curl.h>

namespace harrowick::update {

struct CurlLibrary {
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

}  // namespace harrowick::update
