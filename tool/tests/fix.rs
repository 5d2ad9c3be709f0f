//! `cargo tollgate fix` on the packages in tests/fixtures/fix: each one's
//! dry run is its expected.diff, the fix writes just that, every compiler
//! class sees the same code before and after, and the fixed package builds
//! with the compilers here. Then the guards (version control, read-only
//! files, `--since`), and the quick fixes of `check --message-format json`
//! against the shape of rustc's own.
use std::collections::BTreeMap;
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

mod common;
use common::{cargo_build, copy_dir, text, tollgate_package, toolchains};

fn fixture_dir(name: &str) -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR"))
        .join("tests/fixtures/fix")
        .join(name)
}

/// A copy of the fixture under `into`, its tollgate path made absolute.
fn copy_fixture(name: &str, into: &Path) -> PathBuf {
    common::copy_fixture(&fixture_dir(name), into, "../../../../..")
}

/// Where the copies go: inside the repository's target directory.
fn work(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
    fs::create_dir_all(&dir).expect("work dir");
    dir
}

/// A folder in no git repository.
fn outside_any_repository(name: &str) -> PathBuf {
    let dir = env::temp_dir().join(format!("tollgate-fix-{}-{}", name, std::process::id()));
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(&dir).expect("temp dir");
    dir
}

fn tool(args: &[&str], package: &Path) -> Output {
    Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
        .arg("tollgate")
        .args(args)
        .arg("--manifest-path")
        .arg(package.join("Cargo.toml"))
        // One target directory for every `cargo check` the fix runs.
        .env("CARGO_TARGET_DIR", work("target"))
        .output()
        .expect("cargo-tollgate runs")
}

/// Every file under `dir` (target/ and Cargo.lock aside), by relative path.
fn files(dir: &Path) -> BTreeMap<String, Vec<u8>> {
    fn walk(root: &Path, dir: &Path, out: &mut BTreeMap<String, Vec<u8>>) {
        for entry in fs::read_dir(dir).expect("read dir") {
            let path = entry.expect("entry").path();
            let name = path.file_name().and_then(|n| n.to_str()).unwrap_or("");
            if name == "target" || name == "Cargo.lock" || name == ".git" {
                continue;
            }
            if path.is_dir() {
                walk(root, &path, out);
            } else {
                let relative = path.strip_prefix(root).expect("under root");
                out.insert(
                    relative.to_string_lossy().replace('\\', "/"),
                    fs::read(&path).expect("read"),
                );
            }
        }
    }
    let mut out = BTreeMap::new();
    walk(dir, dir, &mut out);
    out
}

/// The files a unified diff names, each with its hunks applied to `before`.
fn apply_diff(before: &BTreeMap<String, Vec<u8>>, diff: &str) -> BTreeMap<String, Vec<u8>> {
    let mut after = before.clone();
    let mut lines = diff.split_inclusive('\n').peekable();
    while let Some(line) = lines.next() {
        let path = match line.strip_prefix("--- a/") {
            Some(path) => path.trim_end().to_string(),
            None => continue,
        };
        lines.next(); // +++ b/path
        let old = text(&before[&path]);
        let old: Vec<&str> = old.split_inclusive('\n').collect();
        let mut new: Vec<String> = Vec::new();
        let mut at = 0;
        while let Some(header) = lines.peek() {
            if !header.starts_with("@@ -") {
                break;
            }
            // `@@ -start,count +start,count @@`: the body has both counts.
            let numbers: Vec<usize> = header
                .split(|c: char| !c.is_ascii_digit())
                .filter(|n| !n.is_empty())
                .map(|n| n.parse().expect("number"))
                .collect();
            let (start, mut gone, mut added) = (numbers[0], numbers[1], numbers[3]);
            lines.next();
            let from = if start == 0 { 0 } else { start - 1 };
            new.extend(old[at..from].iter().map(|s| s.to_string()));
            at = from;
            let mut last_mark = " ";
            while gone > 0 || added > 0 || lines.peek().map_or(false, |l| l.starts_with('\\')) {
                let body = lines.next().expect("hunk line");
                let (mark, rest) = body.split_at(1);
                if mark != "\\" {
                    last_mark = mark;
                }
                match mark {
                    " " => {
                        new.push(rest.to_string());
                        at += 1;
                        gone -= 1;
                        added -= 1;
                    }
                    "-" => {
                        at += 1;
                        gone -= 1;
                    }
                    "+" => {
                        new.push(rest.to_string());
                        added -= 1;
                    }
                    _ => {
                        // `\ No newline at end of file`, after the line it
                        // speaks of.
                        if last_mark != "-" {
                            let last = new.last_mut().expect("a line before");
                            if last.ends_with('\n') {
                                last.pop();
                            }
                        }
                    }
                }
            }
        }
        new.extend(old[at..].iter().map(|s| s.to_string()));
        after.insert(path, new.concat().into_bytes());
    }
    after
}

/// The classes the package's selectors split the compilers into, from the
/// package's rust-version to a nightly of 2026, as `rustc -vV` texts.
fn class_compilers(package: &Path) -> Vec<String> {
    let out = tool(
        &[
            "matrix",
            "--format",
            "json",
            "--until",
            "nightly-2026-05-20",
        ],
        package,
    );
    let doc = Json::parse(&text(&out.stdout)).expect("matrix json");
    let mut compilers = Vec::new();
    for class in doc.get("classes").expect("classes").items() {
        let example = class.get("example").expect("example").str();
        let (release, date) = match example.split_once(" (") {
            Some((release, date)) => (release, Some(date.trim_end_matches(')'))),
            None => (example, None),
        };
        let mut vv = format!("release: {}\n", release);
        if let Some(date) = date {
            vv += &format!("commit-date: {}\n", date);
        }
        compilers.push(vv);
    }
    // Newer than the matrix's end: the range has no upper end.
    compilers.push("release: 1.200.0\n".to_string());
    compilers
}

/// `expand FILE` for one compiler, kept to what the compiler compiles:
/// without the lint allowance, comments and spacing, and without imports of
/// tollgate's names (the fix removes those it leaves unused).
fn view(file: &Path, vv: &str, scratch: &Path) -> String {
    let vv_file = scratch.join("rustc-vV.txt");
    fs::write(&vv_file, vv).expect("write vV");
    let out = Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
        .args(["tollgate", "expand"])
        .arg(file)
        .arg("--rustc-vv")
        .arg(&vv_file)
        .output()
        .expect("expand runs");
    assert!(
        out.status.success(),
        "expand {}: {}",
        file.display(),
        text(&out.stderr)
    );
    let mut code: String = text(&out.stdout)
        .replace("#[allow(clippy::incompatible_msrv)]", "")
        .lines()
        .map(|line| match line.find("//") {
            Some(at) if !line[..at].contains('"') => &line[..at],
            _ => line,
        })
        .collect::<String>()
        .chars()
        .filter(|c| !c.is_whitespace() && *c != '\u{feff}')
        .collect();
    // Inside `cfg_attr` the allowance stands bare, with a comma.
    for bare in [
        ",allow(clippy::incompatible_msrv)",
        "allow(clippy::incompatible_msrv),",
    ] {
        code = code.replace(bare, "");
    }
    while let Some(at) = code.find("usetollgate::") {
        let end = at + code[at..].find(';').expect("`;` after `use`");
        code.replace_range(at..=end, "");
    }
    code
}

fn rust_version(package: &Path) -> u32 {
    let manifest = fs::read_to_string(package.join("Cargo.toml")).expect("Cargo.toml");
    manifest
        .lines()
        .find_map(|l| l.strip_prefix("rust-version = \"1."))
        .and_then(|r| r.trim_end_matches('"').parse().ok())
        .expect("rust-version")
}

#[test]
fn fixes_are_as_expected_keep_every_view_and_build() {
    let dir = work("fix");
    let mut failures = Vec::new();
    for name in ["bump", "msrv-163"] {
        let copy = copy_fixture(name, &dir);
        let expected = fs::read_to_string(copy.join("expected.diff")).expect("expected.diff");
        let before = files(&copy);
        let compilers = class_compilers(&copy);

        let dry = tool(&["fix", "--dry-run"], &copy);
        if text(&dry.stdout) != expected || dry.status.code() != Some(0) {
            failures.push(format!(
                "{}: dry run:\n{}{}",
                name,
                text(&dry.stdout),
                text(&dry.stderr)
            ));
            continue;
        }
        assert_eq!(files(&copy), before, "{}: --dry-run changed a file", name);

        let fixed = tool(&["fix", "--allow-no-vcs"], &copy);
        let after = files(&copy);
        if fixed.status.code() != Some(0) || after != apply_diff(&before, &expected) {
            failures.push(format!(
                "{}: fix wrote other than its diff:\n{}",
                name,
                text(&fixed.stderr)
            ));
            continue;
        }
        let again = tool(&["fix", "--dry-run"], &copy);
        if !text(&again.stdout).is_empty() || !text(&again.stderr).contains("nothing to fix") {
            failures.push(format!(
                "{}: a second run still fixes:\n{}",
                name,
                text(&again.stdout)
            ));
        }

        // Every class sees the same code in every file.
        let original = dir.join(format!("{}-original", name));
        let _ = fs::remove_dir_all(&original);
        copy_dir(&fixture_dir(name), &original);
        for (path, _) in before.iter().filter(|(p, _)| p.ends_with(".rs")) {
            for vv in &compilers {
                let old = view(&original.join(path), vv, &dir);
                let new = view(&copy.join(path), vv, &dir);
                if old != new {
                    failures.push(format!(
                        "{}: {} differs for\n{}{}\n{}",
                        name, path, vv, old, new
                    ));
                }
            }
        }

        for toolchain in toolchains() {
            if toolchain.release() < rust_version(&copy) {
                continue;
            }
            // Without features and with all: `cfg_attr` gates differ.
            for extra in [&[][..], &["--all-features"][..]] {
                let target = dir.join(format!("target-{}", toolchain.name));
                let built = cargo_build(&toolchain, &copy, &target, extra);
                if !built.status.success() {
                    failures.push(format!(
                        "{}: the fixed package fails on {} {:?}:\n{}",
                        name,
                        toolchain.name,
                        extra,
                        text(&built.stderr)
                    ));
                }
            }
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}

#[test]
fn a_package_with_nothing_to_fix_stays_byte_identical() {
    let copy = copy_fixture("nothing", &work("nothing"));
    let before = files(&copy);
    for args in [&["fix", "--dry-run"][..], &["fix", "--allow-no-vcs"][..]] {
        let out = tool(args, &copy);
        assert_eq!(out.status.code(), Some(0), "{}", text(&out.stderr));
        assert!(out.stdout.is_empty());
        assert!(text(&out.stderr).contains("nothing to fix from 1.70 on"));
        assert_eq!(files(&copy), before);
    }
}

#[test]
fn a_cfg_whose_literal_makes_rustc_warn_is_kept() {
    let copy = copy_fixture("while-true", &work("while-true"));
    let before = files(&copy);
    let expected = fs::read_to_string(copy.join("expected.diff")).expect("expected.diff");
    assert!(expected.contains("+    while true {"));
    let out = tool(&["fix", "--allow-no-vcs"], &copy);
    let stderr = text(&out.stderr);
    assert_eq!(out.status.code(), Some(0), "{}", stderr);
    assert!(
        stderr.contains("note: kept a `tollgate::cfg!` at src/lib.rs:5"),
        "{}",
        stderr
    );
    assert!(stderr.contains("denote infinite loops"), "{}", stderr);
    // The rest of the fix is written; the cfg! stays as it was.
    let lib = text(&files(&copy)["src/lib.rs"]);
    let without_hunk = expected.split("@@ -10,6").nth(1).expect("second hunk");
    let partial = apply_diff(
        &before,
        &format!(
            "--- a/src/lib.rs\n+++ b/src/lib.rs\n@@ -10,6{}",
            without_hunk
        ),
    );
    assert_eq!(lib, text(&partial["src/lib.rs"]));
    assert!(lib.contains("while tollgate::cfg!(since(1.60))"));
}

fn git(dir: &Path, args: &[&str]) {
    let out = Command::new("git")
        .args([
            "-c",
            "user.name=t",
            "-c",
            "user.email=t@t",
            "-c",
            "commit.gpgsign=false",
        ])
        .args(args)
        .current_dir(dir)
        .output()
        .expect("git runs");
    assert!(
        out.status.success(),
        "git {:?}: {}",
        args,
        text(&out.stderr)
    );
}

#[test]
fn refuses_what_cargo_fix_refuses_and_writes_all_or_nothing() {
    let dir = outside_any_repository("guards");

    // No repository, or one that ignores the package (this one's target
    // directory): refused unless --allow-no-vcs.
    let ignored = copy_fixture("bump", &work("ignored"));
    let copy = copy_fixture("bump", &dir);
    let before = files(&copy);
    for package in [&copy, &ignored] {
        let out = tool(&["fix"], package);
        assert_eq!(out.status.code(), Some(1));
        assert!(
            text(&out.stderr).contains("no version control found"),
            "{}",
            text(&out.stderr)
        );
        assert_eq!(files(package), before);
    }

    // A read-only file stops the run before any file is written, whoever
    // runs it: judged from the mode bits.
    #[cfg(unix)]
    {
        use std::os::unix::fs::PermissionsExt;
        let lib = copy.join("src/lib.rs");
        fs::set_permissions(&lib, fs::Permissions::from_mode(0o444)).expect("chmod");
        let shapes = copy.join("src/shapes.rs");
        fs::set_permissions(&shapes, fs::Permissions::from_mode(0o640)).expect("chmod");
        let out = tool(&["fix", "--allow-no-vcs"], &copy);
        assert_eq!(out.status.code(), Some(1));
        assert!(text(&out.stderr).contains("error: src/lib.rs is read-only"));
        assert!(text(&out.stderr).contains("no file was changed"));
        assert_eq!(files(&copy), before);
        fs::set_permissions(&lib, fs::Permissions::from_mode(0o644)).expect("chmod");
        let out = tool(&["fix", "--allow-no-vcs"], &copy);
        assert_eq!(out.status.code(), Some(0), "{}", text(&out.stderr));
        assert_ne!(files(&copy), before);
        let mode = fs::metadata(&shapes).expect("stat").permissions().mode();
        assert_eq!(mode & 0o777, 0o640, "the permissions stay");
        let leftovers: Vec<_> = fs::read_dir(copy.join("src"))
            .expect("src")
            .map(|e| e.expect("entry").file_name())
            .filter(|n| n.to_string_lossy().starts_with('.'))
            .collect();
        assert!(leftovers.is_empty(), "{:?}", leftovers);
    }

    // In a repository: a dirty tree is refused unless --allow-dirty.
    let copy = copy_fixture("bump", &dir);
    git(&copy, &["init", "-q", "."]);
    fs::write(copy.join(".gitignore"), "target/\nCargo.lock\n").expect(".gitignore");
    git(&copy, &["add", "-A"]);
    git(&copy, &["commit", "-q", "-m", "bump"]);
    fs::write(copy.join("src/extra.rs"), "").expect("untracked file");
    let out = tool(&["fix"], &copy);
    assert_eq!(out.status.code(), Some(1));
    assert!(
        text(&out.stderr).contains("uncommitted changes"),
        "{}",
        text(&out.stderr)
    );
    assert!(text(&out.stderr).contains("src/extra.rs"));
    fs::remove_file(copy.join("src/extra.rs")).expect("remove");
    let out = tool(&["fix"], &copy);
    assert_eq!(out.status.code(), Some(0), "{}", text(&out.stderr));
    assert!(text(&out.stderr).contains("    Fixed src/shapes.rs: "));

    // --since above rust-version: refused, with the hint.
    let out = tool(&["fix", "--since", "1.75", "--dry-run"], &copy);
    assert_eq!(out.status.code(), Some(2));
    assert!(
        text(&out.stderr).contains("above the package's rust-version 1.70"),
        "{}",
        text(&out.stderr)
    );
    assert!(text(&out.stderr).contains("set `rust-version = \"1.75\"`"));
    let _ = fs::remove_dir_all(&dir);
}

#[test]
fn a_change_the_views_cannot_confirm_is_named_and_left_out() {
    // The views do not read a fn body's own imports: the gate `s` stands
    // for there cannot be proved gone, the dead fallback can.
    let lib =
        "pub fn f() {\n    use tollgate::since as s;\n    #[s(1.50)]\n    fn inner() {}\n    \
               inner()\n}\n\n#[tollgate::before(1.50)]\npub fn old() {}\n";
    let dir = package("refused", &[("src/lib.rs", lib)]);
    let out = tool(&["fix", "--allow-no-vcs"], &dir);
    let stderr = text(&out.stderr);
    assert_eq!(out.status.code(), Some(1), "{}", stderr);
    assert!(
        stderr
            .contains("error: cannot prove that fixing `since(1.50)` on `fn inner` (src/lib.rs:3)"),
        "{}",
        stderr
    );
    let fixed = fs::read_to_string(dir.join("src/lib.rs")).expect("lib.rs");
    assert_eq!(
        fixed,
        lib.replace("\n\n#[tollgate::before(1.50)]\npub fn old() {}\n", "\n")
    );
}

/// A package of `files` (path, text) depending on tollgate, rust-version
/// 1.70, under the test's work folder.
fn package(name: &str, files: &[(&str, &str)]) -> PathBuf {
    let dir = work(name).join(name);
    let _ = fs::remove_dir_all(&dir);
    tollgate_package(&dir, name, "rust-version = \"1.70\"\n");
    for (path, text) in files {
        fs::write(dir.join(path), text).expect("source");
    }
    dir
}

#[test]
fn an_error_the_fix_brings_puts_every_file_back() {
    // A macro expanded in `b` names `since`, which the fix sees unused
    // there once the gate it wrote goes.
    let dir = package(
        "undone",
        &[
            (
                "src/lib.rs",
                "macro_rules! gated {\n    () => {\n        #[since(1.60)]\n        \
                 pub fn g() {}\n    };\n}\n\nmod b;\n\n#[tollgate::before(1.50)]\n\
                 pub fn old() {}\n",
            ),
            (
                "src/b.rs",
                "use tollgate::since;\n\n#[since(1.60)]\npub fn a() {}\n\ngated!();\n",
            ),
        ],
    );
    let before = files(&dir);
    let out = tool(&["fix", "--allow-no-vcs"], &dir);
    let stderr = text(&out.stderr);
    assert_eq!(out.status.code(), Some(1), "{}", stderr);
    assert!(
        stderr.contains("after the fix, rustc reports an error it did not before"),
        "{}",
        stderr
    );
    assert!(
        stderr.contains("every file is back as it was"),
        "{}",
        stderr
    );
    assert_eq!(files(&dir), before);
}

// --- Quick fixes -------------------------------------------------------------

/// Just enough JSON for cargo's records.
#[derive(Clone, Debug, PartialEq)]
enum Json {
    Null,
    Bool(bool),
    Number(f64),
    Str(String),
    Array(Vec<Json>),
    Object(Vec<(String, Json)>),
}

impl Json {
    fn parse(text: &str) -> Option<Json> {
        let mut chars = text.trim().chars().peekable();
        let value = Json::value(&mut chars)?;
        Some(value)
    }

    fn value(s: &mut std::iter::Peekable<std::str::Chars>) -> Option<Json> {
        while s.peek().map_or(false, |c| c.is_whitespace()) {
            s.next();
        }
        match s.peek()? {
            '{' => {
                s.next();
                let mut members = Vec::new();
                loop {
                    match Json::value(s)? {
                        Json::Str(key) => {
                            Json::skip(s, ':')?;
                            members.push((key, Json::value(s)?));
                        }
                        Json::Null if members.is_empty() => {}
                        _ => return None,
                    }
                    if !Json::more(s, '}')? {
                        return Some(Json::Object(members));
                    }
                }
            }
            '}' | ']' => Some(Json::Null),
            '[' => {
                s.next();
                let mut items = Vec::new();
                loop {
                    match Json::value(s)? {
                        Json::Null if items.is_empty() && s.peek() == Some(&']') => {}
                        item => items.push(item),
                    }
                    if !Json::more(s, ']')? {
                        return Some(Json::Array(items));
                    }
                }
            }
            '"' => {
                s.next();
                let mut out = String::new();
                loop {
                    match s.next()? {
                        '"' => return Some(Json::Str(out)),
                        '\\' => match s.next()? {
                            'n' => out.push('\n'),
                            'r' => out.push('\r'),
                            't' => out.push('\t'),
                            'u' => {
                                let hex: String = (0..4).filter_map(|_| s.next()).collect();
                                out.push(char::from_u32(u32::from_str_radix(&hex, 16).ok()?)?);
                            }
                            c => out.push(c),
                        },
                        c => out.push(c),
                    }
                }
            }
            't' | 'f' | 'n' => {
                let word: String =
                    std::iter::from_fn(|| s.next_if(|c| c.is_alphabetic())).collect();
                match word.as_str() {
                    "true" => Some(Json::Bool(true)),
                    "false" => Some(Json::Bool(false)),
                    "null" => Some(Json::Null),
                    _ => None,
                }
            }
            _ => {
                let number: String =
                    std::iter::from_fn(|| s.next_if(|c| "+-.eE0123456789".contains(*c))).collect();
                number.parse().ok().map(Json::Number)
            }
        }
    }

    fn skip(s: &mut std::iter::Peekable<std::str::Chars>, want: char) -> Option<()> {
        while s.peek().map_or(false, |c| c.is_whitespace()) {
            s.next();
        }
        (s.next()? == want).then_some(())
    }

    /// After an item: true at a comma, false at the closing `end`.
    fn more(s: &mut std::iter::Peekable<std::str::Chars>, end: char) -> Option<bool> {
        while s.peek().map_or(false, |c| c.is_whitespace()) {
            s.next();
        }
        match s.next()? {
            ',' => Some(true),
            c if c == end => Some(false),
            _ => None,
        }
    }

    fn get(&self, key: &str) -> Option<&Json> {
        match self {
            Json::Object(members) => members.iter().find(|(k, _)| k == key).map(|(_, v)| v),
            _ => None,
        }
    }

    fn items(&self) -> &[Json] {
        match self {
            Json::Array(items) => items,
            _ => &[],
        }
    }

    fn str(&self) -> &str {
        match self {
            Json::Str(s) => s,
            _ => "",
        }
    }

    fn number(&self) -> usize {
        match self {
            Json::Number(n) => *n as usize,
            _ => usize::MAX,
        }
    }

    fn keys(&self) -> Vec<String> {
        let mut keys: Vec<String> = match self {
            Json::Object(members) => members.iter().map(|(k, _)| k.clone()).collect(),
            _ => Vec::new(),
        };
        keys.sort();
        keys
    }
}

/// The `help` children with machine-applicable spans among the records.
fn machine_applicable(stdout: &str) -> Vec<Json> {
    let mut out = Vec::new();
    for line in stdout.lines() {
        let record = match Json::parse(line) {
            Some(record) => record,
            None => continue,
        };
        let message = match record.get("message") {
            Some(message) => message,
            None => continue,
        };
        for child in message.get("children").map_or(&[][..], Json::items) {
            let applicable = child
                .get("spans")
                .map_or(&[][..], Json::items)
                .iter()
                .any(|span| {
                    span.get("suggestion_applicability")
                        == Some(&Json::Str("MachineApplicable".into()))
                });
            if applicable {
                out.push(child.clone());
            }
        }
    }
    out
}

#[test]
fn dead_gate_notes_carry_the_fix_as_rustc_shaped_suggestions() {
    let dir = work("quick-fixes");
    // rustc's own machine-applicable suggestion: an unused import.
    let probe = dir.join("probe");
    fs::create_dir_all(probe.join("src")).expect("probe");
    fs::write(
        probe.join("Cargo.toml"),
        "[package]\nname = \"probe\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n[workspace]\n",
    )
    .expect("Cargo.toml");
    fs::write(probe.join("src/lib.rs"), "use std::fmt;\n").expect("lib.rs");
    let rustc = Command::new(env!("CARGO"))
        .args(["check", "--message-format", "json", "--manifest-path"])
        .arg(probe.join("Cargo.toml"))
        .env("CARGO_TARGET_DIR", dir.join("probe-target"))
        .output()
        .expect("cargo check runs");
    let theirs = machine_applicable(&text(&rustc.stdout));
    assert_eq!(theirs.len(), 1, "{}", text(&rustc.stdout));
    let their_span = &theirs[0].get("spans").expect("spans").items()[0];

    let copy = copy_fixture("msrv-163", &dir);
    let out = tool(&["check", "--message-format", "json"], &copy);
    let ours = machine_applicable(&text(&out.stdout));
    assert!(!ours.is_empty(), "{}", text(&out.stdout));
    let mut edits: BTreeMap<String, Vec<(usize, usize, String)>> = BTreeMap::new();
    for child in &ours {
        assert_eq!(child.keys(), theirs[0].keys());
        assert_eq!(child.get("level"), Some(&Json::Str("help".into())));
        for span in child.get("spans").expect("spans").items() {
            assert_eq!(span.keys(), their_span.keys());
            let line = &span.get("text").expect("text").items()[0];
            assert_eq!(
                line.keys(),
                their_span.get("text").expect("text").items()[0].keys()
            );
            edits
                .entry(span.get("file_name").expect("file").str().to_string())
                .or_default()
                .push((
                    span.get("byte_start").expect("start").number(),
                    span.get("byte_end").expect("end").number(),
                    span.get("suggested_replacement")
                        .expect("replacement")
                        .str()
                        .to_string(),
                ));
        }
    }
    // Applied as `cargo fix` applies suggestions, they make the fix.
    let expected = apply_diff(
        &files(&copy),
        &fs::read_to_string(copy.join("expected.diff")).expect("expected.diff"),
    );
    for (file, mut edits) in edits {
        edits.sort();
        let mut bytes = fs::read(copy.join(&file)).expect("read");
        for (start, end, replacement) in edits.into_iter().rev() {
            bytes.splice(start..end, replacement.into_bytes());
        }
        assert_eq!(text(&bytes), text(&expected[&file]), "{}", file);
    }
}

#[cfg(unix)]
#[test]
fn a_module_file_leading_outside_the_package_is_refused() {
    // A link to a file outside the package: version control guards only
    // the package's folder, so the fix changes no file.
    let outside = outside_any_repository("outside");
    let shared = outside.join("shared.rs");
    let original = "#[tollgate::before(1.50)]\npub fn g() {}\npub fn h() {}\n";
    fs::write(&shared, original).expect("shared.rs");
    let dir = package(
        "link-outside",
        &[(
            "src/lib.rs",
            "pub mod shared;\n\n#[tollgate::before(1.50)]\npub fn old() {}\n",
        )],
    );
    std::os::unix::fs::symlink(&shared, dir.join("src/shared.rs")).expect("symlink");
    let before = files(&dir);
    let out = tool(&["fix", "--allow-no-vcs"], &dir);
    let stderr = text(&out.stderr);
    assert_eq!(out.status.code(), Some(1), "{}", stderr);
    assert!(
        stderr.contains("error: src/shared.rs is ")
            && stderr.contains("outside the package's folder"),
        "{}",
        stderr
    );
    assert!(stderr.contains("no file was changed"), "{}", stderr);
    assert_eq!(fs::read_to_string(&shared).expect("shared.rs"), original);
    assert_eq!(files(&dir), before);
    let _ = fs::remove_dir_all(&outside);
}

#[test]
fn no_quick_fix_writes_while_true() {
    // The editor cannot run `cargo check` after a quick fix: the `cfg!` that
    // would become `while true` gets none, the dead fallback gets its own.
    let copy = copy_fixture("while-true", &work("while-true-quick"));
    let out = tool(&["check", "--message-format", "json"], &copy);
    let replacements: Vec<String> = machine_applicable(&text(&out.stdout))
        .iter()
        .flat_map(|child| child.get("spans").expect("spans").items().to_vec())
        .map(|span| {
            span.get("suggested_replacement")
                .expect("replacement")
                .str()
                .to_string()
        })
        .collect();
    assert_eq!(replacements, vec![String::new()], "{}", text(&out.stdout));
}
