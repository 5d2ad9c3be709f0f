// Tests of the release calendar against known releases and nightlies.
#include "calendar.h"

#include <gtest/gtest.h>

#include "core_adapter.h"

namespace tollgate::tool::calendar {
namespace {

// Holds the calendar to fixed dates on both sides of release boundaries, then checks that day
// numbers and dates convert into each other without loss. Dates are mostly compared as text, so a
// failure shows them readably. The last test covers dates that do not exist and where they move
// to.
TEST(Calendar, ReleaseDatesOfKnownReleases) {
  const struct {
    std::uint16_t minor;
    Date date;
  } cases[] = {
      {0, {2015, 5, 15}},  {1, {2015, 6, 25}},  {50, {2021, 2, 11}},
      {63, {2022, 8, 11}}, {70, {2023, 6, 1}},  {80, {2024, 7, 25}},
      {85, {2025, 2, 20}}, {95, {2026, 4, 16}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(date_text(release_date(c.minor)), date_text(c.date))
        << "1." << c.minor;
  }
}

// The compilers installed here: stable 1.95.0 of commit date 2026-04-14 is
// two days before its release, and nightly 1.97.0 of 2026-05-19.
TEST(Calendar, NightlyReleaseFollowsTheDate) {
  const struct {
    Date date;
    std::uint16_t minor;
  } cases[] = {
      {{2026, 5, 19}, 97},  // rustc +nightly -vV here
      {{2026, 4, 16}, 97},  // the day 1.95 is released
      {{2026, 4, 15}, 96},  // the day before
      {{2026, 5, 27}, 97},  // the day before 1.96
      {{2026, 5, 28}, 98},  // 1.96 released
      {{2022, 8, 11}, 65},  // 1.63 released
      {{2015, 6, 25}, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nightly_release(c.date), c.minor) << date_text(c.date);
  }
  // The parentheses around the braced Version keep the macro from splitting it at its commas.
  EXPECT_EQ(nightly(Date{2026, 5, 19}),
            (Version{Channel::Nightly({2026, 5, 19}), 97, 0}));
}

TEST(Calendar, DayNumbersRoundTripAndCountLeapDays) {
  EXPECT_EQ(day_number(Date{1970, 1, 1}), 0);
  // 2024 and 2000 have a 29 February between the two dates, hence 2; 2100 is a century not
  // divisible by 400, hence 1.
  EXPECT_EQ(day_number(Date{2024, 3, 1}) - day_number(Date{2024, 2, 28}), 2);
  EXPECT_EQ(day_number(Date{2100, 3, 1}) - day_number(Date{2100, 2, 28}), 1);
  EXPECT_EQ(day_number(Date{2000, 3, 1}) - day_number(Date{2000, 2, 28}), 2);
  // Covers 5844 days, 2015 through 2030 with four leap years. The assertions in the loop stop at
  // the first bad day instead of reporting thousands.
  for (std::int32_t day = day_number(Date{2015, 1, 1});
       day < day_number(Date{2031, 1, 1}); ++day) {
    const Date date = date_of_day(day);
    ASSERT_TRUE(is_real(date)) << day;
    ASSERT_EQ(day_number(date), day) << date_text(date);
  }
}

TEST(Calendar, ImpossibleDatesAndTheFirstRealDateFromThem) {
  const struct {
    Date date;
    bool real;
    Date first;
  } cases[] = {
      {{2025, 2, 28}, true, {2025, 2, 28}},
      {{2025, 2, 29}, false, {2025, 3, 1}},
      {{2024, 2, 29}, true, {2024, 2, 29}},
      {{2025, 2, 30}, false, {2025, 3, 1}},
      {{2025, 4, 31}, false, {2025, 5, 1}},
      {{2025, 12, 31}, true, {2025, 12, 31}},
      {{2025, 12, 32}, false, {2026, 1, 1}},
      {{2025, 0, 5}, false, {2025, 1, 1}},
      {{2025, 7, 0}, false, {2025, 7, 1}},
  };
  // An existing date must come back unchanged; the others move forward, 2025-12-32 into the next
  // year.
  for (const auto& c : cases) {
    EXPECT_EQ(is_real(c.date), c.real) << date_text(c.date);
    EXPECT_EQ(date_text(first_real_from(c.date)), date_text(c.first))
        << date_text(c.date);
  }
}

}  // namespace
}  // namespace tollgate::tool::calendar
