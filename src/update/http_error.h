#pragma once

// An error of the HTTP client: a phrase that names the stage that failed and, when the client
// knows one, the address it was working on. The underlying reason is never part of the text.

#include <optional>
#include <string>

namespace harrowick::update {

struct HttpError {
  std::string phrase;              // "error sending request", "builder error", ...
  std::optional<std::string> url;  // the address attached to the error

  // "{phrase}" or "{phrase} for url ({url})".
  std::string text() const { return url ? phrase + " for url (" + *url + ")" : phrase; }
  friend bool operator==(const HttpError&, const HttpError&) = default;
};

}  // namespace harrowick::update
