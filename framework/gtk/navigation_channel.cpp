#include "framework/gtk/navigation_channel.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <glib.h>

namespace harrowick::framework::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// A request line is one address; anything longer than this is no navigation we answer.
constexpr std::size_t kMaxLine = 64 * 1024 * 1024;
// A connection must send its token within this time, and may hold no more than the token and
// its line end before it has: a peer that says nothing, or too much, is dropped.
constexpr auto kTokenDeadline = std::chrono::seconds(10);
// Connections still waiting for their token; when another comes, the oldest is dropped. A web
// process sends its token as soon as it is connected, so it is never among them for long.
constexpr std::size_t kMaxWaiting = 8;
// Connections taken from the listen queue in one turn of the loop, which then serves the rest.
constexpr int kAcceptsPerTurn = 64;
constexpr int kListenBacklog = 128;

// Compares in a time that does not tell how much of a guess was right.
bool same_secret(std::string_view given, std::string_view secret) {
  unsigned char differ = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < secret.size(); ++i)
    differ |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
  return differ == 0;
}

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

bool same_user(int fd) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof peer &&
         peer.uid == ::getuid();
}

}  // namespace

// The channel's own thread accepts, authenticates and reads the web processes' connections;
// only each whole question goes to the event-loop thread, where `decide` runs, and its answer
// comes back to the channel's thread to be sent.
struct NavigationChannel::Impl {
  // What the questions posted to the event-loop thread need, which may still be queued there
  // when the channel has gone.
  struct Shared {
    Decide decide;        // event-loop thread only
    bool closed = false;  // event-loop thread only: set when the channel goes
    int wake = -1;        // the channel thread's event descriptor; written while !closed
    std::mutex lock;
    std::vector<std::pair<std::uint64_t, bool>> answers;  // client id, allowed
  };

  struct Question {
    std::shared_ptr<Shared> shared;
    std::uint64_t client = 0;
    std::uint64_t page_id = 0;
    std::string address;
  };

  struct Client {
    std::uint64_t id = 0;
    int fd = -1;
    std::string buffer;
    std::size_t scanned = 0;  // no line end before this offset of the buffer
    bool authenticated = false;
    bool asking = false;  // a question is with the event-loop thread
    Clock::time_point deadline;
  };

  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::string token;
  int listener = -1;
  int wake = -1;
  GMainContext* context = nullptr;
  std::atomic<bool> stopping{false};
  std::list<Client> clients;  // the oldest first
  std::uint64_t next_id = 1;
  std::thread thread;

  ~Impl() {
    shared->closed = true;
    if (thread.joinable()) {
      stopping = true;
      const std::uint64_t one = 1;
      (void)!::write(wake, &one, sizeof one);
      thread.join();
    }
    for (auto& client : clients)
      ::close(client.fd);
    for (int fd : {listener, wake})
      if (fd >= 0)
        ::close(fd);
    if (context)
      g_main_context_unref(context);
  }

  void serve() {
    pthread_setname_np(pthread_self(), "navigation");
    std::vector<pollfd> entries;
    for (;;) {
      entries.clear();
      entries.push_back({wake, POLLIN, 0});
      entries.push_back({listener, POLLIN, 0});
      int timeout = -1;
      for (const auto& client : clients) {
        // While its question is out, a client's further bytes wait in the socket.
        entries.push_back({client.fd, static_cast<short>(client.asking ? 0 : POLLIN), 0});
        if (!client.authenticated) {
          const int left = millis_until(client.deadline);
          timeout = timeout < 0 ? left : std::min(timeout, left);
        }
      }
      const int rc = ::poll(entries.data(), entries.size(), timeout);
      if (rc < 0 && errno != EINTR)
        return;
      if (rc > 0 && entries[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake, &count, sizeof count);
        if (stopping)
          return;
      }
      std::size_t index = 2;
      for (auto it = clients.begin(); it != clients.end(); ++index) {
        const bool ready = rc > 0 && entries[index].revents != 0;
        const bool keep =
            (!ready || serve_client(*it)) && (it->authenticated || Clock::now() < it->deadline);
        it = keep ? std::next(it) : drop(it);
      }
      send_answers();
      if (rc > 0 && entries[1].revents != 0)
        accept_clients();
    }
  }

  std::list<Client>::iterator drop(std::list<Client>::iterator it) {
    ::close(it->fd);
    return clients.erase(it);
  }

  void accept_clients() {
    for (int accepted = 0; accepted < kAcceptsPerTurn;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED)
          continue;
        return;
      }
      ++accepted;
      if (!same_user(fd)) {
        ::close(fd);
        continue;
      }
      auto& client = clients.emplace_back();
      client.id = next_id++;
      client.fd = fd;
      client.deadline = Clock::now() + kTokenDeadline;
      // A web process has sent its token by now: it is authenticated at once.
      if (!serve_client(client)) {
        drop(std::prev(clients.end()));
        continue;
      }
      const auto waiting = std::count_if(clients.begin(), clients.end(),
                                         [](const Client& c) { return !c.authenticated; });
      if (static_cast<std::size_t>(waiting) > kMaxWaiting)
        drop(std::find_if(clients.begin(), clients.end(),
                          [](const Client& c) { return !c.authenticated; }));
    }
  }

  // Reads what the client sent and asks its next question; false drops the client.
  bool serve_client(Client& client) {
    if (client.asking)
      return false;  // it hung up or failed while waiting for its answer
    char chunk[16384];
    for (;;) {
      // Before the token, no byte past the token's line is read.
      const std::size_t room =
          client.authenticated ? sizeof chunk
                               : std::min(sizeof chunk, token.size() + 1 - client.buffer.size());
      const ssize_t got = ::recv(client.fd, chunk, room, 0);
      if (got == 0)
        return false;
      if (got < 0) {
        if (errno == EINTR)
          continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
          return false;
        break;
      }
      client.buffer.append(chunk, static_cast<std::size_t>(got));
      if (!client.authenticated) {
        if (client.buffer.back() != '\n') {
          if (client.buffer.size() > token.size())
            return false;  // longer than the token
          continue;
        }
        client.buffer.pop_back();
        if (!same_secret(client.buffer, token))
          return false;
        client.authenticated = true;
        client.buffer.clear();
        continue;
      }
      // The client waits for each answer before it sends the next line; a busier one is read
      // again once its question is answered.
      if (client.buffer.find('\n', client.scanned) != std::string::npos)
        break;
      client.scanned = client.buffer.size();
      if (client.buffer.size() > kMaxLine)
        return false;
    }
    return ask_next(client);
  }

  // Sends the client's next whole line to the event-loop thread, when there is one; false
  // drops the client.
  bool ask_next(Client& client) {
    for (;;) {
      const std::size_t newline = client.buffer.find('\n', client.scanned);
      if (newline == std::string::npos) {
        client.scanned = client.buffer.size();
        return client.buffer.size() <= kMaxLine;
      }
      std::string line = client.buffer.substr(0, newline);
      client.buffer.erase(0, newline + 1);
      client.scanned = 0;
      const auto space = line.find(' ');
      if (space == std::string::npos) {
        if (!answer(client, false))
          return false;
        continue;
      }
      auto* question =
          new Question{shared, client.id, std::strtoull(line.substr(0, space).c_str(), nullptr, 10),
                       line.substr(space + 1)};
      client.asking = true;
      GSource* source = g_idle_source_new();
      g_source_set_priority(source, G_PRIORITY_DEFAULT);
      g_source_set_callback(source, &Impl::decide_on_loop, question,
                            [](gpointer q) { delete static_cast<Question*>(q); });
      g_source_attach(source, context);
      g_source_unref(source);
      return true;
    }
  }

  static gboolean decide_on_loop(gpointer data) {
    auto& question = *static_cast<Question*>(data);
    Shared& shared = *question.shared;
    if (shared.closed)
      return G_SOURCE_REMOVE;
    const bool allowed = shared.decide(question.page_id, question.address);
    if (shared.closed)
      return G_SOURCE_REMOVE;
    {
      std::lock_guard guard(shared.lock);
      shared.answers.emplace_back(question.client, allowed);
    }
    const std::uint64_t one = 1;
    (void)!::write(shared.wake, &one, sizeof one);
    return G_SOURCE_REMOVE;
  }

  // The client waits for each answer, so its socket has room for these two bytes; a failed
  // write closes the channel.
  bool answer(Client& client, bool allowed) {
    return ::send(client.fd, allowed ? "1\n" : "0\n", 2, MSG_NOSIGNAL | MSG_DONTWAIT) == 2;
  }

  void send_answers() {
    std::vector<std::pair<std::uint64_t, bool>> answers;
    {
      std::lock_guard guard(shared->lock);
      answers.swap(shared->answers);
    }
    for (const auto& [id, allowed] : answers) {
      auto it = std::find_if(clients.begin(), clients.end(),
                             [id](const Client& c) { return c.id == id; });
      if (it == clients.end())
        continue;  // gone meanwhile
      it->asking = false;
      if (!answer(*it, allowed) || !ask_next(*it))
        drop(it);
    }
  }
};

std::unique_ptr<NavigationChannel> NavigationChannel::start(Decide decide, std::string token,
                                                            std::string_view unique,
                                                            std::string& error) {
  std::unique_ptr<NavigationChannel> channel(new NavigationChannel());
  channel->impl_ = std::make_unique<Impl>();
  Impl& impl = *channel->impl_;
  channel->token_ = std::move(token);
  channel->name_ = "harrowick-navigation-" + std::to_string(::getpid()) + "-" + std::string(unique);
  impl.shared->decide = std::move(decide);
  impl.token = channel->token_;

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (channel->name_.size() + 1 > sizeof address.sun_path) {
    error = "the channel's name is too long";
    return nullptr;
  }
  // Abstract name: a leading zero byte, then the name without a terminator.
  std::memcpy(address.sun_path + 1, channel->name_.data(), channel->name_.size());
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + channel->name_.size());
  impl.listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  impl.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (impl.listener < 0 || impl.wake < 0 ||
      ::bind(impl.listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(impl.listener, kListenBacklog) != 0) {
    error = std::strerror(errno);
    return nullptr;
  }
  impl.shared->wake = impl.wake;
  // The event-loop thread is the one that starts the channel.
  impl.context = g_main_context_ref_thread_default();
  try {
    impl.thread = std::thread([&impl] { impl.serve(); });
  } catch (const std::system_error& failure) {
    error = failure.what();
    return nullptr;
  }
  return channel;
}

NavigationChannel::~NavigationChannel() = default;

}  // namespace harrowick::framework::gtk
