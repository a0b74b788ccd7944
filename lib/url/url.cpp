// The components of a parsed URL, its API getters, its origin and the two setters.

#include "lib/url/url.h"

#include <string>

#include "lib/url/host_parser.h"
#include "lib/url/percent_encode.h"
#include "lib/url/scheme.h"

namespace harrowick {

std::string_view url_error_message(UrlError error) {
  switch (error) {
    case UrlError::EmptyHost:
      return "empty host";
    case UrlError::IdnaError:
      return "invalid international domain name";
    case UrlError::InvalidPort:
      return "invalid port number";
    case UrlError::InvalidIpv4Address:
      return "invalid IPv4 address";
    case UrlError::InvalidIpv6Address:
      return "invalid IPv6 address";
    case UrlError::InvalidDomainCharacter:
      return "invalid domain character";
    case UrlError::RelativeUrlWithoutBase:
      return "relative URL without a base";
    case UrlError::RelativeUrlWithCannotBeABaseBase:
      return "relative URL with a cannot-be-a-base base";
    case UrlError::Overflow:
      return "URLs more than 4 GB are not supported";
  }
  return "invalid URL";
}

std::string serialize_host(const Host& host) {
  std::string out;
  if (const auto* domain = std::get_if<DomainHost>(&host)) {
    out = domain->name;
  } else if (const auto* v4 = std::get_if<Ipv4Address>(&host)) {
    url_detail::serialize_ipv4(out, *v4);
  } else if (const auto* v6 = std::get_if<Ipv6Address>(&host)) {
    out.push_back('[');
    url_detail::serialize_ipv6(out, *v6);
    out.push_back(']');
  } else if (const auto* opaque = std::get_if<OpaqueHost>(&host)) {
    out = opaque->text;
  }
  return out;
}

std::string Origin::ascii_serialization() const {
  if (!tuple_)
    return "null";
  std::string out = tuple_->scheme;
  out += "://";
  out += serialize_host(tuple_->host);
  // The tuple holds the default port when none was written; the serialization leaves it out.
  const auto default_port = url_detail::default_port(url_detail::scheme_kind(tuple_->scheme));
  if (tuple_->port && tuple_->port != default_port) {
    out.push_back(':');
    out += std::to_string(*tuple_->port);
  }
  return out;
}

bool operator==(const Origin& a, const Origin& b) {
  if (!a.tuple_ || !b.tuple_)
    return false;
  return a.tuple_->scheme == b.tuple_->scheme && a.tuple_->host == b.tuple_->host &&
         a.tuple_->port == b.tuple_->port;
}

std::string_view Url::scheme() const {
  return std::string_view(serialization_).substr(0, scheme_end_);
}

bool Url::is_special() const {
  return url_detail::scheme_kind(scheme()) != url_detail::SchemeKind::NotSpecial;
}

bool Url::has_host() const {
  return host_.has_value();
}

std::optional<std::string_view> Url::host_str() const {
  if (!host_)
    return std::nullopt;
  return std::string_view(serialization_).substr(host_start_, host_end_ - host_start_);
}

std::string_view Url::username() const {
  if (!host_)
    return {};
  const std::size_t start = scheme_end_ + 3;
  return std::string_view(serialization_).substr(start, username_end_ - start);
}

std::optional<std::string_view> Url::password() const {
  if (!host_ || username_end_ == host_start_ || serialization_[username_end_] != ':')
    return std::nullopt;
  // The password runs from after ":" to before "@".
  return std::string_view(serialization_)
      .substr(username_end_ + 1, host_start_ - username_end_ - 2);
}

std::optional<std::uint16_t> Url::port_or_known_default() const {
  if (port_)
    return port_;
  return url_detail::default_port(url_detail::scheme_kind(scheme()));
}

std::string_view Url::path() const {
  std::size_t end = serialization_.size();
  if (query_start_)
    end = *query_start_;
  else if (fragment_start_)
    end = *fragment_start_;
  return std::string_view(serialization_).substr(path_start_, end - path_start_);
}

std::optional<std::string_view> Url::query() const {
  if (!query_start_)
    return std::nullopt;
  const std::size_t end = fragment_start_ ? *fragment_start_ : serialization_.size();
  return std::string_view(serialization_).substr(*query_start_ + 1, end - *query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_start_)
    return std::nullopt;
  return std::string_view(serialization_).substr(*fragment_start_ + 1);
}

Origin Url::origin() const {
  using url_detail::SchemeKind;
  const std::string_view s = scheme();
  switch (url_detail::scheme_kind(s)) {
    case SchemeKind::Http:
    case SchemeKind::Https:
    case SchemeKind::Ws:
    case SchemeKind::Wss:
    case SchemeKind::Ftp:
      return Origin(TupleOrigin{std::string(s), *host_, port_or_known_default()});
    case SchemeKind::File:
      return Origin::opaque();
    case SchemeKind::NotSpecial:
      break;
  }
  if (s == "blob") {
    const auto inner = parse_url(path());
    if (inner) {
      const auto kind = url_detail::scheme_kind(inner->scheme());
      if (kind == SchemeKind::Http || kind == SchemeKind::Https)
        return inner->origin();
    }
  }
  return Origin::opaque();
}

std::string Url::protocol() const {
  return serialization_.substr(0, scheme_end_ + 1);
}

std::string Url::api_host() const {
  if (!host_)
    return {};
  return serialization_.substr(host_start_, path_start_ - host_start_);
}

std::string Url::hostname() const {
  if (!host_)
    return {};
  return serialization_.substr(host_start_, host_end_ - host_start_);
}

std::string Url::api_port() const {
  return port_ ? std::to_string(*port_) : std::string();
}

std::string Url::pathname() const {
  return std::string(path());
}

std::string Url::search() const {
  const auto q = query();
  if (!q || q->empty())
    return {};
  return "?" + std::string(*q);
}

std::string Url::hash() const {
  const auto f = fragment();
  if (!f || f->empty())
    return {};
  return "#" + std::string(*f);
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  if (fragment_start_) {
    serialization_.resize(*fragment_start_);
    fragment_start_.reset();
  }
  if (!fragment)
    return;
  fragment_start_ = static_cast<std::uint32_t>(serialization_.size());
  serialization_.push_back('#');
  url_detail::percent_encode(serialization_, *fragment, url_detail::kFragmentSet);
}

void Url::set_query(std::optional<std::string_view> query) {
  if (!query) {
    replace_query(std::nullopt);
    return;
  }
  std::string encoded;
  url_detail::percent_encode(encoded, *query,
                             is_special() ? url_detail::kSpecialQuerySet : url_detail::kQuerySet);
  replace_query(encoded);
}

void Url::replace_query(std::optional<std::string_view> encoded) {
  const std::size_t query_end = fragment_start_ ? *fragment_start_ : serialization_.size();
  const std::size_t query_begin = query_start_ ? *query_start_ : query_end;
  std::string rebuilt;
  rebuilt.reserve(serialization_.size() + (encoded ? encoded->size() + 1 : 0));
  rebuilt.append(serialization_, 0, query_begin);
  query_start_.reset();
  if (encoded) {
    query_start_ = static_cast<std::uint32_t>(rebuilt.size());
    rebuilt.push_back('?');
    rebuilt.append(*encoded);
  }
  if (fragment_start_) {
    fragment_start_ = static_cast<std::uint32_t>(rebuilt.size());
    rebuilt.append(serialization_, query_end);
  }
  serialization_ = std::move(rebuilt);
}

}  // namespace harrowick
