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
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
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
    home_ = root_ / "home";
    fs::create_directory(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("TMPDIR", root_.c_str(), 1);
    // A home of the test's own, made by the tests that need it.
    ::setenv("HOME", home_.c_str(), 1);
    ::unsetenv("XDG_STATE_HOME");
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
  fs::path home_;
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
         // Made aside and renamed over it: the instance may put its socket back at any moment.
         const fs::path plain = runtime_ / "plain";
         std::FILE* f = std::fopen(plain.c_str(), "w");
         ASSERT_NE(f, nullptr);
         std::fclose(f);
         fs::rename(plain, socket);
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

TEST_F(SingleInstance, FolderFallsBackToAPrivateStateFolder) {
  const fs::path home = home_;
  fs::create_directory(home);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    fs::path folder;
  };
  const Case cases[] = {
      {"unset", [] { ::unsetenv("XDG_RUNTIME_DIR"); }, home / ".local/state/harrowick"},
      {"relative", [] { ::setenv("XDG_RUNTIME_DIR", "runtime", 1); },
       home / ".local/state/harrowick"},
      {"open to others",
       [&] { fs::permissions(runtime_, fs::perms::all, fs::perm_options::replace); },
       home / ".local/state/harrowick"},
      {"state home set", [&] { ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1); },
       root_ / "state/harrowick"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    auto folder = instance_folder();
    ASSERT_TRUE(folder.has_value()) << folder.error().text();
    EXPECT_EQ(*folder, c.folder);
    struct stat st {};
    ASSERT_EQ(::lstat(c.folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    fs::permissions(c.folder, fs::perms::all, fs::perm_options::replace);  // repaired next time
    Inbox inbox;
    auto listener = expect_first(claim_instance(kId, {}, inbox.callback()));
    EXPECT_TRUE(expect_later(claim_instance(kId, kHandoff, {})).taken);
  }
}

// Another user may make any name in a shared folder first; none of it stops a start.
TEST_F(SingleInstance, FoldersOfOtherUsersAreNeverUsed) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const fs::path home = home_;
  fs::create_directory(home);
  const fs::path state = home / ".local/state";
  const fs::path folder = state / "harrowick";
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<void()> plant;
    bool usable;  // a private folder can still be had
  };
  const Case cases[] = {
      // What the temporary folder once was: nobody looks there any more.
      {"the old temporary folder, someone else's",
       [&] {
         const fs::path old = root_ / ("harrowick-" + std::to_string(::geteuid()));
         fs::create_directory(old);
         if (root) {
           ASSERT_EQ(::chown(old.c_str(), 65534, 65534), 0);
         }
       },
       true},
      {"a symbolic link to a folder elsewhere",
       [&] {
         fs::create_directories(state);
         fs::create_directory(root_ / "elsewhere");
         fs::create_directory_symlink(root_ / "elsewhere", folder);
       },
       false},
      {"a file", [&] { fs::create_directories(state), std::ofstream(folder).put('x'); }, false},
      {"a folder of another user",
       [&] {
         fs::create_directories(folder);
         if (root) {
           ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
         }
       },
       !root},
      {"a state home of another user, who could replace the folder",
       [&] {
         fs::create_directories(state);
         if (root) {
           ASSERT_EQ(::chown(state.c_str(), 65534, 65534), 0);
         }
       },
       !root},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(home / ".local");
    c.plant();
    auto claim = claim_instance(kId, {}, [](InstanceHandoff, std::shared_ptr<HandoffReceipt>) {});
    ASSERT_TRUE(claim.has_value()) << claim.error().text();
    if (c.usable) {
      EXPECT_TRUE(std::holds_alternative<FirstInstance>(*claim));
      EXPECT_TRUE(fs::is_socket(folder / (std::string(kId) + ".sock")));
      continue;
    }
    // Nothing is made or followed there: this start runs without the hand-off.
    const auto* alone = std::get_if<NoInstanceFolder>(&*claim);
    ASSERT_NE(alone, nullptr);
    EXPECT_NE(alone->reason.text().find(folder.native()), std::string::npos)
        << alone->reason.text();
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere") || !fs::exists(root_ / "elsewhere"));
  }
}

TEST_F(SingleInstance, OwnLeftoversAreClearedAway) {
  const fs::path socket = runtime_ / (std::string(kId) + ".sock");
  const fs::path lock = runtime_ / (std::string(kId) + ".lock");
  const fs::path outside = root_ / "outside";
  struct Case {
    const char* what;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"a folder where the socket goes",
       [&] { fs::create_directory(socket), std::ofstream(socket / "x").put('x'); }},
      {"a folder where the lock goes",
       [&] { fs::create_directory(lock), std::ofstream(lock / "x").put('x'); }},
      {"a symbolic link where the lock goes", [&] { fs::create_symlink(outside, lock); }},
      {"a dangling symbolic link where the socket goes",
       [&] { fs::create_symlink(root_ / "nowhere", socket); }},
      {"a lock file nobody may open",
       [&] {
         std::ofstream(lock).put('x');
         fs::permissions(lock, fs::perms::none, fs::perm_options::replace);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(outside) << "keep";
    c.leave();
    Inbox inbox;
    auto listener = expect_first(claim_instance(kId, {}, inbox.callback()));
    ASSERT_TRUE(listener);
    EXPECT_TRUE(expect_later(claim_instance(kId, kHandoff, {})).taken);
    EXPECT_EQ(inbox.wait_for(1), 1u);
    listener.reset();
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    std::error_code ignored;
    fs::remove_all(socket, ignored);
    fs::remove_all(lock, ignored);
  }
}

// A running instance in a child process, which the test can freeze while it changes the files
// under it; the child ends with the number of hand-offs it took.
class InstanceChild {
 public:
  InstanceChild() {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0)
      return;
    pid_ = ::fork();
    if (pid_ != 0)
      return;
    std::atomic<int> handoffs = 0;
    auto claim = claim_instance(kId, {}, [&](InstanceHandoff, std::shared_ptr<HandoffReceipt> r) {
      ++handoffs;
      r->acknowledge();
    });
    if (!claim || !std::holds_alternative<FirstInstance>(*claim))
      ::_exit(100);
    char byte = 1;
    (void)!::write(ready_[1], &byte, 1);
    (void)!::read(go_[0], &byte, 1);
    ::_exit(handoffs.load());
  }
  ~InstanceChild() {
    if (pid_ > 0 && ::kill(pid_, SIGKILL) == 0)
      ::waitpid(pid_, nullptr, 0);
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]})
      ::close(fd);
  }
  bool wait_ready() {
    char byte = 0;
    return pid_ > 0 && ::read(ready_[0], &byte, 1) == 1;
  }
  bool freeze() {
    int status = 0;
    return ::kill(pid_, SIGSTOP) == 0 && ::waitpid(pid_, &status, WUNTRACED) == pid_;
  }
  void thaw() { ::kill(pid_, SIGCONT); }
  // Lets the child end; the number of hand-offs it took, or -1.
  int end() {
    char byte = 0;
    (void)!::write(go_[1], &byte, 1);
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = 0;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = 0;
};

TEST_F(SingleInstance, InstanceFolderRemovedWholeIsMadeAgain) {
  struct Case {
    const char* what;
    std::function<void()> choose;
    fs::path folder;
  };
  const Case cases[] = {
      {"runtime folder", [] {}, runtime_},
      {"state folder", [] { ::unsetenv("XDG_RUNTIME_DIR"); }, home_ / ".local/state/harrowick"},
  };
  for (const auto& c : cases) {
    // Moved aside, the folder still stands where the instance holds it, but later starts look
    // in the one made at its name.
    for (const bool moved : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (moved ? ", moved aside" : ", removed"));
      c.choose();
      const fs::path socket = c.folder / (std::string(kId) + ".sock");
      const fs::path lock = c.folder / (std::string(kId) + ".lock");
      const fs::path aside = c.folder.string() + ".aside";
      InstanceChild running;
      ASSERT_TRUE(running.wait_ready());
      // Frozen, so that the folder is gone whole before the instance can notice anything.
      ASSERT_TRUE(running.freeze());
      if (moved)
        fs::rename(c.folder, aside);
      else
        fs::remove_all(c.folder);
      running.thaw();
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (!(fs::is_socket(socket) && fs::is_regular_file(lock)) &&
             std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
      ASSERT_TRUE(fs::is_socket(socket)) << "the instance did not make its folder again";
      struct stat st {};
      ASSERT_EQ(::lstat(c.folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      // The next start finds the running instance instead of becoming a second one.
      EXPECT_TRUE(expect_later(claim_instance(kId, kHandoff, {})).taken);
      EXPECT_EQ(running.end(), 1);
      fs::remove_all(aside);
    }
  }
}

TEST_F(SingleInstance, SilentConnectionsDoNotKeepALaterStartOut) {
  Inbox inbox;
  InstanceTiming patient;
  patient.peer_timeout = 600s;  // no silent peer is dropped for being slow during the test
  auto listener = expect_first(claim_instance(kId, {}, inbox.callback(), patient));
  ASSERT_TRUE(listener);
  const std::string path = (runtime_ / (std::string(kId) + ".sock")).string();
  std::vector<int> silent;
  for (int i = 0; i < 200; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval limit{1, 0};  // a full listen queue makes the connect fail, not hang
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      silent.push_back(fd);
    else
      ::close(fd);
  }
  const auto started = std::chrono::steady_clock::now();
  const auto later = expect_later(claim_instance(kId, kHandoff, {}));
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(later.found);
  EXPECT_TRUE(later.taken);
  EXPECT_EQ(inbox.wait_for(1), 1u);
  std::printf(
      "%zu silent connections: later start %s after %lld ms\n", silent.size(),
      later.taken ? "handed over" : (later.found ? "not taken" : "found nothing"),
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  for (int fd : silent)
    ::close(fd);
}

// A child process that has become another user; it and the test wait for each other's word.
class ProcessAs {
 public:
  // Forks; the child becomes `uid` (and the group of that number), runs `body` and ends with
  // what it returns.
  ProcessAs(uid_t uid, const std::function<int(ProcessAs&)>& body) {
    if (::pipe2(up_, O_CLOEXEC) != 0 || ::pipe2(down_, O_CLOEXEC) != 0)
      return;
    pid_ = ::fork();
    if (pid_ != 0)
      return;
    if (::setgid(uid) != 0 || ::setuid(uid) != 0)
      ::_exit(200);
    ::_exit(body(*this));
  }
  ~ProcessAs() {
    if (pid_ > 0 && ::kill(pid_, SIGKILL) == 0)
      ::waitpid(pid_, nullptr, 0);
    for (int fd : {up_[0], up_[1], down_[0], down_[1]})
      ::close(fd);
  }
  // In the child: sends the test `size` bytes (a word, or a report).
  void tell_test(const void* data = "!", std::size_t size = 1) {
    (void)!::write(up_[1], data, size);
  }
  // In the child: waits for the test's word; false when the test is gone.
  bool wait_for_test() {
    char byte = 0;
    return ::read(down_[0], &byte, 1) == 1;
  }
  // In the child: what becomes readable when the test gives its word.
  int test_word() const { return down_[0]; }
  // In the test: reads `size` bytes from the child, waiting at most a minute.
  bool hear(void* data = nullptr, std::size_t size = 1) {
    char byte = 0;
    auto* at = data ? static_cast<char*>(data) : &byte;
    for (std::size_t got = 0; got < size;) {
      pollfd entry{up_[0], POLLIN, 0};
      if (pid_ <= 0 || ::poll(&entry, 1, 60'000) <= 0)
        return false;
      const ssize_t n = ::read(up_[0], at + got, size - got);
      if (n <= 0)
        return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  void tell() { (void)!::write(down_[1], "!", 1); }
  // In the test: waits for the child's end; its exit code, or -1.
  int end() {
    int status = 0;
    const bool ended = pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_;
    pid_ = 0;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int up_[2] = {-1, -1};
  int down_[2] = {-1, -1};
  pid_t pid_ = 0;
};

// Keeps the calling thread on the `index`-th processor it may use, when there is one: the race
// below needs the two sides to run at the same moments, not by turns on one processor.
void run_on_cpu(int index) {
  cpu_set_t allowed;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    return;
  for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || seen++ != index)
      continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    (void)::sched_setaffinity(0, sizeof one, &one);
    return;
  }
}

// The instance folder is reached through a folder of another user, who turns a link in it
// back and forth between the user's own tree and a tree of theirs, where their own socket waits
// behind a held lock. However the link stands at any moment of a start, no hand-off reaches
// them: a start either hands over to the user's own instance or, when its look at the folder
// met their tree, runs without the hand-off.
TEST_F(SingleInstance, FolderSwitchedByAnotherUserGetsNoHandOff) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to act as two other users";
  constexpr uid_t kUser = 65534;
  constexpr uid_t kOther = 65533;
  // Later starts go on until this many met the user's own tree at their look at the folder
  // (only those can be led elsewhere after it), within a bound of starts and time.
  constexpr int kLooksAtOwnTree = 1000;
  constexpr int kMaxStarts = 20000;
  constexpr auto kMaxBurst = 30s;
  fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::replace);

  struct Case {
    const char* what;
    const char* folder;  // the instance folder's name in either tree
    bool runtime;        // named by XDG_RUNTIME_DIR, else by XDG_STATE_HOME
  };
  const Case cases[] = {{"state folder", "harrowick", false}, {"runtime folder", "run", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path own = root_ / c.what / "own";        // where the link leads the user
    const fs::path theirs = root_ / c.what / "theirs";  // the other user's folder
    const fs::path link = theirs / "link";
    const fs::path decoy = theirs / "decoy";  // the other user's tree
    fs::create_directories(own);
    fs::create_directory(theirs);
    ASSERT_EQ(::chown(own.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    fs::permissions(own, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(theirs, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::replace);
    if (c.runtime) {
      fs::create_directory(own / c.folder);
      ASSERT_EQ(::chown((own / c.folder).c_str(), kUser, kUser), 0);
      fs::permissions(own / c.folder, fs::perms::owner_all, fs::perm_options::replace);
      ::setenv("XDG_RUNTIME_DIR", (link / c.folder).c_str(), 1);
      // A state folder the user cannot make: a start that finds no runtime folder of its own
      // runs alone.
      ::setenv("XDG_STATE_HOME", theirs.c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
      ::setenv("XDG_STATE_HOME", link.c_str(), 1);
    }

    // The other user: their own lock, held, and their own socket, open to all; then the link,
    // turned until the test says stop. Tells the number of sign-in links it was sent.
    ProcessAs other(kOther, [&](ProcessAs& self) {
      ::umask(0);
      const fs::path folder = decoy / c.folder;
      if (::mkdir(decoy.c_str(), 0755) != 0 || ::mkdir(folder.c_str(), 0755) != 0)
        return 201;
      const int lock =
          ::open((folder / (std::string(kId) + ".lock")).c_str(), O_RDWR | O_CREAT, 0666);
      if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        return 202;
      const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = (folder / (std::string(kId) + ".sock")).string();
      std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
      if (::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(listening, 128) != 0)
        return 203;
      // Two links, swapped in one step, so that the user's link always leads somewhere.
      const fs::path aside = theirs / "aside";
      if (::symlink(own.c_str(), link.c_str()) != 0 || ::symlink(decoy.c_str(), aside.c_str()))
        return 204;
      self.tell_test();
      if (!self.wait_for_test())
        return 205;
      std::atomic<bool> stop = false;
      std::thread turning([&] {
        run_on_cpu(1);
        while (!stop)
          (void)::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
      });
      int links = 0;
      for (;;) {
        pollfd entries[] = {{listening, POLLIN, 0}, {self.test_word(), POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0 || entries[1].revents != 0)
          break;
        const int peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
          continue;
        // A start sends its frame at once, then waits for an answer that never comes.
        pollfd entry{peer, POLLIN, 0};
        char frame[4096];
        const ssize_t n = ::poll(&entry, 1, 10'000) > 0 ? ::recv(peer, frame, sizeof frame, 0) : 0;
        if (n > 0 && std::string_view(frame, n).find("token=") != std::string_view::npos)
          ++links;
        ::close(peer);
      }
      stop = true;
      turning.join();
      self.tell_test(&links, sizeof links);
      return 0;
    });
    ASSERT_TRUE(other.hear()) << "the other user's tree was not made";

    // The user: the running instance, then a burst of later starts while the link turns.
    struct Burst {
      int starts = 0;
      int handed_over = 0;  // taken by the running instance
      int alone = 0;        // ran without the hand-off
      int untaken = 0;      // found something that did not take the hand-off
      int other = 0;        // found nothing, became an instance of their own, or failed
      int delivered = 0;    // hand-offs the running instance received
    };
    ProcessAs user(kUser, [&](ProcessAs& self) {
      Inbox inbox;
      auto first = claim_instance(kId, {}, inbox.callback());
      if (!first || !std::holds_alternative<FirstInstance>(*first))
        return 201;
      self.tell_test();
      if (!self.wait_for_test())
        return 202;
      run_on_cpu(0);
      InstanceTiming quick;
      quick.lookups = 3;
      quick.lookup_interval = 5ms;
      Burst burst;
      const auto deadline = std::chrono::steady_clock::now() + kMaxBurst;
      while (burst.handed_over + burst.untaken < kLooksAtOwnTree && burst.starts < kMaxStarts &&
             std::chrono::steady_clock::now() < deadline) {
        const std::string link =
            "harrowick://auth/callback?token=burst" + std::to_string(burst.starts++);
        auto claim = claim_instance(kId, {{"harrowick", link}, "/"}, {}, quick);
        const auto* later = claim ? std::get_if<LaterInstance>(&*claim) : nullptr;
        if (later && later->taken)
          ++burst.handed_over;
        else if (later && later->found)
          ++burst.untaken;
        else if (claim && std::holds_alternative<NoInstanceFolder>(*claim))
          ++burst.alone;
        else
          ++burst.other;
      }
      burst.delivered = static_cast<int>(inbox.count());
      self.tell_test(&burst, sizeof burst);
      return 0;
    });
    ASSERT_TRUE(user.hear()) << "the user's instance did not start";
    other.tell();  // the link turns from now on
    user.tell();
    Burst burst;
    const bool heard = user.hear(&burst, sizeof burst);
    other.tell();
    int stolen = -1;
    ASSERT_TRUE(other.hear(&stolen, sizeof stolen));
    EXPECT_EQ(other.end(), 0);
    ASSERT_TRUE(heard) << "the burst of later starts did not end";
    EXPECT_EQ(user.end(), 0);
    std::printf(
        "%s: %d later starts: %d handed over, %d alone, %d untaken, %d other; "
        "%d sign-in links reached the other user\n",
        c.what, burst.starts, burst.handed_over, burst.alone, burst.untaken, burst.other, stolen);
    EXPECT_EQ(stolen, 0) << "sign-in links sent to the other user's socket";
    EXPECT_EQ(burst.untaken, 0);
    EXPECT_EQ(burst.other, 0);
    EXPECT_EQ(burst.handed_over + burst.alone, burst.starts);
    EXPECT_GT(burst.alone, 0) << "the link never led the user's starts to the other tree";
    EXPECT_EQ(burst.delivered, burst.handed_over);
  }
}

}  // namespace
}  // namespace harrowick::platform
