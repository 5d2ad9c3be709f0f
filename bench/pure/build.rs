//! Settles the compiler version the selectors are evaluated against: asks
//! the compiler that builds this crate (`$RUSTC -vV`), or takes the text of
//! TOLLGATE_RUSTC_VERSION for a compiler that cannot answer, and writes the
//! version out as a Rust expression for `src/version.rs` to include.

use std::env::{self, VarError};
use std::fs;
use std::path::PathBuf;
use std::process::{self, Command};

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC");
    println!("cargo:rerun-if-env-changed=TOLLGATE_RUSTC_VERSION");
    let text = version_text();
    let expression = match read_rustc_vv(&text) {
        Some(version) => version.expression(),
        None => fail(&format!(
            "cannot read the compiler version from this `rustc -vV` text: it needs one line \
             `release: 1.minor.patch`, optionally suffixed -beta.N, -nightly or -dev, and at \
             most one `commit-date:` line, a YYYY-MM-DD date or `unknown`:\n{}",
            text
        )),
    };
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR is unset"));
    if let Err(error) = fs::write(out_dir.join("compiler_version.rs"), expression) {
        fail(&format!("cannot write compiler_version.rs: {}", error));
    }
}

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    process::exit(1);
}

/// What `rustc -vV` prints for the compiler that builds this crate.
fn version_text() -> String {
    match env::var("TOLLGATE_RUSTC_VERSION") {
        Ok(text) => return text,
        Err(VarError::NotUnicode(_)) => fail("TOLLGATE_RUSTC_VERSION is not valid UTF-8"),
        Err(VarError::NotPresent) => {}
    }
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let output = match Command::new(&rustc).arg("-vV").output() {
        Ok(output) => output,
        Err(error) => fail(&format!(
            "cannot run `{} -vV`: {}",
            rustc.to_string_lossy(),
            error
        )),
    };
    match String::from_utf8(output.stdout) {
        Ok(text) => text,
        Err(_) => fail("the answer of `rustc -vV` is not valid UTF-8"),
    }
}

struct Date {
    year: u16,
    month: u8,
    day: u8,
}

enum Channel {
    Stable,
    Beta,
    Nightly(Date),
    Dev,
}

struct Version {
    channel: Channel,
    minor: u16,
    patch: u16,
}

impl Version {
    /// The version as an expression of the crate's own types.
    fn expression(&self) -> String {
        let channel = match &self.channel {
            Channel::Stable => "Channel::Stable".to_string(),
            Channel::Beta => "Channel::Beta".to_string(),
            Channel::Nightly(date) => format!(
                "Channel::Nightly(Date {{ year: {}, month: {}, day: {} }})",
                date.year, date.month, date.day
            ),
            Channel::Dev => "Channel::Dev".to_string(),
        };
        format!(
            "Version {{ channel: {}, minor: {}, patch: {} }}",
            channel, self.minor, self.patch
        )
    }
}

/// The version in `rustc -vV` text: its one `release:` line and, for a
/// nightly, its `commit-date:` line, wherever they stand. Nothing when the
/// text is not a 1.x compiler's answer.
fn read_rustc_vv(text: &str) -> Option<Version> {
    let releases = values_of(text, "release:");
    let commit_dates = values_of(text, "commit-date:");
    if releases.len() != 1 || commit_dates.len() > 1 {
        return None;
    }
    let date = match commit_dates.first() {
        Some(&date) if date != "unknown" => Some(read_commit_date(date)?),
        _ => None,
    };
    let (numbers, suffix) = match releases[0].split_once('-') {
        Some((numbers, suffix)) => (numbers, Some(suffix)),
        None => (releases[0], None),
    };
    let mut fields = numbers.splitn(3, '.');
    let major = read_decimal(fields.next()?)?;
    let minor = read_decimal(fields.next()?)?;
    let patch = read_decimal(fields.next()?)?;
    if major != 1 {
        return None;
    }
    let channel = match suffix {
        None => Channel::Stable,
        Some("beta") => Channel::Beta,
        Some(beta) if beta.strip_prefix("beta.").and_then(read_decimal).is_some() => Channel::Beta,
        // A nightly without a commit date has nothing to compare with: it
        // counts as a development build.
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

/// The trimmed rest of every line that begins with `key`.
fn values_of<'a>(text: &'a str, key: &str) -> Vec<&'a str> {
    text.split('\n')
        .filter_map(|line| line.strip_prefix(key))
        .map(|value| {
            value
                .trim_start_matches([' ', '\t'])
                .trim_end_matches([' ', '\t', '\r'])
        })
        .collect()
}

/// rustc writes its commit date as YYYY-MM-DD.
fn read_commit_date(text: &str) -> Option<Date> {
    let bytes = text.as_bytes();
    if bytes.len() != 10 || bytes[4] != b'-' || bytes[7] != b'-' {
        return None;
    }
    let year = read_decimal(&text[..4])?;
    let month = read_decimal(&text[5..7])?;
    let day = read_decimal(&text[8..])?;
    if !(1..=12).contains(&month) || !(1..=31).contains(&day) {
        return None;
    }
    Some(Date {
        year,
        month: month as u8,
        day: day as u8,
    })
}

/// The whole of `digits` as a decimal number: digits only, at least one.
fn read_decimal(digits: &str) -> Option<u16> {
    if digits.is_empty() || !digits.bytes().all(|b| b.is_ascii_digit()) {
        return None;
    }
    digits.parse().ok()
}
