//! The values selectors speak about, their orderings, and the version of the
//! compiler that built this crate.

use std::cmp::Ordering;
use std::fmt;

/// The date of a nightly build. No range is enforced: the readers decide
/// what they accept.
#[derive(Clone, Copy, PartialEq, Eq, PartialOrd, Ord)]
pub struct Date {
    pub year: u16,
    pub month: u8,
    pub day: u8,
}

impl fmt::Display for Date {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "{:04}-{:02}-{:02}", self.year, self.month, self.day)
    }
}

// Which variants are built depends on the compiler that builds the crate.
#[allow(dead_code)]
#[derive(Clone, Copy, PartialEq, Eq)]
pub enum Channel {
    Stable,
    Beta,
    Nightly(Date),
    /// A development build: no release channel and no date.
    Dev,
}

/// A compiler version, always 1.minor.patch.
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct Version {
    pub channel: Channel,
    pub minor: u16,
    pub patch: u16,
}

/// A release as a selector writes it: 1.minor, or 1.minor.patch.
#[derive(Clone, Copy, PartialEq, Eq)]
pub struct Release {
    pub minor: u16,
    pub patch: Option<u16>,
}

/// What `since(...)` and `before(...)` compare with.
#[derive(Clone, Copy, PartialEq, Eq)]
pub enum Bound {
    Release(Release),
    Nightly(Date),
}

/// The compiler that built this crate, which is the one that loads it.
pub const COMPILER_VERSION: Version = include!(concat!(env!("OUT_DIR"), "/compiler_version.rs"));

impl Version {
    /// Where this version stands against `bound`: older, at it, or newer.
    pub fn cmp_bound(&self, bound: &Bound) -> Ordering {
        match bound {
            // Against a date only the channel decides: stable and beta come
            // before every nightly date, a development build after every one.
            Bound::Nightly(date) => match self.channel {
                Channel::Stable | Channel::Beta => Ordering::Less,
                Channel::Nightly(built) => built.cmp(date),
                Channel::Dev => Ordering::Greater,
            },
            // A release written without a patch stands for patch 0.
            Bound::Release(release) => {
                (self.minor, self.patch).cmp(&(release.minor, release.patch.unwrap_or(0)))
            }
        }
    }
}
