#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "framework/browser_hand_off.h"

namespace harrowick::framework {
namespace {

using namespace std::chrono_literals;
using Clock = HandOffLimit::Clock;
using Verdict = HandOffLimit::Verdict;

TEST(HandOffLimit, ABurstPassesThenOneASecondAndEachRowOfDropsIsReportedOnce) {
  HandOffLimit limit(3, 1s);
  const Clock::time_point t0{};
  // A page opening windows in a loop.
  std::vector<Verdict> flood;
  for (int i = 0; i < 6; ++i)
    flood.push_back(limit.ask(t0 + i * 1ms, false));
  EXPECT_EQ(flood, (std::vector{Verdict::Pass, Verdict::Pass, Verdict::Pass, Verdict::DropAndReport,
                                Verdict::Drop, Verdict::Drop}));
  // Under a second later nothing has been earned back; at one second, one.
  EXPECT_EQ(limit.ask(t0 + 999ms, false), Verdict::Drop);
  EXPECT_EQ(limit.ask(t0 + 1s, false), Verdict::Pass);
  EXPECT_EQ(limit.ask(t0 + 1s + 1ms, false), Verdict::DropAndReport);
  EXPECT_EQ(limit.ask(t0 + 2s, false), Verdict::Pass);
  // A quiet page earns its whole burst back, and no more.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(limit.ask(t0 + 60s, false), Verdict::Pass) << i;
  EXPECT_EQ(limit.ask(t0 + 60s, false), Verdict::DropAndReport);
}

TEST(HandOffLimit, AUserClickPassesAndUsesNothingUp) {
  HandOffLimit limit(1, 1s, 500ms);
  const Clock::time_point t0{};
  EXPECT_EQ(limit.ask(t0, false), Verdict::Pass);
  EXPECT_EQ(limit.ask(t0, false), Verdict::DropAndReport);
  EXPECT_EQ(limit.ask(t0, true), Verdict::Pass);
  EXPECT_EQ(limit.ask(t0 + 1s, true), Verdict::Pass);
  // The second earned back is still there for the page.
  EXPECT_EQ(limit.ask(t0 + 1s, false), Verdict::Pass);
}

TEST(HandOffLimit, WhatOneClickOpensBeyondItsFirstCountsAsThePagesOwn) {
  HandOffLimit limit(2, 1s, 500ms);
  const Clock::time_point t0{};
  // A click handler that opens windows in a loop: each is flagged as the user's.
  std::vector<Verdict> one_click;
  for (int i = 0; i < 5; ++i)
    one_click.push_back(limit.ask(t0 + i * 1ms, true));
  EXPECT_EQ(one_click, (std::vector{Verdict::Pass, Verdict::Pass, Verdict::Pass,
                                    Verdict::DropAndReport, Verdict::Drop}));
  // The user's next click, a moment later, is theirs again.
  EXPECT_EQ(limit.ask(t0 + 500ms, true), Verdict::Pass);
}

TEST(HandOffLimit, APermitSaysTheDropLineOncePerRowWithoutTheAddress) {
  HandOffLimit limit(1, 1h);
  std::vector<std::string> lines;
  auto permit = [&](bool user) {
    return hand_off_permit(limit, "main", user,
                           [&](const std::string& line) { lines.push_back(line); })();
  };
  EXPECT_TRUE(permit(false));
  EXPECT_FALSE(permit(false));
  EXPECT_FALSE(permit(false));
  EXPECT_TRUE(permit(true));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "harrowick: the page in window \"main\" asks for the system browser too "
                       "often; its requests are dropped for a while"});
}

}  // namespace
}  // namespace harrowick::framework
