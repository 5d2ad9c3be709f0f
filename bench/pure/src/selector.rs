//! Selectors: their grammar, the readers of release numbers, nightly dates
//! and bounds, and their evaluation against a compiler version.

use crate::error::Error;
use crate::today::today;
use crate::tokens::{
    parse_group_end, parse_literal_text, parse_optional_paren, parse_optional_punct, parse_paren,
    parse_punct, Cursor,
};
use crate::version::{Bound, Channel, Date, Release, Version};
use proc_macro::{Group, Span, TokenTree};
use std::cmp::Ordering;

/// One parsed selector.
pub enum Selector {
    Stable,
    Beta,
    Nightly,
    NightlyDate(Date),
    Since(Bound),
    Before(Bound),
    StableRelease(Release),
    Not(Box<Selector>),
    Any(Vec<Selector>),
    All(Vec<Selector>),
}

const KEYWORD_MESSAGE: &str =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";

/// How deep `not`, `any` and `all` may nest: far above any real selector,
/// and low enough that parsing and evaluating never exhaust the stack.
const MAX_DEPTH: usize = 256;

impl Selector {
    /// Reads one selector; whatever follows it stays in the cursor.
    pub fn parse(cursor: &mut Cursor) -> Result<Selector, Error> {
        parse_nested(cursor, 0)
    }

    pub fn holds(&self, version: &Version) -> bool {
        match self {
            Selector::Stable => version.channel == Channel::Stable,
            Selector::Beta => version.channel == Channel::Beta,
            // Development builds count as nightlies.
            Selector::Nightly => matches!(version.channel, Channel::Nightly(_) | Channel::Dev),
            Selector::NightlyDate(date) => version.channel == Channel::Nightly(*date),
            Selector::Since(bound) => version.cmp_bound(bound) != Ordering::Less,
            Selector::Before(bound) => version.cmp_bound(bound) == Ordering::Less,
            Selector::StableRelease(release) => {
                version.channel == Channel::Stable
                    && version.minor == release.minor
                    && release.patch.map_or(true, |patch| patch == version.patch)
            }
            Selector::Not(operand) => !operand.holds(version),
            Selector::Any(operands) => operands.iter().any(|operand| operand.holds(version)),
            Selector::All(operands) => operands.iter().all(|operand| operand.holds(version)),
        }
    }
}

/// Reads one selector inside `depth` levels of `not`, `any` and `all`.
fn parse_nested(cursor: &mut Cursor, depth: usize) -> Result<Selector, Error> {
    let keyword = match cursor.next() {
        Some(TokenTree::Ident(ident)) => ident,
        Some(other) => return Err(Error::new(other.span(), KEYWORD_MESSAGE)),
        None => return Err(Error::new(Span::call_site(), KEYWORD_MESSAGE)),
    };
    let name = keyword.to_string();
    match name.as_str() {
        "stable" => match parse_optional_paren(cursor) {
            None => Ok(Selector::Stable),
            Some(group) => read_value(&group, parse_release).map(Selector::StableRelease),
        },
        "beta" => Ok(Selector::Beta),
        "nightly" => match parse_optional_paren(cursor) {
            None => Ok(Selector::Nightly),
            Some(group) => read_value(&group, parse_date).map(Selector::NightlyDate),
        },
        "since" => {
            let group = parse_paren(&keyword, cursor)?;
            read_value(&group, parse_bound).map(Selector::Since)
        }
        "before" => {
            let group = parse_paren(&keyword, cursor)?;
            read_value(&group, parse_bound).map(Selector::Before)
        }
        "not" | "any" | "all" => {
            if depth == MAX_DEPTH {
                return Err(Error::new(
                    keyword.span(),
                    format!(
                        "selector nested too deeply, the limit is {} levels",
                        MAX_DEPTH
                    ),
                ));
            }
            let group = parse_paren(&keyword, cursor)?;
            let mut inner = Cursor::new(group.stream());
            match name.as_str() {
                "not" => {
                    let operand = parse_nested(&mut inner, depth + 1)?;
                    parse_group_end(&mut inner)?;
                    Ok(Selector::Not(Box::new(operand)))
                }
                "any" => parse_list(&mut inner, depth + 1).map(Selector::Any),
                _ => parse_list(&mut inner, depth + 1).map(Selector::All),
            }
        }
        _ => Err(Error::new(keyword.span(), KEYWORD_MESSAGE)),
    }
}

/// Reads the value in `group` with `read`, then allows one comma after it.
fn read_value<T>(
    group: &Group,
    read: fn(&Group, &mut Cursor) -> Result<T, Error>,
) -> Result<T, Error> {
    let mut inner = Cursor::new(group.stream());
    let value = read(group, &mut inner)?;
    parse_group_end(&mut inner)?;
    Ok(value)
}

/// Selectors separated by commas up to the end of the cursor, one trailing
/// comma allowed. A comma where a selector belongs fails as no keyword.
fn parse_list(cursor: &mut Cursor, depth: usize) -> Result<Vec<Selector>, Error> {
    let mut operands = Vec::new();
    while cursor.peek().is_some() {
        operands.push(parse_nested(cursor, depth)?);
        if cursor.peek().is_none() {
            break;
        }
        parse_punct(cursor, ',')?;
    }
    Ok(operands)
}

/// 1.31 arrives as one literal; 1.31.0 as that literal, `.` and a literal 0.
fn parse_release(group: &Group, cursor: &mut Cursor) -> Result<Release, Error> {
    try_parse_release(cursor)
        .ok_or_else(|| Error::group(group, "expected rustc release number, like 1.31"))
}

fn try_parse_release(cursor: &mut Cursor) -> Option<Release> {
    let text = parse_literal_text(cursor)?;
    let minor = read_decimal(text.strip_prefix("1.")?)?;
    let patch = if parse_optional_punct(cursor, '.') {
        Some(read_decimal(&parse_literal_text(cursor)?)?)
    } else {
        None
    };
    Some(Release { minor, patch })
}

/// 2025-01-01 arrives as the literals 2025, 01 and 01 with `-` between them.
fn parse_date(group: &Group, cursor: &mut Cursor) -> Result<Date, Error> {
    try_parse_date(cursor)
        .ok_or_else(|| Error::group(group, format!("expected nightly date, like {}", today())))
}

fn try_parse_date(cursor: &mut Cursor) -> Option<Date> {
    let year = parse_literal_text(cursor)?;
    parse_punct(cursor, '-').ok()?;
    let month = parse_literal_text(cursor)?;
    parse_punct(cursor, '-').ok()?;
    let day = parse_literal_text(cursor)?;
    // Zero passes, and the day is not checked against its month's length.
    let year = read_decimal(&year).filter(|&year| year < 3000)?;
    let month = read_decimal(&month).filter(|&month| month <= 12)?;
    let day = read_decimal(&day).filter(|&day| day <= 31)?;
    Some(Date {
        year,
        month: month as u8,
        day: day as u8,
    })
}

/// A release number holds a dot and a date does not; the reader chosen
/// starts from the literal looked at, which stays in the cursor.
fn parse_bound(group: &Group, cursor: &mut Cursor) -> Result<Bound, Error> {
    let text = match cursor.peek() {
        Some(TokenTree::Literal(literal)) => literal.to_string(),
        _ => String::new(),
    };
    if !text.starts_with(|c: char| c.is_ascii_digit()) {
        return Err(Error::group(
            group,
            format!(
                "expected rustc release number like 1.85, or nightly date like {}",
                today()
            ),
        ));
    }
    if text.contains('.') {
        parse_release(group, cursor).map(Bound::Release)
    } else {
        parse_date(group, cursor).map(Bound::Nightly)
    }
}

/// The whole of `digits` as a decimal number: digits only, at least one,
/// at most 65535.
fn read_decimal(digits: &str) -> Option<u16> {
    if digits.is_empty() || !digits.bytes().all(|b| b.is_ascii_digit()) {
        return None;
    }
    digits.parse().ok()
}
