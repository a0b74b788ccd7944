#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "framework/reload_limit.h"

namespace harrowick::framework {
namespace {

using namespace std::chrono_literals;
using Clock = ReloadLimit::Clock;

TEST(ReloadLimit, QuickDeathsInARowStopReloadingAndASettledPageStartsAgain) {
  ReloadLimit limit(3, 30s);
  const Clock::time_point t0{};
  // A page that takes its process down each time it loads.
  EXPECT_TRUE(limit.allow(t0));
  EXPECT_TRUE(limit.allow(t0 + 2s));
  EXPECT_TRUE(limit.allow(t0 + 4s));
  EXPECT_FALSE(limit.allow(t0 + 6s));
  EXPECT_EQ(limit.in_row(), 4);
  // A death long after the last one is a new row.
  EXPECT_TRUE(limit.allow(t0 + 6s + 30s));
  EXPECT_EQ(limit.in_row(), 1);
}

TEST(ReloadLimit, ALoadAskedForStartsANewRow) {
  ReloadLimit limit(1, 30s);
  const Clock::time_point t0{};
  EXPECT_TRUE(limit.allow(t0));
  EXPECT_FALSE(limit.allow(t0 + 1s));
  limit.reset();
  EXPECT_TRUE(limit.allow(t0 + 2s));
}

TEST(ReloadLimit, PastTheLimitTheStartPageIsShownOnceAndSaidInOneLine) {
  ReloadLimit limit(2, 30s);
  const Clock::time_point t0{};
  using Next = ReloadLimit::Next;
  std::vector<std::string> lines;
  std::vector<Next> steps;
  for (int death = 0; death < 5; ++death) {
    steps.push_back(limit.next(t0 + death * 1s));
    if (auto line =
            reload_limit_line("the web process of window \"main\" crashed", limit, steps.back());
        !line.empty())
      lines.push_back(line);
  }
  // The start page's own process dying again shows nothing more and says nothing more.
  EXPECT_EQ(steps, (std::vector{Next::Reload, Next::Reload, Next::StartPage, Next::Nothing,
                                Next::Nothing}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "harrowick: the web process of window \"main\" crashed; reloading the page",
                       "harrowick: the web process of window \"main\" crashed; reloading the page",
                       "harrowick: the web process of window \"main\" crashed, 3 times in a "
                       "row; showing the start page"}));
}

}  // namespace
}  // namespace harrowick::framework
