//! `--message-format json` against rustc's own JSON for the same file: a
//! file with a byte-order mark, CRLF line ends and non-ASCII text before the
//! faults, built by the stable compiler through tollgate, and checked.
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

mod common;
use common::{number_after, tollgate_and_cargo_json, tollgate_package};

const SOURCE: &str = "\u{feff}//! Früh übt sich.\r\n\
/* ünïcödé — ✓ */ #[tollgate::since(1.x)] pub fn a() {}\r\n\
\r\n\
#[tollgate::any(stable, 3)] /* é */\r\n\
pub fn b() {}\r\n";

fn fixture() -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join("json-fixture");
    tollgate_package(&dir, "tollgate-tests", "");
    fs::write(dir.join("src/lib.rs"), SOURCE).expect("lib.rs");
    dir
}

/// The number after `"key":` in the first span of `record`.
fn span_field(record: &str, key: &str) -> Option<u64> {
    let spans = record.find("\"spans\":[")?;
    number_after(&record[spans..], &format!("\"{}\":", key))
}

fn records_with(stdout: &str, message: &str) -> Vec<String> {
    let needle = format!("\"message\":\"{}\"", message);
    stdout
        .lines()
        .filter(|line| line.contains("\"reason\":\"compiler-message\"") && line.contains(&needle))
        .map(String::from)
        .collect()
}

const FIELDS: [&str; 6] = [
    "byte_start",
    "byte_end",
    "line_start",
    "line_end",
    "column_start",
    "column_end",
];

#[test]
fn spans_match_rustc() {
    let (ours, rustc) = tollgate_and_cargo_json(&fixture());
    assert_eq!(ours.status.code(), Some(1));
    let ours = String::from_utf8_lossy(&ours.stdout).into_owned();
    let rustc = String::from_utf8_lossy(&rustc.stdout).into_owned();

    for message in [
        "expected nightly date, like 2025-02-25",
        "expected one of `stable`, `beta`, `nightly`, `since`, `before`, `not`, `any`, `all`",
    ] {
        let mine = records_with(&ours, message);
        let theirs = records_with(&rustc, message);
        assert_eq!(mine.len(), 1, "{}\n{}", message, ours);
        assert!(
            !theirs.is_empty(),
            "rustc did not say {}:\n{}",
            message,
            rustc
        );
        for field in FIELDS {
            assert!(
                span_field(&mine[0], field).is_some(),
                "{} in {}",
                field,
                mine[0]
            );
            assert_eq!(
                span_field(&mine[0], field),
                span_field(&theirs[0], field),
                "{} of `{}`",
                field,
                message
            );
        }
        assert!(mine[0].contains("\"level\":\"error\""));
        assert!(mine[0].contains("\"rendered\":\"error: "));
    }
}

#[test]
fn cargo_check_records_pass_through() {
    let dir = fixture();
    let out = Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
        .args(["tollgate", "check", "--message-format", "json"])
        .arg("--manifest-path")
        .arg(dir.join("Cargo.toml"))
        .arg("--cargo-check")
        .env("CARGO_TARGET_DIR", dir.join("target-check"))
        .output()
        .expect("cargo-tollgate runs");
    let stdout = String::from_utf8_lossy(&out.stdout);
    assert_eq!(out.status.code(), Some(1));
    // tollgate's record, and cargo check's own, rustc's diagnostic included.
    assert_eq!(
        records_with(&stdout, "expected nightly date, like 2025-02-25").len(),
        2,
        "{}",
        stdout
    );
    assert!(
        stdout.contains("\"reason\":\"build-finished\""),
        "{}",
        stdout
    );
}

/// The `rendered` text of each record as cargo's forms ask: one line for
/// `json-diagnostic-short`, rustc's colours for `json-diagnostic-rendered-ansi`.
#[test]
fn rendered_follows_the_message_format() {
    let manifest = concat!(
        env!("CARGO_MANIFEST_DIR"),
        "/tests/fixtures/off-by-one/Cargo.toml"
    );
    let rendered_of = |format: &str| -> String {
        let out = Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
            .args(["check", "--manifest-path", manifest, "--until", "1.95"])
            .arg(format!("--message-format={}", format))
            .output()
            .expect("cargo-tollgate runs");
        let stdout = String::from_utf8_lossy(&out.stdout).into_owned();
        let record = stdout
            .lines()
            .find(|line| line.contains("\"level\":\"warning\""))
            .unwrap_or_else(|| panic!("{}: no warning record\n{}", format, stdout))
            .to_string();
        let at = record.rfind("\"rendered\":\"").expect("rendered") + 12;
        let end = record[at..].find("\"}").expect("end of rendered") + at;
        record[at..end].to_string()
    };
    let long = rendered_of("json");
    assert!(
        long.starts_with("warning: no definition of `f`"),
        "{}",
        long
    );
    assert!(long.contains("\\n --> src/lib.rs:3:8\\n"), "{}", long);
    assert!(!long.contains("\\u001b"), "{}", long);
    for short in ["json-diagnostic-short", "json,json-diagnostic-short"] {
        let rendered = rendered_of(short);
        assert!(
            rendered.starts_with("src/lib.rs:3:8: warning: no definition of `f`"),
            "{}",
            rendered
        );
        assert_eq!(rendered.matches("\\n").count(), 1, "{}", rendered);
    }
    let ansi = rendered_of("json-diagnostic-rendered-ansi");
    assert!(
        ansi.starts_with("\\u001b[1m\\u001b[93mwarning\\u001b[0m\\u001b[1m: no definition"),
        "{}",
        ansi
    );
    assert!(
        ansi.contains("\\u001b[1m\\u001b[94m-->\\u001b[0m"),
        "{}",
        ansi
    );
    let stripped = ansi
        .split("\\u001b[")
        .enumerate()
        .map(|(i, part)| {
            if i == 0 {
                part
            } else {
                &part[part.find('m').map_or(0, |m| m + 1)..]
            }
        })
        .collect::<String>();
    assert_eq!(stripped, long);
}
