// Rust's release calendar.
#include "calendar.h"

namespace tollgate::tool::calendar {

namespace {

// Turns dates into day counts from 1970-01-01 and back, so that release dates and nightly versions
// become arithmetic on a 42-day cycle. release_date and nightly_release both count from 2015-06-25
// and must keep the same start to agree. No state is kept between calls.
constexpr std::int32_t RELEASE_CYCLE_DAYS = 42;

bool is_leap(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; callers rule out other values first.
unsigned days_in_month(unsigned year, unsigned month) {
  static constexpr unsigned DAYS[] = {31, 28, 31, 30, 31, 30,
                                      31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap(year)) return 29;
  return DAYS[month - 1];
}

}  // namespace

// Counted in 400-year eras that begin on 1 March, so the leap day ends a year.
std::int32_t day_number(Date date) {
  std::int32_t year = date.year;
  std::int32_t month = date.month;
  // Months out of range roll over into years.
  year += (month - 1) / 12;
  month = (month - 1) % 12 + 1;
  // Month 0 arrives here as -1 % 12 + 1 = 0 and becomes December of the year before.
  if (month <= 0) {
    month += 12;
    year -= 1;
  }
  year -= month <= 2 ? 1 : 0;
  const std::int32_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int32_t year_of_era = year - era * 400;
  // Days from 1 March to the month's first: April gives (153 + 2) / 5 = 31, January 306.
  const std::int32_t day_of_year =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
  const std::int32_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // The day is added unchecked, so day 0 is the last day of the month before.
  return era * 146097 + day_of_era - 719468 + (date.day - 1);
}

Date date_of_day(std::int32_t day) {
  const std::int32_t z = day + 719468;
  const std::int32_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int32_t day_of_era = z - era * 146097;
  // Leap days are taken out before dividing: day 1460 is a 29 February, and 1459 / 365 keeps it in
  // year 3 where 1460 / 365 would give 4.
  const std::int32_t year_of_era = (day_of_era - day_of_era / 1460 +
                                    day_of_era / 36524 - day_of_era / 146096) /
                                   365;
  const std::int32_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const std::int32_t month_from_march = (5 * day_of_year + 2) / 153;
  const std::int32_t d = day_of_year - (153 * month_from_march + 2) / 5 + 1;
  const std::int32_t m =
      month_from_march < 10 ? month_from_march + 3 : month_from_march - 9;
  const std::int32_t y = year_of_era + era * 400 + (m <= 2 ? 1 : 0);
  return Date{static_cast<std::uint16_t>(y), static_cast<std::uint8_t>(m),
              static_cast<std::uint8_t>(d)};
}

bool is_real(Date date) {
  return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
         date.day <= days_in_month(date.year, date.month);
}

Date first_real_from(Date date) {
  if (date.month == 0) return Date{date.year, 1, 1};
  if (date.month > 12) {
    return Date{static_cast<std::uint16_t>(date.year + 1), 1, 1};
  }
  if (date.day == 0) return Date{date.year, date.month, 1};
  if (date.day > days_in_month(date.year, date.month)) {
    if (date.month == 12) {
      return Date{static_cast<std::uint16_t>(date.year + 1), 1, 1};
    }
    return Date{date.year, static_cast<std::uint8_t>(date.month + 1), 1};
  }
  return date;
}

Date release_date(std::uint16_t minor) {
  // 1.0 stands apart because 1.1 followed after 41 days, not 42.
  if (minor == 0) return Date{2015, 5, 15};
  const std::int32_t first = day_number(Date{2015, 6, 25});
  return date_of_day(first + (minor - 1) * RELEASE_CYCLE_DAYS);
}

std::uint16_t nightly_release(Date date) {
  const std::int32_t day = day_number(date);
  const std::int32_t first = day_number(Date{2015, 6, 25});
  if (day < first) return day < day_number(release_date(0)) ? 1 : 2;
  // The latest release on or before `day` is 1.(1 + cycles); master is two
  // ahead of it.
  const std::int32_t cycles = (day - first) / RELEASE_CYCLE_DAYS;
  // For 2026-05-19, 3981 days after the start, 3981 / 42 = 94 cycles, which gives 97.
  return static_cast<std::uint16_t>(cycles + 3);
}

Version nightly(Date date) {
  return Version{Channel::Nightly(date), nightly_release(date), 0};
}

}  // namespace tollgate::tool::calendar
