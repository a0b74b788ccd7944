#pragma once

// A WHATWG URL: parsing with and without a base, serialization, the components, the origin,
// and application/x-www-form-urlencoded handling.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace harrowick {

// Why a parse failed. Each kind has one fixed message (see url_error_message).
enum class UrlError {
  EmptyHost,                         // "empty host"
  IdnaError,                         // "invalid international domain name"
  InvalidPort,                       // "invalid port number"
  InvalidIpv4Address,                // "invalid IPv4 address"
  InvalidIpv6Address,                // "invalid IPv6 address"
  InvalidDomainCharacter,            // "invalid domain character"
  RelativeUrlWithoutBase,            // "relative URL without a base"
  RelativeUrlWithCannotBeABaseBase,  // "relative URL with a cannot-be-a-base base"
  Overflow,                          // "URLs more than 4 GB are not supported"
};

std::string_view url_error_message(UrlError error);

struct Ipv4Address {
  std::uint32_t value = 0;
  friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};
struct Ipv6Address {
  std::array<std::uint16_t, 8> pieces{};
  friend bool operator==(const Ipv6Address&, const Ipv6Address&) = default;
};
struct DomainHost {
  std::string name;  // ASCII, lower case, as the host parser produced it
  friend bool operator==(const DomainHost&, const DomainHost&) = default;
};
struct OpaqueHost {
  std::string text;  // percent-encoded text of a non-special URL's host
  friend bool operator==(const OpaqueHost&, const OpaqueHost&) = default;
};
struct EmptyHost {
  friend bool operator==(const EmptyHost&, const EmptyHost&) = default;
};
using Host = std::variant<DomainHost, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost>;

// The serialization of a host ("[...]" around IPv6).
std::string serialize_host(const Host& host);

// A tuple origin: scheme, host, port (the scheme's default port when none is written).
struct TupleOrigin {
  std::string scheme;
  Host host;
  std::optional<std::uint16_t> port;
};

// An origin is a tuple or opaque. An opaque origin equals no origin, not even itself.
class Origin {
 public:
  static Origin opaque() { return Origin(); }
  explicit Origin(TupleOrigin tuple) : tuple_(std::move(tuple)) {}

  bool is_tuple() const { return tuple_.has_value(); }
  const std::optional<TupleOrigin>& tuple() const { return tuple_; }
  // The ASCII serialization ("null" for an opaque origin).
  std::string ascii_serialization() const;

  friend bool operator==(const Origin& a, const Origin& b);

 private:
  Origin() = default;
  std::optional<TupleOrigin> tuple_;
};

class QueryPairsAppender;

class Url {
 public:
  // The whole serialization (href).
  const std::string& as_str() const { return serialization_; }

  std::string_view scheme() const;
  bool is_special() const;
  bool has_host() const;
  const std::optional<Host>& host() const { return host_; }
  // The serialized host, or nothing when the URL has no host.
  std::optional<std::string_view> host_str() const;
  // The percent-encoded user name ("" when none), and the password (nothing when none is written).
  std::string_view username() const;
  std::optional<std::string_view> password() const;
  std::optional<std::uint16_t> port() const { return port_; }
  std::optional<std::uint16_t> port_or_known_default() const;
  // The serialized path ("/a/b", or the opaque path).
  std::string_view path() const;
  bool has_opaque_path() const { return opaque_path_; }
  bool cannot_be_a_base() const { return opaque_path_; }
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  Origin origin() const;

  // The URL Standard's API getters.
  std::string protocol() const;  // scheme + ":"
  std::string api_host() const;  // host[:port] or ""
  std::string hostname() const;  // host or ""
  std::string api_port() const;  // port or ""
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query (empty query gives "")
  std::string hash() const;    // "" or "#" + fragment (empty fragment gives "")

  // Replaces the fragment, percent-encoding as the parser would (nothing removes it).
  void set_fragment(std::optional<std::string_view> fragment);
  // Replaces the query, percent-encoding as the parser would (nothing removes it).
  void set_query(std::optional<std::string_view> query);

  // Opens the query for appending application/x-www-form-urlencoded pairs; the URL is updated
  // when the appender is finished or destroyed.
  QueryPairsAppender query_pairs_mut();

  friend bool operator==(const Url& a, const Url& b) {
    return a.serialization_ == b.serialization_;
  }

 private:
  friend class UrlParser;
  friend class QueryPairsAppender;

  // Puts `encoded` (already percent-encoded) in place of the query; nothing removes it.
  void replace_query(std::optional<std::string_view> encoded);

  std::string serialization_;
  // Offsets into serialization_ of the components.
  std::uint32_t scheme_end_ = 0;  // index of ':'
  std::uint32_t username_end_ = 0;
  std::uint32_t host_start_ = 0;
  std::uint32_t host_end_ = 0;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  std::uint32_t path_start_ = 0;
  std::optional<std::uint32_t> query_start_;     // index of '?'
  std::optional<std::uint32_t> fragment_start_;  // index of '#'
  bool opaque_path_ = false;
};

// Parses `input` as an absolute URL, or as a reference against `base` when one is given.
std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base = nullptr);

// Joins `input` to `base` (parse_url with a base).
inline std::expected<Url, UrlError> join_url(const Url& base, std::string_view input) {
  return parse_url(input, &base);
}

// The origin of a URL (blob: URLs take the origin of their inner URL).
inline Origin url_origin(const Url& url) {
  return url.origin();
}

// Turns each "%XX" (two hex digits) into its byte; a "%" not followed by two hex digits stays
// as it is. No "+" handling and no UTF-8 decoding: the bytes come back as they are.
std::string percent_decode(std::string_view text);

// application/x-www-form-urlencoded ------------------------------------------------------

// Decodes one name or value: "+" to space, "%XX" to its byte, then UTF-8 with each invalid
// sequence replaced by U+FFFD.
std::string form_decode(std::string_view text);

// Splits at "&", skips empty pieces, splits each at the first "=", decodes both halves.
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input);

// Encodes one name or value: ASCII alphanumerics and "*-._" as they are, space as "+",
// every other byte as "%XX" (upper case).
std::string form_urlencoded_byte_serialize(std::string_view text);

std::string form_urlencoded_serialize(
    const std::vector<std::pair<std::string, std::string>>& pairs);

class QueryPairsAppender {
 public:
  explicit QueryPairsAppender(Url& url);
  QueryPairsAppender(const QueryPairsAppender&) = delete;
  QueryPairsAppender& operator=(const QueryPairsAppender&) = delete;
  QueryPairsAppender(QueryPairsAppender&& other) noexcept;
  ~QueryPairsAppender();

  // Appends "&" when the query already holds something, then name "=" value, both encoded.
  QueryPairsAppender& append_pair(std::string_view name, std::string_view value);
  // Writes the query back into the URL (a URL without a query gets one only when a pair was
  // appended). Idempotent.
  void finish();

 private:
  Url* url_;
  std::string query_;
};

}  // namespace harrowick
