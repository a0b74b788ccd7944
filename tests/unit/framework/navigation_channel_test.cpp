// The channel on which the web-process extension asks about main-frame navigations: only a
// client that knows the token is answered, one answer per line, in order.

#include <gtest/gtest.h>

#include <errno.h>
#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/navigation_channel.h"
#include "framework/invoke_key.h"

namespace harrowick::framework::gtk {
namespace {

int connect_to(const std::string& name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
  return fd;
}

// A connection that will say nothing; false when a full listen queue refused it for a while.
bool connect_silent(const std::string& name, std::vector<int>& peers) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      peers.push_back(fd);
      return true;
    }
    if (errno != EAGAIN)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(fd);
  return false;
}

// Sends `text` and reads until `expected` bytes came or the peer closed; the loop thread is
// turned meanwhile by the caller.
std::string exchange(int fd, const std::string& text, std::size_t expected) {
  EXPECT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
  std::string got;
  while (got.size() < expected) {
    pollfd watch{fd, POLLIN, 0};
    if (::poll(&watch, 1, 10000) <= 0)
      break;
    char buffer[64];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0)
      break;
    got.append(buffer, std::size_t(n));
  }
  return got;
}

std::string run_client(const std::string& name, const std::string& text, std::size_t expected) {
  auto answer = std::async(std::launch::async, [&] {
    const int fd = connect_to(name);
    auto got = exchange(fd, text, expected);
    ::close(fd);
    return got;
  });
  while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    g_main_context_iteration(nullptr, FALSE);
  return answer.get();
}

TEST(NavigationChannel, AnswersOnlyAClientWithTheToken) {
  std::vector<std::pair<std::uint64_t, std::string>> asked;
  std::string error;
  auto channel = NavigationChannel::start(
      [&](std::uint64_t page, std::string_view address) {
        asked.emplace_back(page, std::string(address));
        return address.starts_with("https://studio.example/");
      },
      make_invoke_key(), make_invoke_key(), error);
  ASSERT_TRUE(channel) << error;
  EXPECT_EQ(channel->token().size(), 32u);

  const std::string requests = "7 https://studio.example/a b\n7 https://evil.example/\n";
  EXPECT_EQ(run_client(channel->socket_name(), channel->token() + "\n" + requests, 4), "1\n0\n");
  EXPECT_EQ(asked, (std::vector<std::pair<std::uint64_t, std::string>>{
                       {7, "https://studio.example/a b"}, {7, "https://evil.example/"}}));

  // A wrong token: the connection is closed without an answer and nobody is asked.
  asked.clear();
  EXPECT_EQ(run_client(channel->socket_name(), "not-the-token\n" + requests, 4), "");
  EXPECT_TRUE(asked.empty());
}

// Resident memory of this process, in KiB.
long resident_kib() {
  long pages = 0, resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
      resident = 0;
    std::fclose(statm);
  }
  return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

// Turns the loop thread until `done` holds; the number of times it had work to do.
int turn_loop_until(const std::function<bool()>& done) {
  int dispatched = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    if (g_main_context_iteration(nullptr, FALSE))
      ++dispatched;
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(done()) << "gave up after a minute";
  return dispatched;
}

std::unique_ptr<NavigationChannel> studio_channel() {
  std::string error;
  auto channel = NavigationChannel::start(
      [](std::uint64_t, std::string_view address) {
        return address.starts_with("https://studio.example/");
      },
      make_invoke_key(), make_invoke_key(), error);
  EXPECT_TRUE(channel) << error;
  return channel;
}

TEST(NavigationChannel, PeersWithoutTheTokenHoldLittleMemory) {
  auto channel = studio_channel();
  ASSERT_TRUE(channel);
  const std::string garbage(1 << 20, 'x');  // no line end: a token that never ends
  const long before = resident_kib();

  constexpr int kOversized = 8;
  constexpr std::size_t kOffered = 16u << 20;  // each
  std::vector<int> peers;
  std::atomic<int> finished = 0;
  std::vector<std::thread> senders;
  for (int i = 0; i < kOversized; ++i) {
    peers.push_back(connect_to(channel->socket_name()));
    senders.emplace_back([&, fd = peers.back()] {
      for (std::size_t sent = 0; sent < kOffered;) {
        const ssize_t n = ::send(fd, garbage.data(), garbage.size(), MSG_NOSIGNAL);
        if (n <= 0)
          break;  // dropped by the channel
        sent += std::size_t(n);
      }
      ++finished;
    });
  }
  int silent = 0;
  for (int i = 0; i < 200; ++i)
    silent += connect_silent(channel->socket_name(), peers);
  turn_loop_until([&] { return finished.load() == kOversized; });
  const long grown = resident_kib() - before;
  std::printf("%d peers offering %zu MiB each and %d silent ones: %ld KiB more resident\n",
              kOversized, kOffered >> 20, silent, grown);
  EXPECT_LT(grown, 16 * 1024);

  // The web process still gets its answers.
  EXPECT_EQ(run_client(channel->socket_name(),
                       channel->token() + "\n" + "3 https://studio.example/callback\n", 2),
            "1\n");
  for (auto& sender : senders)
    sender.join();
  for (int fd : peers)
    ::close(fd);
}

TEST(NavigationChannel, DrippingPeersMakeNoWorkOnTheLoopThread) {
  auto channel = studio_channel();
  ASSERT_TRUE(channel);
  constexpr int kDrips = 4;
  std::atomic<int> finished = 0;
  std::vector<std::thread> drips;
  for (int i = 0; i < kDrips; ++i) {
    drips.emplace_back([&] {
      const int fd = connect_to(channel->socket_name());
      // One byte a millisecond, for a second at most or until the channel drops the peer.
      for (int sent = 0; sent < 1000; ++sent) {
        if (::send(fd, "x", 1, MSG_NOSIGNAL) != 1)
          break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ++finished;
      ::close(fd);
    });
  }
  std::future<std::string> answer = std::async(std::launch::async, [&] {
    const int fd = connect_to(channel->socket_name());
    auto got = exchange(fd, channel->token() + "\n3 https://studio.example/callback\n", 2);
    ::close(fd);
    return got;
  });
  const int dispatched = turn_loop_until([&] {
    return finished.load() == kDrips &&
           answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  EXPECT_EQ(answer.get(), "1\n");
  // The navigation asked is the loop's only work: the peers' bytes are read elsewhere.
  EXPECT_LE(dispatched, 2);
  for (auto& drip : drips)
    drip.join();
}

}  // namespace
}  // namespace harrowick::framework::gtk
