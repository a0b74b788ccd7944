#pragma once

// The UI side of the channel on which the web-process extension asks, synchronously, whether
// a main-frame navigation may go on. The extension is the only party that knows which frame
// a request belongs to, and it holds the request until the answer arrives, so the navigation
// handler is asked before anything reaches the network.
//
// Line protocol over a Unix socket with an abstract name: the client first sends the token
// it was given at initialisation, then one "<page id> <address>" line per navigation; the
// answer is "1" (go on) or "0" (cancel). Peers of another user are refused.
//
// A thread of the channel's own accepts and reads the connections, so that no peer makes work
// for the event-loop thread before it has sent the token; a peer that has not sent it within a
// few seconds, or sends more than the token's line first, is dropped, and only a few may wait
// for their token at once (the oldest goes).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace harrowick::framework::gtk {

class NavigationChannel {
 public:
  using Decide = std::function<bool(std::uint64_t page_id, std::string_view address)>;

  // Listens on a fresh abstract socket whose name ends in `unique`; `token` must be secret
  // and random (the caller makes it, as this module has no random source of its own).
  // `decide` runs on the event-loop thread, the one that starts the channel (its GLib
  // thread-default context) and must also destroy it.
  static std::unique_ptr<NavigationChannel> start(Decide decide, std::string token,
                                                  std::string_view unique, std::string& error);
  ~NavigationChannel();

  const std::string& socket_name() const { return name_; }
  const std::string& token() const { return token_; }

 private:
  NavigationChannel() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_;
  std::string token_;
};

}  // namespace harrowick::framework::gtk
