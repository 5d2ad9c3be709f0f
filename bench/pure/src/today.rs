//! Today's date, shown as an example in two messages.

use crate::version::Date;
use std::env;
use std::time::{SystemTime, UNIX_EPOCH};

/// The date shown when the clock cannot be believed, and for the package
/// whose tests pin it.
const FALLBACK: Date = Date {
    year: 2025,
    month: 2,
    day: 25,
};

/// The package whose tests see the same messages from day to day.
const PINNED_PACKAGE: &str = "tollgate-tests";

/// 2016-03-01 00:00:00 UTC: no earlier clock is believed.
const EARLIEST_SECONDS: u64 = 1_456_790_400;

const SECONDS_PER_DAY: u64 = 86_400;

/// Today in UTC, or the fallback date when the package pins it or the clock
/// is set before 2016-03-01.
pub fn today() -> Date {
    if env::var_os("CARGO_PKG_NAME").map_or(false, |name| name == PINNED_PACKAGE) {
        return FALLBACK;
    }
    let seconds = match SystemTime::now().duration_since(UNIX_EPOCH) {
        Ok(elapsed) => elapsed.as_secs(),
        Err(_) => return FALLBACK,
    };
    if seconds < EARLIEST_SECONDS {
        return FALLBACK;
    }
    civil_from_days(seconds / SECONDS_PER_DAY).unwrap_or(FALLBACK)
}

/// The Gregorian date `days` days after 1970-01-01, counted in 400-year eras
/// that begin on 1 March, so that the leap day ends each year of the count.
fn civil_from_days(days: u64) -> Option<Date> {
    const DAYS_PER_ERA: u64 = 146_097;
    let since_era_zero = days + 719_468; // days from 0000-03-01
    let era = since_era_zero / DAYS_PER_ERA;
    let day_of_era = since_era_zero % DAYS_PER_ERA;
    let year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36_524
        - day_of_era / (DAYS_PER_ERA - 1))
        / 365;
    let day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    let month_from_march = (5 * day_of_year + 2) / 153;
    let day = day_of_year - (153 * month_from_march + 2) / 5 + 1;
    let month = if month_from_march < 10 {
        month_from_march + 3
    } else {
        month_from_march - 9
    };
    let year = era * 400 + year_of_era + u64::from(month <= 2);
    Some(Date {
        year: u16::try_from(year).ok()?,
        month: month as u8,
        day: day as u8,
    })
}
