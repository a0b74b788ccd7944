#pragma once

// How often a window's page may have addresses handed to the system browser. A page that opens
// windows in a loop would otherwise start a browser for each: a short burst passes, then one a
// second; standard error hears of each row of drops twice, however long it lasts: when it
// starts, and with its count once a few seconds have gone by without a drop. A hand-off the
// user asked for with a click of their own passes and uses up nothing; but the web view counts
// everything a click handler does as the user's (a page can open a hundred windows from one click,
// and their requests may reach the program over a while), so one of the user's hand-offs passes a
// second at most, and the rest count as the page's.

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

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
    Drop,           // dropped, in a row of drops that has been reported already
    DropAndReport,  // the first drop of a row: say so once
  };

  // `burst` hand-offs at once, then one per `interval`; a hand-off of the user's passes unless
  // another of the user's passed less than `one_click` before it. A row of drops lasts until
  // none has come for `quiet`: the hand-offs that pass meanwhile (one per `interval` under a
  // flood) do not end it.
  explicit HandOffLimit(int burst = 3, Clock::duration interval = std::chrono::seconds(1),
                        Clock::duration one_click = std::chrono::seconds(1),
                        Clock::duration quiet = std::chrono::seconds(3))
      : burst_(burst), interval_(interval), one_click_(one_click), quiet_(quiet), tokens_(burst) {}

  // Counts one hand-off asked for at `now`. A row of drops ends only through end_row().
  Verdict ask(Clock::time_point now, bool user_initiated) {
    if (user_initiated && (!last_click_ || now - *last_click_ >= one_click_)) {
      last_click_ = now;
      return Verdict::Pass;
    }
    refill(now);
    if (tokens_ > 0) {
      --tokens_;
      return Verdict::Pass;
    }
    last_drop_ = now;
    return dropped_in_row_++ == 0 ? Verdict::DropAndReport : Verdict::Drop;
  }

  // When the row of drops under way ends if no more come; nothing when none is under way.
  std::optional<Clock::time_point> row_end() const {
    if (dropped_in_row_ == 0)
      return std::nullopt;
    return last_drop_ + quiet_;
  }

  // Ends the row of drops if it is over by `now`, and says how many hand-offs it dropped.
  std::optional<int> end_row(Clock::time_point now) {
    const auto end = row_end();
    if (!end || now < *end)
      return std::nullopt;
    return std::exchange(dropped_in_row_, 0);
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
  Clock::duration quiet_;
  int tokens_;
  std::optional<Clock::time_point> last_click_;
  std::optional<Clock::time_point> last_refill_;
  Clock::time_point last_drop_{};
  int dropped_in_row_ = 0;
};

// The line for standard error when a window's page starts being held back. It names no
// address: the page chooses them.
inline std::string hand_off_dropped_line(const std::string& label) {
  return "harrowick: the page in window \"" + label +
         "\" asks for the system browser too often; its requests are dropped for a while";
}

// The line for standard error when that row of drops is over, with the number dropped in it.
inline std::string hand_off_row_ended_line(const std::string& label, int dropped) {
  return "harrowick: the page in window \"" + label +
         "\" no longer asks for the system browser too often; " + std::to_string(dropped) +
         (dropped == 1 ? " of its requests was dropped" : " of its requests were dropped");
}

// The hand-offs of one window's page, and the two lines about each row of drops: one when it
// starts, one with its count once it is over. The backend lends a one-shot timer of its loop,
// so that the count comes also when the page never asks again.
class PageHandOffs {
 public:
  using Clock = HandOffLimit::Clock;
  using Report = std::function<void(const std::string& line)>;
  // Has check() called once, `delay` from now, in place of any call still due.
  using CheckLater = std::function<void(Clock::duration delay)>;

  PageHandOffs(std::string label, Report report, CheckLater check_later,
               HandOffLimit limit = HandOffLimit(),
               std::function<Clock::time_point()> now = Clock::now)
      : label_(std::move(label)),
        report_(std::move(report)),
        check_later_(std::move(check_later)),
        limit_(limit),
        now_(std::move(now)) {}

  // Counts one request of the page (or of its user, said by `user_initiated`): false drops it.
  bool ask(bool user_initiated) {
    const auto now = now_();
    end_row(now);
    switch (limit_.ask(now, user_initiated)) {
      case HandOffLimit::Verdict::Pass:
        return true;
      case HandOffLimit::Verdict::DropAndReport:
        report_(hand_off_dropped_line(label_));
        check_later_(*limit_.row_end() - now);
        return false;
      case HandOffLimit::Verdict::Drop:
        return false;
    }
    return false;
  }

  // The permit for one request; it must not outlive this object.
  HandOffPermit permit(bool user_initiated) {
    return [this, user_initiated] { return ask(user_initiated); };
  }

  // The timer's call: the count when the row is over, else another call when it may be.
  void check() {
    const auto now = now_();
    end_row(now);
    if (const auto end = limit_.row_end())
      check_later_(*end - now);
  }

 private:
  void end_row(Clock::time_point now) {
    if (const auto dropped = limit_.end_row(now))
      report_(hand_off_row_ended_line(label_, *dropped));
  }

  std::string label_;
  Report report_;
  CheckLater check_later_;
  HandOffLimit limit_;
  std::function<Clock::time_point()> now_;
};

}  // namespace harrowick::framework
