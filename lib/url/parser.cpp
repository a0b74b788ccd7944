// The URL parser. It follows the URL Standard's state machine, but writes each component
// straight into the serialization, in serialization order, instead of building component
// strings first: a parse makes one output buffer (plus the domain text of a long host).

#include <array>
#include <cstring>

#include "lib/text/utf8.h"
#include "lib/url/host_parser.h"
#include "lib/url/percent_encode.h"
#include "lib/url/scheme.h"
#include "lib/url/url.h"

namespace harrowick {

using url_detail::SchemeKind;

namespace {

constexpr int kEof = -1;

constexpr bool is_ascii_alpha(char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
constexpr bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_scheme_char(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

// "%2e" in any case, or ".".
bool is_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}
bool is_single_dot_segment(std::string_view s) {
  return is_dot(s);
}
bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_dot(s.substr(1))) || (is_dot(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_dot(s.substr(0, 3)) && is_dot(s.substr(3));
    default:
      return false;
  }
}

// Byte classes for the scanning loops: what ends a path segment or an authority.
enum : std::uint8_t {
  kEndsSegment = 1,         // "/", "?", "#"
  kEndsSpecialSegment = 2,  // "\\" (special URLs only)
  kAtSign = 4,
};
constexpr std::array<std::uint8_t, 256> make_byte_classes() {
  std::array<std::uint8_t, 256> t{};
  t['/'] = t['?'] = t['#'] = kEndsSegment;
  t['\\'] = kEndsSpecialSegment;
  t['@'] = kAtSign;
  return t;
}
constexpr std::array<std::uint8_t, 256> kByteClass = make_byte_classes();

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

// Finds out whether the input holds a tab or newline and whether it holds non-ASCII bytes,
// eight bytes at a time.
void scan_input(std::string_view in, bool& has_tab_or_newline, bool& has_non_ascii) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t high = 0;
  std::size_t i = 0;
  auto check_bytes = [&](std::size_t from, std::size_t to) {
    for (std::size_t k = from; k < to; ++k) {
      const char ch = in[k];
      has_tab_or_newline |= ch == '\t' || ch == '\n' || ch == '\r';
    }
  };
  for (; i + 8 <= in.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in.data() + i, 8);
    high |= word;
    // Some byte is below 0x0E (which takes in tab, LF and CR): look closer.
    if (((word - kOnes * 0x0E) & ~word & kHighs) != 0)
      check_bytes(i, i + 8);
  }
  for (std::size_t k = i; k < in.size(); ++k)
    high |= static_cast<unsigned char>(in[k]);
  check_bytes(i, in.size());
  has_non_ascii = (high & kHighs) != 0;
}

}  // namespace

class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : in_(input), base_(base) {}

  std::expected<Url, UrlError> run() {
    out_.reserve(in_.size() + (base_ ? base_->serialization_.size() : 0) + 8);
    if (!parse())
      return std::unexpected(error_);
    return finish();
  }

 private:
  int c(std::size_t p) const { return p < in_.size() ? static_cast<unsigned char>(in_[p]) : kEof; }
  bool special() const { return kind_ != SchemeKind::NotSpecial; }
  bool is_slash(int ch) const { return ch == '/' || (ch == '\\' && special()); }
  std::uint8_t segment_end_mask() const {
    return special() ? kEndsSegment | kEndsSpecialSegment : kEndsSegment;
  }
  std::uint8_t byte_class(std::size_t i) const {
    return kByteClass[static_cast<unsigned char>(in_[i])];
  }

  bool fail(UrlError e) {
    error_ = e;
    return false;
  }

  bool starts_with_windows_drive_letter(std::size_t p) const {
    if (in_.size() - p < 2 || !is_windows_drive_letter(in_.substr(p, 2)))
      return false;
    if (in_.size() - p == 2)
      return true;
    const char next = in_[p + 2];
    return next == '/' || next == '\\' || next == '?' || next == '#';
  }

  bool parse() {
    if (!in_.empty() && is_ascii_alpha(in_[0])) {
      std::size_t i = 1;
      while (i < in_.size() && is_scheme_char(in_[i]))
        ++i;
      if (i < in_.size() && in_[i] == ':') {
        out_.resize(i);
        for (std::size_t j = 0; j < i; ++j)
          out_[j] = static_cast<char>(in_[j] >= 'A' && in_[j] <= 'Z' ? in_[j] | 0x20 : in_[j]);
        scheme_end_ = i;
        kind_ = url_detail::scheme_kind(out_);
        out_.push_back(':');
        return after_scheme(i + 1);
      }
    }
    return no_scheme(0);
  }

  bool after_scheme(std::size_t p) {
    if (kind_ == SchemeKind::File)
      return file_state(p);
    if (special()) {
      if (base_ && base_->scheme() == std::string_view(out_).substr(0, scheme_end_)) {
        if (c(p) == '/' && c(p + 1) == '/')
          return authority_after_slashes(p + 2);
        return relative(p);
      }
      if (c(p) == '/' && c(p + 1) == '/')
        p += 2;
      return authority_after_slashes(p);
    }
    if (c(p) == '/') {
      if (c(p + 1) == '/')
        return authority(p + 2);
      no_host();
      begin_path();
      return path_state(p + 1);
    }
    no_host();
    return opaque_path(p);
  }

  bool no_scheme(std::size_t p) {
    if (base_ == nullptr)
      return fail(UrlError::RelativeUrlWithoutBase);
    if (base_->opaque_path_) {
      if (c(p) != '#')
        return fail(UrlError::RelativeUrlWithCannotBeABaseBase);
      copy_scheme();
      username_end_ = base_->username_end_;
      host_start_ = base_->host_start_;
      host_end_ = base_->host_end_;
      url_.host_ = base_->host_;
      url_.port_ = base_->port_;
      out_.append(base_->serialization_, scheme_end_ + 1, base_->path_start_ - scheme_end_ - 1);
      url_.opaque_path_ = true;
      copy_path();
      copy_query();
      return fragment(p + 1);
    }
    copy_scheme();
    if (kind_ == SchemeKind::File)
      return file_state(p);
    return relative(p);
  }

  // Skips the slashes a special URL tolerates before its authority.
  bool authority_after_slashes(std::size_t p) {
    while (c(p) == '/' || c(p) == '\\')
      ++p;
    return authority(p);
  }

  bool relative(std::size_t p) {
    const int ch = c(p);
    if (is_slash(ch))
      return relative_slash(p + 1);
    copy_authority();
    copy_path();
    if (ch == '?')
      return query(p + 1);
    if (ch == '#') {
      copy_query();
      return fragment(p + 1);
    }
    if (ch == kEof) {
      copy_query();
      return true;
    }
    shorten_path();
    return path_state(p);
  }

  bool relative_slash(std::size_t p) {
    const int ch = c(p);
    if (special() && (ch == '/' || ch == '\\'))
      return authority_after_slashes(p + 1);
    if (ch == '/')
      return authority(p + 1);
    copy_authority();
    begin_path();
    return path_state(p);
  }

  // Everything up to the first "/", "?", "#" (or "\" in a special URL) is the authority; the
  // user information ends at its last "@".
  bool authority(std::size_t p) {
    out_ += "//";
    const std::size_t user_start = out_.size();
    std::size_t end = p;
    std::size_t at = std::string_view::npos;
    const std::uint8_t stop = segment_end_mask();
    for (; end < in_.size(); ++end) {
      const std::uint8_t cls = byte_class(end);
      if (cls & stop)
        break;
      if (cls & kAtSign)
        at = end;
    }
    if (at != std::string_view::npos) {
      const std::string_view userinfo = in_.substr(p, at - p);
      const std::size_t colon = userinfo.find(':');
      url_detail::percent_encode(out_, userinfo.substr(0, colon), url_detail::kUserinfoSet);
      username_end_ = out_.size();
      if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
        out_.push_back(':');
        url_detail::percent_encode(out_, userinfo.substr(colon + 1), url_detail::kUserinfoSet);
      }
      if (out_.size() > user_start)
        out_.push_back('@');
      if (at + 1 == end)
        return fail(UrlError::EmptyHost);
      p = at + 1;
    } else {
      username_end_ = user_start;
    }
    host_start_ = out_.size();
    return host_state(p, end);
  }

  bool host_state(std::size_t p, std::size_t end) {
    std::size_t i = p;
    bool inside_brackets = false;
    for (; i < end; ++i) {
      const char ch = in_[i];
      if (ch == ':' && !inside_brackets)
        break;
      if (ch == '[')
        inside_brackets = true;
      else if (ch == ']')
        inside_brackets = false;
    }
    const std::string_view text = in_.substr(p, i - p);
    if (text.empty() && (i < end || special()))
      return fail(UrlError::EmptyHost);
    if (!set_host(text))
      return false;
    if (i < end)
      return port_state(i + 1, end);
    return path_start(end);
  }

  bool set_host(std::string_view text) {
    auto host = url_detail::parse_host(text, special(), out_);
    if (!host)
      return fail(host.error());
    url_.host_ = std::move(*host);
    host_end_ = out_.size();
    return true;
  }

  bool port_state(std::size_t p, std::size_t end) {
    std::uint32_t value = 0;
    for (std::size_t i = p; i < end; ++i) {
      if (!is_ascii_digit(in_[i]))
        return fail(UrlError::InvalidPort);
      value = value * 10 + static_cast<std::uint32_t>(in_[i] - '0');
      if (value > 65535)
        return fail(UrlError::InvalidPort);
    }
    if (end > p && url_detail::default_port(kind_) != value) {
      url_.port_ = static_cast<std::uint16_t>(value);
      out_.push_back(':');
      char digits[8];
      char* d = digits + sizeof digits;
      do {
        *--d = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value != 0);
      out_.append(d, static_cast<std::size_t>(digits + sizeof digits - d));
    }
    return path_start(end);
  }

  bool path_start(std::size_t p) {
    begin_path();
    const int ch = c(p);
    if (special())
      return path_state(ch == '/' || ch == '\\' ? p + 1 : p);
    if (ch == '?')
      return query(p + 1);
    if (ch == '#')
      return fragment(p + 1);
    if (ch != kEof)
      return path_state(ch == '/' ? p + 1 : p);
    return true;
  }

  bool file_state(std::size_t p) {
    const int ch = c(p);
    if (ch == '/' || ch == '\\')
      return file_slash(p + 1);
    if (base_ && base_->scheme() == "file") {
      copy_authority();
      if (ch == '?') {
        copy_path();
        return query(p + 1);
      }
      if (ch == '#') {
        copy_path();
        copy_query();
        return fragment(p + 1);
      }
      if (ch == kEof) {
        copy_path();
        copy_query();
        return true;
      }
      if (!starts_with_windows_drive_letter(p)) {
        copy_path();
        shorten_path();
      } else {
        begin_path();
      }
      return path_state(p);
    }
    empty_file_host();
    begin_path();
    return path_state(p);
  }

  bool file_slash(std::size_t p) {
    const int ch = c(p);
    if (ch == '/' || ch == '\\')
      return file_host(p + 1);
    if (base_ && base_->scheme() == "file") {
      copy_authority();
      begin_path();
      const std::string_view base_path = base_->path();
      if (!starts_with_windows_drive_letter(p) && base_path.size() >= 3 &&
          is_ascii_alpha(base_path[1]) && base_path[2] == ':' &&
          (base_path.size() == 3 || base_path[3] == '/'))
        out_.append(base_path.substr(0, 3));
    } else {
      empty_file_host();
      begin_path();
    }
    return path_state(p);
  }

  bool file_host(std::size_t p) {
    std::size_t end = p;
    while (end < in_.size()) {
      const char ch = in_[end];
      if (ch == '/' || ch == '\\' || ch == '?' || ch == '#')
        break;
      ++end;
    }
    const std::string_view text = in_.substr(p, end - p);
    if (is_windows_drive_letter(text)) {
      // The drive letter is the first path segment, not a host.
      empty_file_host();
      begin_path();
      return path_state(p);
    }
    if (text.empty()) {
      empty_file_host();
      return path_start(end);
    }
    out_ += "//";
    username_end_ = host_start_ = out_.size();
    if (!set_host(text))
      return false;
    if (const auto* domain = std::get_if<DomainHost>(&*url_.host_);
        domain && domain->name == "localhost") {
      out_.resize(host_start_);
      url_.host_ = EmptyHost{};
      host_end_ = host_start_;
    }
    return path_start(end);
  }

  bool path_state(std::size_t p) {
    while (true) {
      std::size_t end = p;
      const std::uint8_t stop = segment_end_mask();
      while (end < in_.size() && !(byte_class(end) & stop))
        ++end;
      const std::string_view segment = in_.substr(p, end - p);
      const int ch = c(end);
      const bool slash = is_slash(ch);
      if (is_double_dot_segment(segment)) {
        shorten_path();
        if (!slash)
          out_.push_back('/');
      } else if (is_single_dot_segment(segment)) {
        if (!slash)
          out_.push_back('/');
      } else {
        out_.push_back('/');
        if (kind_ == SchemeKind::File && out_.size() == path_start_ + 1 &&
            is_windows_drive_letter(segment)) {
          out_.push_back(segment[0]);
          out_.push_back(':');
        } else {
          url_detail::percent_encode(out_, segment, url_detail::kPathSet);
        }
      }
      if (slash) {
        p = end + 1;
        continue;
      }
      if (ch == '?')
        return query(end + 1);
      if (ch == '#')
        return fragment(end + 1);
      return true;
    }
  }

  bool opaque_path(std::size_t p) {
    begin_path();
    url_.opaque_path_ = true;
    std::size_t end = p;
    while (end < in_.size() && in_[end] != '?' && in_[end] != '#')
      ++end;
    std::string_view path = in_.substr(p, end - p);
    // A space just before the query or fragment is escaped, so that it survives the
    // removal of either.
    const bool escape_last_space = end < in_.size() && !path.empty() && path.back() == ' ';
    if (escape_last_space)
      path.remove_suffix(1);
    url_detail::percent_encode(out_, path, url_detail::kC0ControlSet);
    if (escape_last_space)
      out_ += "%20";
    if (c(end) == '?')
      return query(end + 1);
    if (c(end) == '#')
      return fragment(end + 1);
    return true;
  }

  bool query(std::size_t p) {
    query_start_ = out_.size();
    out_.push_back('?');
    const void* hash = std::memchr(in_.data() + p, '#', in_.size() - p);
    const std::size_t end =
        hash ? static_cast<std::size_t>(static_cast<const char*>(hash) - in_.data()) : in_.size();
    url_detail::percent_encode(out_, in_.substr(p, end - p),
                               special() ? url_detail::kSpecialQuerySet : url_detail::kQuerySet);
    if (end < in_.size())
      return fragment(end + 1);
    return true;
  }

  bool fragment(std::size_t p) {
    fragment_start_ = out_.size();
    out_.push_back('#');
    url_detail::percent_encode(out_, in_.substr(p), url_detail::kFragmentSet);
    return true;
  }

  // Removes the last path segment, except a lone drive letter of a file URL.
  void shorten_path() {
    const std::size_t start = path_start_;
    const std::size_t size = out_.size();
    if (kind_ == SchemeKind::File && size - start == 3 && is_ascii_alpha(out_[start + 1]) &&
        out_[start + 2] == ':')
      return;
    if (size == start)
      return;
    out_.resize(out_.rfind('/', size - 1));
  }

  void begin_path() { path_start_ = out_.size(); }

  void no_host() { username_end_ = host_start_ = host_end_ = out_.size(); }

  void empty_file_host() {
    out_ += "//";
    no_host();
    url_.host_ = EmptyHost{};
  }

  void copy_scheme() {
    scheme_end_ = base_->scheme_end_;
    out_.assign(base_->serialization_, 0, base_->scheme_end_ + 1);
    kind_ = url_detail::scheme_kind(base_->scheme());
  }

  // The base's user information, host and port (the scheme is the base's too, so every
  // offset carries over).
  void copy_authority() {
    if (!base_->host_) {
      no_host();
      return;
    }
    out_.append(base_->serialization_, scheme_end_ + 1, base_->path_start_ - scheme_end_ - 1);
    username_end_ = base_->username_end_;
    host_start_ = base_->host_start_;
    host_end_ = base_->host_end_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void copy_path() {
    begin_path();
    out_.append(base_->path());
  }

  void copy_query() {
    if (const auto q = base_->query()) {
      query_start_ = out_.size();
      out_.push_back('?');
      out_.append(*q);
    }
  }

  std::expected<Url, UrlError> finish() {
    // Without a host, a path that starts with an empty segment would read as an authority:
    // "/." keeps it a path.
    if (!url_.host_ && !url_.opaque_path_ && out_.size() >= path_start_ + 2 &&
        out_[path_start_] == '/' && out_[path_start_ + 1] == '/') {
      out_.insert(path_start_, "/.");
      path_start_ += 2;
      if (query_start_)
        *query_start_ += 2;
      if (fragment_start_)
        *fragment_start_ += 2;
    }
    if (out_.size() > UINT32_MAX)
      return std::unexpected(UrlError::Overflow);
    url_.scheme_end_ = static_cast<std::uint32_t>(scheme_end_);
    url_.username_end_ = static_cast<std::uint32_t>(username_end_);
    url_.host_start_ = static_cast<std::uint32_t>(host_start_);
    url_.host_end_ = static_cast<std::uint32_t>(host_end_);
    url_.path_start_ = static_cast<std::uint32_t>(path_start_);
    if (query_start_)
      url_.query_start_ = static_cast<std::uint32_t>(*query_start_);
    if (fragment_start_)
      url_.fragment_start_ = static_cast<std::uint32_t>(*fragment_start_);
    return std::move(url_);
  }

  std::string_view in_;
  const Url* base_;
  // The offsets of the result, kept at full width until the size is known to fit.
  std::size_t scheme_end_ = 0, username_end_ = 0, host_start_ = 0, host_end_ = 0, path_start_ = 0;
  std::optional<std::size_t> query_start_, fragment_start_;
  Url url_;
  std::string& out_ = url_.serialization_;
  SchemeKind kind_ = SchemeKind::NotSpecial;
  UrlError error_ = UrlError::RelativeUrlWithoutBase;
};

std::expected<Url, UrlError> parse_url(std::string_view input, const Url* base) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go wherever they are.
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20)
    ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20)
    --end;
  input = input.substr(begin, end - begin);

  bool has_tab_or_newline = false, has_non_ascii = false;
  scan_input(input, has_tab_or_newline, has_non_ascii);
  std::string cleaned;
  if (has_tab_or_newline) {
    cleaned.reserve(input.size());
    for (char ch : input) {
      if (ch != '\t' && ch != '\n' && ch != '\r')
        cleaned.push_back(ch);
    }
    input = cleaned;
  }
  // The parser works on scalar values: ill-formed UTF-8 reads as U+FFFD.
  if (has_non_ascii && !is_valid_utf8(input)) {
    cleaned = utf8_lossy(input);
    input = cleaned;
  }
  if (input.size() > UINT32_MAX)
    return std::unexpected(UrlError::Overflow);
  return UrlParser(input, base).run();
}

}  // namespace harrowick
