#pragma once

// How often in a row a window reloads its page after the page's web process died. A page that
// takes its process down each time it loads would otherwise reload for ever; after the last
// reload the window shows the embedded start page instead, once, rather than nothing.

#include <chrono>
#include <optional>
#include <string>

namespace harrowick::framework {

class ReloadLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // At most `max_in_row` reloads for deaths that each come within `settle` of the previous one.
  explicit ReloadLimit(int max_in_row = 3, Clock::duration settle = std::chrono::seconds(30))
      : max_in_row_(max_in_row), settle_(settle) {}

  // Counts one death at `now`; true when the page may be reloaded for it.
  bool allow(Clock::time_point now) {
    in_row_ = last_death_ && now - *last_death_ < settle_ ? in_row_ + 1 : 1;
    last_death_ = now;
    return in_row_ <= max_in_row_;
  }

  // What the window does for one death at `now`: reload the page while the row allows it,
  // then show the start page for the first death past the limit, then nothing more in the row.
  enum class Next { Reload, StartPage, Nothing };
  Next next(Clock::time_point now) {
    if (allow(now))
      return Next::Reload;
    return in_row_ == max_in_row_ + 1 ? Next::StartPage : Next::Nothing;
  }

  // Deaths counted so far in the current row.
  int in_row() const { return in_row_; }
  // Reloads allowed in one row.
  int max_in_row() const { return max_in_row_; }

  // A load the program asked for starts a new row.
  void reset() {
    in_row_ = 0;
    last_death_.reset();
  }

 private:
  int max_in_row_;
  Clock::duration settle_;
  int in_row_ = 0;
  std::optional<Clock::time_point> last_death_;
};

// The line on standard error for a death, `what` saying whose process did what; empty when
// nothing more is to be said in the row.
inline std::string reload_limit_line(const std::string& what, const ReloadLimit& limit,
                                     ReloadLimit::Next next) {
  switch (next) {
    case ReloadLimit::Next::Reload:
      return "harrowick: " + what + "; reloading the page";
    case ReloadLimit::Next::StartPage:
      return "harrowick: " + what + ", " + std::to_string(limit.in_row()) +
             " times in a row; showing the start page";
    case ReloadLimit::Next::Nothing:
      break;
  }
  return {};
}

}  // namespace harrowick::framework
