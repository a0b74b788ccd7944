#pragma once

// How often in a row a window reloads its page after the page's web process died. A page that
// takes its process down each time it loads would otherwise reload for ever.

#include <chrono>
#include <optional>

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

}  // namespace harrowick::framework
