#include "src/update/feed/check.h"

#include <string_view>

#include <fmt/format.h>

#include "lib/semver/semver.h"
#include "src/update/feed/address.h"
#include "src/update/feed/bundle_type.h"
#include "src/update/http/byte_buffer.h"
#include "src/update/http/client.h"

namespace harrowick::update {
namespace {

// The document may nest at most this many arrays and objects, the outermost counting.
constexpr int kMaxJsonDepth = 127;

bool nesting_within_limit(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth)
        return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// One JSON value in UTF-8 with nothing but white space after it, or nothing.
std::optional<nlohmann::json> parse_feed_document(std::string_view body) {
  // The JSON reader would skip a leading byte-order mark; the feed's text has none.
  if (body.starts_with("\xEF\xBB\xBF") || !nesting_within_limit(body))
    return std::nullopt;
  auto document = nlohmann::json::parse(body, nullptr, false);
  if (document.is_discarded())
    return std::nullopt;
  return document;
}

// The whole body, or nothing when it breaks off, stalls, passes the client's ceiling or finds
// no memory.
asio::awaitable<std::optional<ByteBuffer>> read_feed_body(Response& response) {
  ByteBuffer body;
  for (;;) {
    BodyItem item = co_await response.next_body_item();
    if (auto* chunk = std::get_if<BodyChunk>(&item)) {
      if (!body.append(chunk->bytes))
        co_return std::nullopt;
      continue;
    }
    if (std::holds_alternative<BodyFailure>(item))
      co_return std::nullopt;
    co_return body;
  }
}

std::vector<std::string> target_keys(const FeedQuery& query) {
  if (query.target_override)
    return {*query.target_override};
  const std::string plain = fmt::format("windows-{}", kUpdaterArch);
  std::vector<std::string> keys;
  if (auto bundle = program_bundle_type())
    keys.push_back(fmt::format("{}-{}", plain, *bundle));
  keys.push_back(plain);
  return keys;
}

bool is_newer(const FeedQuery& query, const ReleaseRecord& release) {
  if (query.version_comparator && *query.version_comparator)
    return (*query.version_comparator)(query.current_version, release);
  return compare_versions(release.version, query.current_version) > 0;
}

OfferedRelease offer(const ReleaseRecord& release, Url download_url, std::string signature) {
  return OfferedRelease{
      .version = format_version(release.version),
      .download_url = std::move(download_url),
      .signature = std::move(signature),
  };
}
}  // namespace

asio::awaitable<std::expected<std::optional<OfferedRelease>, UpdateError>> check_feed(
    FeedQuery query) {
  HeaderMap headers = query.requests.headers;
  if (!headers.contains("accept"))
    headers.set("accept", "application/json");
  const std::string target = query.target_override.value_or("windows");

  std::optional<UpdateError> failure;
  std::optional<ReleaseRecord> release;
  for (const Url& endpoint : query.endpoints) {
    const FeedAddressValues values{percent_encoded_version_text(query.current_version), target,
                                   kUpdaterArch,
                                   std::string(program_bundle_type().value_or("unknown"))};
    auto address = parse_url(replace_feed_placeholders(endpoint.as_str(), values));
    if (!address)
      co_return std::unexpected(UpdateError::bad_address(address.error()));
    auto client = build_update_client(query.requests, query.transport, kFeedCeiling);
    if (!client)
      co_return std::unexpected(UpdateError::http_failure(client.error()));

    auto response = co_await client->get(*address, headers);
    if (!response) {
      failure = UpdateError::http_failure(std::move(response.error()));
      continue;
    }
    const std::uint16_t status = response->status();
    if (status < 200 || status > 299)
      continue;
    if (status == 204)
      co_return std::optional<OfferedRelease>{};

    const HttpError unreadable{"error decoding response body", response->url().as_str()};
    auto body = co_await read_feed_body(*response);
    if (!body)
      co_return std::unexpected(UpdateError::http_failure(unreadable));
    auto parsed = parse_feed_document(body->text());
    if (!parsed)
      co_return std::unexpected(UpdateError::http_failure(unreadable));
    auto record = read_release_record(*parsed);
    if (!record) {
      failure = UpdateError::release_json(std::move(record.error()));
      continue;
    }
    failure.reset();
    release = std::move(*record);
    break;
  }
  if (failure)
    co_return std::unexpected(std::move(*failure));
  if (!release)
    co_return std::unexpected(UpdateError::no_release());

  if (!is_newer(query, *release))
    co_return std::optional<OfferedRelease>{};

  if (!release->platforms) {
    co_return offer(*release, *release->url, *release->signature);
  }
  const std::vector<std::string> keys = target_keys(query);
  for (const std::string& key : keys) {
    auto entry = release->platforms->find(key);
    if (entry != release->platforms->end())
      co_return offer(*release, entry->second.url, entry->second.signature);
  }
  if (query.target_override)
    co_return std::unexpected(UpdateError::platform_missing(*query.target_override));
  co_return std::unexpected(UpdateError::fallback_platforms_missing(keys));
}

}  // namespace harrowick::update
