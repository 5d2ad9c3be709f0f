//! The compilers under test, tollgate built by each of them from the packaged
//! crate, and test crates compiled with `rustc --extern tollgate=...`.

use crate::json::{self, Json};
use crate::selector::Version;
use std::ffi::OsString;
use std::fs;
use std::io::Write;
use std::path::{Path, PathBuf};
use std::process::{Command, Output};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;

/// Where every test keeps its files: cargo's scratch dir for this target.
pub fn scratch(name: &str) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR"))
        .join("e2e")
        .join(name);
    fs::create_dir_all(&dir).unwrap();
    dir
}

/// A fresh, empty directory under the scratch dir.
pub fn fresh_dir(name: &str) -> PathBuf {
    let dir = scratch(name);
    fs::remove_dir_all(&dir).unwrap();
    fs::create_dir_all(&dir).unwrap();
    dir
}

/// Tells the person running the tests, past the harness's capture.
pub fn notice(message: &str) {
    let _ = writeln!(std::io::stderr(), "note: {}", message);
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum Which {
    /// rustup's stable toolchain.
    Stable,
    /// rustup's nightly toolchain, when installed.
    Nightly,
    /// Debian's rustc 1.63 and its cargo, at /usr/bin.
    Debian,
}

impl Which {
    pub fn name(self) -> &'static str {
        match self {
            Which::Stable => "stable",
            Which::Nightly => "nightly",
            Which::Debian => "debian-1.63",
        }
    }
}

/// How to run one compiler and its cargo.
#[derive(Debug, Clone)]
pub struct Toolchain {
    pub which: Which,
    cargo: Vec<OsString>,
    rustc: Vec<OsString>,
    /// The compiler and rustdoc for cargo to use, when PATH would find
    /// others.
    rustc_env: Option<(OsString, OsString)>,
    pub version: Version,
}

impl Toolchain {
    fn find(which: Which) -> Result<Toolchain, String> {
        type Env = Option<(&'static str, &'static str)>;
        let (cargo, rustc, rustc_env): (Vec<&str>, Vec<&str>, Env) = match which {
            Which::Stable => (vec!["cargo", "+stable"], vec!["rustc", "+stable"], None),
            Which::Nightly => (vec!["cargo", "+nightly"], vec!["rustc", "+nightly"], None),
            // rustup's proxies come first on PATH: name Debian's by path.
            Which::Debian => (
                vec!["/usr/bin/cargo"],
                vec!["/usr/bin/rustc"],
                Some(("/usr/bin/rustc", "/usr/bin/rustdoc")),
            ),
        };
        let mut toolchain = Toolchain {
            which,
            cargo: cargo.into_iter().map(OsString::from).collect(),
            rustc: rustc.into_iter().map(OsString::from).collect(),
            rustc_env: rustc_env.map(|(rustc, rustdoc)| (rustc.into(), rustdoc.into())),
            version: Version {
                channel: crate::selector::Channel::Dev,
                minor: 0,
                patch: 0,
            },
        };
        let output = toolchain
            .rustc()
            .arg("-vV")
            .output()
            .map_err(|error| error.to_string())?;
        if !output.status.success() {
            return Err(String::from_utf8_lossy(&output.stderr).trim().to_string());
        }
        let text = String::from_utf8_lossy(&output.stdout).to_string();
        toolchain.version = Version::from_rustc_vv(&text)
            .ok_or_else(|| format!("unreadable `rustc -vV`:\n{}", text))?;
        Ok(toolchain)
    }

    /// `rustc` of this toolchain, in an environment that cannot leak the
    /// outer build's settings into it.
    pub fn rustc(&self) -> Command {
        let mut command = Command::new(&self.rustc[0]);
        command.args(&self.rustc[1..]);
        clean_env(&mut command);
        command
    }

    /// `cargo` of this toolchain, made to use this toolchain's rustc and
    /// rustdoc.
    pub fn cargo(&self) -> Command {
        let mut command = Command::new(&self.cargo[0]);
        command.args(&self.cargo[1..]);
        clean_env(&mut command);
        if let Some((rustc, rustdoc)) = &self.rustc_env {
            command.env("RUSTC", rustc).env("RUSTDOC", rustdoc);
        }
        command
    }
}

/// Removes what `cargo test` puts in the environment that would change how a
/// nested build runs.
fn clean_env(command: &mut Command) {
    for name in [
        "RUSTC",
        "RUSTC_WRAPPER",
        "RUSTC_WORKSPACE_WRAPPER",
        "RUSTFLAGS",
        "CARGO_ENCODED_RUSTFLAGS",
        "RUSTDOC",
        "RUSTDOCFLAGS",
        "CARGO_TARGET_DIR",
        "CARGO_BUILD_TARGET_DIR",
        "CARGO_MAKEFLAGS",
        "MAKEFLAGS",
        "MFLAGS",
        "TOLLGATE_RUSTC_VERSION",
        "CARGO_PKG_NAME",
        "OUT_DIR",
    ] {
        command.env_remove(name);
    }
}

/// tollgate as one compiler built it.
#[derive(Debug)]
pub struct Built {
    pub toolchain: Toolchain,
    pub proc_macro: PathBuf,
    /// Where the test crates compiled against it go, emptied once per run.
    pub cases: PathBuf,
}

/// What became of building tollgate with one compiler.
enum Slot {
    Missing(String),
    Failed(String),
    Ready(&'static Built),
}

static BUILT: [Mutex<Option<Slot>>; 3] = [Mutex::new(None), Mutex::new(None), Mutex::new(None)];

/// tollgate built by `which`, once per test run; None (after saying so) when
/// that compiler is not installed. A failed build fails every test using it.
pub fn built(which: Which) -> Option<&'static Built> {
    let mut slot = BUILT[which as usize]
        .lock()
        .unwrap_or_else(|poisoned| poisoned.into_inner());
    let slot = slot.get_or_insert_with(|| match Toolchain::find(which) {
        Err(why) => Slot::Missing(why),
        Ok(toolchain) => match build_tollgate(toolchain) {
            Ok(built) => Slot::Ready(Box::leak(Box::new(built))),
            Err(why) => Slot::Failed(why),
        },
    });
    match slot {
        Slot::Ready(built) => Some(*built),
        Slot::Missing(why) => {
            notice(&format!("skipped: no {} compiler ({})", which.name(), why));
            None
        }
        Slot::Failed(why) => panic!("{}", why),
    }
}

fn build_tollgate(toolchain: Toolchain) -> Result<Built, String> {
    let dir = fresh_dir(&format!("build-{}", toolchain.which.name()));
    let crate_dir = copy_packaged_crate(&dir.join("tollgate"));
    let output = toolchain
        .cargo()
        .args(["build", "--lib", "--message-format=json", "--manifest-path"])
        .arg(crate_dir.join("Cargo.toml"))
        .arg("--target-dir")
        .arg(dir.join("target"))
        .output()
        .map_err(|error| format!("cannot run cargo: {}", error))?;
    let proc_macro = proc_macro_artifact(&output).ok_or_else(|| {
        format!(
            "{} could not build tollgate:\n{}",
            toolchain.which.name(),
            String::from_utf8_lossy(&output.stderr)
        )
    })?;
    let cases = fresh_dir(&format!("cases-{}", toolchain.which.name()));
    Ok(Built {
        toolchain,
        proc_macro,
        cases,
    })
}

/// The path of the tollgate proc-macro that a `cargo build
/// --message-format=json` reported, if it succeeded.
pub fn proc_macro_artifact(output: &Output) -> Option<PathBuf> {
    if !output.status.success() {
        return None;
    }
    String::from_utf8_lossy(&output.stdout)
        .lines()
        .filter_map(|line| json::parse(line).ok())
        .find_map(|message| {
            let target = message.get("target");
            let is_tollgate = message.get("reason").as_str() == Some("compiler-artifact")
                && target.get("name").as_str() == Some("tollgate")
                && target
                    .get("kind")
                    .items()
                    .iter()
                    .any(|kind| kind.as_str() == Some("proc-macro"));
            if !is_tollgate {
                return None;
            }
            message
                .get("filenames")
                .items()
                .first()?
                .as_str()
                .map(PathBuf::from)
        })
}

/// The repository's root, where tollgate's own Cargo.toml is.
pub fn repository() -> &'static Path {
    Path::new(env!("CARGO_MANIFEST_DIR")).parent().unwrap()
}

/// What one `cargo package` of the repository made.
pub struct Package {
    /// The contents of the .crate, unpacked.
    pub unpacked: PathBuf,
    /// What cargo printed on stderr.
    pub stderr: String,
}

/// Runs `cargo package` on the repository into `dir` and unpacks the .crate
/// there; any failure is a panic naming what went wrong.
pub fn package_with(mut cargo: Command, dir: &Path) -> Package {
    let output = cargo
        .args([
            "package",
            "--no-verify",
            "--allow-dirty",
            "--offline",
            "--target-dir",
        ])
        .arg(dir.join("target"))
        .current_dir(repository())
        .output()
        .unwrap();
    let stderr = String::from_utf8_lossy(&output.stderr).into_owned();
    assert!(output.status.success(), "cargo package failed:\n{}", stderr);
    let archives: Vec<PathBuf> = fs::read_dir(dir.join("target").join("package"))
        .unwrap()
        .map(|entry| entry.unwrap().path())
        .filter(|path| path.extension().map_or(false, |ext| ext == "crate"))
        .collect();
    assert_eq!(
        archives.len(),
        1,
        "not one .crate: {:?}\n{}",
        archives,
        stderr
    );
    let archive = &archives[0];
    let status = Command::new("tar")
        .arg("-xzf")
        .arg(archive)
        .arg("-C")
        .arg(dir)
        .status()
        .unwrap();
    assert!(status.success(), "cannot unpack {}", archive.display());
    let name = archive.file_stem().unwrap();
    Package {
        unpacked: dir.join(name),
        stderr,
    }
}

static PACKAGED: Mutex<Option<PathBuf>> = Mutex::new(None);

/// The contents of the .crate that `cargo package` makes of this repository,
/// unpacked once per run: what a user of the published crate gets.
pub fn packaged_crate() -> PathBuf {
    let mut slot = PACKAGED
        .lock()
        .unwrap_or_else(|poisoned| poisoned.into_inner());
    if let Some(dir) = slot.as_ref() {
        return dir.clone();
    }
    let mut cargo = Command::new(env!("CARGO"));
    clean_env(&mut cargo);
    let unpacked = package_with(cargo, &fresh_dir("package")).unpacked;
    *slot = Some(unpacked.clone());
    unpacked
}

/// A private copy of the packaged crate at `to`, without its lock file: each
/// cargo writes one of its own format.
pub fn copy_packaged_crate(to: &Path) -> PathBuf {
    copy_tree(&packaged_crate(), to);
    let _ = fs::remove_file(to.join("Cargo.lock"));
    to.to_path_buf()
}

fn copy_tree(from: &Path, to: &Path) {
    fs::create_dir_all(to).unwrap();
    for entry in fs::read_dir(from).unwrap() {
        let entry = entry.unwrap();
        let target = to.join(entry.file_name());
        if entry.file_type().unwrap().is_dir() {
            copy_tree(&entry.path(), &target);
        } else {
            fs::copy(entry.path(), target).unwrap();
        }
    }
}

/// One diagnostic of `rustc --error-format=json`, with its primary span.
#[derive(Debug, Clone)]
pub struct Diagnostic {
    pub level: String,
    pub message: String,
    pub code: Option<String>,
    /// Byte range of the primary span in the source, when there is one.
    pub range: Option<(usize, usize)>,
    pub rendered: String,
}

impl Diagnostic {
    fn from_json(json: &Json) -> Option<Diagnostic> {
        let primary = json
            .get("spans")
            .items()
            .iter()
            .find(|span| span.get("is_primary").as_bool() == Some(true));
        Some(Diagnostic {
            level: json.get("level").as_str()?.to_string(),
            message: json.get("message").as_str()?.to_string(),
            code: json.get("code").get("code").as_str().map(str::to_string),
            range: primary.and_then(|span| {
                Some((
                    span.get("byte_start").as_u64()? as usize,
                    span.get("byte_end").as_u64()? as usize,
                ))
            }),
            rendered: json
                .get("rendered")
                .as_str()
                .unwrap_or_default()
                .to_string(),
        })
    }
}

/// The result of compiling one test crate.
#[derive(Debug)]
pub struct Compiled {
    pub success: bool,
    pub diagnostics: Vec<Diagnostic>,
    pub binary: PathBuf,
}

impl Compiled {
    /// The errors, without rustc's closing "aborting due to ..." summary.
    pub fn errors(&self) -> Vec<&Diagnostic> {
        self.diagnostics
            .iter()
            .filter(|d| d.level == "error" && !d.message.starts_with("aborting due to"))
            .collect()
    }

    pub fn warnings(&self) -> Vec<&Diagnostic> {
        self.diagnostics
            .iter()
            .filter(|d| d.level == "warning")
            .collect()
    }

    /// Everything rustc said, as it would have shown it.
    pub fn rendered(&self) -> String {
        self.diagnostics
            .iter()
            .map(|d| d.rendered.as_str())
            .collect()
    }

    /// Runs the binary and returns what it printed; it must succeed. The
    /// binary is deleted afterwards: the cases of a run add up.
    pub fn run(&self) -> String {
        assert!(
            self.success,
            "the test crate did not compile:\n{}",
            self.rendered()
        );
        let output = Command::new(&self.binary).output().unwrap();
        let _ = fs::remove_file(&self.binary);
        assert!(
            output.status.success(),
            "{} failed:\n{}",
            self.binary.display(),
            String::from_utf8_lossy(&output.stderr)
        );
        String::from_utf8(output.stdout).unwrap()
    }
}

#[derive(Debug, Clone, Copy, PartialEq, Eq)]
pub enum CrateType {
    /// A program, compiled and linked, to be run.
    Bin,
    /// A library, only checked: for diagnostics.
    Lib,
}

static CASES: AtomicUsize = AtomicUsize::new(0);

impl Built {
    /// Compiles `source` as one crate that uses tollgate, with the test
    /// package name that pins today's date in messages to 2025-02-25.
    pub fn compile(&self, source: &str, crate_type: CrateType) -> Compiled {
        self.compile_as("tollgate-tests", source, crate_type)
    }

    /// Compiles `source` with CARGO_PKG_NAME set to `package`.
    pub fn compile_as(&self, package: &str, source: &str, crate_type: CrateType) -> Compiled {
        let dir = &self.cases;
        let name = format!("case_{}", CASES.fetch_add(1, Ordering::Relaxed));
        let path = dir.join(format!("{}.rs", name));
        fs::write(&path, source).unwrap();
        let binary = dir.join(&name);
        let mut rustc = self.toolchain.rustc();
        rustc.args([
            "--edition",
            "2021",
            "--error-format=json",
            "--crate-name",
            &name,
        ]);
        match crate_type {
            CrateType::Bin => rustc.args(["--crate-type", "bin"]),
            CrateType::Lib => rustc.args(["--crate-type", "lib", "--emit", "metadata"]),
        };
        let mut extern_arg = OsString::from("tollgate=");
        extern_arg.push(&self.proc_macro);
        let output = rustc
            .arg("--extern")
            .arg(extern_arg)
            .arg("-o")
            .arg(&binary)
            .arg(&path)
            .env("CARGO_PKG_NAME", package)
            .current_dir(dir)
            .output()
            .unwrap();
        let stderr = String::from_utf8_lossy(&output.stderr);
        let diagnostics = stderr
            .lines()
            .filter(|line| line.starts_with('{'))
            .map(|line| {
                let json = json::parse(line).unwrap_or_else(|error| panic!("{}: {}", error, line));
                Diagnostic::from_json(&json).unwrap_or_else(|| panic!("not a diagnostic: {}", line))
            })
            .collect();
        Compiled {
            success: output.status.success(),
            diagnostics,
            binary,
        }
    }
}

/// Declares one test per compiler that runs `check` with tollgate as that
/// compiler built it; a missing compiler's test says so and passes.
#[macro_export]
macro_rules! for_each_compiler {
    ($check:ident) => {
        mod $check {
            use $crate::toolchain::{built, Which};

            #[test]
            fn stable() {
                if let Some(built) = built(Which::Stable) {
                    super::$check(built);
                }
            }

            #[test]
            fn nightly() {
                if let Some(built) = built(Which::Nightly) {
                    super::$check(built);
                }
            }

            #[test]
            fn debian_1_63() {
                if let Some(built) = built(Which::Debian) {
                    super::$check(built);
                }
            }
        }
    };
}
