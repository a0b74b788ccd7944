#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/browser_hand_off.h"

namespace harrowick::framework {
namespace {

using namespace std::chrono_literals;
using Clock = HandOffLimit::Clock;
using Verdict = HandOffLimit::Verdict;

TEST(HandOffLimit, ABurstPassesThenOneASecondAndARowOfDropsIsReportedOnceUntilItEnds) {
  HandOffLimit limit(3, 1s, 1s, 3s);
  const Clock::time_point t0{};
  // A page opening windows in a loop.
  std::vector<Verdict> flood;
  for (int i = 0; i < 6; ++i)
    flood.push_back(limit.ask(t0 + i * 1ms, false));
  EXPECT_EQ(flood, (std::vector{Verdict::Pass, Verdict::Pass, Verdict::Pass, Verdict::DropAndReport,
                                Verdict::Drop, Verdict::Drop}));
  // Under a second later nothing has been earned back; at one second, one. The hand-off that
  // passes does not end the row: the next drop is part of it.
  EXPECT_EQ(limit.ask(t0 + 999ms, false), Verdict::Drop);
  EXPECT_EQ(limit.ask(t0 + 1s, false), Verdict::Pass);
  EXPECT_EQ(limit.ask(t0 + 1s + 1ms, false), Verdict::Drop);
  EXPECT_EQ(limit.ask(t0 + 2s, false), Verdict::Pass);
  // The row is over three seconds after its last drop, and says how many it dropped, once.
  EXPECT_EQ(limit.end_row(t0 + 4s), std::nullopt);
  EXPECT_EQ(limit.row_end(), t0 + 4s + 1ms);
  EXPECT_EQ(limit.end_row(t0 + 4s + 1ms), 5);
  EXPECT_EQ(limit.end_row(t0 + 60s), std::nullopt);
  EXPECT_EQ(limit.row_end(), std::nullopt);
  // A quiet page earns its whole burst back, and no more; its next drop starts a new row.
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

TEST(PageHandOffs, SayWhenTheDropsStartAndHowManyOnceTheyAreOverWithoutTheAddress) {
  Clock::time_point now{};
  std::vector<std::string> lines;
  std::optional<Clock::duration> timer;
  PageHandOffs hand_offs(
      "main", [&](const std::string& line) { lines.push_back(line); },
      [&](Clock::duration delay) { timer = delay; }, HandOffLimit(1, 1h, 1s, 3s),
      [&] { return now; });
  EXPECT_TRUE(hand_offs.permit(false)());
  EXPECT_FALSE(hand_offs.permit(false)());
  EXPECT_EQ(timer, 3s);
  now += 3s;
  hand_offs.check();
  EXPECT_FALSE(hand_offs.permit(false)());
  EXPECT_FALSE(hand_offs.permit(false)());
  EXPECT_TRUE(hand_offs.permit(true)());
  now += 3s;
  hand_offs.check();
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "harrowick: the page in window \"main\" asks for the system browser too "
                       "often; its requests are dropped for a while",
                       "harrowick: the page in window \"main\" no longer asks for the system "
                       "browser too often; 1 of its requests was dropped",
                       "harrowick: the page in window \"main\" asks for the system browser too "
                       "often; its requests are dropped for a while",
                       "harrowick: the page in window \"main\" no longer asks for the system "
                       "browser too often; 2 of its requests were dropped"}));
}

// A page's requests over time, the backend's timer that fires when it is due (or never), and
// the lines on standard error with the time each was said.
struct Requests {
  Clock::duration from, until, every;  // [from, until)
  bool user = false;
};

struct Timeline {
  const char* name;
  std::vector<Requests> requests;
  bool timer_fires;
  std::vector<std::pair<Clock::duration, std::string>> lines;
};

std::string dropped() {
  return hand_off_dropped_line("main");
}

std::string ended(int count) {
  return hand_off_row_ended_line("main", count);
}

std::vector<std::pair<Clock::duration, std::string>> run(const Timeline& timeline) {
  const Clock::time_point t0{};
  Clock::time_point now = t0;
  std::optional<Clock::time_point> due;
  std::vector<std::pair<Clock::duration, std::string>> lines;
  PageHandOffs hand_offs(
      "main", [&](const std::string& line) { lines.emplace_back(now - t0, line); },
      [&](Clock::duration delay) {
        EXPECT_GT(delay, 0s);
        due = now + delay;
      },
      HandOffLimit(3, 1s, 1s, 3s), [&] { return now; });
  // Runs the timer up to `until`; it may set itself again.
  const auto fire_timer = [&](Clock::time_point until) {
    while (timeline.timer_fires && due && *due <= until) {
      now = *std::exchange(due, std::nullopt);
      hand_offs.check();
    }
  };
  for (const auto& requests : timeline.requests) {
    for (auto at = t0 + requests.from; at < t0 + requests.until; at += requests.every) {
      fire_timer(at);
      now = at;
      hand_offs.ask(requests.user);
    }
  }
  // The page goes quiet for good.
  fire_timer(Clock::time_point::max());
  return lines;
}

TEST(PageHandOffs, EachRowOfDropsIsOneLineWhenItStartsAndOneWithItsCountWhenItIsOver) {
  const Timeline timelines[] = {
      // 2000 requests in 10 s: three at once, one in each second from the first on, and the
      // rest dropped.
      {"a ten-second flood",
       {{0ms, 10s, 5ms}},
       true,
       {{15ms, dropped()}, {9995ms + 3s, ended(1988)}}},
      {"one drop", {{0ms, 40ms, 10ms}}, true, {{30ms, dropped()}, {3030ms, ended(1)}}},
      // A pause shorter than the quiet time is part of the row; the user's own clicks
      // neither end it nor count in it.
      {"a flood, a pause, a click and the flood again",
       {{0ms, 1000ms, 100ms}, {2500ms, 2501ms, 1ms, true}, {3s, 4s, 100ms}},
       true,
       {{300ms, dropped()}, {3900ms + 3s, ended(14)}}},
      // After a quiet time the row is over; the next flood is a row of its own.
      {"two floods apart",
       {{0ms, 100ms, 10ms}, {20s, 20100ms, 10ms}},
       true,
       {{30ms, dropped()}, {3090ms, ended(7)}, {20030ms, dropped()}, {23090ms, ended(7)}}},
      // A timer that comes late, or not at all: the next request says it first.
      {"a timer that never comes",
       {{0ms, 100ms, 10ms}, {20s, 20100ms, 10ms}},
       false,
       {{30ms, dropped()}, {20s, ended(7)}, {20030ms, dropped()}}},
  };
  for (const auto& timeline : timelines)
    EXPECT_EQ(run(timeline), timeline.lines) << timeline.name;
}

}  // namespace
}  // namespace harrowick::framework
