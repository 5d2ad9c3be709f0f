//! The fixture crates in tests/fixtures: each one's report is its
//! expected.txt, and where a fixture has a `compile` file (the error codes
//! rustc may give, or words of its message where it gives none, any one of
//! them; empty for a crate that builds), each real compiler here fails
//! exactly when `check` for that one compiler reports the fault. `E0554`
//! marks a crate only nightlies build: the others fail on its
//! `#![feature]`, which is not check's to report.
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

mod common;
use common::{cargo_build, copy_fixture, toolchains};

fn fixtures() -> Vec<PathBuf> {
    let dir = Path::new(env!("CARGO_MANIFEST_DIR")).join("tests/fixtures");
    let mut all: Vec<PathBuf> = fs::read_dir(dir)
        .expect("tests/fixtures")
        .map(|entry| entry.expect("fixture").path())
        .filter(|path| path.join("Cargo.toml").exists())
        .collect();
    all.sort();
    all
}

fn tool(args: &[&str]) -> Output {
    Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
        .args(args)
        .output()
        .expect("cargo-tollgate runs")
}

fn report(manifest: &Path, compiler: &[&str]) -> (String, i32) {
    let manifest = manifest.to_str().expect("path");
    let mut args = vec!["tollgate", "check", "--manifest-path", manifest];
    args.extend_from_slice(compiler);
    let out = tool(&args);
    (
        String::from_utf8_lossy(&out.stderr).into_owned(),
        out.status.code().unwrap_or(-1),
    )
}

#[test]
fn reports_are_as_expected() {
    let mut failures = Vec::new();
    for fixture in fixtures() {
        let expected = fs::read_to_string(fixture.join("expected.txt")).expect("expected.txt");
        let (stderr, status) = report(
            &fixture.join("Cargo.toml"),
            &["--until", "nightly-2026-05-20"],
        );
        let actual = format!("{}exit: {}\n", stderr, status);
        if actual != expected {
            failures.push(format!("{}:\n{}", fixture.display(), actual));
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}

#[test]
fn real_compilers_agree_with_check() {
    let work = Path::new(env!("CARGO_TARGET_TMPDIR"));
    let mut failures = Vec::new();
    for toolchain in toolchains() {
        let dir = work.join(toolchain.name);
        fs::create_dir_all(&dir).expect("work dir");
        let vv_file = dir.join("rustc-vV.txt");
        fs::write(&vv_file, &toolchain.rustc_vv).expect("write vV");
        for fixture in fixtures() {
            let code = match fs::read_to_string(fixture.join("compile")) {
                Ok(code) => code,
                Err(_) => continue,
            };
            let code = code.trim();
            let copy = copy_fixture(&fixture, &dir, "../../../..");
            let built = cargo_build(&toolchain, &copy, &dir.join("target"), &[]);
            let (stderr, status) = report(
                &copy.join("Cargo.toml"),
                &["--rustc-vv", vv_file.to_str().expect("path")],
            );
            let rustc_says = String::from_utf8_lossy(&built.stderr);
            // A gap shows as E0425 at a use of the missing name; anything
            // else as an error of check's.
            let tool_sees_error = if code == "E0425" {
                stderr.contains("no definition of")
            } else {
                status == 1
            };
            let agrees = if built.status.success() {
                !tool_sees_error
            } else if code == "E0554" {
                !tool_sees_error && rustc_says.contains(code)
            } else {
                // E0583: a module file rustc found nowhere.
                tool_sees_error
                    && code.split_whitespace().any(|c| rustc_says.contains(c))
                    && !rustc_says.contains("E0583")
            };
            if !agrees {
                failures.push(format!(
                    "{} on {}: rustc {}, tollgate check {}\n{}\n{}",
                    fixture.display(),
                    toolchain.name,
                    if built.status.success() {
                        "builds"
                    } else {
                        "fails"
                    },
                    if tool_sees_error {
                        "reports an error"
                    } else {
                        "reports none"
                    },
                    rustc_says,
                    stderr
                ));
            }
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}
