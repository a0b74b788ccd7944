#include "src/update/http/client.h"

#include "context/build_settings.h"
#include "lib/base64/base64.h"
#include "platform/curl_library.h"
#include "platform/thread.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace harrowick::update {

namespace {

using Clock = std::chrono::steady_clock;
using platform::CurlLibrary;

// A transfer may run ahead of its reader by this much before it waits for room.
constexpr std::size_t kQueueLimit = 4 * 1024 * 1024;
constexpr long kReceiveBufferBytes = 128 * 1024;

struct HeadEvent {
  std::uint16_t status;
  HeaderMap headers;
  Url url;
};
struct DataEvent {
  std::string bytes;
};
struct EndEvent {};
struct BodyErrorEvent {
  BodyFailureReason reason;
};
struct SendErrorEvent {
  HttpError error;
};
using Event = std::variant<HeadEvent, DataEvent, EndEvent, BodyErrorEvent, SendErrorEvent>;

}  // namespace

// What the transfer thread and the awaiting task share. The thread pushes events; the task
// pops them, and is resumed on its own executor when it had to wait.
struct Transfer {
  std::mutex mutex;
  std::condition_variable room;
  std::deque<Event> events;
  std::size_t queued_bytes = 0;
  std::function<void()> waiter;
  std::atomic<bool> abandoned{false};
  bool finished = false;  // the reader has seen the end or an error

  void push(Event event) {
    std::function<void()> resume;
    {
      std::lock_guard lock(mutex);
      if (auto* data = std::get_if<DataEvent>(&event))
        queued_bytes += data->bytes.size();
      events.push_back(std::move(event));
      resume = std::exchange(waiter, nullptr);
    }
    if (resume)
      resume();
  }

  // Waits until the queue has room; false when the reader has gone.
  bool wait_for_room() {
    std::unique_lock lock(mutex);
    room.wait(lock, [&] { return queued_bytes < kQueueLimit || abandoned.load(); });
    return !abandoned.load();
  }

  std::optional<Event> try_pop() {
    std::lock_guard lock(mutex);
    if (events.empty())
      return std::nullopt;
    Event event = std::move(events.front());
    events.pop_front();
    if (auto* data = std::get_if<DataEvent>(&event)) {
      queued_bytes -= data->bytes.size();
      room.notify_one();
    }
    return event;
  }

  void abandon() {
    std::lock_guard lock(mutex);
    abandoned = true;
    events.clear();
    queued_bytes = 0;
    waiter = nullptr;
    room.notify_all();
  }
};

namespace {

// Suspends the calling task until the transfer has an event; it resumes on the task's own
// executor, never on the transfer thread. Not a coroutine itself: it only starts the wait.
asio::awaitable<void> wait_for_event(Transfer& transfer) {
  return asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&transfer](auto handler) {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        auto resume = [executor, shared] {
          asio::post(executor, [shared] { std::move (*shared)(); });
        };
        std::unique_lock lock(transfer.mutex);
        if (!transfer.events.empty()) {
          lock.unlock();
          resume();
          return;
        }
        transfer.waiter = std::move(resume);
      },
      asio::use_awaitable);
}

// HTTP Basic credentials (RFC 7617) from an address's percent-encoded user name and password.
std::string basic_credentials(const Url& url) {
  std::string pair = percent_decode(url.username());
  pair += ':';
  if (auto password = url.password())
    pair += percent_decode(*password);
  return "Basic " + base64_encode(pair);
}

bool has_credentials(const Url& url) {
  return !url.username().empty() || url.password().has_value();
}

// The address as it goes to the server: without user name, password and fragment.
std::string wire_address(const Url& url) {
  std::string out(url.scheme());
  out += "://";
  out += url.host_str().value_or("");
  if (url.port())
    out += ":" + std::to_string(*url.port());
  out += url.path();
  if (auto query = url.query()) {
    out += '?';
    out += *query;
  }
  return out;
}

bool same_authority(const Url& a, const Url& b) {
  return a.host_str() == b.host_str() && a.port_or_known_default() == b.port_or_known_default();
}

// The schemes a request may use, at its start and on every redirect.
bool scheme_allowed(bool https_only, std::string_view scheme) {
  return scheme == "https" || (!https_only && scheme == "http");
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

constexpr std::string_view kSensitiveHeaders[] = {"authorization", "cookie", "cookie2",
                                                  "proxy-authorization", "www-authenticate"};

struct Plan {
  ClientSettings settings;
  SystemProxy system_proxy;
  Url url;
  HeaderMap headers;
};

// Tells a stalled transfer: fewer than the limit's bytes over one stretch of its time, counted
// from when the connection was set up (connecting has its own limit).
class StallWatch {
 public:
  explicit StallWatch(const TransferLimits& limits) : limits_(limits) {}

  void connected() {
    connected_ = true;
    window_start_ = Clock::now();
    window_bytes_ = received_;
  }
  void received(std::size_t bytes) { received_ += bytes; }

  // Called now and then (curl's progress callback: at least about once a second).
  bool stalled() {
    if (!connected_)
      return false;
    const auto now = Clock::now();
    if (now - window_start_ < limits_.stall_time)
      return false;
    if (received_ - window_bytes_ < limits_.stall_min_bytes)
      return true;
    window_start_ = now;
    window_bytes_ = received_;
    return false;
  }

 private:
  const TransferLimits& limits_;
  bool connected_ = false;
  std::uint64_t received_ = 0;
  Clock::time_point window_start_;
  std::uint64_t window_bytes_ = 0;
};

// One request and its answer on the wire: the state of one hop of a redirect chain.
struct Hop {
  Transfer* transfer = nullptr;
  const CurlLibrary* curl = nullptr;
  CURL* easy = nullptr;
  const Url* url = nullptr;
  const TransferLimits* limits = nullptr;
  StallWatch stall;
  HeaderMap headers;
  bool head_sent = false;
  std::uint64_t body_bytes = 0;
  // Why this hop ended the body early, when it was this code that ended it.
  std::optional<BodyFailureReason> body_failure;
  std::optional<Url> next;
  std::optional<HttpError> redirect_error;
  // A redirect must lead to "https" too.
  bool https_only = false;

  Hop(Transfer& transfer, const CurlLibrary& curl, CURL* easy, const Url& url,
      const TransferLimits& limits)
      : transfer(&transfer), curl(&curl), easy(easy), url(&url), limits(&limits), stall(limits) {}
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  hop.stall.received(length);
  if (hop.head_sent)
    return length;  // trailers: skipped
  std::string_view line(data, length);
  if (line.starts_with("HTTP/")) {
    hop.headers = {};
    return length;
  }
  if (!trim(line).empty()) {
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
      hop.headers.append(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return length;
  }
  // The blank line that ends a head.
  long status = 0;
  hop.curl->easy_getinfo(hop.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200)
    return length;  // an interim answer; the real head follows
  if (is_redirect_status(status)) {
    if (const std::string* location = hop.headers.find("location")) {
      if (auto target = parse_url(*location, hop.url)) {
        if (!scheme_allowed(hop.https_only, target->scheme())) {
          hop.redirect_error = HttpError{"error following redirect", target->as_str()};
          return 0;
        }
        // Credentials in a location are not used; like the fragment, they never go out.
        if (auto bare = parse_url(wire_address(*target))) {
          hop.next = std::move(*bare);
          return 0;  // ends this hop; its body is not wanted
        }
      }
    }
  }
  hop.head_sent = true;
  const bool too_large = announced_length(hop.headers) > hop.limits->body_ceiling;
  hop.transfer->push(
      HeadEvent{static_cast<std::uint16_t>(status), std::move(hop.headers), *hop.url});
  if (too_large) {
    // Refused before a byte of the body is read; the head still goes to the reader, who
    // judges the status first.
    hop.body_failure = BodyFailureReason::TooLarge;
    return 0;
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& hop = *static_cast<Hop*>(user);
  const std::size_t length = size * count;
  hop.stall.received(length);
  if (!hop.head_sent || length == 0)
    return length;
  if (length > hop.limits->body_ceiling - hop.body_bytes) {
    hop.body_failure = BodyFailureReason::TooLarge;
    return 0;
  }
  hop.body_bytes += length;
  if (!hop.transfer->wait_for_room())
    return 0;
  hop.transfer->push(DataEvent{std::string(data, length)});
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& hop = *static_cast<Hop*>(user);
  if (hop.transfer->abandoned.load())
    return 1;
  if (hop.stall.stalled()) {
    hop.body_failure = BodyFailureReason::Stalled;
    return 1;
  }
  return 0;
}

// The connection is set up (or reused); the request is about to go out.
int on_connected(void* user, char*, char*, int, int) {
  static_cast<Hop*>(user)->stall.connected();
  return CURL_PREREQFUNC_OK;
}

struct SlistDeleter {
  const CurlLibrary* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct EasyDeleter {
  const CurlLibrary* curl;
  void operator()(CURL* easy) const { curl->easy_cleanup(easy); }
};

Slist header_list(const CurlLibrary& curl, const HeaderMap& headers) {
  curl_slist* list = nullptr;
  auto add = [&](const std::string& line) {
    if (curl_slist* grown = curl.slist_append(list, line.c_str()))
      list = grown;
  };
  for (const auto& [name, value] : headers.entries())
    add(value.empty() ? name + ";" : name + ": " + value);
  // curl adds an "accept" of its own to a request without one; ours decide alone.
  if (!headers.contains("accept"))
    add("accept:");
  return Slist(list, SlistDeleter{&curl});
}

std::string proxy_address(const Url& proxy) {
  std::string out(proxy.scheme());
  out += "://";
  out += proxy.host_str().value_or("");
  if (auto port = proxy.port_or_known_default())
    out += ":" + std::to_string(*port);
  return out;
}

// Sets up `easy` for one hop. False when the request cannot be made.
bool configure_hop(const CurlLibrary& curl, CURL* easy, Hop& hop, const Plan& plan,
                   const std::string& address, curl_slist* headers,
                   std::optional<Clock::time_point> deadline) {
  const ClientSettings& settings = plan.settings;
  bool ok = true;
  auto set = [&](CURLoption option, auto value) {
    ok = ok && curl.easy_setopt(easy, option, value) == CURLE_OK;
  };
  set(CURLOPT_URL, address.c_str());
  set(CURLOPT_HTTPGET, 1L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_SSL_VERIFYPEER, settings.verify_certificates ? 1L : 0L);
  set(CURLOPT_SSL_VERIFYHOST, settings.verify_certificates && settings.verify_host_names ? 2L : 0L);
  set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Where the TLS library checks revocation (Schannel), a certificate known to be revoked is
  // refused, but a revocation server that cannot be reached (common behind a company's proxy)
  // does not fail every request.
  set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (settings.root_certificates_file)
    set(CURLOPT_CAINFO, settings.root_certificates_file->c_str());
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);

  // Proxy: ours alone. An empty text keeps curl from reading the environment itself.
  const std::optional<Url>* proxy = nullptr;
  std::string no_proxy;
  if (settings.proxy) {
    proxy = &settings.proxy;
  } else if (settings.system_proxy) {
    proxy = &plan.system_proxy.for_address(*hop.url);
    no_proxy = plan.system_proxy.no_proxy;
  }
  std::string proxy_text;
  std::string proxy_user;
  std::string proxy_password;
  if (proxy != nullptr && proxy->has_value()) {
    proxy_text = proxy_address(**proxy);
    if (has_credentials(**proxy)) {
      proxy_user = percent_decode((*proxy)->username());
      proxy_password = percent_decode((*proxy)->password().value_or(""));
    }
  }
  set(CURLOPT_PROXY, proxy_text.c_str());
  set(CURLOPT_NOPROXY, no_proxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Set on every hop, also to none: the handle outlives a hop, and a redirect to another
  // scheme may go through another proxy, which must not receive the first one's credentials.
  const bool proxy_credentials = !proxy_user.empty() || !proxy_password.empty();
  set(CURLOPT_PROXYUSERNAME, proxy_credentials ? proxy_user.c_str() : nullptr);
  set(CURLOPT_PROXYPASSWORD, proxy_credentials ? proxy_password.c_str() : nullptr);
  set(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));

  // Connecting has its limit, and a connected transfer its stall limit (on_progress); the whole
  // request is bounded only by the time-out, which spans every hop.
  set(CURLOPT_CONNECTTIMEOUT_MS,
      static_cast<long>(std::clamp<std::chrono::milliseconds::rep>(
          settings.limits.connect.count(), 1, std::numeric_limits<int>::max())));
  long timeout_ms = 0;
  if (deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
    timeout_ms = std::max<long>(1, static_cast<long>(left.count()));
  }
  set(CURLOPT_TIMEOUT_MS, timeout_ms);

  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&hop));
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&hop));
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_XFERINFODATA, static_cast<void*>(&hop));
  set(CURLOPT_PREREQFUNCTION, &on_connected);
  set(CURLOPT_PREREQDATA, static_cast<void*>(&hop));
  return ok;
}

void run_transfer(Transfer& transfer, Plan plan) {
  // The first request loads the library here, off the task's pool, at the transfer thread's
  // own priority.
  auto library = platform::curl_library();
  if (!library) {
    transfer.push(SendErrorEvent{HttpError{"error sending request", wire_address(plan.url)}});
    return;
  }
  const CurlLibrary& curl = **library;
  std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init(), EasyDeleter{&curl});
  Url current = plan.url;
  HeaderMap headers = plan.headers;
  std::vector<Url> earlier;
  std::optional<Clock::time_point> deadline;
  if (plan.settings.timeout)
    deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(*plan.settings.timeout);
  for (;;) {
    const std::string address = wire_address(current);
    if (!easy) {
      transfer.push(SendErrorEvent{HttpError{"error sending request", address}});
      return;
    }
    Hop hop(transfer, curl, easy.get(), current, plan.settings.limits);
    hop.https_only = plan.settings.https_only;
    Slist header_lines = header_list(curl, headers);
    if (!configure_hop(curl, easy.get(), hop, plan, address, header_lines.get(), deadline)) {
      transfer.push(SendErrorEvent{HttpError{"builder error", address}});
      return;
    }
    const CURLcode result = curl.easy_perform(easy.get());
    if (hop.redirect_error) {
      transfer.push(SendErrorEvent{*std::move(hop.redirect_error)});
      return;
    }
    if (hop.next) {
      earlier.push_back(current);
      if (earlier.size() > plan.settings.max_redirects) {
        transfer.push(SendErrorEvent{HttpError{"error following redirect", hop.next->as_str()}});
        return;
      }
      if (!same_authority(current, *hop.next))
        for (std::string_view name : kSensitiveHeaders)
          headers.remove(name);
      if (plan.settings.referer) {
        if (current.scheme() == "https" && hop.next->scheme() == "http")
          headers.remove("referer");
        else
          headers.set("referer", address);
      }
      current = *std::move(hop.next);
      continue;
    }
    if (hop.head_sent) {
      if (result == CURLE_OK)
        transfer.push(EndEvent{});
      else
        transfer.push(BodyErrorEvent{hop.body_failure.value_or(BodyFailureReason::Broken)});
      return;
    }
    transfer.push(SendErrorEvent{HttpError{"error sending request", address}});
    return;
  }
}

// Runs the transfer on a thread of its own, which ends with it; the task that awaits it holds
// no thread meanwhile. Kept out of the coroutines, whose frames GCC 12 mishandles around
// lambda captures.
bool start_transfer(std::shared_ptr<Transfer> transfer, Plan plan) {
  try {
    std::thread(
        [](std::shared_ptr<Transfer> shared, Plan owned) {
          // Nobody waits for an update: the window's start and the page come first.
          platform::lower_current_thread_priority();
          try {
            run_transfer(*shared, std::move(owned));
          } catch (...) {
            shared->push(SendErrorEvent{HttpError{"error sending request", std::nullopt}});
          }
        },
        std::move(transfer), std::move(plan))
        .detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::optional<std::uint64_t> announced_length(const HeaderMap& headers) {
  const std::string* value = headers.find("content-length");
  if (value == nullptr || value->empty())
    return std::nullopt;
  std::uint64_t length = 0;
  const char* end = value->data() + value->size();
  auto [stop, error] = std::from_chars(value->data(), end, length);
  if (error != std::errc() || stop != end)
    return std::nullopt;
  return length;
}

std::string_view updater_user_agent() {
  static const std::string agent = "harrowick-updater/" + std::string(build_settings::kVersion);
  return agent;
}

Response::Response(std::uint16_t status, HeaderMap headers, Url url, std::uint64_t body_ceiling,
                   std::shared_ptr<Transfer> transfer)
    : status_(status),
      headers_(std::move(headers)),
      url_(std::move(url)),
      body_ceiling_(body_ceiling),
      transfer_(std::move(transfer)) {}

Response::Response(Response&&) noexcept = default;

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    if (transfer_)
      transfer_->abandon();
    status_ = other.status_;
    headers_ = std::move(other.headers_);
    url_ = std::move(other.url_);
    body_ceiling_ = other.body_ceiling_;
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

Response::~Response() {
  if (transfer_)
    transfer_->abandon();
}

asio::awaitable<BodyItem> Response::next_body_item() {
  if (!transfer_ || transfer_->finished)
    co_return BodyEnd{};
  std::optional<Event> next = transfer_->try_pop();
  while (!next) {
    co_await wait_for_event(*transfer_);
    next = transfer_->try_pop();
  }
  Event event = std::move(*next);
  if (auto* data = std::get_if<DataEvent>(&event))
    co_return BodyChunk{std::move(data->bytes)};
  transfer_->finished = true;
  if (std::holds_alternative<EndEvent>(event))
    co_return BodyEnd{};
  if (auto* failure = std::get_if<BodyErrorEvent>(&event))
    co_return BodyFailure{failure->reason};
  co_return BodyFailure{};
}

asio::awaitable<std::expected<Response, HttpError>> HttpClient::get(const Url& url,
                                                                    HeaderMap headers) const {
  // An address that is refused still never shows its password in the error.
  const std::string shown = has_credentials(url) ? wire_address(url) : url.as_str();
  if (!scheme_allowed(settings_.https_only, url.scheme()))
    co_return std::unexpected(HttpError{"builder error", shown});
  if (!url.has_host() || url.host_str().value_or("").empty())
    co_return std::unexpected(HttpError{"builder error", shown});
  // From here on the address is the one without credentials: it is what the request line
  // carries and what errors and the response name, so a password never reaches a log line.
  auto target = parse_url(wire_address(url));
  if (!target)
    co_return std::unexpected(HttpError{"builder error", std::nullopt});

  HeaderMap request_headers;
  if (has_credentials(url))
    request_headers.set("authorization", basic_credentials(url));
  request_headers.overlay(headers);
  for (const auto& [name, value] : settings_.default_headers.entries())
    if (!request_headers.contains(name))
      request_headers.append(name, value);

  auto transfer = std::make_shared<Transfer>();
  Plan plan{settings_, system_proxy_, *target, std::move(request_headers)};
  if (!start_transfer(transfer, std::move(plan)))
    co_return std::unexpected(HttpError{"error sending request", target->as_str()});

  std::optional<Event> next = transfer->try_pop();
  while (!next) {
    co_await wait_for_event(*transfer);
    next = transfer->try_pop();
  }
  Event event = std::move(*next);
  if (auto* head = std::get_if<HeadEvent>(&event))
    co_return Response(head->status, std::move(head->headers), std::move(head->url),
                       settings_.limits.body_ceiling, std::move(transfer));
  transfer->abandon();
  if (auto* failure = std::get_if<SendErrorEvent>(&event))
    co_return std::unexpected(std::move(failure->error));
  co_return std::unexpected(HttpError{"error sending request", target->as_str()});
}

std::expected<HttpClient, HttpError> build_client(ClientSettings settings) {
  SystemProxy system_proxy;
  if (settings.system_proxy && !settings.proxy)
    system_proxy = resolve_system_proxy();
  return HttpClient(std::move(settings), std::move(system_proxy));
}

std::expected<HttpClient, HttpError> build_update_client(const RequestSettings& request,
                                                         const TransportRelaxations& relaxations,
                                                         std::uint64_t body_ceiling) {
  ClientSettings settings;
  settings.limits.body_ceiling = body_ceiling;
  settings.default_headers.set("accept", "*/*");
  settings.default_headers.set("user-agent", updater_user_agent());
  if (relaxations.accept_invalid_certs)
    settings.verify_certificates = false;
  if (relaxations.accept_invalid_hostnames)
    settings.verify_host_names = false;
  // Signed packages still must not travel in the clear: anyone on the path could hold back a
  // release or offer an older signed one.
  settings.https_only = !relaxations.allow_plain_http;
  settings.timeout = request.timeout;
  if (request.no_proxy) {
    settings.proxy.reset();
    settings.system_proxy = false;
  } else if (request.proxy) {
    auto proxy = parse_proxy_address(request.proxy->as_str());
    if (!proxy)
      return std::unexpected(HttpError{"builder error", std::nullopt});
    settings.proxy = std::move(*proxy);
    settings.system_proxy = false;
  }
  if (request.client_hook && *request.client_hook)
    settings = (*request.client_hook)(std::move(settings));
  return build_client(std::move(settings));
}

}  // namespace harrowick::update
