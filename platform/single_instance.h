#pragma once

// One running instance per user and application identifier. The first start claims the
// instance and listens for hand-offs; a later start finds it, hands over its argument list and
// working directory, and learns whether the hand-off was taken.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lib/handoff/handoff_codec.h"
#include "platform/os_error.h"

namespace harrowick::platform {

// The frame and its codec are shared by every backend.
using handoff::InstanceHandoff;
using handoff::kMaxHandoffArgs;
using handoff::kMaxHandoffBytes;

// Tells the second start that its hand-off was taken. Dropping it unacknowledged tells it that
// the hand-off was not taken.
class HandoffReceipt {
 public:
  // How a backend reaches the later start that waits for this receipt.
  struct Channel {
    // Called exactly once: with true on `acknowledge`, else with false when the receipt is
    // dropped.
    std::function<void(bool taken)> answer;
    // True when the later start no longer waits (it gave up, or ended).
    std::function<bool()> gone;
  };

  explicit HandoffReceipt(Channel channel) : channel_(std::move(channel)) {}
  HandoffReceipt(const HandoffReceipt&) = delete;
  HandoffReceipt& operator=(const HandoffReceipt&) = delete;
  ~HandoffReceipt() {
    if (channel_.answer)
      channel_.answer(false);
  }
  // True when the later start no longer waits for the receipt (it gave up, or ended), and has
  // therefore already reported the hand-off as failed.
  bool abandoned() const { return !channel_.answer || (channel_.gone && channel_.gone()); }
  void acknowledge() {
    if (auto answer = std::exchange(channel_.answer, nullptr))
      answer(true);
  }

 private:
  Channel channel_;
};

// Called on the listener's own thread, once per well-formed hand-off from the same user.
using HandoffCallback =
    std::function<void(InstanceHandoff handoff, std::shared_ptr<HandoffReceipt> receipt)>;

// Listens while it lives; destroying it stops the thread and gives up the instance.
class InstanceListener {
 public:
  virtual ~InstanceListener() = default;
};

struct InstanceTiming {
  int lookups = 40;
  std::chrono::milliseconds lookup_interval{25};
  std::chrono::milliseconds handoff_timeout{10'000};
  // A connected peer that has not sent a whole hand-off by then is dropped.
  std::chrono::milliseconds peer_timeout{5'000};
};

struct FirstInstance {
  std::unique_ptr<InstanceListener> listener;
};
struct LaterInstance {
  bool found = false;    // a running instance was found
  bool taken = false;    // and it acknowledged the hand-off
  bool refused = false;  // what was found is not this program of this user: nothing was sent
  // The system refused this start access to the running instance (one started with other
  // rights, as administrator): nothing was handed over.
  bool denied = false;
};
// No folder that only this user controls could be had for the lock and the socket: this start
// neither hands over nor listens, and runs on its own.
struct NoInstanceFolder {
  OsError reason;  // names the folder and what is wrong with it
};
using InstanceClaim = std::variant<FirstInstance, LaterInstance, NoInstanceFolder>;

// The folder of the lock and the socket: $XDG_RUNTIME_DIR when it is a folder only this user
// can enter, else "harrowick" under the user's state folder ($XDG_STATE_HOME, or
// ~/.local/state), made when missing; never a folder in a place that another user could have
// made or could replace (a shared temporary folder).
std::expected<std::filesystem::path, OsError> instance_folder();

// Claims the instance named by `identifier` (letters, digits, ".", "-", "_"). The first claim
// listens and calls `on_handoff` for each hand-off; a later one hands `own` over. Leftovers in
// the instance folder where the lock or the socket go (a folder, a link) are removed first.
std::expected<InstanceClaim, OsError> claim_instance(std::string_view identifier,
                                                     const InstanceHandoff& own,
                                                     HandoffCallback on_handoff,
                                                     const InstanceTiming& timing = {});

}  // namespace harrowick::platform
