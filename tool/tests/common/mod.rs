//! What the tool's integration tests share: the repository, copies of
//! fixture packages, generated packages that depend on tollgate, and the
//! compilers here with a cargo for each.
// Each test crate uses only part of this module.
#![allow(dead_code)]

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};

pub fn repo() -> PathBuf {
    Path::new(env!("CARGO_MANIFEST_DIR"))
        .join("..")
        .canonicalize()
        .expect("repository root")
}

/// Output bytes as text, anything not UTF-8 replaced.
pub fn text(bytes: &[u8]) -> String {
    String::from_utf8_lossy(bytes).into_owned()
}

/// The folders right under `dir` that hold `file`, in order.
pub fn dirs_holding(dir: &Path, file: &str) -> Vec<PathBuf> {
    let mut all: Vec<PathBuf> = fs::read_dir(dir)
        .expect("fixtures")
        .map(|entry| entry.expect("fixture").path())
        .filter(|path| path.join(file).exists())
        .collect();
    all.sort();
    all
}

pub fn copy_dir(from: &Path, to: &Path) {
    fs::create_dir_all(to).expect("create dir");
    for entry in fs::read_dir(from).expect("read dir") {
        let path = entry.expect("entry").path();
        let dest = to.join(path.file_name().expect("name"));
        if path.is_dir() {
            copy_dir(&path, &dest);
        } else {
            fs::copy(&path, &dest).expect("copy");
        }
    }
}

/// A fresh copy of the fixture under `into`, its tollgate path `relative`
/// (as the fixture's Cargo.toml writes it) made absolute.
pub fn copy_fixture(fixture: &Path, into: &Path, relative: &str) -> PathBuf {
    let target = into.join(fixture.file_name().expect("name"));
    let _ = fs::remove_dir_all(&target);
    copy_dir(fixture, &target);
    let manifest = target.join("Cargo.toml");
    let text = fs::read_to_string(&manifest).expect("Cargo.toml");
    let text = text.replace(&format!("{:?}", relative), &format!("{:?}", repo()));
    fs::write(&manifest, text).expect("write Cargo.toml");
    target
}

/// A package `name` in `dir`, a workspace of its own that depends on this
/// repository's tollgate, with `more` (whole lines) in its `[package]`; its
/// sources are the caller's to write.
pub fn tollgate_package(dir: &Path, name: &str, more: &str) {
    fs::create_dir_all(dir.join("src")).expect("package dir");
    fs::write(
        dir.join("Cargo.toml"),
        format!(
            "[package]\nname = {:?}\nversion = \"0.0.0\"\nedition = \"2021\"\n{}\
             \n[dependencies]\ntollgate = {{ path = {:?} }}\n\n[workspace]\n",
            name,
            more,
            repo()
        ),
    )
    .expect("Cargo.toml");
}

/// The JSON of `check --message-format=json` on the package in `dir`, and
/// that of cargo's own build of it.
pub fn tollgate_and_cargo_json(dir: &Path) -> (Output, Output) {
    let manifest = dir.join("Cargo.toml");
    let ours = Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
        .args(["check", "--message-format=json", "--manifest-path"])
        .arg(&manifest)
        .output()
        .expect("cargo-tollgate runs");
    let cargo = Command::new(env!("CARGO"))
        .args(["build", "--message-format", "json", "--manifest-path"])
        .arg(&manifest)
        .env("CARGO_TARGET_DIR", dir.join("target"))
        .output()
        .expect("cargo runs");
    (ours, cargo)
}

/// The number right after the first `key` in `text`.
pub fn number_after(text: &str, key: &str) -> Option<u64> {
    let at = text.find(key)? + key.len();
    let digits: String = text[at..]
        .chars()
        .take_while(|c| c.is_ascii_digit())
        .collect();
    digits.parse().ok()
}

/// Drops what the test's own cargo sets that would choose or change the
/// compiler of a nested cargo.
pub fn clear_compiler_env(command: &mut Command) {
    for var in [
        "RUSTC",
        "RUSTUP_TOOLCHAIN",
        "RUSTFLAGS",
        "RUSTC_WRAPPER",
        "CARGO",
    ] {
        command.env_remove(var);
    }
}

/// A compiler here: how to run its cargo, and what its rustc says it is.
pub struct Toolchain {
    pub name: &'static str,
    pub cargo: Vec<String>,
    pub rustc_vv: String,
    pub env: Vec<(&'static str, String)>,
}

impl Toolchain {
    /// The minor number of its release, 0 where `rustc -vV` names none.
    pub fn release(&self) -> u32 {
        self.rustc_vv
            .lines()
            .find_map(|l| l.strip_prefix("release: 1."))
            .and_then(|r| r.split('.').next())
            .and_then(|m| m.parse().ok())
            .unwrap_or(0)
    }
}

fn output_of(program: &str, args: &[&str]) -> Option<String> {
    let out = Command::new(program).args(args).output().ok()?;
    if !out.status.success() {
        return None;
    }
    Some(String::from_utf8_lossy(&out.stdout).into_owned())
}

/// rustup's stable and nightly where installed, and Debian's rustc.
pub fn toolchains() -> Vec<Toolchain> {
    let mut found = Vec::new();
    let home = env::var("HOME").unwrap_or_default();
    let rustup_cargo = format!("{}/.cargo/bin/cargo", home);
    let rustup_rustc = format!("{}/.cargo/bin/rustc", home);
    for name in ["stable", "nightly"] {
        let plus = format!("+{}", name);
        if let Some(vv) = output_of(&rustup_rustc, &[&plus, "-vV"]) {
            found.push(Toolchain {
                name,
                cargo: vec![rustup_cargo.clone(), plus],
                rustc_vv: vv,
                env: Vec::new(),
            });
        }
    }
    if let Some(vv) = output_of("/usr/bin/rustc", &["-vV"]) {
        found.push(Toolchain {
            name: "debian",
            cargo: vec!["/usr/bin/cargo".to_string()],
            rustc_vv: vv,
            env: vec![("RUSTC", "/usr/bin/rustc".to_string())],
        });
    }
    found
}

/// `cargo build --all-targets` of the package in `dir` by `toolchain`.
pub fn cargo_build(toolchain: &Toolchain, dir: &Path, target_dir: &Path, extra: &[&str]) -> Output {
    let mut command = Command::new(&toolchain.cargo[0]);
    command
        .args(&toolchain.cargo[1..])
        .args(["build", "--quiet", "--all-targets"])
        .args(extra)
        .current_dir(dir)
        .env("CARGO_TARGET_DIR", target_dir);
    clear_compiler_env(&mut command);
    for (key, value) in &toolchain.env {
        command.env(key, value);
    }
    command.output().expect("cargo runs")
}
