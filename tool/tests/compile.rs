//! `check --compile` on the fixture crates in tests/fixtures/compile: each
//! report is the fixture's expected.txt; Debian's 1.63, where a fixture has
//! a `compile-1.63` file (the error codes it gives, or empty for a crate that
//! builds), fails exactly as the report says; and bad input gets one clear
//! error. The fixtures are copied once, their tollgate paths made absolute,
//! and share one target directory.
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::{Mutex, Once};

mod common;
use common::{dirs_holding, repo, text};

fn work() -> PathBuf {
    Path::new(env!("CARGO_TARGET_TMPDIR")).join("compile")
}

fn target_dir() -> PathBuf {
    work().join("target")
}

static COPY: Once = Once::new();

/// Two runs on one package write the same scratch copy: one at a time.
static COMPILING: Mutex<()> = Mutex::new(());

/// The copied fixtures' directory.
fn fixtures() -> PathBuf {
    let into = work().join("fixtures");
    COPY.call_once(|| {
        let from = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fixtures/compile");
        let _ = fs::remove_dir_all(&into);
        copy_dir(&from, &into);
    });
    into
}

fn copy_dir(from: &Path, to: &Path) {
    fs::create_dir_all(to).expect("create dir");
    for entry in fs::read_dir(from).expect("read dir") {
        let path = entry.expect("entry").path();
        let name = path.file_name().expect("name");
        let dest = to.join(name);
        if let Ok(link) = fs::read_link(&path) {
            symlink(&link, &dest);
        } else if path.is_dir() {
            if name != "target" {
                copy_dir(&path, &dest);
            }
        } else if name == "Cargo.toml" {
            let text = fs::read_to_string(&path).expect("Cargo.toml");
            let text = text.replace("\"../../../../..\"", &format!("{:?}", repo()));
            fs::write(&dest, text).expect("write Cargo.toml");
        } else {
            fs::copy(&path, &dest).expect("copy");
        }
    }
}

#[cfg(unix)]
fn symlink(link: &Path, dest: &Path) {
    std::os::unix::fs::symlink(link, dest).expect("symlink");
}

#[cfg(not(unix))]
fn symlink(_: &Path, _: &Path) {
    panic!("the fixtures hold symbolic links");
}

/// `cargo tollgate check --compile` on the manifest, with `cargo` as the
/// cargo that runs clippy.
fn check(manifest: &Path, cargo: &str, extra: &[&str]) -> Output {
    let _one_at_a_time = COMPILING.lock().unwrap_or_else(|e| e.into_inner());
    Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
        .args(["tollgate", "check", "--compile", "--until", "1.95"])
        .arg("--manifest-path")
        .arg(manifest)
        .args(extra)
        .env("CARGO", cargo)
        .env("CARGO_TARGET_DIR", target_dir())
        .env_remove("RUST_BACKTRACE")
        .output()
        .expect("cargo-tollgate runs")
}

fn cargo() -> String {
    env!("CARGO").to_string()
}

/// The fixtures with an expected report: a package, or a workspace.
fn with_expected_reports() -> Vec<PathBuf> {
    dirs_holding(&fixtures(), "expected.txt")
}

#[test]
fn reports_are_as_expected() {
    let mut failures = Vec::new();
    for fixture in with_expected_reports() {
        let expected = fs::read_to_string(fixture.join("expected.txt")).expect("expected.txt");
        let out = check(&fixture.join("Cargo.toml"), &cargo(), &[]);
        let actual = format!(
            "{}exit: {}\n",
            text(&out.stderr),
            out.status.code().unwrap_or(-1)
        );
        if actual != expected {
            failures.push(format!("{}:\n{}", fixture.display(), actual));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}

/// Alone, check warns of the gap the views find harmless: nothing needs `f`
/// where no alternative is kept.
#[test]
fn the_views_judge_gaps() {
    let manifest = fixtures().join("clean/Cargo.toml");
    let out = Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
        .args(["tollgate", "check", "--until", "1.95", "--manifest-path"])
        .arg(&manifest)
        .output()
        .expect("cargo-tollgate runs");
    let stderr = text(&out.stderr);
    assert!(
        stderr
            .contains("warning: no definition of `f` is kept on stable and beta 1.63.x to 1.79.x"),
        "{}",
        stderr
    );
    let compiled = check(&manifest, &cargo(), &[]);
    assert!(
        text(&compiled.stderr).contains("0 error(s), 0 warning(s)"),
        "{}",
        text(&compiled.stderr)
    );
}

/// A view is written into the scratch copy, never through a link in the
/// package to the original.
#[test]
fn links_in_the_package_are_never_written_through() {
    let shared = fixtures().join("shared/linked.rs");
    let before = fs::read_to_string(&shared).expect("linked.rs");
    let out = check(&fixtures().join("linked-module/Cargo.toml"), &cargo(), &[]);
    assert!(
        text(&out.stderr).contains("1 warning(s)"),
        "{}",
        text(&out.stderr)
    );
    assert_eq!(fs::read_to_string(&shared).expect("linked.rs"), before);
    assert!(before.contains("#[tollgate::since(1.70)]"));
}

/// Debian's 1.63 builds the fixture, or fails with each code listed.
#[test]
fn debian_1_63_fails_where_the_report_says() {
    if !Path::new("/usr/bin/cargo").exists() {
        return;
    }
    let mut failures = Vec::new();
    for fixture in with_expected_reports() {
        let codes = match fs::read_to_string(fixture.join("compile-1.63")) {
            Ok(codes) => codes,
            Err(_) => continue,
        };
        let built = Command::new("/usr/bin/cargo")
            .args(["build", "--quiet", "--all-targets", "--offline"])
            .current_dir(&fixture)
            .env("CARGO_TARGET_DIR", work().join("debian-target"))
            .env("RUSTC", "/usr/bin/rustc")
            .env_remove("RUSTUP_TOOLCHAIN")
            .env_remove("RUSTFLAGS")
            .env_remove("RUSTC_WRAPPER")
            .env_remove("CARGO")
            .output()
            .expect("Debian's cargo runs");
        let says = text(&built.stderr);
        let codes: Vec<&str> = codes.split_whitespace().collect();
        let agrees = if codes.is_empty() {
            built.status.success()
        } else {
            !built.status.success() && codes.iter().all(|code| says.contains(code))
        };
        if !agrees {
            failures.push(format!(
                "{} on 1.63, expected {:?}:\n{}",
                fixture.display(),
                codes,
                says
            ));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}

/// A stand-in for cargo that answers `cargo clippy --version` with `answer`
/// (failing when it is empty) and passes everything else on.
#[cfg(unix)]
fn fake_cargo(name: &str, answer: &str) -> PathBuf {
    use std::os::unix::fs::PermissionsExt;
    let path = work().join(name);
    fs::create_dir_all(work()).expect("work dir");
    let clippy = if answer.is_empty() {
        "echo 'error: no such command: `clippy`' >&2; exit 101".to_string()
    } else {
        format!("echo '{}'; exit 0", answer)
    };
    let script = format!(
        "#!/bin/sh\nif [ \"$1\" = clippy ]; then {}; fi\nexec {:?} \"$@\"\n",
        clippy,
        cargo()
    );
    fs::write(&path, script).expect("write script");
    fs::set_permissions(&path, fs::Permissions::from_mode(0o755)).expect("chmod");
    path
}

#[cfg(unix)]
#[test]
fn bad_input_gets_one_clear_error() {
    let clean = fixtures().join("clean/Cargo.toml");
    let no_clippy = fake_cargo("no-clippy", "");
    let old_clippy = fake_cargo("old-clippy", "clippy 0.1.63 (4b91a6e 2022-08-08)");
    for (cargo, says) in [
        (
            no_clippy,
            "error: `--compile` needs clippy 1.78 or newer, for its `incompatible_msrv` lint, and `cargo clippy` does not run here (with rustup: `rustup component add clippy`)\n",
        ),
        (
            old_clippy,
            "error: `--compile` needs clippy 1.78 or newer, for its `incompatible_msrv` lint; the clippy here is 1.63\n",
        ),
    ] {
        let out = check(&clean, cargo.to_str().expect("path"), &[]);
        assert_eq!(out.status.code(), Some(1), "{}", text(&out.stderr));
        assert_eq!(text(&out.stderr), says);
    }
    // A package whose build script fails: one error for every view, with
    // cargo's own words, and the paths of the original.
    let manifest = fixtures().join("unbuildable/Cargo.toml");
    let out = check(&manifest, &cargo(), &[]);
    let stderr = text(&out.stderr);
    assert_eq!(out.status.code(), Some(1), "{}", stderr);
    for says in [
        "error: cargo cannot build the code kept on every compiler of the range, for reasons of its own",
        "= note: error: failed to run custom build command for `unbuildable v0.0.0 (",
        "this build script always fails",
        "tollgate: `unbuildable`: 1 error(s), 0 warning(s), 0 note(s) from 1.63 to 1.95\n",
    ] {
        assert!(stderr.contains(says), "no {:?} in:\n{}", says, stderr);
    }
    let original = fixtures().join("unbuildable").display().to_string();
    assert!(
        stderr.contains(&format!("unbuildable v0.0.0 ({})", original)),
        "{}",
        stderr
    );
}

/// Whether `rustup run nightly` runs a cargo with clippy here.
fn nightly_clippy_runs() -> bool {
    Command::new("rustup")
        .args(["run", "nightly", "cargo", "clippy", "--version"])
        .env_remove("CARGO")
        .env_remove("RUSTC")
        .output()
        .map(|out| out.status.success())
        .unwrap_or(false)
}

/// Code only a nightly builds is compiled with one, or said to be
/// unchecked; never reported as failing on the stable here.
#[test]
fn a_crate_only_a_nightly_builds_is_compiled_with_one() {
    let out = check(&fixtures().join("nightly-only/Cargo.toml"), &cargo(), &[]);
    let stderr = text(&out.stderr);
    assert!(!stderr.contains("E0554"), "{}", stderr);
    if nightly_clippy_runs() {
        assert_eq!(out.status.code(), Some(0), "{}", stderr);
        assert!(
            stderr.contains("warning[clippy::incompatible_msrv]: `is_some_and` is stable since 1.70, but this code is kept on stable and beta 1.63.x to 1.69.x"),
            "{}",
            stderr
        );
    } else {
        assert!(
            stderr.contains("was not compiled: only a nightly builds it"),
            "{}",
            stderr
        );
    }
    // Without rustup: one note for all of it, at the `#![feature]`.
    let cargo = cargo();
    let rustc = Path::new(&cargo).with_file_name("rustc");
    let _one_at_a_time = COMPILING.lock().unwrap_or_else(|e| e.into_inner());
    let out = Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
        .args([
            "tollgate",
            "check",
            "--compile",
            "--until",
            "1.95",
            "--manifest-path",
        ])
        .arg(fixtures().join("nightly-only/Cargo.toml"))
        .env("CARGO", &cargo)
        .env("RUSTC", rustc)
        .env("PATH", "/usr/bin:/bin")
        .env("CARGO_TARGET_DIR", target_dir())
        .output()
        .expect("cargo-tollgate runs");
    let stderr = text(&out.stderr);
    assert_eq!(out.status.code(), Some(0), "{}", stderr);
    assert!(
        stderr.starts_with("note: the code kept on every compiler of the range was not compiled: only a nightly builds it, and `rustup run nightly` runs none here\n --> src/lib.rs:3:1\n"),
        "{}",
        stderr
    );
    assert!(
        stderr.contains("0 error(s), 0 warning(s), 1 note(s)"),
        "{}",
        stderr
    );
}

/// JSON mode gives cargo's records, the editor pass-through runs `cargo
/// check` besides, and the compiler's code comes with each record.
#[test]
fn json_records_carry_the_compilers_findings() {
    let manifest = fixtures().join("lone-gated/Cargo.toml");
    let out = check(
        &manifest,
        &cargo(),
        &["--message-format=json", "--cargo-check", "--quiet"],
    );
    let stdout = text(&out.stdout);
    let ours: Vec<&str> = stdout
        .lines()
        .filter(|line| line.contains("where `since(1.70)` drops it"))
        .collect();
    assert_eq!(ours.len(), 1, "{}", stdout);
    for says in [
        "{\"reason\":\"compiler-message\"",
        "\"code\":{\"code\":\"E0425\",\"explanation\":null},\"level\":\"error\"",
        "\"file_name\":\"src/lib.rs\",\"byte_start\":209,\"byte_end\":218,\"line_start\":10",
    ] {
        assert!(ours[0].contains(says), "no {:?} in {}", says, ours[0]);
    }
    assert!(
        stdout.contains("\"reason\":\"build-finished\""),
        "{}",
        stdout
    );
    assert_eq!(out.status.code(), Some(1));
}

/// `--deny warnings` fails a run whose only findings are the compiler's
/// warnings.
#[test]
fn deny_warnings_counts_the_compilers_warnings() {
    let manifest = fixtures().join("wrong-code/Cargo.toml");
    for (extra, status) in [
        (&[][..], 0),
        (&["--deny", "warnings"][..], 1),
        (&["-D", "warnings"][..], 1),
    ] {
        let out = check(&manifest, &cargo(), extra);
        assert_eq!(
            out.status.code(),
            Some(status),
            "{:?}: {}",
            extra,
            text(&out.stderr)
        );
    }
}

/// `--features`, `--all-features` and `--no-default-features` reach every
/// view's compile.
#[test]
fn features_reach_the_compiles() {
    let manifest = fixtures().join("features/Cargo.toml");
    for (extra, warns) in [
        (&[][..], false),
        (&["--features", "extra"][..], true),
        (&["--all-features"][..], true),
        (&["--no-default-features"][..], false),
    ] {
        let out = check(&manifest, &cargo(), extra);
        let stderr = text(&out.stderr);
        assert_eq!(
            stderr.contains("`is_some_and` is stable since 1.70, but this code is kept on stable and beta 1.63.x to 1.69.x"),
            warns,
            "{:?}: {}",
            extra,
            stderr
        );
    }
}

/// In a workspace each member's compile gets the features it has, as cargo
/// gives them: `extra` is app's alone, and base builds without it.
#[test]
fn features_reach_each_member_as_cargo_gives_them() {
    let manifest = fixtures().join("workspace-imports/Cargo.toml");
    for extra in [
        &["--features", "extra"][..],
        &["--features", "app/extra"][..],
        &["--features=extra,base/fast"][..],
    ] {
        let out = check(&manifest, &cargo(), extra);
        let stderr = text(&out.stderr);
        assert_eq!(out.status.code(), Some(0), "{:?}: {}", extra, stderr);
        for says in [
            "`is_some_and` is stable since 1.70, but this code is kept on stable and beta 1.64.x to 1.69.x, nightlies from 2022-06-30 to 2023-04-19, dev builds 1.64.x to 1.69.x (since(1.64))",
            "tollgate: `base`: 0 error(s), 0 warning(s)",
        ] {
            assert!(stderr.contains(says), "{:?}: no {:?} in {}", extra, says, stderr);
        }
    }
}

/// For one compiler (`--as`), that compiler's view alone, named as such.
#[test]
fn one_compiler_gets_its_own_view() {
    let manifest = fixtures().join("wrong-code/Cargo.toml");
    for (compiler, says, not) in [
        (
            "1.65",
            "`is_terminal` is stable since 1.70, but this code is kept on stable 1.65.0 (since(1.64))",
            "every compiler",
        ),
        (
            "1.63",
            "`is_some_and` is stable since 1.70, but this code is kept on stable 1.63.0 (before(1.70))",
            "since(1.64)",
        ),
        ("1.70", "0 error(s), 0 warning(s)", "incompatible_msrv"),
    ] {
        let out = check(&manifest, &cargo(), &["--as", compiler]);
        let stderr = text(&out.stderr);
        assert!(stderr.contains(says), "{}: {}", compiler, stderr);
        assert!(!stderr.contains(not), "{}: {}", compiler, stderr);
    }
}

/// A byte-order mark, CRLF line ends and non-ASCII text before the finding:
/// it maps back to the same line, column and bytes rustc gives for the
/// original.
#[test]
fn findings_map_back_through_bom_crlf_and_non_ascii_text() {
    let package = work().join("bom-crlf");
    let _ = fs::remove_dir_all(&package);
    copy_dir(&fixtures().join("lone-gated"), &package);
    let manifest = package.join("Cargo.toml");
    let text_of = fs::read_to_string(&manifest).expect("Cargo.toml");
    fs::write(&manifest, text_of.replace("lone-gated", "bom-crlf")).expect("Cargo.toml");
    let lib = fs::read_to_string(package.join("src/lib.rs")).expect("lib.rs");
    let lib = lib
        .replace("pub fn caller", "/// é ü, ✓\npub fn caller")
        .replace('\n', "\r\n");
    let mut bytes = vec![0xEF, 0xBB, 0xBF];
    bytes.extend_from_slice(lib.as_bytes());
    fs::write(package.join("src/lib.rs"), &bytes).expect("lib.rs");
    let at = lib.rfind("needs_new()").expect("the call") + 3;
    let out = check(&manifest, &cargo(), &["--message-format=json"]);
    let stdout = text(&out.stdout);
    let span = format!(
        "\"file_name\":\"src/lib.rs\",\"byte_start\":{},\"byte_end\":{},\"line_start\":11,\"line_end\":11,\"column_start\":5,\"column_end\":14,\"is_primary\":true",
        at,
        at + 9
    );
    assert!(stdout.contains(&span), "no {} in {}", span, stdout);
}

/// A module moved from `m.rs` to `m/mod.rs` and changed between two runs
/// is compiled as it is now: the scratch copy loses what the original no
/// longer has, whose presence would keep cargo from seeing any change.
#[test]
fn the_scratch_copy_follows_files_that_move() {
    let package = work().join("moving");
    let _ = fs::remove_dir_all(&package);
    copy_dir(&fixtures().join("lone-gated"), &package);
    let manifest = package.join("Cargo.toml");
    let text_of = fs::read_to_string(&manifest).expect("Cargo.toml");
    fs::write(&manifest, text_of.replace("lone-gated", "moving")).expect("Cargo.toml");
    fs::write(package.join("src/lib.rs"), "pub mod m;\n").expect("lib.rs");
    fs::write(
        package.join("src/m.rs"),
        "#[tollgate::since(1.70)]\npub fn f() {}\n",
    )
    .expect("m.rs");
    let first = check(&manifest, &cargo(), &[]);
    assert_eq!(first.status.code(), Some(0), "{}", text(&first.stderr));
    fs::create_dir_all(package.join("src/m")).expect("src/m");
    fs::remove_file(package.join("src/m.rs")).expect("m.rs");
    fs::write(
        package.join("src/m/mod.rs"),
        "#[tollgate::since(1.70)]\npub fn f() {}\npub fn g() {\n    f()\n}\n",
    )
    .expect("m/mod.rs");
    let second = check(&manifest, &cargo(), &[]);
    let stderr = text(&second.stderr);
    assert_eq!(second.status.code(), Some(1), "{}", stderr);
    assert!(
        stderr
            .contains("error[E0425]: cannot find function `f` on stable and beta 1.63.x to 1.69.x"),
        "{}",
        stderr
    );
    assert!(stderr.contains("--> src/m/mod.rs:4:5"), "{}", stderr);
}
