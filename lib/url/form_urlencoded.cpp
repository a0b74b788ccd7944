// application/x-www-form-urlencoded: parse, serialize and the query appender.

#include "lib/text/utf8.h"
#include "lib/url/percent_encode.h"
#include "lib/url/url.h"

namespace harrowick {

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  // Keeps the decoded bytes as they are, with no UTF-8 check or repair.
  url_detail::percent_decode(bytes, text);
  return bytes;
}

std::string form_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::size_t i = 0;
  // Splits at each literal '+' and writes a space there, so "a+b%2Bc" decodes to "a b+c"; only an
  // encoded plus survives as '+'.
  while (i < text.size()) {
    const std::size_t plus = text.find('+', i);
    const std::size_t end = plus == std::string_view::npos ? text.size() : plus;
    url_detail::percent_decode(bytes, text.substr(i, end - i));
    if (end == text.size())
      break;
    bytes.push_back(' ');
    i = end + 1;
  }
  // Decoded bytes that are not valid UTF-8 are repaired with U+FFFD rather than rejected.
  if (!is_valid_utf8(bytes))
    return utf8_lossy(bytes);
  return bytes;
}

std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view input) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  // The <= lets the text after the last '&' be read. Empty pieces are skipped, so "a&&b=1&" gives
  // ("a", "") and ("b", "1").
  while (start <= input.size()) {
    std::size_t amp = input.find('&', start);
    if (amp == std::string_view::npos)
      amp = input.size();
    const std::string_view piece = input.substr(start, amp - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      if (eq == std::string_view::npos)
        pairs.emplace_back(form_decode(piece), std::string());
      else
        pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
    }
    start = amp + 1;
  }
  return pairs;
}

namespace {

void append_form_encoded(std::string& out, std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Spaces become '+' and every other byte goes through kFormSet percent-encoding.
    const std::size_t space = text.find(' ', i);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    url_detail::percent_encode(out, text.substr(i, end - i), url_detail::kFormSet);
    if (end == text.size())
      break;
    out.push_back('+');
    i = end + 1;
  }
}

}  // namespace

std::string form_urlencoded_byte_serialize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_form_encoded(out, text);
  return out;
}

std::string form_urlencoded_serialize(
    const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : pairs) {
    if (!first)
      out.push_back('&');
    first = false;
    append_form_encoded(out, name);
    out.push_back('=');
    append_form_encoded(out, value);
  }
  return out;
}

QueryPairsAppender::QueryPairsAppender(Url& url) : url_(&url) {
  // Starts from the URL's existing query, so appended pairs follow whatever it already held.
  if (const auto q = url.query())
    query_ = *q;
}

QueryPairsAppender::QueryPairsAppender(QueryPairsAppender&& other) noexcept
    : url_(std::exchange(other.url_, nullptr)), query_(std::move(other.query_)) {}

QueryPairsAppender::~QueryPairsAppender() {
  // Appended pairs reach the URL only here or through an earlier finish().
  finish();
}

QueryPairsAppender& QueryPairsAppender::append_pair(std::string_view name, std::string_view value) {
  if (!query_.empty())
    query_.push_back('&');
  append_form_encoded(query_, name);
  query_.push_back('=');
  append_form_encoded(query_, value);
  return *this;
}

void QueryPairsAppender::finish() {
  if (url_ == nullptr)
    return;
  // Form encoding leaves only bytes that the query keeps as they are.
  if (!query_.empty() || url_->query())
    url_->replace_query(query_);
}

QueryPairsAppender Url::query_pairs_mut() {
  return QueryPairsAppender(*this);
}

}  // namespace harrowick
