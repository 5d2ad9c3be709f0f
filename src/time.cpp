// Today's date from the package name and the clock.
#include "time.h"

namespace tollgate::time {

namespace {

// Tests of the plug-in pin today's date through their package name, so that
// messages showing it stay the same from day to day.
constexpr Str PINNED_PACKAGE = "tollgate-tests";
// 2016-03-01 00:00:00 UTC: no earlier clock is believed.
constexpr int64_t FLOOR_SECONDS = 1456790400;
constexpr int64_t SECONDS_PER_DAY = 86400;

struct CivilDate {
  int64_t year;
  unsigned month;
  unsigned day;
};

// The Gregorian calendar date `days` days after 1970-01-01 (days >= 0),
// counted in 400-year eras that begin on 1 March, so that the leap day ends
// each year of the count.
CivilDate civil_from_days(int64_t days) {
  constexpr int64_t DAYS_PER_ERA = 146097;
  const int64_t since_era_zero = days + 719468;  // from 0000-03-01
  const int64_t era = since_era_zero / DAYS_PER_ERA;
  const int64_t day_of_era = since_era_zero - era * DAYS_PER_ERA;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 -
       day_of_era / (DAYS_PER_ERA - 1)) /
      365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_from_march = (5 * day_of_year + 2) / 153;
  const auto day =
      static_cast<unsigned>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(
      month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  const int64_t year = era * 400 + year_of_era + (month <= 2 ? 1 : 0);
  return CivilDate{year, month, day};
}

}  // namespace

Option<Date> today_from(Option<Str> package_name, int64_t unix_seconds) {
  if (package_name.present && package_name.value == PINNED_PACKAGE) return {};
  if (unix_seconds < FLOOR_SECONDS) return {};
  const CivilDate civil = civil_from_days(unix_seconds / SECONDS_PER_DAY);
  if (civil.year > 0xffff) return {};
  return Date{static_cast<uint16_t>(civil.year),
              static_cast<uint8_t>(civil.month),
              static_cast<uint8_t>(civil.day)};
}

Date today(Option<Str> package_name, int64_t unix_seconds) {
  const Option<Date> date = today_from(package_name, unix_seconds);
  return date.present ? date.value : FALLBACK_TODAY;
}

}  // namespace tollgate::time
