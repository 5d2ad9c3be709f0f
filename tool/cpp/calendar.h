// Rust's release calendar: a stable release every six weeks, and which
// release a nightly of a given date builds as.
#pragma once

#include <cstdint>

#include "version.h"

namespace tollgate::tool::calendar {

// Days since 1970-01-01 of a calendar date (proleptic Gregorian); any field
// values are accepted and counted on (2025-02-30 is 2025-03-02).
std::int32_t day_number(Date date);
Date date_of_day(std::int32_t day);

// Whether the date exists: month 1-12, day within the month.
bool is_real(Date date);
// The first existing date that is not before `date` as dates compare
// (field by field): 2025-02-30 gives 2025-03-01, 2025-04-00 gives 2025-04-01.
Date first_real_from(Date date);

// The day 1.minor.0 was released: 1.0 on 2015-05-15, then 1.1 on 2015-06-25
// and every 42 days after.
Date release_date(std::uint16_t minor);

// The release a nightly of `date` (its commit date) builds as: from the
// release of 1.(N-2) until the day before that of 1.(N-1), master is 1.N.
std::uint16_t nightly_release(Date date);

// The compiler a nightly of `date` is.
Version nightly(Date date);

}  // namespace tollgate::tool::calendar
