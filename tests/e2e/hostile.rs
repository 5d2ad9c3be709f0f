//! Hostile input through each compiler: selectors nested far past the limit,
//! items of a million tokens or ten thousand groups deep, extremely long
//! identifiers and literals, releases and dates with huge numbers, and the
//! malformed forms that diagnostics.rs leaves out. Each ends in the expected
//! expansion or in exactly one error at the right tokens, never in a crash.
//!
//! rustc itself bounds how deep a source can nest, with or without
//! tollgate. On its default 8 MiB stack its lexer overflows past 10,585
//! nested groups (1.95 stable), 11,636 (1.97 nightly) and 28,934 (Debian's
//! 1.63); its parser past about 780, 727 and 1,534 nested blocks in a
//! function body; and 1.63 overflows handing any attribute macro an item
//! more than 6,508 groups deep. The deep cases stay below those depths.

use crate::diagnostics::{check, BOUND, DATE, KEYWORD, RELEASE};
use crate::selector::{release, Bound, Channel, Date, Sel};
use crate::toolchain::{Built, CrateType};

const LIMIT: &str = "selector nested too deeply, the limit is 256 levels";
const NOT_A_FN: &str = "only allowed on a fn item";

/// How deep the deep sources nest: the deepest round depth that every
/// compiler's lexer takes.
const DEEP: usize = 10_000;

/// How deep an item handed to tollgate nests: 1.63 cannot hand over one
/// 10,000 groups deep.
fn deep_item(built: &Built) -> usize {
    if built.toolchain.version.minor <= 63 {
        6_000
    } else {
        DEEP
    }
}

/// How many nested blocks the function that rustc parses and evaluates
/// holds, with room below the shallowest parser limit above.
const DEEP_BLOCKS: usize = 600;

/// The length of the long identifiers and literals.
const LONG: usize = 1_000_000;

/// A macro that takes any tokens and expands to nothing: rustc lexes its
/// input but never parses it.
const IGNORE: &str = "macro_rules! ignore { ($($t:tt)*) => {}; }\n";

/// Cuts a failure report down to something a terminal can show: the
/// sources here run to megabytes.
fn shortened(report: String) -> String {
    const KEEP: usize = 3000;
    if report.len() <= KEEP {
        return report;
    }
    let mut end = KEEP;
    while !report.is_char_boundary(end) {
        end -= 1;
    }
    format!("{}... ({} bytes more)", &report[..end], report.len() - end)
}

/// Every marked source must fail with exactly its one message at the marked
/// tokens (see diagnostics.rs).
fn expect_errors(built: &Built, cases: &[(String, &str)]) {
    let failures: Vec<String> = cases
        .iter()
        .filter_map(|(marked, message)| check(built, marked, message).err())
        .map(shortened)
        .collect();
    assert!(
        failures.is_empty(),
        "on {:?}:\n\n{}",
        built.toolchain.version,
        failures.join("\n\n")
    );
}

/// `source` must compile without an error; its const assertions state what
/// the expansions must have been.
fn expect_compiles(built: &Built, source: &str) {
    let compiled = built.compile(source, CrateType::Lib);
    assert!(
        compiled.success && compiled.errors().is_empty(),
        "on {:?}:\n{}",
        built.toolchain.version,
        shortened(compiled.rendered())
    );
}

// --- Selectors nested far past the limit ---------------------------------------

/// `depth` nested forms whose keywords cycle through `keywords`, around
/// `innermost`; the keyword of form number `marked` (from 1; 0 for none)
/// is marked.
fn nested(keywords: &[&str], depth: usize, innermost: &str, marked: usize) -> String {
    let mut text = String::with_capacity(depth * 7 + innermost.len());
    for level in 1..=depth {
        let keyword = keywords[(level - 1) % keywords.len()];
        if level == marked {
            text += "«";
            text += keyword;
            text += "»";
        } else {
            text += keyword;
        }
        text.push('(');
    }
    text += innermost;
    text.extend(std::iter::repeat(')').take(depth));
    text
}

/// The selector `nested` writes, unmarked, for the tests' own evaluator.
fn nested_sel(keywords: &[&str], depth: usize, innermost: Sel) -> Sel {
    (1..=depth).rev().fold(innermost, |operand, level| {
        match keywords[(level - 1) % keywords.len()] {
            "not" => operand.not(),
            "any" => Sel::Any(vec![operand]),
            _ => Sel::All(vec![operand]),
        }
    })
}

/// Ten thousand levels of `not`, `any` and `all` stop at the keyword of the
/// 257th form. An attribute's own name is the first form, so there the
/// 256th keyword written inside it is named.
fn deep_selectors_stop_at_the_limit(built: &Built) {
    let mixed = ["not", "any", "all"];
    let cases = vec![
        format!(
            "const _: bool = tollgate::cfg!({});",
            nested(&["not"], DEEP, "stable", 257)
        ),
        format!(
            "const _: bool = tollgate::cfg!({});",
            nested(&mixed, DEEP, "stable", 257)
        ),
        format!(
            "#[tollgate::any({})]\nfn f() {{}}",
            nested(&["any"], DEEP - 1, "", 256)
        ),
        format!(
            "#[tollgate::not({})]\nfn f() {{}}",
            nested(&mixed, DEEP - 1, "beta", 256)
        ),
        format!(
            "#[tollgate::attr({}, inline)]\nfn f() {{}}",
            nested(&["all"], DEEP, "", 257)
        ),
    ];
    let cases: Vec<(String, &str)> = cases.into_iter().map(|case| (case, LIMIT)).collect();
    expect_errors(built, &cases);
}
crate::for_each_compiler!(deep_selectors_stop_at_the_limit);

/// 256 forms are within the limit, the attribute's own name counted.
fn selectors_at_the_limit_are_evaluated(built: &Built) {
    let mixed = ["not", "any", "all"];
    let mixed_holds = nested_sel(&mixed, 256, Sel::Stable).eval(&built.toolchain.version);
    let source = format!(
        "#[tollgate::all({all})]\npub const KEPT: u8 = 1;\n\
         #[tollgate::any({any})]\npub const KEPT: u8 = 2;\n\
         const MIXED: bool = tollgate::cfg!({mixed});\n\
         const _: () = assert!(KEPT == 1 && MIXED == {mixed_holds});\n",
        all = nested(&["all"], 255, "", 0),
        any = nested(&["any"], 255, "", 0),
        mixed = nested(&mixed, 256, "stable", 0),
        mixed_holds = mixed_holds,
    );
    expect_compiles(built, &source);
}
crate::for_each_compiler!(selectors_at_the_limit_are_evaluated);

// --- Big and deep items --------------------------------------------------------

/// A kept and a removed item of a million tokens each, and `const` put into
/// a function of a million tokens whose 10,000 attributes in front of `fn`
/// const insertion reads one by one.
fn items_of_a_million_tokens_expand(built: &Built) {
    let tokens = "0, ".repeat(LONG / 2);
    let attributes = "#[allow(unused)] ".repeat(10_000);
    let source = format!(
        "{IGNORE}\
         #[tollgate::since(1.0)]\npub const fn kept() -> u8 {{ ignore!({tokens}); 1 }}\n\
         #[tollgate::before(1.0)]\npub const fn kept() -> u8 {{ ignore!({tokens}); 2 }}\n\
         #[tollgate::attr(all(), const)]\n{attributes}\n\
         pub fn made_const() -> u8 {{ ignore!({tokens}); 3 }}\n\
         const _: () = assert!(kept() == 1 && made_const() == 3);\n",
        IGNORE = IGNORE,
        tokens = tokens,
        attributes = attributes,
    );
    expect_compiles(built, &source);
}
crate::for_each_compiler!(items_of_a_million_tokens_expand);

/// `depth` nested parentheses, empty inside.
fn parens(depth: usize) -> String {
    "(".repeat(depth) + &")".repeat(depth)
}

/// Items nested 10,000 groups deep (6,000 on 1.63: the function's braces,
/// the parentheses of `ignore!` and the rest inside them) pass through
/// `attr(..., const)`, kept or not, and through a kept and a removed selector
/// attribute; a function whose body rustc parses 600 blocks deep becomes
/// const.
fn items_nested_ten_thousand_groups_deep_expand(built: &Built) {
    let inner = parens(deep_item(built) - 2);
    let blocks = "{ ".repeat(DEEP_BLOCKS) + "5" + &" }".repeat(DEEP_BLOCKS);
    let source = format!(
        "#![allow(unused_braces)]\n{IGNORE}\
         #[tollgate::attr(all(), const)]\npub fn deep() -> u8 {{ ignore!({inner}); 1 }}\n\
         #[tollgate::attr(any(), const)]\npub fn unchanged() -> u8 {{ ignore!({inner}); 2 }}\n\
         pub fn call_unchanged() -> u8 {{ unchanged() }}\n\
         #[tollgate::since(1.0)]\npub const fn kept() -> u8 {{ ignore!({inner}); 3 }}\n\
         #[tollgate::before(1.0)]\npub const fn kept() -> u8 {{ ignore!({inner}); 4 }}\n\
         #[tollgate::attr(all(), const)]\npub fn blocks() -> u8 {blocks}\n\
         const _: () = assert!(deep() == 1 && kept() == 3 && blocks() == 5);\n",
        IGNORE = IGNORE,
        inner = inner,
        blocks = blocks,
    );
    expect_compiles(built, &source);

    // Const insertion looks for `fn` at the top level only.
    let not_a_fn = format!(
        "{}#[tollgate::attr(all(), «const»)]\npub const X: u8 = {{ ignore!({}); 0 }};",
        IGNORE, inner
    );
    expect_errors(built, &[(not_a_fn, NOT_A_FN)]);
}
crate::for_each_compiler!(items_nested_ten_thousand_groups_deep_expand);

// --- Extremely long identifiers and literals -----------------------------------

/// Numbers with a million leading zeros read as the numbers; a long name
/// passes through a kept item, and a long string through attr's attribute
/// tokens, whose `cfg(any())` after it must remove the first `Documented`.
fn long_tokens_are_read_whole(built: &Built) {
    let version = &built.toolchain.version;
    let zeros = "0".repeat(LONG);
    let name = "A".repeat(LONG);
    let since = Sel::Since(Bound::Release(release(36, None))).eval(version);
    let stable = Sel::StableRelease(release(36, Some(0))).eval(version);
    let before = Sel::Before(Bound::Date(Date {
        year: 2025,
        month: 1,
        day: 1,
    }))
    .eval(version);
    let source = format!(
        "const SINCE: bool = tollgate::cfg!(since(1.{z}36));\n\
         const STABLE: bool = tollgate::cfg!(stable(1.{z}36.{z}0));\n\
         const BEFORE: bool = tollgate::cfg!(before({z}2025-{z}1-{z}1));\n\
         #[tollgate::since(1.0)]\npub const {name}: u8 = 7;\n\
         #[tollgate::attr(all(), doc = \"{text}\", cfg(any()))]\npub struct Documented;\n\
         pub struct Documented;\n\
         const _: () = assert!(SINCE == {since} && STABLE == {stable} && BEFORE == {before});\n\
         const _: () = assert!({name} == 7);\n",
        z = zeros,
        name = name,
        text = "x".repeat(LONG),
        since = since,
        stable = stable,
        before = before,
    );
    expect_compiles(built, &source);
}
crate::for_each_compiler!(long_tokens_are_read_whole);

/// Long tokens that are no selector, release, date or bound are named whole.
fn long_tokens_are_reported_whole(built: &Built) {
    let nines = "9".repeat(LONG);
    let cases = vec![
        (
            format!("const _: bool = tollgate::cfg!(stable(«1.{}»));", nines),
            RELEASE,
        ),
        (
            format!(
                "const _: bool = tollgate::cfg!(nightly(«{}-01-01»));",
                nines
            ),
            DATE,
        ),
        (
            format!(
                "const _: bool = tollgate::cfg!(any(stable, «{}»));",
                "a".repeat(LONG)
            ),
            KEYWORD,
        ),
        (
            format!(
                "const _: bool = tollgate::cfg!(not(«r#{}»));",
                "b".repeat(LONG)
            ),
            KEYWORD,
        ),
        (
            format!(
                "#[tollgate::since(«\"{}\"»)]\nfn f() {{}}",
                "x".repeat(LONG)
            ),
            BOUND,
        ),
        (
            format!(
                "#[tollgate::attr(all(), «const»)]\npub const {}: u8 = 0;",
                "C".repeat(LONG)
            ),
            NOT_A_FN,
        ),
    ];
    expect_errors(built, &cases);
}
crate::for_each_compiler!(long_tokens_are_reported_whole);

// --- Huge numbers --------------------------------------------------------------

/// Numbers past what a field holds fail, however they would wrap: the
/// compiler's own date (2025-11-20 for a release) plus 65,536 years or 256
/// months or days, or plus 2^64, is no date, and its release plus 65,536 is
/// no release.
fn huge_numbers_are_no_release_and_no_date(built: &Built) {
    let version = &built.toolchain.version;
    let own = match version.channel {
        Channel::Nightly(date) => date,
        _ => Date {
            year: 2025,
            month: 11,
            day: 20,
        },
    };
    let (y, m, d) = (
        u128::from(own.year),
        u128::from(own.month),
        u128::from(own.day),
    );
    let (minor, patch) = (u128::from(version.minor), u128::from(version.patch));
    let wrap = 1u128 << 64;
    let cfg = |selector: String| format!("const _: bool = tollgate::cfg!({});", selector);
    let cases = vec![
        (cfg(format!("nightly(«{}-{}-{}»)", y + 65_536, m, d)), DATE),
        (cfg(format!("nightly(«{}-{}-{}»)", y, m + 256, d)), DATE),
        (cfg(format!("nightly(«{}-{}-{}»)", y, m, d + 256)), DATE),
        (cfg(format!("nightly(«{}-{}-{}»)", y + wrap, m, d)), DATE),
        (cfg(format!("nightly(«{}-{}-{}»)", y, m + wrap, d)), DATE),
        (cfg(format!("since(«{}-{}-{}»)", y, m, d + wrap)), DATE),
        (
            cfg("nightly(«18446744073709551615-01-01»)".to_string()),
            DATE,
        ),
        (
            cfg("before(«99999999999999999999999999999999-01-01»)".to_string()),
            DATE,
        ),
        (cfg(format!("stable(«1.{}»)", minor + 65_536)), RELEASE),
        (
            cfg(format!("stable(«1.{}.{}»)", minor, patch + 65_536)),
            RELEASE,
        ),
        (cfg(format!("since(«1.{}»)", minor + wrap)), RELEASE),
        (cfg(format!("before(«1.{}.{}»)", minor, wrap)), RELEASE),
    ];
    expect_errors(built, &cases);

    // The largest numbers that fit are read as written.
    let source = format!(
        "const _: () = assert!(!tollgate::cfg!(since(1.65535)));\n\
         const _: () = assert!(tollgate::cfg!(since(1.0.65535)));\n\
         const _: () = assert!(tollgate::cfg!(before(2999-12-31)) == {});\n",
        Sel::Before(Bound::Date(Date {
            year: 2999,
            month: 12,
            day: 31
        }))
        .eval(version)
    );
    expect_compiles(built, &source);
}
crate::for_each_compiler!(huge_numbers_are_no_release_and_no_date);

// --- Malformed forms -----------------------------------------------------------

/// The malformed forms of every failure table that diagnostics.rs does not
/// show, in sources where « and » mark the stretch the error must cover.
const MALFORMED: &[(&str, &str)] = &[
    // A selector expected: a comma, a group, a literal, punctuation or a
    // word in other letter case stands there instead, or nothing does.
    ("const _: bool = tollgate::cfg!(any(«,»));", KEYWORD),
    ("const _: bool = tollgate::cfg!(all(«,»stable));", KEYWORD),
    ("const _: bool = tollgate::cfg!(any(«(stable)»));", KEYWORD),
    ("const _: bool = tollgate::cfg!(«\"stable\"»);", KEYWORD),
    (
        "const _: bool = tollgate::cfg!(any(stable, «-»beta));",
        KEYWORD,
    ),
    ("const _: bool = tollgate::cfg!(«NOT»(stable));", KEYWORD),
    ("#[tollgate::attr(«,» inline)]\nfn f() {}", KEYWORD),
    ("«#[tollgate::attr]»\nfn f() {}", KEYWORD),
    // The parentheses after `since`, `before`, `not`, `any` and `all`.
    (
        "const _: bool = tollgate::cfg!(since«{1.36}»);",
        "expected `(`",
    ),
    (
        "const _: bool = tollgate::cfg!(not «stable»);",
        "expected `(`",
    ),
    (
        "const _: bool = tollgate::cfg!(any«[stable]»);",
        "expected `(`",
    ),
    (
        "const _: bool = tollgate::cfg!(all«!»(stable));",
        "expected `(`",
    ),
    ("#[tollgate::any(before «1.36»)]\nfn f() {}", "expected `(`"),
    (
        "#[tollgate::attr(all«,» inline)]\nfn f() {}",
        "expected `(`",
    ),
    (
        "const _: bool = tollgate::cfg!(«not»);",
        "expected `(` after `not`",
    ),
    (
        "const _: bool = tollgate::cfg!(all(stable, «since»));",
        "expected `(` after `since`",
    ),
    ("«#[tollgate::all]»\nfn f() {}", "expected `(` after `all`"),
    (
        "«#[tollgate::not()]»\nfn f() {}",
        "expected `(` after `not`",
    ),
    (
        "«#[tollgate::before]»\nfn f() {}",
        "expected `(` after `before`",
    ),
    // Tokens left inside the parentheses, or after the selector.
    (
        "const _: bool = tollgate::cfg!(stable(1.36 «x»));",
        "unexpected token",
    ),
    (
        "const _: bool = tollgate::cfg!(nightly(2025-01-01, «,»));",
        "unexpected token",
    ),
    (
        "const _: bool = tollgate::cfg!(nightly(2025-01-01 «2025»-01-02));",
        "unexpected token",
    ),
    (
        "const _: bool = tollgate::cfg!(since(2025-01-01«-»01));",
        "unexpected token",
    ),
    (
        "const _: bool = tollgate::cfg!(not(any() «any»()));",
        "unexpected token",
    ),
    (
        "const _: bool = tollgate::cfg!(not(beta«(1.2)»));",
        "unexpected token",
    ),
    (
        "const _: bool = tollgate::cfg!(beta«(1.2)»);",
        "unexpected token",
    ),
    (
        "const _: bool = tollgate::cfg!(stable«[1.80]»);",
        "unexpected token",
    ),
    (
        "#[tollgate::nightly(2025-01-01 «x»)]\nfn f() {}",
        "unexpected token",
    ),
    (
        "#[tollgate::before(1.36,«,»)]\nfn f() {}",
        "unexpected token",
    ),
    (
        "#[tollgate::attr(stable, const, «,»)]\nfn f() {}",
        "unexpected token",
    ),
    // No comma between two selectors of a list, or after attr's selector.
    (
        "const _: bool = tollgate::cfg!(all(stable«;» beta));",
        "expected `,`",
    ),
    (
        "const _: bool = tollgate::cfg!(any(beta«(1.2)»));",
        "expected `,`",
    ),
    (
        "const _: bool = tollgate::cfg!(all(stable«[1.80]»));",
        "expected `,`",
    ),
    (
        "#[tollgate::attr(stable«;» inline)]\nfn f() {}",
        "expected `,`",
    ),
    // Release numbers.
    ("const _: bool = tollgate::cfg!(stable(«1.36.x»));", RELEASE),
    (
        "const _: bool = tollgate::cfg!(stable(«nightly»));",
        RELEASE,
    ),
    (
        "const _: bool = tollgate::cfg!(stable(«\"1.36\"»));",
        RELEASE,
    ),
    ("const _: bool = tollgate::cfg!(stable(«1.x»));", RELEASE),
    ("const _: bool = tollgate::cfg!(stable(«1,36»));", RELEASE),
    (
        "const _: bool = tollgate::cfg!(stable(«1.36.0.0»));",
        RELEASE,
    ),
    (
        "const _: bool = tollgate::cfg!(stable(«1.36.-1»));",
        RELEASE,
    ),
    (
        "const _: bool = tollgate::cfg!(stable(«1.36.0x1»));",
        RELEASE,
    ),
    ("const _: bool = tollgate::cfg!(stable(«1.0x24»));", RELEASE),
    ("const _: bool = tollgate::cfg!(since(«1.36u8»));", RELEASE),
    ("const _: bool = tollgate::cfg!(since(«1.0e5»));", RELEASE),
    ("const _: bool = tollgate::cfg!(since(«01.36»));", RELEASE),
    ("const _: bool = tollgate::cfg!(before(«1.»));", RELEASE),
    // Nightly dates.
    (
        "const _: bool = tollgate::cfg!(nightly(«3000-01-01»));",
        DATE,
    ),
    (
        "const _: bool = tollgate::cfg!(nightly(«2025-01-32»));",
        DATE,
    ),
    ("const _: bool = tollgate::cfg!(nightly«()»);", DATE),
    (
        "const _: bool = tollgate::cfg!(nightly(«2025/01/01»));",
        DATE,
    ),
    (
        "const _: bool = tollgate::cfg!(nightly(«2025 01 01»));",
        DATE,
    ),
    (
        "const _: bool = tollgate::cfg!(nightly(«-2025-01-01»));",
        DATE,
    ),
    (
        "const _: bool = tollgate::cfg!(nightly(«2025--01-01»));",
        DATE,
    ),
    ("const _: bool = tollgate::cfg!(nightly(«2025-01-»));", DATE),
    (
        "const _: bool = tollgate::cfg!(nightly(«0x7e9-01-01»));",
        DATE,
    ),
    (
        "const _: bool = tollgate::cfg!(nightly(«2025-01-01.5»));",
        DATE,
    ),
    (
        "const _: bool = tollgate::cfg!(since(«2025-01-01u8»));",
        DATE,
    ),
    // Bounds.
    ("const _: bool = tollgate::cfg!(since(«nightly»));", BOUND),
    ("const _: bool = tollgate::cfg!(since(«(1.36)»));", BOUND),
    ("const _: bool = tollgate::cfg!(since(«'1'»));", BOUND),
    ("const _: bool = tollgate::cfg!(since(«b\"1.36\"»));", BOUND),
    ("const _: bool = tollgate::cfg!(since(«.36»));", BOUND),
    ("const _: bool = tollgate::cfg!(before(«x,»));", BOUND),
    // The arguments of attr, read before the selector is evaluated, and
    // items whose `fn`, if any, is not at the top level.
    (
        "«#[tollgate::attr(any(),)]»\nfn f() {}",
        "expected one or more attrs",
    ),
    (
        "#[tollgate::attr(all(), «const»)]\nstatic r#fn: u8 = 0;",
        NOT_A_FN,
    ),
    (
        "#[tollgate::attr(all(), «const»)]\nextern \"C\" {\n    fn f();\n}",
        NOT_A_FN,
    ),
];

fn malformed_forms_report_one_error_at_their_tokens(built: &Built) {
    let cases: Vec<(String, &str)> = MALFORMED
        .iter()
        .map(|(marked, message)| (marked.to_string(), *message))
        .collect();
    expect_errors(built, &cases);
}
crate::for_each_compiler!(malformed_forms_report_one_error_at_their_tokens);
