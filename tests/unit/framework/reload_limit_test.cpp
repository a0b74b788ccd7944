#include <gtest/gtest.h>

#include <chrono>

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

}  // namespace
}  // namespace harrowick::framework
