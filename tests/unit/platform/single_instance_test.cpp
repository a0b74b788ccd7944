#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/single_instance.h"

namespace harrowick::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using handoff::encode_handoff;

constexpr const char* kId = "app.example.harrowick-test";

// Collects hand-offs from the listener thread.
struct Inbox {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<InstanceHandoff> received;
  bool acknowledge = true;

  HandoffCallback callback() {
    return [this](InstanceHandoff handoff, std::shared_ptr<HandoffReceipt> receipt) {
      std::lock_guard guard(lock);
      received.push_back(std::move(handoff));
      if (acknowledge)
        receipt->acknowledge();
      changed.notify_all();
    };
  }
  std::size_t wait_for(std::size_t count) {
    std::unique_lock guard(lock);
    changed.wait_for(guard, 20s, [&] { return received.size() >= count; });
    return received.size();
  }
  std::size_t count() {
    std::lock_guard guard(lock);
    return received.size();
  }
};

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/harrowick-si-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    runtime_ = root_ / "runtime";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("TMPDIR", root_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static std::unique_ptr<InstanceListener> expect_first(
      std::expected<InstanceClaim, OsError> claim) {
    EXPECT_TRUE(claim.has_value()) << (claim ? "" : claim.error().text());
    if (!claim)
      return nullptr;
    auto* first = std::get_if<FirstInstance>(&*claim);
    EXPECT_NE(first, nullptr) << "expected to be the first instance";
    return first ? std::move(first->listener) : nullptr;
  }
  static LaterInstance expect_later(std::expected<InstanceClaim, OsError> claim) {
    EXPECT_TRUE(claim.has_value()) << (claim ? "" : claim.error().text());
    if (!claim)
      return {};
    auto* later = std::get_if<LaterInstance>(&*claim);
    EXPECT_NE(later, nullptr) << "expected a later instance";
    return later ? *later : LaterInstance{};
  }

  // A raw connection to the first instance's socket.
  int connect_raw() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (runtime_ / (std::string(kId) + ".sock")).string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A listener that never closes fails the test instead of hanging it.
    const timeval limit{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return fd;
  }

  fs::path root_;
  fs::path runtime_;
};

const InstanceHandoff kHandoff{
    {"/usr/bin/harrowick", "harrowick://auth/callback?token=abcdEFGH0123-_xy", "", "a b \"c\" $(x)",
     "\xC3\xA9\xFF"},
    "/home/someone/dir with space"};

TEST_F(SingleInstance, LaterStartHandsOverArgumentsAndDirectory) {
  Inbox inbox;
  auto listener = expect_first(claim_instance(kId, {}, inbox.callback()));
  ASSERT_TRUE(listener);
  const auto later = expect_later(claim_instance(kId, kHandoff, {}));
  EXPECT_TRUE(later.found);
  EXPECT_TRUE(later.taken);
  ASSERT_EQ(inbox.wait_for(1), 1u);
  EXPECT_EQ(inbox.received[0], kHandoff);

  // Another identifier is another instance.
  auto other = expect_first(claim_instance("app.example.other", {}, inbox.callback()));
  EXPECT_TRUE(other);
}

TEST_F(SingleInstance, UnacknowledgedHandOffIsNotTaken) {
  Inbox inbox;
  inbox.acknowledge = false;
  auto listener = expect_first(claim_instance(kId, {}, inbox.callback()));
  const auto later = expect_later(claim_instance(kId, kHandoff, {}));
  EXPECT_TRUE(later.found);
  EXPECT_FALSE(later.taken);
}

TEST_F(SingleInstance, HolderWithoutSocketIsNotFound) {
  // Someone holds the lock but never listens (an instance still starting, or hung).
  const int lock =
      ::open((runtime_ / (std::string(kId) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  InstanceTiming quick;
  quick.lookups = 3;
  quick.lookup_interval = 5ms;
  const auto later = expect_later(claim_instance(kId, kHandoff, {}, quick));
  EXPECT_FALSE(later.found);
  ::close(lock);
}

TEST_F(SingleInstance, CrashedInstanceDoesNotLockTheNextStartOut) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto claim = claim_instance(kId, {}, [](InstanceHandoff, std::shared_ptr<HandoffReceipt>) {});
    ::_exit(claim && std::holds_alternative<FirstInstance>(*claim) ? 0 : 1);  // leaves the socket
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(runtime_ / (std::string(kId) + ".sock")));

  Inbox inbox;
  auto listener = expect_first(claim_instance(kId, {}, inbox.callback()));
  ASSERT_TRUE(listener);
  EXPECT_TRUE(expect_later(claim_instance(kId, kHandoff, {})).taken);
  EXPECT_EQ(inbox.wait_for(1), 1u);
}

TEST_F(SingleInstance, SimultaneousStartsHaveExactlyOneFirst) {
  Inbox inbox;
  constexpr int kStarts = 12;
  std::vector<std::unique_ptr<InstanceListener>> firsts(kStarts);
  std::vector<LaterInstance> laters(kStarts);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kStarts; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load())
        std::this_thread::yield();
      auto claim = claim_instance(kId, {{"harrowick", std::to_string(i)}, "/"}, inbox.callback());
      if (!claim)
        return;
      if (auto* first = std::get_if<FirstInstance>(&*claim))
        firsts[i] = std::move(first->listener);
      else
        laters[i] = std::get<LaterInstance>(*claim);
    });
  }
  go = true;
  for (auto& thread : threads)
    thread.join();
  int first_count = 0;
  for (int i = 0; i < kStarts; ++i) {
    if (firsts[i])
      ++first_count;
    else
      EXPECT_TRUE(laters[i].taken) << i;
  }
  EXPECT_EQ(first_count, 1);
  EXPECT_EQ(inbox.wait_for(kStarts - 1), static_cast<std::size_t>(kStarts - 1));
}

TEST_F(SingleInstance, BadPeersAreDroppedWithoutStallingOthers) {
  Inbox inbox;
  InstanceTiming timing;
  timing.peer_timeout = 300ms;
  auto listener = expect_first(claim_instance(kId, {}, inbox.callback(), timing));
  ASSERT_TRUE(listener);

  const int silent = connect_raw();  // sends nothing and hangs on
  const int garbage = connect_raw();
  ASSERT_EQ(::send(garbage, "GET / HTTP/1.1\r\n\r\n", 18, MSG_NOSIGNAL), 18);
  const int oversized = connect_raw();
  ASSERT_EQ(::send(oversized, "HWSI\x01\x00\x20\x00", 8, MSG_NOSIGNAL), 8);  // 2 MiB announced
  const int malformed = connect_raw();
  const std::string frame = encode_handoff(kHandoff);
  std::string broken = frame;
  broken[8] = '\x7F';  // argument count that does not match the payload
  ASSERT_EQ(::send(malformed, broken.data(), broken.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(broken.size()));
  const int partial = connect_raw();
  ASSERT_EQ(::send(partial, frame.data(), frame.size() - 3, MSG_NOSIGNAL),
            static_cast<ssize_t>(frame.size() - 3));

  // A real hand-off is taken while all of them are connected.
  EXPECT_TRUE(expect_later(claim_instance(kId, kHandoff, {})).taken);
  ASSERT_EQ(inbox.wait_for(1), 1u);

  // Every bad peer is closed without an acknowledgement, the silent ones after the time-out.
  for (int fd : {silent, garbage, oversized, malformed, partial}) {
    char byte = 0;
    // Unread bytes make the close a reset; either way the peer got no answer.
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << "peer " << fd << " got " << n;
    ::close(fd);
  }
  EXPECT_EQ(inbox.count(), 1u);
  EXPECT_TRUE(expect_later(claim_instance(kId, kHandoff, {})).taken);
}

TEST_F(SingleInstance, InstanceWhoseFilesWentMakesThemAgain) {
  const fs::path socket = runtime_ / (std::string(kId) + ".sock");
  const fs::path lock = runtime_ / (std::string(kId) + ".lock");
  struct Case {
    const char* what;
    std::function<void()> lose;
  };
  const Case cases[] = {
      {"socket removed", [&] { fs::remove(socket); }},
      {"socket moved away", [&] { fs::rename(socket, runtime_ / "elsewhere"); }},
      {"socket replaced by a file",
       [&] {
         fs::remove(socket);
         std::FILE* f = std::fopen(socket.c_str(), "w");
         std::fclose(f);
       }},
      // Without the lock file a new start would become a second instance.
      {"lock and socket removed", [&] { fs::remove(lock), fs::remove(socket); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Inbox inbox;
    auto listener = expect_first(claim_instance(kId, {}, inbox.callback()));
    ASSERT_TRUE(listener);
    c.lose();
    // The files come back on their own, before any later start looks for them.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(fs::is_socket(socket) && fs::exists(lock)) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    const auto later = expect_later(claim_instance(kId, kHandoff, {}));
    EXPECT_TRUE(later.taken);
    EXPECT_EQ(inbox.wait_for(1), 1u);
    listener.reset();
    EXPECT_FALSE(fs::exists(socket));
  }
}

TEST_F(SingleInstance, NewInstanceFilesAreLeftToTheirNewOwner) {
  const fs::path socket = runtime_ / (std::string(kId) + ".sock");
  // The old instance lives in a child that the test can freeze, so that the new start is sure
  // to take a new lock file before the old instance can take its files back.
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> handoffs = 0;
    auto claim = claim_instance(
        kId, {}, [&](InstanceHandoff, std::shared_ptr<HandoffReceipt>) { ++handoffs; });
    if (!claim || !std::holds_alternative<FirstInstance>(*claim))
      ::_exit(1);
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(go[0], &byte, 1);
    std::get<FirstInstance>(*claim).listener.reset();  // must not remove the new socket
    ::_exit(handoffs == 0 ? 0 : 2);
  }
  // A test that stops half-way must not leave a frozen child behind.
  struct KillOnExit {
    pid_t pid;
    ~KillOnExit() {
      if (pid > 0 && ::kill(pid, SIGKILL) == 0)
        ::waitpid(pid, nullptr, 0);
    }
  } guard{child};
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(::kill(child, SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);

  fs::remove_all(runtime_);
  fs::create_directory(runtime_);
  fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
  Inbox new_inbox;
  auto new_listener = expect_first(claim_instance(kId, {}, new_inbox.callback()));
  ASSERT_EQ(::kill(child, SIGCONT), 0);
  (void)!::write(go[1], &byte, 1);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  guard.pid = 0;
  for (int fd : {ready[0], ready[1], go[0], go[1]})
    ::close(fd);
  ASSERT_TRUE(new_listener);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "old instance status " << status;

  EXPECT_TRUE(fs::exists(socket));
  EXPECT_TRUE(expect_later(claim_instance(kId, kHandoff, {})).taken);
  EXPECT_EQ(new_inbox.wait_for(1), 1u);
}

TEST_F(SingleInstance, HandOffWhoseSenderGaveUpIsDropped) {
  std::mutex gate;
  std::unique_lock busy(gate);  // the instance is busy until the test lets it go
  std::atomic<int> calls = 0;
  std::atomic<int> taken = 0;
  auto listener = expect_first(
      claim_instance(kId, {}, [&](InstanceHandoff, std::shared_ptr<HandoffReceipt> receipt) {
        std::lock_guard wait(gate);
        ++calls;
        if (!receipt->abandoned()) {
          ++taken;
          receipt->acknowledge();
        }
      }));
  ASSERT_TRUE(listener);
  InstanceTiming impatient;
  impatient.handoff_timeout = 200ms;
  // The first is delivered and waits in the callback; the second waits unread behind it. Both
  // senders give up and report failure, so neither may be acted on later.
  for (int i = 0; i < 2; ++i) {
    const auto later = expect_later(claim_instance(kId, kHandoff, {}, impatient));
    EXPECT_TRUE(later.found);
    EXPECT_FALSE(later.taken);
  }
  busy.unlock();
  EXPECT_TRUE(expect_later(claim_instance(kId, kHandoff, {})).taken);
  EXPECT_EQ(calls.load(), 2);  // the first (abandoned by then) and the last; not the second
  EXPECT_EQ(taken.load(), 1);
}

TEST_F(SingleInstance, HandOffFromAnotherUserIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as another user";
  Inbox inbox;
  auto listener = expect_first(claim_instance(kId, {}, inbox.callback()));
  ASSERT_TRUE(listener);
  // Let the other user reach the socket, so that only the peer check stands in the way.
  fs::permissions(root_, fs::perms::all, fs::perm_options::replace);
  fs::permissions(runtime_, fs::perms::all, fs::perm_options::replace);
  fs::permissions(runtime_ / (std::string(kId) + ".sock"), fs::perms::all,
                  fs::perm_options::replace);

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0)
      ::_exit(2);
    const int fd = connect_raw();
    const std::string frame = encode_handoff(kHandoff);
    (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, 0);
    ::_exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 1);  // closed without an answer
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(inbox.count(), 0u);
}

TEST_F(SingleInstance, FolderFallsBackToAPrivateTemporaryFolder) {
  const fs::path fallback = root_ / ("harrowick-" + std::to_string(::geteuid()));
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  const Case cases[] = {
      {"unset", [] { ::unsetenv("XDG_RUNTIME_DIR"); }},
      {"relative", [] { ::setenv("XDG_RUNTIME_DIR", "runtime", 1); }},
      {"open to others",
       [&] { fs::permissions(runtime_, fs::perms::all, fs::perm_options::replace); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    auto folder = instance_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error().text();
    EXPECT_EQ(*folder, fallback);
    struct stat st {};
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::permissions(fallback, fs::perms::all, fs::perm_options::replace);  // repaired next time
  }
}

TEST_F(SingleInstance, FolderPlantedByOthersIsRefused) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const fs::path fallback = root_ / ("harrowick-" + std::to_string(::geteuid()));
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", fallback);
  EXPECT_FALSE(instance_folder().has_value());
  EXPECT_FALSE(claim_instance(kId, {}, {}).has_value());
  fs::remove(fallback);

  if (::geteuid() == 0) {
    fs::create_directory(fallback);
    ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
    const auto folder = instance_folder();
    ASSERT_FALSE(folder.has_value());
    EXPECT_NE(folder.error().text().find("belongs to another user"), std::string::npos);
  }
}

}  // namespace
}  // namespace harrowick::platform
