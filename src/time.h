// Today's date, shown in two messages as an example of a nightly date. Pure:
// the caller at the edge (the compiler bridge) reads the package name and
// the clock and hands them in.
#pragma once

#include "base.h"
#include "version.h"

namespace tollgate::time {

inline constexpr Date FALLBACK_TODAY{2025, 2, 25};

// Nothing when `package_name` is exactly the pinned test package
// "tollgate-tests", when the clock lies before 2016-03-01, or when the year
// would not fit 16 bits; otherwise the calendar date in UTC.
Option<Date> today_from(Option<Str> package_name, int64_t unix_seconds);
// today_from, or FALLBACK_TODAY when it has no date.
Date today(Option<Str> package_name, int64_t unix_seconds);

}  // namespace tollgate::time
