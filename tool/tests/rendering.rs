//! The human form of findings against rustc's own for the same faults: a
//! file whose malformed selectors stand after tabs, control characters,
//! wide and zero-width characters, and on lines long enough to be cut,
//! built by the stable compiler through tollgate, and checked. Each of
//! tollgate's errors must read the same, source line and carets included.
use std::fs;
use std::path::{Path, PathBuf};

mod common;
use common::{number_after, tollgate_and_cargo_json, tollgate_package};

fn lines() -> Vec<String> {
    let comment = |c: char, n: usize| format!("/*{}*/", c.to_string().repeat(n));
    let gate = "#[tollgate::since(1.x)]";
    vec![
        "#![allow(text_direction_codepoint_in_comment)]".to_string(),
        format!("{} pub fn short() {{}}", gate),
        format!(
            "{} {} pub fn middle() {{}} {}",
            comment('a', 300),
            gate,
            comment('a', 300)
        ),
        format!("{} pub fn start() {{}} {}", gate, comment('a', 300)),
        format!("{} {} pub fn end() {{}}", comment('a', 300), gate),
        format!("\t\t{}\tpub fn tabs() {{}}", gate),
        format!(
            "/* \x1b[31m \x07 \0 \x7f \x01 \x0b\x0c */ {} pub fn controls() {{}}",
            gate
        ),
        format!(
            "/* 日本語 ｗｉｄｅ é e\u{301} 😀 */ {} pub fn wide() {{}}",
            gate
        ),
        format!(
            "/* \u{202e} \u{200d} \u{ad} \u{200b} */ {} pub fn invisible() {{}}",
            gate
        ),
        format!("{}{} pub fn indented() {{}}", " ".repeat(40), gate),
        format!(
            "{}{} pub fn both() {{}}{}//{}",
            " ".repeat(40),
            gate,
            " ".repeat(200),
            "b".repeat(100)
        ),
        format!(
            "{} {} pub fn cut_wide() {{}} {}",
            comment('日', 200),
            gate,
            comment('b', 300)
        ),
        format!(
            "{}{} pub fn cut_tabs() {{}}//{}",
            "\t".repeat(30),
            gate,
            "c".repeat(300)
        ),
        format!(
            "{} #[tollgate::any(stable, {})] pub fn wide_span() {{}}",
            comment('x', 1000),
            "1".repeat(200)
        ),
        format!("{}{} pub fn far() {{}}", " ".repeat(5000), gate),
        // A generated line of a megabyte, the span in its middle.
        format!(
            "{} {} pub fn huge() {{}} {}",
            comment('z', 500_000),
            gate,
            comment('z', 500_000)
        ),
    ]
}

fn fixture() -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("rendering-fixture");
    tollgate_package(&dir, "tollgate-rendering", "");
    fs::write(dir.join("src/lib.rs"), lines().join("\n") + "\n").expect("lib.rs");
    dir
}

/// The `rendered` text of each diagnostic with a span, by its first byte.
fn rendered_by_start(stdout: &str) -> Vec<(u64, String)> {
    let mut found = Vec::new();
    for line in stdout.lines() {
        if !line.contains("\"reason\":\"compiler-message\"") {
            continue;
        }
        if let (Some(start), Some(rendered)) = (
            number_after(line, "\"byte_start\":"),
            string_after(line, "\"rendered\":\""),
        ) {
            found.push((start, rendered));
        }
    }
    found
}

/// The JSON string that starts after `key`, unescaped.
fn string_after(text: &str, key: &str) -> Option<String> {
    let mut chars = text[text.find(key)? + key.len()..].chars();
    let mut out = String::new();
    while let Some(c) = chars.next() {
        match c {
            '"' => return Some(out),
            '\\' => match chars.next()? {
                'n' => out.push('\n'),
                't' => out.push('\t'),
                'r' => out.push('\r'),
                'u' => {
                    let hex: String = chars.by_ref().take(4).collect();
                    let code = u32::from_str_radix(&hex, 16).ok()?;
                    out.push(char::from_u32(code).unwrap_or('\u{fffd}'));
                }
                other => out.push(other),
            },
            c => out.push(c),
        }
    }
    None
}

#[test]
fn source_lines_and_carets_match_rustc() {
    let (ours, rustc) = tollgate_and_cargo_json(&fixture());
    let ours = rendered_by_start(&String::from_utf8_lossy(&ours.stdout));
    let theirs = rendered_by_start(&String::from_utf8_lossy(&rustc.stdout));
    assert_eq!(ours.len(), lines().len() - 1, "{:?}", ours);
    for (start, mine) in &ours {
        let rustc_says = theirs
            .iter()
            .find(|(s, _)| s == start)
            .map(|(_, r)| r)
            .unwrap_or_else(|| panic!("rustc reports nothing at byte {}:\n{:?}", start, theirs));
        assert_eq!(mine, rustc_says, "at byte {}", start);
    }
}
