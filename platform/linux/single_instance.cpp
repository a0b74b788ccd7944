#include "platform/system_instance.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "lib/handoff/handoff_codec.h"
#include "platform/environment.h"
#include "platform/linux/unique_fd.h"

namespace harrowick::platform {
namespace {

using Clock = std::chrono::steady_clock;
using handoff::kFrameHeaderBytes;

constexpr char kAck = 0x06;
// Connections whose frame is still being read. When another comes, the oldest of them is
// dropped: a later start sends its frame as soon as it is connected, so a crowd of silent peers
// cannot keep it out.
constexpr std::size_t kMaxPeers = 32;
// Connections taken from the listen queue in one turn of the loop, which then serves the rest.
constexpr int kAcceptsPerTurn = 64;
// The files are looked at this often whatever the folder watch says: a watch does not report
// everything (a folder removed whole may send nothing).
constexpr std::chrono::seconds kFileLookInterval{1};
constexpr std::uint32_t kFolderEvents =
    IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF;

using Fd = UniqueFd;

OsError error_with(std::string_view what, int code) {
  return OsError::from_message(fmt::format("{}: {}", what, OsError::from_code(code).text()));
}

bool private_to_us(const struct stat& st) {
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// Makes `folder`, and its missing parents, for this user alone, or checks the one there: a
// folder and not a link, ours, open to nobody else (made so when it is ours), in a folder that
// nobody but us and root can change, so that no other user can have made it or replace it.
// Returns the folder held open: what was checked is used through it, never through the path
// again, which a link higher up may lead elsewhere by then.
std::expected<Fd, OsError> make_private_folder(const std::filesystem::path& folder) {
  std::filesystem::path parent;
  for (const auto& part : folder.parent_path()) {
    parent /= part;
    (void)::mkdir(parent.c_str(), 0700);  // what stands in the way shows below
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(error_with(fmt::format("cannot create {}", folder.native()), errno));
  // O_NOFOLLOW: a symbolic link in its place is refused, not followed.
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd)
    return std::unexpected(error_with(fmt::format("cannot open {}", folder.native()), errno));
  struct stat st {};
  struct stat above {};
  if (::fstat(fd.get(), &st) != 0 || ::fstatat(fd.get(), "..", &above, 0) != 0)
    return std::unexpected(error_with(fmt::format("cannot open {}", folder.native()), errno));
  if (st.st_uid != ::geteuid())
    return std::unexpected(
        OsError::from_message(fmt::format("{} belongs to another user", folder.native())));
  const bool others_may_replace =
      (above.st_uid != ::geteuid() && above.st_uid != 0) ||
      ((above.st_mode & S_IWOTH) != 0 && (above.st_mode & S_ISVTX) == 0);
  if (others_may_replace)
    return std::unexpected(OsError::from_message(
        fmt::format("{} is in a folder that another user may change", folder.native())));
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
    return std::unexpected(error_with(fmt::format("cannot protect {}", folder.native()), errno));
  return fd;
}

// A folder checked and held open: the path names it in messages and finds it again when it
// went; the files in it are reached through the descriptor.
struct HeldFolder {
  std::filesystem::path path;
  Fd fd;
};

// A path to `name` in the held folder that the kernel resolves through the descriptor, not
// through the folder's path; short enough for a socket address. With an empty name, the folder
// itself.
std::string inside(const HeldFolder& folder, std::string_view name = {}) {
  return name.empty() ? fmt::format("/proc/self/fd/{}", folder.fd.get())
                      : fmt::format("/proc/self/fd/{}/{}", folder.fd.get(), name);
}

// $HOME, or the user database's home folder when it is not set.
std::optional<std::filesystem::path> home_folder() {
  if (auto home = env_text("HOME"); home && home->starts_with('/'))
    return std::filesystem::path(*home);
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return std::nullopt;
}

// A folder path without "." or ".." parts and without a separator at its end.
std::filesystem::path plain(const std::filesystem::path& path) {
  auto normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path())
    normal = normal.parent_path();
  return normal;
}

bool same_user(int fd) {
  struct ucred peer {};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
    return false;
  return peer.uid == ::geteuid();
}

std::optional<sockaddr_un> socket_address(const std::string& text) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (text.size() >= sizeof address.sun_path)
    return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

int millis_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Waits for `events` on `fd` until `deadline`; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int rc = ::poll(&entry, 1, millis_until(deadline));
    if (rc < 0 && errno == EINTR)
      continue;
    return rc > 0;
  }
}

// Which file a path names, so that a file removed or replaced behind our back is noticed.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

// What `name` in the held folder is, without following a link there.
std::optional<FileId> id_in(const HeldFolder& folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// The folder that `path` leads to now, following links as a later start does.
std::optional<FileId> followed_id(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

std::optional<FileId> fd_id(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Removes `name` from the held folder, a folder with all in it, a link itself and never what
// it names.
std::error_code remove_in(const HeldFolder& folder, const std::string& name) {
  std::error_code removed;
  std::filesystem::remove_all(inside(folder, name), removed);
  return removed;
}

// Makes the instance socket `name` in the held folder, replacing whatever is there (an old
// socket, a folder or link left in its place): only the holder of the lock calls this, and the
// name in the private folder is its own while it holds it.
std::expected<Fd, OsError> listen_in(const HeldFolder& folder, const std::string& name,
                                     const sockaddr_un& address) {
  const auto shown = folder.path / name;
  if (const auto removed = remove_in(folder, name))
    return std::unexpected(OsError::from_message(
        fmt::format("cannot remove {}: {}", shown.native(), removed.message())));
  Fd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listening)
    return std::unexpected(error_with("cannot create the instance socket", errno));
  if (::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::unexpected(error_with(fmt::format("cannot bind {}", shown.native()), errno));
  if (::listen(listening.get(), 128) != 0)
    return std::unexpected(error_with(fmt::format("cannot listen on {}", shown.native()), errno));
  return listening;
}

// Takes the lock file `name` in the held folder without waiting; an invalid descriptor when
// another process holds it. errno tells why.
Fd try_lock(const HeldFolder& folder, const std::string& name) {
  Fd lock(::openat(folder.fd.get(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock)
    return lock;
  int rc;
  do {
    rc = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    lock.reset();
    errno = error;
  }
  return lock;
}

// Takes the lock file as try_lock does; what stands in its place and is no lock file of ours
// (a folder, a link, a file nobody may open), left by this user or root in the private folder,
// is cleared away first.
Fd claim_lock(const HeldFolder& folder, const std::string& name) {
  Fd lock = try_lock(folder, name);
  if (lock || errno == EWOULDBLOCK || errno == ENOENT)
    return lock;
  const int error = errno;
  struct stat st {};
  if (::fstatat(folder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    errno = error;
    return lock;
  }
  if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
    (void)::fchmodat(folder.fd.get(), name.c_str(), 0600, 0);
  else
    (void)remove_in(folder, name);
  return try_lock(folder, name);
}

// True when the peer has closed its end: a later start that gave up waiting.
bool peer_gone(int fd) {
  pollfd entry{fd, POLLRDHUP, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The files an instance owns while it holds the lock, and the folder they are in.
struct InstanceFiles {
  HeldFolder folder;
  std::string lock;
  std::string socket;
};

class LinuxInstanceListener final : public InstanceListener {
 public:
  LinuxInstanceListener(Fd lock, Fd listening, Fd wake, InstanceFiles files,
                        HandoffCallback on_handoff, std::chrono::milliseconds peer_timeout)
      : lock_(std::move(lock)),
        listening_(std::move(listening)),
        wake_(std::move(wake)),
        files_(std::move(files)),
        socket_id_(id_in(files_.folder, files_.socket)),
        on_handoff_(std::move(on_handoff)),
        peer_timeout_(peer_timeout) {
    // The watch makes a change seen at once; without it (no inotify left) the regular look
    // finds it.
    watch_ = Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    watch_folder();
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "single-instance");
      serve();
    });
  }

  ~LinuxInstanceListener() override {
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
    // Still holding the lock, so the socket is ours to remove, unless it is no longer ours.
    if (lock_ && socket_id_ && id_in(files_.folder, files_.socket) == socket_id_)
      (void)::unlinkat(files_.folder.fd.get(), files_.socket.c_str(), 0);
  }

 private:
  struct Peer {
    Fd fd;
    std::string buffer;
    std::size_t frame_size = 0;  // known once the header is in
    Clock::time_point deadline;
  };

  void serve() {
    std::list<Peer> peers;  // the oldest first
    std::vector<pollfd> entries;
    auto next_look = Clock::now() + kFileLookInterval;
    for (;;) {
      entries.clear();
      entries.push_back({wake_.get(), POLLIN, 0});
      entries.push_back({listening_.get(), POLLIN, 0});
      entries.push_back({watch_ ? watch_.get() : -1, POLLIN, 0});
      auto wake_at = next_look;
      for (const auto& peer : peers) {
        entries.push_back({peer.fd.get(), POLLIN, 0});
        wake_at = std::min(wake_at, peer.deadline);
      }
      const int rc = ::poll(entries.data(), entries.size(), millis_until(wake_at));
      if (rc < 0 && errno != EINTR)
        return;
      if (rc > 0 && entries[0].revents != 0)
        return;
      bool check_files = rc > 0 && entries[2].revents != 0 && files_touched();
      if (Clock::now() >= next_look) {
        check_files = true;
        next_look = Clock::now() + kFileLookInterval;
      }

      std::size_t index = 3;
      for (auto it = peers.begin(); it != peers.end(); ++index) {
        const bool ready = rc > 0 && entries[index].revents != 0;
        // Slow or silent peers get a bounded share of the listener, then are dropped.
        if ((ready && !serve_peer(*it)) || Clock::now() >= it->deadline)
          it = peers.erase(it);
        else
          ++it;
      }
      if (rc > 0 && entries[1].revents != 0)
        accept_peers(peers);
      // After the accepting, so that starts already queued on a socket being replaced get in.
      if (check_files)
        keep_files();
    }
  }

  void accept_peers(std::list<Peer>& peers) {
    for (int accepted = 0; accepted < kAcceptsPerTurn;) {
      Fd fd(::accept4(listening_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
      if (!fd) {
        if (errno == EINTR || errno == ECONNABORTED)
          continue;
        return;
      }
      ++accepted;
      // Only a start of this same user may hand anything over.
      if (!same_user(fd.get()))
        continue;
      Peer peer{std::move(fd), {}, 0, Clock::now() + peer_timeout_};
      // Most later starts have sent their whole frame by now.
      if (!serve_peer(peer))
        continue;
      peers.push_back(std::move(peer));
      if (peers.size() > kMaxPeers)
        peers.pop_front();
    }
  }

  // Reads what the peer sent and delivers a whole frame; false when the peer is done with
  // (delivered, or dropped).
  bool serve_peer(Peer& peer) {
    if (!read_from(peer))
      return false;
    if (peer.frame_size == 0 || peer.buffer.size() != peer.frame_size)
      return true;
    deliver(std::move(peer));
    return false;
  }

  // Watches the held folder, and its own folder too, where the folder going (removed whole)
  // shows; both reached through the descriptor.
  void watch_folder() {
    if (!watch_)
      return;
    (void)::inotify_add_watch(watch_.get(), inside(files_.folder).c_str(), kFolderEvents);
    parent_watch_ = ::inotify_add_watch(watch_.get(), inside(files_.folder, "..").c_str(),
                                        IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE);
  }

  // Drains the folder watch; true when an event names the folder, the lock or the socket, or
  // events were lost.
  bool files_touched() {
    alignas(inotify_event) char buffer[4096];
    bool touched = false;
    for (;;) {
      const ssize_t n = ::read(watch_.get(), buffer, sizeof buffer);
      if (n <= 0)
        return touched;
      for (std::size_t offset = 0; offset < static_cast<std::size_t>(n);) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        const std::string_view name =
            event->len ? std::string_view(event->name) : std::string_view();
        if ((event->mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0)
          touched = true;
        else if (event->wd == parent_watch_)
          touched = touched || name == files_.folder.path.filename().native();
        else
          touched = touched || name == files_.socket || name == files_.lock;
        offset += sizeof(inotify_event) + event->len;
      }
    }
  }

  // Keeps the instance findable when its files were removed or replaced (a clean-up of the
  // folder, a user): when the folder's path no longer leads to the folder held (it went, or was
  // replaced), the folder there is made or checked again and held instead; then the lock file is
  // taken again, then the socket made again. When another start took a new lock file first, that
  // one is the instance from now on, and its files are left alone.
  void keep_files() {
    if (!lock_)
      return;
    if (followed_id(files_.folder.path) != fd_id(files_.folder.fd.get())) {
      auto checked = make_private_folder(files_.folder.path);
      if (!checked)
        return;  // tried again at the next look
      if (fd_id(checked->get()) != fd_id(files_.folder.fd.get())) {
        files_.folder.fd = std::move(*checked);
        watch_folder();
      }
    }
    if (id_in(files_.folder, files_.lock) != fd_id(lock_.get())) {
      Fd fresh = claim_lock(files_.folder, files_.lock);
      if (!fresh) {
        if (errno == EWOULDBLOCK)
          lock_.reset();
        return;
      }
      lock_ = std::move(fresh);
    }
    if (socket_id_ && id_in(files_.folder, files_.socket) == socket_id_)
      return;
    const auto address = socket_address(inside(files_.folder, files_.socket));
    if (!address)
      return;
    if (auto listening = listen_in(files_.folder, files_.socket, *address)) {
      listening_ = std::move(*listening);
      socket_id_ = id_in(files_.folder, files_.socket);
    }
  }

  // Reads what is there without ever reading past the frame; false drops the peer.
  bool read_from(Peer& peer) {
    for (;;) {
      const std::size_t want = peer.frame_size != 0 ? peer.frame_size : kFrameHeaderBytes;
      if (peer.buffer.size() == want && peer.frame_size != 0)
        return true;
      char chunk[16384];
      const std::size_t space = std::min(sizeof chunk, want - peer.buffer.size());
      const ssize_t n = ::recv(peer.fd.get(), chunk, space, 0);
      if (n == 0)
        return false;
      if (n < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      peer.buffer.append(chunk, static_cast<std::size_t>(n));
      if (peer.frame_size == 0 && peer.buffer.size() == kFrameHeaderBytes) {
        const auto payload = handoff::frame_payload_size(peer.buffer);
        if (!payload)
          return false;
        peer.frame_size = kFrameHeaderBytes + *payload;
      }
    }
  }

  void deliver(Peer peer) {
    // A later start that gave up has told its caller the hand-off failed; it must not happen.
    if (peer_gone(peer.fd.get()))
      return;
    auto decoded =
        handoff::decode_handoff_payload(std::string_view(peer.buffer).substr(kFrameHeaderBytes));
    if (!decoded)
      return;
    const int fd = peer.fd.release();
    auto receipt = std::make_shared<HandoffReceipt>(
        HandoffReceipt::Channel{[fd](bool taken) {
                                  if (taken)
                                    (void)::send(fd, &kAck, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                                  ::close(fd);
                                },
                                [fd] { return peer_gone(fd); }});
    try {
      on_handoff_(std::move(*decoded), std::move(receipt));
    } catch (...) {
      // The hand-off is lost; the listener keeps serving.
    }
  }

  Fd lock_;  // invalid once another process holds the instance's lock file
  Fd listening_;
  Fd wake_;
  Fd watch_;
  int parent_watch_ = -1;
  InstanceFiles files_;
  std::optional<FileId> socket_id_;
  HandoffCallback on_handoff_;
  std::chrono::milliseconds peer_timeout_;
  std::thread thread_;
};

LaterInstance hand_over(const sockaddr_un& address, const InstanceHandoff& own,
                        const InstanceTiming& timing) {
  const std::string frame = handoff::encode_handoff(own);
  Fd connection;
  for (int attempt = 0; attempt < timing.lookups; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(timing.lookup_interval);
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
      continue;
    // Non-blocking, so that a full listen queue counts as "not found yet" instead of hanging.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      connection = std::move(fd);
      break;
    }
  }
  if (!connection)
    return LaterInstance{false, false};

  const auto deadline = Clock::now() + timing.handoff_timeout;
  std::size_t sent = 0;
  while (sent < frame.size()) {
    const ssize_t n =
        ::send(connection.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!wait_for(connection.get(), POLLOUT, deadline))
        return LaterInstance{true, false};
    } else {
      return LaterInstance{true, false};
    }
  }
  for (;;) {
    if (!wait_for(connection.get(), POLLIN, deadline))
      return LaterInstance{true, false};
    char answer = 0;
    const ssize_t n = ::recv(connection.get(), &answer, 1, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
      continue;
    return LaterInstance{true, n == 1 && answer == kAck};
  }
}

// The instance folder (see instance_folder), checked and held open.
std::expected<HeldFolder, OsError> open_instance_folder() {
  if (auto runtime = env_text("XDG_RUNTIME_DIR"); runtime && runtime->starts_with('/')) {
    Fd fd(::open(runtime->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (fd && ::fstat(fd.get(), &st) == 0 && private_to_us(st))
      return HeldFolder{plain(*runtime), std::move(fd)};
  }
  // Not the temporary folder: any user can make a name there first.
  std::filesystem::path state;
  if (auto set = env_text("XDG_STATE_HOME"); set && set->starts_with('/'))
    state = *set;
  else if (auto home = home_folder())
    state = *home / ".local" / "state";
  else
    return std::unexpected(OsError::from_message("no home folder"));
  const std::filesystem::path folder = plain(state) / "harrowick";
  auto fd = make_private_folder(folder);
  if (!fd)
    return std::unexpected(std::move(fd.error()));
  return HeldFolder{folder, std::move(*fd)};
}

// True when the held folder's /proc path leads to the folder itself (no /proc, or one that is
// not the system's, would send the lock and the socket elsewhere).
bool reachable_inside(const HeldFolder& folder) {
  struct stat through {};
  return ::stat(inside(folder).c_str(), &through) == 0 &&
         fd_id(folder.fd.get()) == FileId{through.st_dev, through.st_ino};
}

}  // namespace

std::expected<std::filesystem::path, OsError> instance_folder() {
  auto folder = open_instance_folder();
  if (!folder)
    return std::unexpected(std::move(folder.error()));
  return std::move(folder->path);
}

std::expected<InstanceClaim, OsError> claim_checked_instance(std::string_view identifier,
                                                             const InstanceHandoff& own,
                                                             HandoffCallback on_handoff,
                                                             const InstanceTiming& timing) {
  auto folder = open_instance_folder();
  if (!folder)
    return InstanceClaim{NoInstanceFolder{std::move(folder.error())}};
  if (!reachable_inside(*folder))
    return InstanceClaim{NoInstanceFolder{OsError::from_message(
        fmt::format("{} cannot be reached through /proc/self/fd", folder->path.native()))}};
  const std::string lock_name = std::string(identifier) + ".lock";
  const std::string socket_name = std::string(identifier) + ".sock";
  const auto address = socket_address(inside(*folder, socket_name));
  if (!address)
    return InstanceClaim{NoInstanceFolder{OsError::from_message(
        fmt::format("socket path {} is too long", (folder->path / socket_name).native()))}};

  // The lock decides who is first: the kernel drops it with its holder, so a crashed instance
  // never locks the next start out, and two simultaneous starts cannot both win it.
  Fd lock = claim_lock(*folder, lock_name);
  if (!lock) {
    if (errno != EWOULDBLOCK)
      return std::unexpected(
          error_with(fmt::format("cannot lock {}", (folder->path / lock_name).native()), errno));
    return InstanceClaim{hand_over(*address, own, timing)};
  }

  // A socket left by an instance that ended without cleaning up is replaced.
  auto listening = listen_in(*folder, socket_name, *address);
  if (!listening)
    return std::unexpected(listening.error());
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake)
    return std::unexpected(error_with("cannot create an event descriptor", errno));

  return InstanceClaim{FirstInstance{std::make_unique<LinuxInstanceListener>(
      std::move(lock), std::move(*listening), std::move(wake),
      InstanceFiles{std::move(*folder), lock_name, socket_name}, std::move(on_handoff),
      timing.peer_timeout)}};
}

}  // namespace harrowick::platform
