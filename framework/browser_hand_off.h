#pragma once

// How often a window's page may have addresses handed to the system browser. A page that opens
// windows in a loop would otherwise start a browser for each: a short burst passes, then one a
// second. A hand-off the user asked for with a click of their own passes and uses up nothing;
// but the web view counts everything a click handler does as the user's (a page can open a
// hundred windows from one click, and their requests may reach the program over a while), so
// one of the user's hand-offs passes a second at most, and the rest count as the page's.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace harrowick::framework {

// Asked by a navigation or new-window handler just before it hands the page's address to the
// system browser: false means the hand-off is dropped. Asked only for an address that is about
// to be handed over, so navigations that stay in the window count for nothing.
using HandOffPermit = std::function<bool()>;

class HandOffLimit {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Verdict {
    Pass,
    Drop,           // dropped; the row of drops has been reported already
    DropAndReport,  // the first drop since the last hand-off that passed: say so once
  };

  // `burst` hand-offs at once, then one per `interval`; a hand-off of the user's passes unless
  // another of the user's passed less than `one_click` before it.
  explicit HandOffLimit(int burst = 3, Clock::duration interval = std::chrono::seconds(1),
                        Clock::duration one_click = std::chrono::seconds(1))
      : burst_(burst), interval_(interval), one_click_(one_click), tokens_(burst) {}

  // Counts one hand-off asked for at `now`.
  Verdict ask(Clock::time_point now, bool user_initiated) {
    if (user_initiated && (!last_click_ || now - *last_click_ >= one_click_)) {
      last_click_ = now;
      return Verdict::Pass;
    }
    refill(now);
    if (tokens_ > 0) {
      --tokens_;
      reported_ = false;
      return Verdict::Pass;
    }
    if (reported_)
      return Verdict::Drop;
    reported_ = true;
    return Verdict::DropAndReport;
  }

 private:
  void refill(Clock::time_point now) {
    if (!last_refill_ || tokens_ >= burst_) {
      last_refill_ = now;
      return;
    }
    if (now <= *last_refill_)
      return;
    const auto earned = (now - *last_refill_) / interval_;
    if (earned <= 0)
      return;
    tokens_ = static_cast<int>(std::min<decltype(earned)>(burst_, tokens_ + earned));
    *last_refill_ += earned * interval_;
    if (tokens_ >= burst_)
      last_refill_ = now;
  }

  int burst_;
  Clock::duration interval_;
  Clock::duration one_click_;
  int tokens_;
  std::optional<Clock::time_point> last_click_;
  std::optional<Clock::time_point> last_refill_;
  bool reported_ = false;
};

// The line for standard error when a window's page starts being held back. It names no
// address: the page chooses them.
inline std::string hand_off_dropped_line(const std::string& label) {
  return "harrowick: the page in window \"" + label +
         "\" asks for the system browser too often; its requests are dropped for a while";
}

// The permit for one request of the page in window `label`, counted against `limit` (which must
// outlive it); the drop line goes to `report`.
inline HandOffPermit hand_off_permit(HandOffLimit& limit, const std::string& label,
                                     bool user_initiated,
                                     std::function<void(const std::string&)> report) {
  return [&limit, label, user_initiated, report = std::move(report)] {
    switch (limit.ask(HandOffLimit::Clock::now(), user_initiated)) {
      case HandOffLimit::Verdict::Pass:
        return true;
      case HandOffLimit::Verdict::DropAndReport:
        report(hand_off_dropped_line(label));
        return false;
      case HandOffLimit::Verdict::Drop:
        return false;
    }
    return false;
  };
}

}  // namespace harrowick::framework
