//! Every message tollgate gives, as each compiler reports it: exactly one
//! error, its exact text, and the exact stretch of source its primary span
//! covers. Today's date in messages is pinned to 2025-02-25 by the test
//! package name.

use crate::toolchain::{Built, CrateType};

pub const KEYWORD: &str =
    "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
pub const RELEASE: &str = "expected rustc release number, like 1.31";
pub const DATE: &str = "expected nightly date, like 2025-02-25";
pub const BOUND: &str = "expected rustc release number like 1.85, or nightly date like 2025-02-25";

/// Sources in which « and » mark the stretch the error must cover.
const CASES: &[(&str, &str)] = &[
    // No selector, or a word that is none.
    ("const _: bool = «tollgate::cfg!()»;", KEYWORD),
    ("#[tollgate::any(stable, «latest»)]\nfn f() {}", KEYWORD),
    ("#[tollgate::not(«Stable»)]\nfn f() {}", KEYWORD),
    ("#[tollgate::attr(«r#stable», inline)]\nfn f() {}", KEYWORD),
    ("#[tollgate::any(stable, «,»)]\nfn f() {}", KEYWORD),
    ("#[tollgate::all(«1.36»)]\nfn f() {}", KEYWORD),
    ("const _: bool = «tollgate::cfg!(not())»;", KEYWORD),
    ("«#[tollgate::not(not())]»\nfn f() {}", KEYWORD),
    ("«#[tollgate::attr()]»\nfn f() {}", KEYWORD),
    // Parentheses.
    (
        "const _: bool = tollgate::cfg!(since «1.36»);",
        "expected `(`",
    ),
    ("#[tollgate::not(since«[1.36]»)]\nfn f() {}", "expected `(`"),
    (
        "«#[tollgate::since]»\nfn f() {}",
        "expected `(` after `since`",
    ),
    (
        "«#[tollgate::any()]»\nfn f() {}",
        "expected `(` after `any`",
    ),
    (
        "const _: bool = tollgate::cfg!(any(«before»));",
        "expected `(` after `before`",
    ),
    // Commas and surplus tokens.
    (
        "const _: bool = tollgate::cfg!(any(stable «beta»));",
        "expected `,`",
    ),
    ("«#[tollgate::attr(stable)]»\nfn f() {}", "expected `,`"),
    (
        "#[tollgate::attr(stable «inline»)]\nfn f() {}",
        "expected `,`",
    ),
    (
        "#[tollgate::since(1.36, «1.37»)]\nfn f() {}",
        "unexpected token",
    ),
    (
        "const _: bool = tollgate::cfg!(stable «beta»);",
        "unexpected token",
    ),
    (
        "const _: bool = tollgate::cfg!(stable«,»);",
        "unexpected token",
    ),
    ("«#[tollgate::beta(1.0)]»\nfn f() {}", "unexpected token"),
    (
        "#[tollgate::not(stable, «beta»)]\nfn f() {}",
        "unexpected token",
    ),
    (
        "#[tollgate::attr(stable, const, «inline»)]\nfn f() {}",
        "unexpected token",
    ),
    (
        "#[tollgate::attr(stable, const «inline»)]\nfn f() {}",
        "unexpected token",
    ),
    // Release numbers, dates and bounds.
    ("#[tollgate::since(«2.0»)]\nfn f() {}", RELEASE),
    (
        "const _: bool = tollgate::cfg!(stable(«1.65536»));",
        RELEASE,
    ),
    ("const _: bool = tollgate::cfg!(stable«()»);", RELEASE),
    ("const _: bool = tollgate::cfg!(stable(«1.36.»));", RELEASE),
    (
        "const _: bool = tollgate::cfg!(nightly(«2025-13-01»));",
        DATE,
    ),
    ("const _: bool = tollgate::cfg!(nightly(«2025-01»));", DATE),
    ("#[tollgate::since(«1»)]\nfn f() {}", DATE),
    ("#[tollgate::since(«foo bar»)]\nfn f() {}", BOUND),
    ("const _: bool = tollgate::cfg!(before«()»);", BOUND),
    ("#[tollgate::before(«\"1.36\"»)]\nfn f() {}", BOUND),
    ("#[tollgate::since(«-1»)]\nfn f() {}", BOUND),
    // The arguments of attr.
    (
        "«#[tollgate::attr(stable,)]»\nfn f() {}",
        "expected one or more attrs",
    ),
    (
        "#[tollgate::attr(all(), «const»)]\nstruct S;",
        "only allowed on a fn item",
    ),
    (
        "#[tollgate::attr(all(), «const»)]\nconst X: u8 = { fn g() {} 0 };",
        "only allowed on a fn item",
    ),
];

/// Splits a marked source into the source and the marked byte range.
fn unmark(marked: &str) -> (String, (usize, usize)) {
    let start = marked.find('«').expect("a « marker");
    let source = marked.replacen('«', "", 1);
    let end = source.find('»').expect("a » marker");
    (source.replacen('»', "", 1), (start, end))
}

pub fn check(built: &Built, marked: &str, message: &str) -> Result<(), String> {
    let (source, range) = unmark(marked);
    let compiled = built.compile(&source, CrateType::Lib);
    let errors = compiled.errors();
    let describe = || format!("{}\n--- rustc said:\n{}", source, compiled.rendered());
    if errors.len() != 1 {
        return Err(format!(
            "{} errors instead of one for:\n{}",
            errors.len(),
            describe()
        ));
    }
    let error = errors[0];
    if error.message != message || error.range != Some(range) {
        let found = error
            .range
            .map(|(start, end)| source.get(start..end).unwrap_or("?"));
        return Err(format!(
            "expected {:?} at {:?} ({:?}), got {:?} at {:?} ({:?}) for:\n{}",
            message,
            range,
            &source[range.0..range.1],
            error.message,
            error.range,
            found,
            describe()
        ));
    }
    Ok(())
}

fn reports_each_message_at_its_tokens(built: &Built) {
    let failures: Vec<String> = CASES
        .iter()
        .filter_map(|(marked, message)| check(built, marked, message).err())
        .collect();
    assert!(
        failures.is_empty(),
        "on {:?}:\n\n{}",
        built.toolchain.version,
        failures.join("\n\n")
    );
}
crate::for_each_compiler!(reports_each_message_at_its_tokens);

/// Selectors nest 256 levels deep; the keyword one level deeper is named.
fn limits_nesting_depth(built: &Built) {
    let nested = |depth: usize, marked: bool| {
        let mut text = "not(".repeat(depth - 1);
        text += if marked { "«not»(" } else { "not(" };
        text + "stable" + &")".repeat(depth)
    };
    let within = format!(
        "const DEEP: bool = tollgate::cfg!({});\nfn main() {{ println!(\"{{}}\", DEEP); }}\n",
        nested(256, false)
    );
    let output = built.compile(&within, CrateType::Bin).run();
    // 256 negations of `stable` are `stable`.
    assert_eq!(output.trim(), tollgate_cfg_stable(built).to_string());

    let beyond = format!("const _: bool = tollgate::cfg!({});", nested(257, true));
    if let Err(failure) = check(
        built,
        &beyond,
        "selector nested too deeply, the limit is 256 levels",
    ) {
        panic!("{}", failure);
    }
}
crate::for_each_compiler!(limits_nesting_depth);

fn tollgate_cfg_stable(built: &Built) -> bool {
    crate::selector::Sel::Stable.eval(&built.toolchain.version)
}

/// Kept items reach rustc as its own tokens, so its own errors inside them
/// point at the user's source as if tollgate were not there.
const KEPT_ITEMS: &[&str] = &[
    "#[tollgate::since(1.0)]\nfn f() -> u8 { «\"x\"» }",
    "#[tollgate::attr(all(), inline)]\nfn f() -> u8 { «\"x\"» }",
    "#[tollgate::attr(all(), const)]\npub fn f() -> u8 { «\"x\"» }",
    "#[tollgate::attr(any(), const)]\npub fn f() -> u8 { «\"x\"» }",
    "#[tollgate::since(1.0)]\n#[tollgate::attr(all(), const)]\nfn f() -> u8 { «\"x\"» }",
    "macro_rules! item { ($body:expr) => { #[tollgate::since(1.0)] fn f() -> u8 { $body } } }\nitem!(«\"x\"»);",
];

fn kept_items_keep_their_spans(built: &Built) {
    let failures: Vec<String> = KEPT_ITEMS
        .iter()
        .filter_map(|marked| check(built, marked, "mismatched types").err())
        .collect();
    assert!(
        failures.is_empty(),
        "on {:?}:\n\n{}",
        built.toolchain.version,
        failures.join("\n\n")
    );
}
crate::for_each_compiler!(kept_items_keep_their_spans);

/// The UTC calendar date of `unix_seconds` (days to civil date, proleptic
/// Gregorian calendar).
pub fn utc_date(unix_seconds: u64) -> crate::selector::Date {
    let days = (unix_seconds / 86400) as i64 + 719_468;
    let era = days / 146_097;
    let day_of_era = days - era * 146_097;
    let year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36_524 - day_of_era / 146_096) / 365;
    let day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    let shifted_month = (5 * day_of_year + 2) / 153;
    let day = (day_of_year - (153 * shifted_month + 2) / 5 + 1) as u8;
    let month = if shifted_month < 10 {
        shifted_month + 3
    } else {
        shifted_month - 9
    } as u8;
    let year = (year_of_era + era * 400 + i64::from(month <= 2)) as u16;
    crate::selector::Date { year, month, day }
}

pub fn now() -> u64 {
    std::time::SystemTime::now()
        .duration_since(std::time::UNIX_EPOCH)
        .unwrap()
        .as_secs()
}

/// Outside the test package, the messages show today's UTC date from the
/// clock (29 February shows as 1 March, the core's one calendar shortcut).
fn shows_todays_date_from_the_clock(built: &Built) {
    let before = now();
    let compiled = built.compile_as(
        "some-crate",
        "const _: bool = tollgate::cfg!(nightly(x));",
        CrateType::Lib,
    );
    let after = now();
    let messages: Vec<&str> = compiled
        .errors()
        .iter()
        .map(|error| error.message.as_str())
        .collect();
    let mut accepted = Vec::new();
    for seconds in [before, after] {
        let date = utc_date(seconds);
        accepted.push(format!("expected nightly date, like {}", date));
        if (date.month, date.day) == (2, 29) {
            accepted.push(format!("expected nightly date, like {}-03-01", date.year));
        }
    }
    assert!(
        messages.len() == 1 && accepted.iter().any(|message| message == messages[0]),
        "{:?} not one of {:?}",
        messages,
        accepted
    );
}
crate::for_each_compiler!(shows_todays_date_from_the_clock);

#[test]
fn utc_dates_follow_the_calendar() {
    let date = |year, month, day| crate::selector::Date { year, month, day };
    assert_eq!(utc_date(0), date(1970, 1, 1));
    assert_eq!(utc_date(951_782_400), date(2000, 2, 29));
    assert_eq!(utc_date(1_740_527_999), date(2025, 2, 25));
    assert_eq!(utc_date(1_740_528_000), date(2025, 2, 26));
}
