// Tests of today's date: the calendar computation, the pinned package name,
// the floor and fallback, and the process environment.
#include "time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <utility>

namespace tollgate {
namespace {

std::string describe(const std::optional<Date>& date) {
  return date ? to_string(*date) : "nothing";
}

TEST(TodayFrom, FollowsTheCalendarInUtc) {
  struct Case {
    std::int64_t seconds;
    const char* expected;
  };
  const Case cases[] = {
      {1456790400, "2016-03-01"},  // the floor, 00:00:00
      {1456790399, "nothing"},     // one second before it
      {0, "nothing"},
      {-1, "nothing"},
      {std::numeric_limits<std::int64_t>::min(), "nothing"},
      // The year changes with January, not with March.
      {1483228799, "2016-12-31"},  // 23:59:59
      {1483228800, "2017-01-01"},
      {1551398399, "2019-02-28"},  // 23:59:59, common year
      {1551398400, "2019-03-01"},
      // The last day of each four-year cycle is 29 February.
      {1582891200, "2020-02-28"},
      {1582934400, "2020-02-29"},  // 00:00:00
      {1583020799, "2020-02-29"},  // 23:59:59
      {1583020800, "2020-03-01"},
      {1709164799, "2024-02-28"},
      {1709208000, "2024-02-29"},
      {1709251200, "2024-03-01"},
      // The day changes at midnight UTC, whatever the local zone.
      {1740527999, "2025-02-25"},
      {1740528000, "2025-02-26"},
      {3981312000, "2096-02-29"},
      // 2100 is no leap year; 2104 and 2400 are.
      {4107542399, "2100-02-28"},
      {4107542400, "2100-03-01"},
      {4233729600, "2104-02-29"},
      {13574563200, "2400-02-29"},
      // Years beyond 16 bits give nothing rather than a wrapped year.
      {2005949145599, "65535-12-31"},
      {2005949145600, "nothing"},
      {std::numeric_limits<std::int64_t>::max(), "nothing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(time::today_from(std::nullopt, c.seconds)), c.expected)
        << c.seconds;
  }
}

TEST(TodayFrom, OnlyTheExactPinnedPackageNameGivesNothing) {
  constexpr std::int64_t march_2020 = 1583020800;
  EXPECT_EQ(describe(time::today_from("tollgate-tests", march_2020)),
            "nothing");
  const std::optional<std::string> clock_decides[] = {
      std::nullopt,     std::string(),     "tollgate",
      "tollgate-test",  "tollgate-tests2", "Tollgate-tests",
      "TOLLGATE-TESTS", " tollgate-tests", std::string("tollgate-tests\0", 15),
  };
  for (const std::optional<std::string>& name : clock_decides) {
    EXPECT_EQ(describe(time::today_from(name, march_2020)), "2020-03-01")
        << name.value_or("<unset>");
  }
}

class FakeEnvironment final : public Environment {
 public:
  FakeEnvironment(std::optional<std::string> package, std::int64_t seconds)
      : package_(std::move(package)), seconds_(seconds) {}

  std::optional<std::string> var(const char* name) const override {
    if (std::string(name) != "CARGO_PKG_NAME") return std::nullopt;
    return package_;
  }
  std::int64_t unix_seconds() const override { return seconds_; }

 private:
  std::optional<std::string> package_;
  std::int64_t seconds_;
};

TEST(Today, ReadsPackageNameAndClockAndFallsBack) {
  struct Case {
    std::optional<std::string> package;
    std::int64_t seconds;
    const char* try_today;
    const char* today;
  };
  const Case cases[] = {
      {std::nullopt, 1740528000, "2025-02-26", "2025-02-26"},
      {"other-crate", 1583020800, "2020-03-01", "2020-03-01"},
      // Pinned: the clock does not matter.
      {"tollgate-tests", 1583020800, "nothing", "2025-02-25"},
      {"tollgate-tests", 1456790399, "nothing", "2025-02-25"},
      // A clock before the floor falls back too.
      {std::nullopt, 1456790399, "nothing", "2025-02-25"},
  };
  for (const Case& c : cases) {
    const FakeEnvironment env(c.package, c.seconds);
    EXPECT_EQ(describe(time::try_today(env)), c.try_today) << c.seconds;
    EXPECT_EQ(to_string(time::today(env)), c.today) << c.seconds;
  }
}

TEST(SystemEnvironment, ReadsTheProcessEnvironmentAndClock) {
  const SystemEnvironment env;
  const char* name = "TOLLGATE_TIME_TEST_VARIABLE";
  ::unsetenv(name);
  EXPECT_EQ(env.var(name), std::nullopt);
  ::setenv(name, "tollgate-tests", 1);
  EXPECT_EQ(env.var(name), std::optional<std::string>("tollgate-tests"));
  ::unsetenv(name);

  // Seconds, not milliseconds: within a moment of the C clock.
  const std::int64_t before = std::time(nullptr);
  const std::int64_t seconds = env.unix_seconds();
  const std::int64_t after = std::time(nullptr);
  // std::time may read a coarser clock, a moment behind.
  EXPECT_LE(before, seconds);
  EXPECT_LE(seconds, after + 1);
}

}  // namespace
}  // namespace tollgate
