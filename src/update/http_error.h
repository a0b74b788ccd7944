#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harrowick::update {

// A failure of the updater's HTTP client. Its text names the stage that failed and, when the
// client knows it, the address involved; the underlying reason (resolution, connection, TLS,
// time limit, proxy) is deliberately never part of it.
struct HttpError {
  std::string phrase;
  std::optional<std::string> url;

  // The client or the request could not be made.
  static HttpError builder() { return {"builder error", std::nullopt}; }
  // The request failed before or while its answer head arrived.
  static HttpError sending_request(std::string url) {
    return {"error sending request", std::move(url)};
  }
  // More redirects than the client follows.
  static HttpError following_redirect(std::string url) {
    return {"error following redirect", std::move(url)};
  }
  // Reading the body failed, or the body is not what the caller can decode.
  static HttpError decoding_body(std::optional<std::string> url) {
    return {"error decoding response body", std::move(url)};
  }
  static HttpError body(std::optional<std::string> url) {
    return {"request or response body error", std::move(url)};
  }
  static HttpError upgrading_connection(std::optional<std::string> url) {
    return {"error upgrading connection", std::move(url)};
  }

  // phrase, then " for url (" url ")" when an address is attached.
  std::string text() const {
    if (!url)
      return phrase;
    return phrase + " for url (" + *url + ")";
  }

  friend bool operator==(const HttpError&, const HttpError&) = default;
};

}  // namespace harrowick::update
