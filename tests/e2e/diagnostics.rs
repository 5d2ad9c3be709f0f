//! Every message tollgate gives, as each compiler reports it: exactly one
//! error, its exact text, and the exact stretch of source its primary span
//! covers. Today's date in messages is pinned to 2025-02-25 by the test
//! package name.

use crate::toolchain::{Built, CrateType};

const KEYWORD: &str = "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`";
const RELEASE: &str = "expected rustc release number, like 1.31";
const DATE: &str = "expected nightly date, like 2025-02-25";
const BOUND: &str = "expected rustc release number like 1.85, or nightly date like 2025-02-25";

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
    ("const _: bool = tollgate::cfg!(since «1.36»);", "expected `(`"),
    ("#[tollgate::not(since«[1.36]»)]\nfn f() {}", "expected `(`"),
    ("«#[tollgate::since]»\nfn f() {}", "expected `(` after `since`"),
    ("«#[tollgate::any()]»\nfn f() {}", "expected `(` after `any`"),
    ("const _: bool = tollgate::cfg!(any(«before»));", "expected `(` after `before`"),
    // Commas and surplus tokens.
    ("const _: bool = tollgate::cfg!(any(stable «beta»));", "expected `,`"),
    ("«#[tollgate::attr(stable)]»\nfn f() {}", "expected `,`"),
    ("#[tollgate::attr(stable «inline»)]\nfn f() {}", "expected `,`"),
    ("#[tollgate::since(1.36, «1.37»)]\nfn f() {}", "unexpected token"),
    ("const _: bool = tollgate::cfg!(stable «beta»);", "unexpected token"),
    ("const _: bool = tollgate::cfg!(stable«,»);", "unexpected token"),
    ("«#[tollgate::beta(1.0)]»\nfn f() {}", "unexpected token"),
    ("#[tollgate::not(stable, «beta»)]\nfn f() {}", "unexpected token"),
    ("#[tollgate::attr(stable, const, «inline»)]\nfn f() {}", "unexpected token"),
    ("#[tollgate::attr(stable, const «inline»)]\nfn f() {}", "unexpected token"),
    // Release numbers, dates and bounds.
    ("#[tollgate::since(«2.0»)]\nfn f() {}", RELEASE),
    ("const _: bool = tollgate::cfg!(stable(«1.65536»));", RELEASE),
    ("const _: bool = tollgate::cfg!(stable«()»);", RELEASE),
    ("const _: bool = tollgate::cfg!(stable(«1.36.»));", RELEASE),
    ("const _: bool = tollgate::cfg!(nightly(«2025-13-01»));", DATE),
    ("const _: bool = tollgate::cfg!(nightly(«2025-01»));", DATE),
    ("#[tollgate::since(«1»)]\nfn f() {}", DATE),
    ("#[tollgate::since(«foo bar»)]\nfn f() {}", BOUND),
    ("const _: bool = tollgate::cfg!(before«()»);", BOUND),
    ("#[tollgate::before(«\"1.36\"»)]\nfn f() {}", BOUND),
    ("#[tollgate::since(«-1»)]\nfn f() {}", BOUND),
    // The arguments of attr.
    ("«#[tollgate::attr(stable,)]»\nfn f() {}", "expected one or more attrs"),
    ("#[tollgate::attr(all(), «const»)]\nstruct S;", "only allowed on a fn item"),
    ("#[tollgate::attr(all(), «const»)]\nconst X: u8 = { fn g() {} 0 };", "only allowed on a fn item"),
];

/// Splits a marked source into the source and the marked byte range.
fn unmark(marked: &str) -> (String, (usize, usize)) {
    let start = marked.find('«').expect("a « marker");
    let source = marked.replacen('«', "", 1);
    let end = source.find('»').expect("a » marker");
    (source.replacen('»', "", 1), (start, end))
}

fn check(built: &Built, marked: &str, message: &str) -> Result<(), String> {
    let (source, range) = unmark(marked);
    let compiled = built.compile(&source, CrateType::Lib);
    let errors = compiled.errors();
    let describe = || format!("{}\n--- rustc said:\n{}", source, compiled.rendered());
    if errors.len() != 1 {
        return Err(format!("{} errors instead of one for:\n{}", errors.len(), describe()));
    }
    let error = errors[0];
    if error.message != message || error.range != Some(range) {
        let found = error.range.map(|(start, end)| source.get(start..end).unwrap_or("?"));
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
    let failures: Vec<String> = CASES.iter().filter_map(|(marked, message)| check(built, marked, message).err()).collect();
    assert!(failures.is_empty(), "on {:?}:\n\n{}", built.toolchain.version, failures.join("\n\n"));
}
crate::for_each_compiler!(reports_each_message_at_its_tokens);

/// Selectors nest 256 levels deep; the keyword one level deeper is named.
fn limits_nesting_depth(built: &Built) {
    let nested = |depth: usize, marked: bool| {
        let mut text = "not(".repeat(depth - 1);
        text += if marked { "«not»(" } else { "not(" };
        text + "stable" + &")".repeat(depth)
    };
    let within = format!("const DEEP: bool = tollgate::cfg!({});\nfn main() {{ println!(\"{{}}\", DEEP); }}\n", nested(256, false));
    let output = built.compile(&within, CrateType::Bin).run();
    // 256 negations of `stable` are `stable`.
    assert_eq!(output.trim(), tollgate_cfg_stable(built).to_string());

    let beyond = format!("const _: bool = tollgate::cfg!({});", nested(257, true));
    if let Err(failure) = check(built, &beyond, "selector nested too deeply, the limit is 256 levels") {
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
    let failures: Vec<String> = KEPT_ITEMS.iter().filter_map(|marked| check(built, marked, "mismatched types").err()).collect();
    assert!(failures.is_empty(), "on {:?}:\n\n{}", built.toolchain.version, failures.join("\n\n"));
}
crate::for_each_compiler!(kept_items_keep_their_spans);
