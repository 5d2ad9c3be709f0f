// Tests of today's date: the calendar computation, the pinned package name,
// the floor and the fallback.
#include "time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "test_support.h"

namespace tollgate {
namespace {

std::string date_text(Date date) { return testing::str(text_of(date).str()); }

std::string describe(Option<Date> date) {
  return date ? date_text(*date) : "nothing";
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
    EXPECT_EQ(describe(time::today_from({}, c.seconds)), c.expected)
        << c.seconds;
  }
}

TEST(TodayFrom, OnlyTheExactPinnedPackageNameGivesNothing) {
  constexpr std::int64_t march_2020 = 1583020800;
  EXPECT_EQ(describe(time::today_from(Str("tollgate-tests"), march_2020)),
            "nothing");
  // Longer than the name, up to a zero byte the comparison must not stop at.
  const char with_zero[] = "tollgate-tests\0";
  const Option<Str> clock_decides[] = {
      {},
      Str(),
      Str("tollgate"),
      Str("tollgate-test"),
      Str("tollgate-tests2"),
      Str("Tollgate-tests"),
      Str("TOLLGATE-TESTS"),
      Str(" tollgate-tests"),
      Str(with_zero, 15),
  };
  for (const Option<Str>& name : clock_decides) {
    EXPECT_EQ(describe(time::today_from(name, march_2020)), "2020-03-01")
        << (name ? testing::str(*name) : "<unset>");
  }
}

TEST(Today, FallsBackWhenTodayFromHasNoDate) {
  struct Case {
    Option<Str> package;
    std::int64_t seconds;
    const char* today_from;
    const char* today;
  };
  const Case cases[] = {
      {{}, 1740528000, "2025-02-26", "2025-02-26"},
      {Str("other-crate"), 1583020800, "2020-03-01", "2020-03-01"},
      // Pinned: the clock does not matter.
      {Str("tollgate-tests"), 1583020800, "nothing", "2025-02-25"},
      {Str("tollgate-tests"), 1456790399, "nothing", "2025-02-25"},
      // A clock before the floor falls back too, and so does one past 16 bits.
      {{}, 1456790399, "nothing", "2025-02-25"},
      {{}, std::numeric_limits<std::int64_t>::max(), "nothing", "2025-02-25"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(time::today_from(c.package, c.seconds)), c.today_from)
        << c.seconds;
    EXPECT_EQ(date_text(time::today(c.package, c.seconds)), c.today)
        << c.seconds;
  }
}

}  // namespace
}  // namespace tollgate
