//! The tests' own model of compiler versions and selectors: what `rustc -vV`
//! says, and what a selector written in a test should yield for it. The
//! expectations of the end-to-end tests come from here, never from a fixed
//! release.

use std::fmt;

#[derive(Debug, Clone, Copy, PartialEq, Eq, PartialOrd, Ord)]
pub struct Date {
    pub year: u16,
    pub month: u8,
    pub day: u8,
}

impl Date {
    /// The next calendar day, leap years included.
    pub fn next(self) -> Date {
        let leap = self.year % 4 == 0 && (self.year % 100 != 0 || self.year % 400 == 0);
        let length = match self.month {
            2 if leap => 29,
            2 => 28,
            4 | 6 | 9 | 11 => 30,
            _ => 31,
        };
        match (self.day < length, self.month < 12) {
            (true, _) => Date {
                day: self.day + 1,
                ..self
            },
            (false, true) => Date {
                month: self.month + 1,
                day: 1,
                ..self
            },
            (false, false) => Date {
                year: self.year + 1,
                month: 1,
                day: 1,
            },
        }
    }

    fn parse(text: &str) -> Option<Date> {
        let mut fields = text.split('-');
        let date = Date {
            year: fields.next()?.parse().ok()?,
            month: fields.next()?.parse().ok()?,
            day: fields.next()?.parse().ok()?,
        };
        if fields.next().is_some() {
            return None;
        }
        Some(date)
    }
}

impl fmt::Display for Date {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "{:04}-{:02}-{:02}", self.year, self.month, self.day)
    }
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Channel {
    Stable,
    Beta,
    Nightly(Date),
    Dev,
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Version {
    pub channel: Channel,
    pub minor: u16,
    pub patch: u16,
}

impl Version {
    /// Reads the `release:` and `commit-date:` lines of `rustc -vV`.
    pub fn from_rustc_vv(text: &str) -> Option<Version> {
        let field = |key: &str| {
            text.lines()
                .find_map(|line| line.strip_prefix(key))
                .map(str::trim)
        };
        let release = field("release:")?;
        let (numbers, suffix) = match release.split_once('-') {
            Some((numbers, suffix)) => (numbers, Some(suffix)),
            None => (release, None),
        };
        let mut parts = numbers.split('.');
        if parts.next()? != "1" {
            return None;
        }
        let minor = parts.next()?.parse().ok()?;
        let patch = parts.next()?.parse().ok()?;
        let date = field("commit-date:").and_then(Date::parse);
        let channel = match suffix {
            None => Channel::Stable,
            Some(suffix) if suffix.starts_with("beta") => Channel::Beta,
            Some("nightly") => date.map_or(Channel::Dev, Channel::Nightly),
            Some("dev") => Channel::Dev,
            Some(_) => return None,
        };
        Some(Version {
            channel,
            minor,
            patch,
        })
    }
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub struct Release {
    pub minor: u16,
    pub patch: Option<u16>,
}

pub fn release(minor: u16, patch: Option<u16>) -> Release {
    Release { minor, patch }
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Bound {
    Release(Release),
    Date(Date),
}

/// One selector as a test writes it.
#[derive(Debug, Clone, PartialEq, Eq)]
pub enum Sel {
    Stable,
    Beta,
    Nightly,
    NightlyDate(Date),
    StableRelease(Release),
    Since(Bound),
    Before(Bound),
    Not(Box<Sel>),
    Any(Vec<Sel>),
    All(Vec<Sel>),
}

impl Sel {
    pub fn not(self) -> Sel {
        Sel::Not(Box::new(self))
    }

    /// Whether the selector holds for `version`, by the documented rules.
    pub fn eval(&self, version: &Version) -> bool {
        match self {
            Sel::Stable => version.channel == Channel::Stable,
            Sel::Beta => version.channel == Channel::Beta,
            Sel::Nightly => matches!(version.channel, Channel::Nightly(_) | Channel::Dev),
            Sel::NightlyDate(date) => version.channel == Channel::Nightly(*date),
            Sel::StableRelease(release) => {
                version.channel == Channel::Stable
                    && version.minor == release.minor
                    && release.patch.map_or(true, |patch| patch == version.patch)
            }
            Sel::Since(bound) => !older_than(version, bound),
            Sel::Before(bound) => older_than(version, bound),
            Sel::Not(operand) => !operand.eval(version),
            Sel::Any(operands) => operands.iter().any(|operand| operand.eval(version)),
            Sel::All(operands) => operands.iter().all(|operand| operand.eval(version)),
        }
    }

    /// The keyword, and what stands in its parentheses (None without them):
    /// the attribute `#[tollgate::KEYWORD(ARGS)]` is this selector.
    pub fn split(&self) -> (&'static str, Option<String>) {
        let list = |operands: &[Sel]| {
            operands
                .iter()
                .map(Sel::to_string)
                .collect::<Vec<_>>()
                .join(", ")
        };
        match self {
            Sel::Stable => ("stable", None),
            Sel::Beta => ("beta", None),
            Sel::Nightly => ("nightly", None),
            Sel::NightlyDate(date) => ("nightly", Some(date.to_string())),
            Sel::StableRelease(release) => ("stable", Some(release_text(release))),
            Sel::Since(bound) => ("since", Some(bound_text(bound))),
            Sel::Before(bound) => ("before", Some(bound_text(bound))),
            Sel::Not(operand) => ("not", Some(operand.to_string())),
            Sel::Any(operands) => ("any", Some(list(operands))),
            Sel::All(operands) => ("all", Some(list(operands))),
        }
    }
}

impl fmt::Display for Sel {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        match self.split() {
            (keyword, None) => f.write_str(keyword),
            (keyword, Some(args)) => write!(f, "{}({})", keyword, args),
        }
    }
}

fn older_than(version: &Version, bound: &Bound) -> bool {
    match bound {
        Bound::Release(release) => {
            (version.minor, version.patch) < (release.minor, release.patch.unwrap_or(0))
        }
        Bound::Date(date) => match version.channel {
            Channel::Stable | Channel::Beta => true,
            Channel::Nightly(built) => built < *date,
            Channel::Dev => false,
        },
    }
}

fn release_text(release: &Release) -> String {
    match release.patch {
        Some(patch) => format!("1.{}.{}", release.minor, patch),
        None => format!("1.{}", release.minor),
    }
}

fn bound_text(bound: &Bound) -> String {
    match bound {
        Bound::Release(release) => release_text(release),
        Bound::Date(date) => date.to_string(),
    }
}

#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn reads_rustc_vv() {
        let cases = [
            (
                "release: 1.95.0\ncommit-date: 2026-04-14\n",
                Channel::Stable,
                95,
                0,
            ),
            (
                "release: 1.63.0\ncommit-date: unknown\n",
                Channel::Stable,
                63,
                0,
            ),
            ("release: 1.96.0-beta.3\n", Channel::Beta, 96, 0),
            (
                "commit-date: 2026-05-19\nrelease: 1.97.0-nightly\n",
                Channel::Nightly(Date {
                    year: 2026,
                    month: 5,
                    day: 19,
                }),
                97,
                0,
            ),
            (
                "release: 1.97.0-nightly\ncommit-date: unknown\n",
                Channel::Dev,
                97,
                0,
            ),
            ("release: 1.98.2-dev\n", Channel::Dev, 98, 2),
        ];
        for (text, channel, minor, patch) in cases {
            assert_eq!(
                Version::from_rustc_vv(text),
                Some(Version {
                    channel,
                    minor,
                    patch
                }),
                "{}",
                text
            );
        }
        for text in [
            "release: 2.0.0\n",
            "release: 1.95\n",
            "version: 1.95.0\n",
            "release: 1.95.0-gamma\n",
        ] {
            assert_eq!(Version::from_rustc_vv(text), None, "{}", text);
        }
    }

    #[test]
    fn next_day_rolls_over() {
        let date = |year, month, day| Date { year, month, day };
        assert_eq!(date(2024, 2, 28).next(), date(2024, 2, 29));
        assert_eq!(date(2025, 2, 28).next(), date(2025, 3, 1));
        assert_eq!(date(2025, 12, 31).next(), date(2026, 1, 1));
        assert_eq!(date(2025, 4, 30).next(), date(2025, 5, 1));
    }

    #[test]
    fn renders_as_written() {
        let sel = Sel::Any(vec![
            Sel::Since(Bound::Release(release(40, Some(1)))),
            Sel::Beta.not(),
        ]);
        assert_eq!(sel.to_string(), "any(since(1.40.1), not(beta))");
        assert_eq!(
            sel.split(),
            ("any", Some("since(1.40.1), not(beta)".to_string()))
        );
        assert_eq!(Sel::Nightly.split(), ("nightly", None));
    }
}
