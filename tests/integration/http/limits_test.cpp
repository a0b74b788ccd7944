// The update requests against servers that misbehave: bodies without end, lengths beyond the
// ceiling, servers that say nothing or dribble. Each ends with its one error line within its
// limit, the memory of the process stays bounded, and the update task goes on checking.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>

#include <fstream>
#include <mutex>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "http_test_support.h"
#include "src/update/install/download.h"
#include "src/update/offered_update.h"
#include "src/update/task.h"
#include "tests/support/stderr_redirect.h"

namespace harrowick::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Package = std::expected<update::ByteBuffer, update::UpdateError>;

constexpr std::uint64_t kMiB = 1024 * 1024;

// Limits in seconds, not minutes: a stall is 64 bytes short over one second.
update::TransferLimits test_limits(std::uint64_t ceiling) {
  return {.connect = 1000ms, .stall_time = 1000ms, .stall_min_bytes = 64, .body_ceiling = ceiling};
}

update::RequestSettings limited_settings(update::TransferLimits limits) {
  update::RequestSettings settings;
  std::string ca = test_certificates().ca();
  settings.client_hook =
      std::make_shared<const update::ClientHook>([ca, limits](update::ClientSettings client) {
        client.root_certificates_file = ca;
        client.limits = limits;
        return client;
      });
  return settings;
}

update::PackageRequest offered(const std::string& address, update::TransferLimits limits) {
  return update::PackageRequest{
      .address = url(address), .requests = limited_settings(limits), .transport = {}};
}

std::string text(const Package& package) {
  return package ? "received " + std::to_string(package->size()) + " bytes"
                 : update::update_error_text(package.error());
}

std::uint64_t status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field))
      return std::stoull(line.substr(field.size()));
  return 0;
}

// The process's peak resident set over a stretch of work, above what it held before.
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current set
    before_ = status_kib("VmRSS:") * 1024;
  }
  std::uint64_t growth() const { return status_kib("VmHWM:") * 1024 - before_; }

 private:
  std::uint64_t before_ = 0;
};

struct Timed {
  Package package;
  Clock::duration took;
};

Timed download(const update::PackageRequest& update) {
  const auto start = Clock::now();
  Package package = run_task(update::download_package(update));
  return {std::move(package), Clock::now() - start};
}

// Accepts connections and never says a word: not even the TLS handshake.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

class LimitsTest : public HttpTest {};

// AddressSanitizer holds freed blocks in quarantine, so the process's growth says nothing of
// the download's own; and its allocator stops the process where ours would report a failure.
// Both are measured in the plain build.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryIsTheSanitizers = true;
#else
constexpr bool kMemoryIsTheSanitizers = false;
#endif

// Bodies past the ceiling, in every framing, are refused as they pass it or before they begin;
// the process grows by the ceiling and a fixed overhead at most.
TEST_F(LimitsTest, BodiesPastTheCeilingAreRefused) {
  constexpr std::uint64_t ceiling = 32 * kMiB;
  constexpr std::uint64_t overhead = 24 * kMiB;
  const std::string too_large =
      "error decoding response body: the package is larger than the limit of 33554432 bytes";
  ScriptedServer server("localhost");
  struct Case {
    const char* name;
    nlohmann::json route;
    std::string expected;
  };
  const Case cases[] = {
      {"endless chunked", {{"endless", true}, {"mode", "chunked"}}, too_large},
      {"endless until closed", {{"endless", true}, {"mode", "close"}}, too_large},
      {"announces 8 GiB", {{"endless", true}, {"content_length", "8589934592"}}, too_large},
      {"one byte past", {{"generate", ceiling + 1}, {"mode", "chunked"}}, too_large},
      {"lies about its length",
       {{"generate", ceiling + 1}, {"content_length", ceiling}},
       "received 33554432 bytes"},
      {"exactly the ceiling",
       {{"generate", ceiling}, {"mode", "close"}},
       "received 33554432 bytes"},
  };
  for (const Case& c : cases) {
    server.route("/pkg", c.route);
    PeakMemory peak;
    Timed result = download(offered(server.origin() + "/pkg", test_limits(ceiling)));
    EXPECT_EQ(text(result.package), c.expected) << c.name;
    result.package = Package{};
    if (!kMemoryIsTheSanitizers) {
      EXPECT_LT(peak.growth(), ceiling + overhead) << c.name;
    }
    std::printf("[ figure ] %s: peak growth %llu MiB, %lld ms\n", c.name,
                static_cast<unsigned long long>(peak.growth() / kMiB),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(result.took).count()));
  }
  // A refused length costs no body at all: the answer is judged by its head. The server sends
  // nothing after the head, so a client that waited for the body would stall instead.
  server.route("/pkg", {{"hang_after_head", true}, {"content_length", "8589934592"}});
  EXPECT_EQ(text(download(offered(server.origin() + "/pkg", test_limits(ceiling))).package),
            too_large);
  // The status is judged before the length.
  server.route("/pkg", {{"status", 404}, {"endless", true}, {"content_length", "8589934592"}});
  EXPECT_EQ(text(download(offered(server.origin() + "/pkg", test_limits(ceiling))).package),
            "`Download request failed with status: 404 Not Found`");
}

TEST_F(LimitsTest, SilentAndDribblingServersEndWithinTheStallLimit) {
  ScriptedServer server("localhost");
  SilentListener silent;
  const std::string silent_address = "https://localhost:" + std::to_string(silent.port()) + "/pkg";
  struct Case {
    const char* name;
    std::string address;
    nlohmann::json route;
    std::string expected;
  };
  const std::string pkg = server.origin() + "/pkg";
  const Case cases[] = {
      {"never connects", silent_address, nullptr,
       "error sending request for url (" + silent_address + ")"},
      {"never answers", pkg, {{"silent", true}}, "error sending request for url (" + pkg + ")"},
      {"head, then nothing",
       pkg,
       {{"hang_after_head", true}, {"content_length", 100}},
       "error decoding response body"},
      {"dribbles below the limit",
       pkg,
       {{"generate", 10000}, {"chunk", 1}, {"interval", 0.1}, {"mode", "chunked"}},
       "error decoding response body"},
      // Above the limit and slower than it in all: 3,000 bytes over about three stall times.
      {"slow but above the limit",
       pkg,
       {{"generate", 3000}, {"chunk", 100}, {"interval", 0.1}, {"mode", "chunked"}},
       "received 3000 bytes"},
  };
  for (const Case& c : cases) {
    if (!c.route.is_null())
      server.route("/pkg", c.route);
    Timed result = download(offered(c.address, test_limits(kMiB)));
    EXPECT_EQ(text(result.package), c.expected) << c.name;
    // Limit of one second, progress looked at about once a second, and a margin.
    EXPECT_LT(result.took, c.expected.starts_with("received") ? 10s : 5s) << c.name;
    std::printf("[ figure ] %s: %lld ms\n", c.name,
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(result.took).count()));
  }
}

TEST_F(LimitsTest, GrowthThatFindsNoMemoryFailsTheDownloadNotTheProcess) {
  if (kMemoryIsTheSanitizers)
    GTEST_SKIP() << "the sanitizer's allocator stops the process on an allocation failure";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScriptedServer server("localhost");
  server.route("/pkg", {{"endless", true}, {"mode", "chunked"}, {"chunk", 1 << 20}});
  const auto address = server.origin() + "/pkg";
  const auto run_short_of_memory = [&] {
    // One arena, so that the threads' own arenas do not use up the room below.
    mallopt(M_ARENA_MAX, 1);
    const rlim_t limit = status_kib("VmSize:") * 1024 + 192 * kMiB;
    const rlimit room{limit, limit};
    setrlimit(RLIMIT_AS, &room);
    Timed result = download(offered(address, test_limits(4096 * kMiB)));
    std::fprintf(stderr, "%s\n", text(result.package).c_str());
    std::_Exit(0);
  };
  EXPECT_EXIT(run_short_of_memory(), ::testing::ExitedWithCode(0),
              "error decoding response body: not enough memory for the package \\([0-9]+ bytes "
              "received\\)");
}

TEST_F(LimitsTest, TheFeedIsBoundedAndStallsToo) {
  ScriptedServer server("localhost");
  const std::string feed = server.origin() + "/latest.json";
  const std::pair<nlohmann::json, std::string> cases[] = {
      {{{"endless", true}, {"mode", "chunked"}},
       "error decoding response body for url (" + feed + ")"},
      {{{"hang_after_head", true}, {"content_length", 100}},
       "error decoding response body for url (" + feed + ")"},
      {{{"silent", true}}, "error sending request for url (" + feed + ")"},
  };
  for (const auto& [route, expected] : cases) {
    server.route("/latest.json", route);
    auto facility = std::make_shared<update::UpdaterFacilityState>();
    facility->settings.endpoints = {url(feed)};
    update::UpdaterInstance updater;
    updater.facility = std::move(facility);
    updater.current_version = *parse_version("0.1.0");
    updater.requests = limited_settings(test_limits(kMiB));
    auto checked = run_task(update::check_for_update(updater));
    ASSERT_FALSE(checked);
    EXPECT_EQ(update::update_error_text(checked.error()), expected);
  }
}

// A stalled cycle fails with its line, and the next cycle comes one interval after it.
TEST_F(LimitsTest, AfterAStalledCycleTheNextCycleComesAfterTheInterval) {
  ScriptedServer server("localhost");
  server.route("/pkg", {{"silent", true}});
  const auto update = offered(server.origin() + "/pkg", test_limits(kMiB));
  constexpr auto interval = 500ms;
  std::mutex lock;
  std::vector<Clock::time_point> starts, ends;
  test_support::StderrRedirect err;
  {
    asio::thread_pool pool(2);
    // Two real cycles; later ones ask nothing, so that no request is in flight when the pool
    // goes away.
    update::CycleFunction cycle = [&]() -> asio::awaitable<update::CycleResult> {
      {
        std::lock_guard guard(lock);
        starts.push_back(Clock::now());
        if (starts.size() > 2)
          co_return std::nullopt;
      }
      auto package = co_await update::download_package(update);
      {
        std::lock_guard guard(lock);
        ends.push_back(Clock::now());
      }
      if (!package)
        co_return std::move(package.error());
      co_return std::nullopt;
    };
    asio::co_spawn(pool, update::run_update_task(cycle, interval), asio::detached);
    const auto deadline = Clock::now() + 20s;
    for (;;) {
      {
        std::lock_guard guard(lock);
        if (ends.size() >= 2 || Clock::now() > deadline)
          break;
      }
      std::this_thread::sleep_for(10ms);
    }
    pool.stop();
    pool.join();
  }
  std::lock_guard guard(lock);
  ASSERT_GE(starts.size(), 2u);
  ASSERT_GE(ends.size(), 1u);
  EXPECT_GE(starts[1] - ends[0], interval);
  const std::string line = "harrowick: update check failed (error sending request for url (" +
                           server.origin() + "/pkg))";
  EXPECT_EQ(err.lines(), (std::vector<std::string>{line, line}));
}

}  // namespace
}  // namespace harrowick::testing
