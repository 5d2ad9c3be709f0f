//! tollgate among the tools around rustc, on the stable toolchain (and
//! Debian's 1.63 where said): a crate that depends on it by path, cargo
//! package, clippy, a RUSTC_WRAPPER, the version override, the C++ tool
//! settings, the build's own failures, the packaged crate, its README and
//! the example.

use crate::json;
use crate::selector::Channel;
use crate::toolchain::{
    copy_packaged_crate, fresh_dir, notice, package_with, packaged_crate, proc_macro_artifact,
    repository, Built, CrateType,
};
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Output;

fn text(bytes: &[u8]) -> String {
    String::from_utf8_lossy(bytes).into_owned()
}

/// Declares a test that runs `check` with tollgate as the stable toolchain
/// built it.
macro_rules! on_stable {
    ($check:ident) => {
        mod $check {
            #[test]
            fn stable() {
                if let Some(built) = $crate::toolchain::built($crate::toolchain::Which::Stable) {
                    super::$check(built);
                }
            }
        }
    };
}

/// A crate outside the repository with `tollgate = { path = ... }`.
fn user_crate(dir: &Path, lib_rs: &str) {
    fs::create_dir_all(dir.join("src")).unwrap();
    let manifest = format!(
        "[package]\nname = \"user\"\nversion = \"0.1.0\"\nedition = \"2021\"\nrust-version = \"1.63\"\n\n\
         [dependencies]\ntollgate = {{ path = {:?} }}\n",
        packaged_crate().display().to_string()
    );
    fs::write(dir.join("Cargo.toml"), manifest).unwrap();
    fs::write(dir.join("src").join("lib.rs"), lib_rs).unwrap();
}

/// Declares a test for each of the stable toolchain and Debian's 1.63 that
/// runs `check` with tollgate as that compiler built it.
macro_rules! on_stable_and_debian {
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
            fn debian_1_63() {
                if let Some(built) = built(Which::Debian) {
                    super::$check(built);
                }
            }
        }
    };
}

/// A user's library: the attributes wherever rustc takes them (items, items
/// in function bodies, `impl`, trait and `extern` items), the gated inner
/// item for an API old compilers lack, and `cfg!` chains as a `match`.
const USER_LIB: &str = r#"
#[tollgate::since(1.63)]
pub fn answer() -> u32 { 42 }
#[tollgate::before(1.63)]
pub fn answer() -> u32 { 0 }

#[tollgate::attr(all(), must_use)]
#[tollgate::attr(all(), const)]
pub fn seven() -> u32 { 7 }
pub const SEVEN: u32 = seven();

pub struct Unit;
impl Unit {
    #[tollgate::since(1.63)]
    pub fn method(&self) -> u32 { 1 }
    #[tollgate::before(1.63)]
    pub fn method(&self) -> u32 { 0 }
}

pub trait Probe {
    #[tollgate::since(1.63)]
    fn probe(&self) -> u32 { 2 }
    #[tollgate::before(1.63)]
    fn probe(&self) -> u32;
}
impl Probe for Unit {}

extern "C" {
    #[tollgate::since(1.63)]
    fn abs(x: i32) -> i32;
}
pub fn absolute(x: i32) -> i32 { unsafe { abs(x) } }

pub fn in_body() -> u32 {
    #[tollgate::since(1.63)]
    macro_rules! three { () => { 3 } }
    #[tollgate::since(1.63)]
    fn four() -> u32 { 4 }
    #[tollgate::before(1.63)]
    fn four() -> u32 { 0 }
    three!() + four()
}

pub fn stdout_is_terminal() -> bool {
    #[tollgate::since(1.70)]
    fn probe() -> bool {
        use std::io::IsTerminal;
        std::io::stdout().is_terminal()
    }
    #[tollgate::before(1.70)]
    fn probe() -> bool { false }
    probe()
}

pub fn channel() -> &'static str {
    match (tollgate::cfg!(beta), tollgate::cfg!(nightly)) {
        (true, _) => "beta",
        (_, true) => "nightly",
        _ => "stable",
    }
}
"#;

/// The packaged crate as a path dependency of a user's crate, built and
/// tested by this compiler's cargo.
fn a_path_dependency_builds_and_behaves(built: &Built) {
    let dir = fresh_dir(&format!("path-dependency-{}", built.toolchain.which.name()));
    user_crate(&dir, USER_LIB);
    fs::create_dir_all(dir.join("tests")).unwrap();
    fs::write(
        dir.join("tests").join("behaves.rs"),
        "use user::Probe;\n\
         #[test]\nfn behaves() {\n    \
         assert_eq!((user::answer(), user::SEVEN, user::Unit.method(), user::Unit.probe()), (42, 7, 1, 2));\n    \
         assert_eq!((user::absolute(-4), user::in_body()), (4, 7));\n    \
         let _ = user::stdout_is_terminal();\n    \
         println!(\"CHANNEL={}\", user::channel());\n}\n",
    )
    .unwrap();
    let output = built
        .toolchain
        .cargo()
        .args(["test", "--", "--nocapture"])
        .current_dir(&dir)
        .output()
        .unwrap();
    assert!(output.status.success(), "{}", text(&output.stderr));
    let channel = match built.toolchain.version.channel {
        Channel::Stable => "stable",
        Channel::Beta => "beta",
        Channel::Nightly(_) | Channel::Dev => "nightly",
    };
    assert!(
        text(&output.stdout).contains(&format!("CHANNEL={}\n", channel)),
        "{}",
        text(&output.stdout)
    );
}
on_stable_and_debian!(a_path_dependency_builds_and_behaves);

/// `cargo package` of the repository says nothing but its progress: every
/// target the manifest names is in the package, and the manifest carries
/// what a registry asks for.
fn cargo_package_warns_of_nothing(built: &Built) {
    let dir = fresh_dir(&format!("package-{}", built.toolchain.which.name()));
    let package = package_with(built.toolchain.cargo(), &dir);
    assert!(
        !package.stderr.to_lowercase().contains("warning"),
        "{}",
        package.stderr
    );
    assert!(
        package
            .unpacked
            .join("examples")
            .join("report.rs")
            .is_file(),
        "the example was left out"
    );
}
on_stable_and_debian!(cargo_package_warns_of_nothing);

/// With `rust-version = "1.63"`, clippy flags an API newer than that; kept
/// by a selector, the same code passes `-D warnings`.
fn clippy_accepts_the_lint_allowance_on_kept_items(built: &Built) {
    let has_clippy = built
        .toolchain
        .cargo()
        .args(["clippy", "--version"])
        .output()
        .map_or(false, |output| output.status.success());
    if !has_clippy {
        notice("skipped: the stable toolchain has no clippy");
        return;
    }
    let dir = fresh_dir("clippy");
    let body = "pub fn is_terminal() -> bool {\n    use std::io::IsTerminal;\n    std::io::stdout().is_terminal()\n}\n";
    let clippy = |lib_rs: String| {
        user_crate(&dir, &lib_rs);
        built
            .toolchain
            .cargo()
            .args(["clippy", "--", "-D", "warnings"])
            .current_dir(&dir)
            .output()
            .unwrap()
    };
    let kept = clippy(format!(
        "#[tollgate::since(1.70)]\n{}\n#[tollgate::attr(since(1.70), must_use)]\npub fn attr_{}",
        body,
        &body["pub fn ".len()..]
    ));
    assert!(
        kept.status.success(),
        "clippy rejected kept items:\n{}",
        text(&kept.stderr)
    );
    // The lint exists from clippy 1.78 on; then the allowance is what counts.
    if built.toolchain.version.minor >= 78 {
        let plain = clippy(format!("#[cfg(all())]\n{}", body));
        assert!(
            !plain.status.success() && text(&plain.stderr).contains("incompatible_msrv"),
            "{}",
            text(&plain.stderr)
        );
    }
}
on_stable!(clippy_accepts_the_lint_allowance_on_kept_items);

/// Builds a private copy of the packaged crate with the stable toolchain's
/// cargo and extra environment.
fn build_tollgate(built: &Built, name: &str, env: &[(&str, &str)]) -> Output {
    let dir = fresh_dir(name);
    let crate_dir = copy_packaged_crate(&dir.join("tollgate"));
    let mut cargo = built.toolchain.cargo();
    cargo
        .args(["build", "--lib", "--message-format=json", "--manifest-path"])
        .arg(crate_dir.join("Cargo.toml"));
    cargo
        .arg("--target-dir")
        .arg(dir.join("target"))
        .envs(env.iter().copied());
    cargo.output().unwrap()
}

/// What `cfg!` gives for each selector with tollgate built in the extra
/// environment `env`.
fn cfg_when_built_with(
    built: &Built,
    name: &str,
    env: &[(&str, &str)],
    selectors: &[&str],
) -> Vec<bool> {
    let output = build_tollgate(built, name, env);
    cfg_of_build(built, name, &output, selectors)
}

/// What `cfg!` gives for each selector with the tollgate that `output`
/// reports built.
fn cfg_of_build(built: &Built, name: &str, output: &Output, selectors: &[&str]) -> Vec<bool> {
    let proc_macro: PathBuf = proc_macro_artifact(output)
        .unwrap_or_else(|| panic!("tollgate did not build:\n{}", text(&output.stderr)));
    let this_build = Built {
        toolchain: built.toolchain.clone(),
        proc_macro,
        cases: fresh_dir(&format!("{}-cases", name)),
    };
    let prints: Vec<String> = selectors
        .iter()
        .map(|sel| format!("    println!(\"{{}}\", tollgate::cfg!({}));\n", sel))
        .collect();
    let source = format!("fn main() {{\n{}}}\n", prints.concat());
    this_build
        .compile(&source, CrateType::Bin)
        .run()
        .lines()
        .map(|line| line == "true")
        .collect()
}

/// Scripts around rustc or in its place, written for sh.
#[cfg(unix)]
mod wrappers {
    use super::*;

    /// A wrapper that answers a build script's `rustc -vV` with `answer` and
    /// runs everything else unchanged.
    fn wrapper(dir: &Path, answer: &str) -> PathBuf {
        let path = dir.join("wrapper.sh");
        // Cargo sets OUT_DIR only for build scripts and the crates they build.
        let script = format!(
            "#!/bin/sh\nif [ -n \"$OUT_DIR\" ] && [ \"$2\" = \"-vV\" ]; then\n  printf '%s\\n' '{}'\n  exit 0\nfi\nexec \"$@\"\n",
            answer.replace('\n', "' '")
        );
        fs::write(&path, script).unwrap();
        make_executable(&path);
        path
    }

    fn make_executable(path: &Path) {
        use std::os::unix::fs::PermissionsExt;
        fs::set_permissions(path, fs::Permissions::from_mode(0o755)).unwrap();
    }

    fn the_rustc_wrapper_answers_for_the_compiler(built: &Built) {
        let dir = fresh_dir("wrapper-script");
        let script = wrapper(&dir, "rustc 1.200.3-beta.7 (fake)\nrelease: 1.200.3-beta.7");
        let got = cfg_when_built_with(
            built,
            "wrapper",
            &[("RUSTC_WRAPPER", script.to_str().unwrap())],
            &[
                "beta",
                "stable",
                "nightly",
                "since(1.200.3)",
                "before(1.200.4)",
            ],
        );
        assert_eq!(got, [true, false, false, true, true]);
    }
    on_stable!(the_rustc_wrapper_answers_for_the_compiler);

    /// clippy-driver may answer `-vV` with its own version: then rustc is asked.
    fn an_unreadable_wrapper_answer_falls_back_to_rustc(built: &Built) {
        let dir = fresh_dir("wrapper-garbage-script");
        let script = wrapper(&dir, "clippy 0.1.95 (59807616e1 2026-04-14)");
        let version = built.toolchain.version;
        let this_release = format!("since(1.{}.{})", version.minor, version.patch);
        let next_release = format!("since(1.{})", version.minor + 1);
        let got = cfg_when_built_with(
            built,
            "wrapper-garbage",
            &[("RUSTC_WRAPPER", script.to_str().unwrap())],
            &[&this_release, &next_release, "stable"],
        );
        assert_eq!(got, [true, false, version.channel == Channel::Stable]);
    }
    on_stable!(an_unreadable_wrapper_answer_falls_back_to_rustc);

    /// `CXX` may begin with a launcher (`sccache g++`), which then runs every
    /// compile: at most three side by side, never more than cargo's jobs.
    /// Each compile line puts CXXFLAGS after the build's own options and
    /// ends with what they may not undo; its includes are quote-only.
    fn cxx_may_begin_with_a_launcher(built: &Built) {
        let dir = fresh_dir("launcher-script");
        for (jobs, units) in [("1", 1), ("2", 2), ("8", 3)] {
            let log = dir.join(format!("compiles-{}", jobs));
            let launcher = dir.join("launcher.sh");
            fs::write(
                &launcher,
                "#!/bin/sh\necho \"$@\" >> \"$LAUNCHER_LOG\"\nexec \"$@\"\n",
            )
            .unwrap();
            make_executable(&launcher);
            let cxx = format!("{} c++", launcher.display());
            let got = cfg_when_built_with(
                built,
                &format!("launcher-{}", jobs),
                &[
                    ("CXX", &cxx),
                    ("CXXFLAGS", "-O2 -UNDEBUG"),
                    ("CARGO_BUILD_JOBS", jobs),
                    ("LAUNCHER_LOG", log.to_str().unwrap()),
                ],
                &["since(1.0)"],
            );
            assert_eq!(got, [true]);
            let compiles = fs::read_to_string(&log).unwrap();
            assert_eq!(
                compiles.lines().count(),
                units,
                "{} jobs:\n{}",
                jobs,
                compiles
            );
            for line in compiles.lines() {
                let words: Vec<&str> = line.split_whitespace().collect();
                let at = |word: &str| words.iter().position(|w| *w == word);
                assert_eq!(words[0], "c++", "{}", line);
                assert!(
                    at("-Og") < at("-O2")
                        && at("-UNDEBUG") < at("-DNDEBUG")
                        && at("-O2") < at("-fno-lto")
                        && at("-Og").is_some(),
                    "{}",
                    line
                );
                assert!(
                    at("-iquote").is_some() && !words.iter().any(|w| w.starts_with("-I")),
                    "{}",
                    line
                );
            }
        }
    }
    on_stable!(cxx_may_begin_with_a_launcher);

    /// A stand-in for RUSTC that runs `for_build_script` when the build
    /// script asks `-vV` and hands everything else to the real compiler.
    fn stand_in(built: &Built, dir: &Path, for_build_script: &str) -> String {
        let sysroot = built
            .toolchain
            .rustc()
            .args(["--print", "sysroot"])
            .output()
            .unwrap();
        let rustc = Path::new(text(&sysroot.stdout).trim())
            .join("bin")
            .join("rustc");
        fs::create_dir_all(dir).unwrap();
        let path = dir.join("rustc.sh");
        let script = format!(
            "#!/bin/sh\nif [ -n \"$OUT_DIR\" ] && [ \"$1\" = \"-vV\" ]; then\n  {}\nfi\nexec '{}' \"$@\"\n",
            for_build_script,
            rustc.display()
        );
        fs::write(&path, script).unwrap();
        make_executable(&path);
        path.to_str().unwrap().to_string()
    }

    /// A script that answers every `-vV` with `answer`.
    fn answering(dir: &Path, answer: &str) -> String {
        let path = dir.join("answer.sh");
        fs::write(&path, format!("#!/bin/sh\necho '{}'\n", answer)).unwrap();
        make_executable(&path);
        path.to_str().unwrap().to_string()
    }

    /// PATH without any program whose name holds `++`: the directories that
    /// hold one give way, where the first of them stood, to a directory of
    /// links to their other programs.
    fn path_without_cxx(dir: &Path) -> String {
        let links = dir.join("bin");
        fs::create_dir_all(&links).unwrap();
        let is_cxx = |name: &std::ffi::OsStr| name.to_string_lossy().contains("++");
        let path = std::env::var_os("PATH").unwrap_or_default();
        let mut kept = Vec::new();
        for entry in std::env::split_paths(&path) {
            let programs: Vec<_> = fs::read_dir(&entry)
                .map(|list| list.filter_map(Result::ok).collect())
                .unwrap_or_default();
            if !programs.iter().any(|program| is_cxx(&program.file_name())) {
                kept.push(entry);
                continue;
            }
            if !kept.contains(&links) {
                kept.push(links.clone());
            }
            for program in programs {
                let link = links.join(program.file_name());
                if !is_cxx(&program.file_name()) && fs::symlink_metadata(&link).is_err() {
                    std::os::unix::fs::symlink(program.path(), link).unwrap();
                }
            }
        }
        std::env::join_paths(kept).unwrap().into_string().unwrap()
    }

    /// A compiler that cannot be run or answers `-vV` unreadably, or no C++
    /// compiler at all, ends `cargo build` with one message naming the cause:
    /// cargo's own when cargo cannot use the compiler, the build script's
    /// when only the build script's question goes wrong.
    fn a_broken_toolchain_stops_the_build_with_one_message(built: &Built) {
        let dir = fresh_dir("broken-toolchain");
        let cases: Vec<(&str, (&str, String), Vec<&str>)> = vec![
            (
                "rustc-missing",
                ("RUSTC", "/nonexistent/rustc".to_string()),
                vec!["/nonexistent/rustc -vV"],
            ),
            (
                "rustc-unreadable-to-cargo",
                ("RUSTC", answering(&dir, "rustc, version unknown")),
                vec!["-vV", "rustc, version unknown"],
            ),
            (
                "rustc-unreadable",
                (
                    "RUSTC",
                    stand_in(
                        built,
                        &dir.join("unreadable"),
                        "echo 'rustc, version unknown'; exit 0",
                    ),
                ),
                vec![
                    "cannot read the version of the Rust compiler",
                    "-vV` printed no `release: 1.x.y` line",
                    "    rustc, version unknown",
                    "TOLLGATE_RUSTC_VERSION",
                ],
            ),
            (
                "rustc-not-utf8",
                (
                    "RUSTC",
                    stand_in(
                        built,
                        &dir.join("not-utf8"),
                        "printf 'release: 1.70.0 \\377\\n'; exit 0",
                    ),
                ),
                vec!["-vV`: its answer is not valid UTF-8"],
            ),
            (
                "rustc-gone",
                (
                    "RUSTC",
                    stand_in(built, &dir.join("gone"), "exec /nonexistent/rustc \"$@\""),
                ),
                vec!["cannot run `", "rustc.sh -vV`", "/nonexistent/rustc"],
            ),
            (
                "no-cxx",
                ("PATH", path_without_cxx(&dir.join("no-cxx"))),
                vec![
                    "cannot run the C++ compiler `c++`",
                    "tollgate needs a C++17 compiler: install g++ or clang++, or name one in CXX",
                ],
            ),
        ];
        for (name, (variable, value), says) in &cases {
            let output = build_tollgate(built, name, &[(variable, value.as_str())]);
            assert!(!output.status.success(), "{}: the build succeeded", name);
            assert_message_first(name, &output);
            let said = build_script_stderr(&output);
            for part in says {
                assert!(
                    said.contains(part),
                    "{}: {:?} not in:\n{}",
                    name,
                    part,
                    said
                );
            }
            let errors = said
                .lines()
                .filter(|line| line.trim_start().starts_with("error"))
                .count();
            assert!(
                errors == 1 && !said.contains("panicked") && said.lines().count() <= 40,
                "{}: not one short message:\n{}",
                name,
                said
            );
        }
    }
    on_stable!(a_broken_toolchain_stops_the_build_with_one_message);

    /// Where `program` is on PATH.
    fn on_path(program: &str) -> Option<PathBuf> {
        let path = std::env::var_os("PATH")?;
        std::env::split_paths(&path)
            .map(|dir| dir.join(program))
            .find(|file| file.is_file())
    }

    /// Writes a program at `path` that adds `name` to $ARCHIVER_LOG and
    /// runs `real` with its arguments.
    fn logging(path: &Path, name: &str, real: &Path) {
        fs::create_dir_all(path.parent().unwrap()).unwrap();
        let script = format!(
            "#!/bin/sh\necho {} >> \"$ARCHIVER_LOG\"\nexec '{}' \"$@\"\n",
            name,
            real.display()
        );
        fs::write(path, script).unwrap();
        make_executable(path);
    }

    /// How one build's archiver is found, in a folder of stand-in programs
    /// that each log their name and run the real compiler or `ar`.
    struct ArchiverCase {
        name: &'static str,
        /// The real compiler that the stand-in compiler `bin/<file>` runs.
        compiler: (&'static str, &'static str),
        /// Stand-in archivers, by path in the folder, each logging its file
        /// name; `path/` goes first on PATH.
        archivers: &'static [&'static str],
        /// `{dir}` is the folder; no CXX leaves the default, `c++`.
        env: &'static [(&'static str, &'static str)],
        used: &'static str,
    }

    const ARCHIVER_CASES: &[ArchiverCase] = &[
        ArchiverCase {
            name: "ar-gcc",
            compiler: ("g++", "g++"),
            archivers: &["bin/gcc-ar", "path/ar"],
            env: &[("CXX", "{dir}/bin/g++")],
            used: "gcc-ar",
        },
        ArchiverCase {
            name: "ar-gcc-named",
            compiler: ("x86_64-test-linux-g++-99", "g++"),
            archivers: &["bin/x86_64-test-linux-gcc-ar-99", "bin/gcc-ar", "path/ar"],
            env: &[("CXX", "{dir}/bin/x86_64-test-linux-g++-99")],
            used: "x86_64-test-linux-gcc-ar-99",
        },
        ArchiverCase {
            name: "ar-llvm",
            compiler: ("clang++-99", "clang++"),
            archivers: &["bin/llvm-ar-99", "bin/gcc-ar", "path/ar"],
            env: &[("CXX", "{dir}/bin/clang++-99")],
            used: "llvm-ar-99",
        },
        ArchiverCase {
            name: "ar-fallback",
            compiler: ("g++", "g++"),
            archivers: &["path/ar", "path/gcc-ar"],
            env: &[("CXX", "{dir}/bin/g++")],
            used: "ar",
        },
        // The compiler after a launcher, not the launcher, has the archiver.
        ArchiverCase {
            name: "ar-launched",
            compiler: ("g++", "g++"),
            archivers: &["bin/gcc-ar", "path/ar", "path/gcc-ar"],
            env: &[("CXX", "{dir}/path/launch {dir}/bin/g++ -m64")],
            used: "gcc-ar",
        },
        // `c++` on PATH, a link to the compiler's real name.
        ArchiverCase {
            name: "ar-linked",
            compiler: ("g++-linked", "g++"),
            archivers: &["bin/gcc-ar-linked", "path/ar"],
            env: &[],
            used: "gcc-ar-linked",
        },
        ArchiverCase {
            name: "ar-set",
            compiler: ("g++", "g++"),
            archivers: &["bin/gcc-ar", "path/ar", "set/named-ar"],
            env: &[("CXX", "{dir}/bin/g++"), ("AR", "{dir}/set/named-ar")],
            used: "named-ar",
        },
    ];

    /// Archiving takes the archiver beside the compiler, gcc-ar for g++ and
    /// llvm-ar for clang (plain `ar` loads every plug-in in the system's
    /// bfd-plugins folder, which takes several times as long), falling back
    /// to `ar`; AR overrides it.
    fn the_archiver_is_the_compilers_own(built: &Built) {
        let ar = on_path("ar").expect("ar is installed");
        for case in ARCHIVER_CASES {
            let real = match on_path(case.compiler.1) {
                Some(real) => real,
                None => {
                    notice(&format!("{}: skipped, no {}", case.name, case.compiler.1));
                    continue;
                }
            };
            let dir = fresh_dir(&format!("{}-programs", case.name));
            logging(&dir.join("bin").join(case.compiler.0), "compiler", &real);
            for archiver in case.archivers {
                let file = Path::new(archiver).file_name().unwrap().to_str().unwrap();
                logging(&dir.join(archiver), file, &ar);
            }
            let launcher = dir.join("path").join("launch");
            fs::write(&launcher, "#!/bin/sh\nexec \"$@\"\n").unwrap();
            make_executable(&launcher);
            let links = dir.join("links");
            fs::create_dir_all(&links).unwrap();
            std::os::unix::fs::symlink(dir.join("bin").join(case.compiler.0), links.join("c++"))
                .unwrap();
            let log = dir.join("archivers");
            let path = format!(
                "{}:{}:{}",
                links.display(),
                dir.join("path").display(),
                std::env::var("PATH").unwrap()
            );
            let mut env: Vec<(String, String)> = vec![
                ("PATH".to_string(), path),
                ("ARCHIVER_LOG".to_string(), log.display().to_string()),
            ];
            for (name, value) in case.env {
                let value = value.replace("{dir}", dir.to_str().unwrap());
                env.push((name.to_string(), value));
            }
            let env: Vec<(&str, &str)> = env
                .iter()
                .map(|(name, value)| (name.as_str(), value.as_str()))
                .collect();
            let got = cfg_when_built_with(built, case.name, &env, &["since(1.0)"]);
            assert_eq!(got, [true], "{}", case.name);
            let logged = fs::read_to_string(&log).unwrap();
            let (compiles, archivers): (Vec<&str>, Vec<&str>) =
                logged.lines().partition(|line| *line == "compiler");
            assert!(!compiles.is_empty(), "{}: compiled elsewhere", case.name);
            assert_eq!(archivers, [case.used], "{}", case.name);
        }
    }
    on_stable!(the_archiver_is_the_compilers_own);
}

fn the_override_names_the_version(built: &Built) {
    let nightly =
        "rustc 1.77.0-nightly (abc 2024-01-15)\nrelease: 1.77.0-nightly\ncommit-date: 2024-01-15\n";
    let got = cfg_when_built_with(
        built,
        "override-nightly",
        &[("TOLLGATE_RUSTC_VERSION", nightly)],
        &[
            "nightly(2024-01-15)",
            "stable",
            "since(1.77)",
            "before(1.78)",
            "since(2024-01-15)",
            "before(2024-01-16)",
        ],
    );
    assert_eq!(got, [true, false, true, true, true, true]);

    // The release line alone is enough.
    let release = [("TOLLGATE_RUSTC_VERSION", "release: 1.70.2")];
    let got = cfg_when_built_with(
        built,
        "override-release",
        &release,
        &["stable(1.70.2)", "since(1.71)"],
    );
    assert_eq!(got, [true, false]);
}
on_stable!(the_override_names_the_version);

/// What the build script printed on stderr, from cargo's report of it.
fn build_script_stderr(output: &Output) -> String {
    let stderr = text(&output.stderr);
    match stderr.find("--- stderr") {
        Some(start) => stderr[start + "--- stderr".len()..].trim().to_string(),
        None => stderr,
    }
}

/// The build script's message is the first thing cargo shows of it: no
/// `cargo:` lines of a build that did not happen stand before it.
fn assert_message_first(name: &str, output: &Output) {
    let stderr = text(&output.stderr);
    assert!(
        !stderr.contains("cargo:"),
        "{}: the message comes after cargo's lines:\n{}",
        name,
        stderr
    );
}

/// A build that must fail, and what its message must say.
struct Failure {
    name: &'static str,
    env: (&'static str, &'static str),
    says: &'static [&'static str],
}

const FAILURES: &[Failure] = &[
    Failure {
        name: "override-garbage",
        env: ("TOLLGATE_RUSTC_VERSION", "rustc 2.0"),
        says: &[
            "TOLLGATE_RUSTC_VERSION must hold what `rustc -vV` prints",
            "    rustc 2.0",
        ],
    },
    Failure {
        name: "override-unreadable",
        env: ("TOLLGATE_RUSTC_VERSION", "release: 1.77.0-gamma"),
        says: &[
            "the version text of the Rust compiler could not be read",
            "    release: 1.77.0-gamma",
        ],
    },
    Failure {
        name: "override-ends-the-literal",
        env: (
            "TOLLGATE_RUSTC_VERSION",
            "release: 1.70.0\n)tollgate\";\nint not_a_version;",
        ),
        says: &[
            "the version text holds `)tollgate\"`",
            "    int not_a_version;",
        ],
    },
    Failure {
        name: "no-compiler",
        env: ("CXX", "/nonexistent/c++"),
        says: &["cannot run the C++ compiler `/nonexistent/c++`"],
    },
    Failure {
        name: "broken-flags",
        env: ("CXXFLAGS", "-include tollgate-no-such-header.h"),
        says: &["compiling src/", " failed:", "tollgate-no-such-header.h"],
    },
    Failure {
        name: "no-archiver",
        env: ("AR", "/nonexistent/ar"),
        says: &["cannot run the archiver \"/nonexistent/ar\""],
    },
];

fn a_failed_build_says_why_in_a_few_lines(built: &Built) {
    for failure in FAILURES {
        let output = build_tollgate(built, failure.name, &[failure.env]);
        assert!(
            !output.status.success(),
            "{}: the build succeeded",
            failure.name
        );
        assert_message_first(failure.name, &output);
        let said = build_script_stderr(&output);
        for part in failure.says {
            assert!(
                said.contains(part),
                "{}: {:?} not in:\n{}",
                failure.name,
                part,
                said
            );
        }
        let lines = said.lines().count();
        assert!(
            lines <= 40,
            "{}: {} lines of stderr:\n{}",
            failure.name,
            lines,
            said
        );
    }
}
on_stable!(a_failed_build_says_why_in_a_few_lines);

/// What cargo reported of tollgate's build script in a `--message-format=json`
/// build: its OUT_DIR and the libraries it links.
fn build_script_report(output: &Output) -> (PathBuf, Vec<String>) {
    for line in text(&output.stdout).lines() {
        let message = match json::parse(line) {
            Ok(message) => message,
            Err(_) => continue,
        };
        if message.get("reason").as_str() == Some("build-script-executed") {
            let out_dir = message.get("out_dir").as_str().expect("out_dir");
            let libs = message.get("linked_libs").items();
            let libs = libs
                .iter()
                .filter_map(|lib| lib.as_str().map(str::to_string));
            return (PathBuf::from(out_dir), libs.collect());
        }
    }
    panic!("no build script ran:\n{}", text(&output.stderr))
}

/// The core calls nothing of the C++ runtime, so none is linked unless
/// CXXSTDLIB (looked up like the other settings) names one.
fn the_cxx_runtime_is_linked_only_when_named(built: &Built) {
    let triple = host_triple(built);
    let target = format!("CXXSTDLIB_{}", triple);
    let none: &[&str] = &[];
    let cases = [
        ("runtime-none", vec![], none),
        ("runtime-named", vec![("CXXSTDLIB", "stdc++")], &["stdc++"]),
        (
            "runtime-target",
            vec![(target.as_str(), "stdc++"), ("CXXSTDLIB", "c++")],
            &["stdc++"],
        ),
    ];
    for (name, env, linked) in &cases {
        let output = build_tollgate(built, name, env);
        assert_eq!(
            cfg_of_build(built, name, &output, &["since(1.0)"]),
            [true],
            "{}",
            name
        );
        let (_, libs) = build_script_report(&output);
        let runtimes: Vec<&str> = libs
            .iter()
            .map(String::as_str)
            .filter(|lib| *lib != "static=tollgate_core")
            .collect();
        assert_eq!(runtimes, *linked, "{}: {:?}", name, libs);
    }
}
on_stable!(the_cxx_runtime_is_linked_only_when_named);

/// What the runtime defines: operator new and delete, the rest of `std`,
/// exceptions, run-time types, guards of local statics, pure virtuals.
fn is_cxx_runtime(symbol: &str) -> bool {
    ["_Z", "__cxa_", "__gxx_", "_Unwind_", "__dynamic_cast"]
        .iter()
        .any(|prefix| symbol.starts_with(prefix))
}

/// What links no runtime must need none: the core's objects, built by g++
/// and by clang++, optimised as the build does and not at all, call only
/// what the objects themselves and C's library define.
fn the_core_needs_no_cxx_runtime(built: &Built) {
    if !installed("nm") {
        notice("skipped: no nm");
        return;
    }
    let cases = [
        ("needs-gcc", "g++", ""),
        ("needs-gcc-O0", "g++", "-O0"),
        ("needs-clang", "clang++", ""),
        ("needs-clang-O0", "clang++", "-O0"),
    ];
    for (name, cxx, flags) in cases {
        if !installed(cxx) {
            notice(&format!("{}: skipped, no {}", name, cxx));
            continue;
        }
        let output = build_tollgate(built, name, &[("CXX", cxx), ("CXXFLAGS", flags)]);
        assert!(output.status.success(), "{}", text(&output.stderr));
        let (out_dir, _) = build_script_report(&output);
        let archive = out_dir.join("libtollgate_core.a");
        let symbols = |option: &str| -> Vec<String> {
            let listed = std::process::Command::new("nm")
                .args([option, "--format=just-symbols"])
                .arg(&archive)
                .output()
                .unwrap();
            assert!(listed.status.success(), "{}", text(&listed.stderr));
            text(&listed.stdout).lines().map(str::to_string).collect()
        };
        let defined = symbols("--defined-only");
        let needed: Vec<String> = symbols("--undefined-only")
            .into_iter()
            .filter(|symbol| !defined.contains(symbol) && is_cxx_runtime(symbol))
            .collect();
        assert!(
            needed.is_empty(),
            "{} needs the runtime: {:?}",
            name,
            needed
        );
    }
}
on_stable!(the_core_needs_no_cxx_runtime);

/// The host's target triple, which the per-target tool settings name.
fn host_triple(built: &Built) -> String {
    let output = built.toolchain.rustc().arg("-vV").output().unwrap();
    let host = text(&output.stdout)
        .lines()
        .find_map(|line| line.strip_prefix("host: ").map(str::to_string));
    host.expect("`rustc -vV` names the host")
}

/// Which of several settings of one tool a build must use.
struct Lookup {
    name: &'static str,
    set: Vec<(String, String)>,
    chosen: &'static str,
    passed_over: &'static [&'static str],
}

/// CXX, CXXFLAGS and AR are looked up as the cc crate does: for the target
/// (its triple as it is, then with underscores), then `HOST_`, then plain.
fn tool_settings_are_looked_up_for_the_target_first(built: &Built) {
    let triple = host_triple(built);
    let underscored = triple.replace('-', "_");
    let set = |pairs: &[(&str, &str)]| -> Vec<(String, String)> {
        pairs
            .iter()
            .map(|(name, value)| {
                let name = name.replace("{triple}", &triple);
                let name = name.replace("{underscored}", &underscored);
                let value = match value.strip_prefix("header ") {
                    Some(header) => format!("-include tollgate-{}.h", header),
                    None => value.to_string(),
                };
                (name, value)
            })
            .collect()
    };
    let cases = [
        Lookup {
            name: "cxxflags-target",
            set: set(&[
                ("CXXFLAGS_{triple}", "header target"),
                ("CXXFLAGS_{underscored}", "header underscored"),
                ("HOST_CXXFLAGS", "header host"),
                ("CXXFLAGS", "header plain"),
            ]),
            chosen: "tollgate-target.h",
            passed_over: &[
                "tollgate-underscored.h",
                "tollgate-host.h",
                "tollgate-plain.h",
            ],
        },
        Lookup {
            name: "cxxflags-underscored",
            set: set(&[
                ("CXXFLAGS_{underscored}", "header underscored"),
                ("HOST_CXXFLAGS", "header host"),
                ("CXXFLAGS", "header plain"),
            ]),
            chosen: "tollgate-underscored.h",
            passed_over: &["tollgate-host.h", "tollgate-plain.h"],
        },
        Lookup {
            name: "cxxflags-host",
            set: set(&[
                ("HOST_CXXFLAGS", "header host"),
                ("CXXFLAGS", "header plain"),
            ]),
            chosen: "tollgate-host.h",
            passed_over: &["tollgate-plain.h"],
        },
        Lookup {
            name: "cxx-target",
            set: set(&[
                ("CXX_{triple}", "/nonexistent/target-c++"),
                ("CXX", "/nonexistent/c++"),
            ]),
            chosen: "`/nonexistent/target-c++`",
            passed_over: &["`/nonexistent/c++`"],
        },
        Lookup {
            name: "ar-target",
            set: set(&[
                ("AR_{triple}", "/nonexistent/target-ar"),
                ("HOST_AR", "/nonexistent/host-ar"),
            ]),
            chosen: "/nonexistent/target-ar",
            passed_over: &["/nonexistent/host-ar"],
        },
        Lookup {
            name: "ar-host",
            set: set(&[
                ("HOST_AR", "/nonexistent/host-ar"),
                ("AR", "/nonexistent/ar"),
            ]),
            chosen: "/nonexistent/host-ar",
            passed_over: &["/nonexistent/ar\""],
        },
    ];
    for case in &cases {
        let env: Vec<(&str, &str)> = case
            .set
            .iter()
            .map(|(name, value)| (name.as_str(), value.as_str()))
            .collect();
        let output = build_tollgate(built, case.name, &env);
        assert!(
            !output.status.success(),
            "{}: the build succeeded",
            case.name
        );
        let said = build_script_stderr(&output);
        assert!(
            said.contains(case.chosen),
            "{}: {:?} not in:\n{}",
            case.name,
            case.chosen,
            said
        );
        for other in case.passed_over {
            assert!(
                !said.contains(other),
                "{}: {:?} used:\n{}",
                case.name,
                other,
                said
            );
        }
    }
}
on_stable!(tool_settings_are_looked_up_for_the_target_first);

/// Whether `program --version` runs.
fn installed(program: &str) -> bool {
    std::process::Command::new(program)
        .arg("--version")
        .output()
        .map_or(false, |output| output.status.success())
}

/// Link-time optimisation in CXXFLAGS would make the objects compiler IR,
/// in which the plug-in's link finds none of the core's symbols: the build
/// turns it off, so the plug-in still loads and answers.
fn cxxflags_asking_for_lto_still_give_a_working_plug_in(built: &Built) {
    let cases = [
        ("lto-gcc", "g++", "-flto"),
        ("lto-gcc-auto", "g++", "-O2 -flto=auto"),
        ("lto-clang", "clang++", "-flto"),
    ];
    for (name, cxx, flags) in cases {
        if !installed(cxx) {
            notice(&format!("{}: skipped, no {}", name, cxx));
            continue;
        }
        let got = cfg_when_built_with(
            built,
            name,
            &[("CXX", cxx), ("CXXFLAGS", flags)],
            &["since(1.0)", "before(1.0)"],
        );
        assert_eq!(got, [true, false], "{}", name);
    }
}
on_stable!(cxxflags_asking_for_lto_still_give_a_working_plug_in);

/// The packaged crate carries the Rust sources and every C++ file the build
/// reads, and none of the core's tests. That it builds on its own is shown
/// by every other test: they all build tollgate from it.
#[test]
fn the_packaged_crate_holds_what_it_needs() {
    let root = packaged_crate();
    let sources = fs::read_to_string(root.join("src").join("sources.txt")).unwrap();
    for source in sources
        .lines()
        .filter(|line| !line.trim().is_empty() && !line.starts_with('#'))
    {
        assert!(
            root.join("src").join(source.trim()).is_file(),
            "src/{} missing",
            source
        );
    }
    for file in [
        "Cargo.toml",
        "build.rs",
        "src/cxx_build.rs",
        "src/lib.rs",
        "src/bridge.rs",
        "src/bridge.h",
    ] {
        assert!(root.join(file).is_file(), "{} missing", file);
    }
    let mut pending = vec![root.join("src")];
    while let Some(dir) = pending.pop() {
        for entry in fs::read_dir(dir).unwrap() {
            let path = entry.unwrap().path();
            let name = path.file_name().unwrap().to_string_lossy().into_owned();
            assert!(
                !name.ends_with("_test.cpp"),
                "{} was packaged",
                path.display()
            );
            if path.is_dir() {
                pending.push(path);
            }
        }
    }
}

/// The README the registry shows names, before its "In the repository"
/// part, only files that the package holds: in code spans and in links.
#[test]
fn the_packaged_readme_names_only_packaged_files() {
    let root = packaged_crate();
    let readme = fs::read_to_string(root.join("README.md")).unwrap();
    let public = readme.split("\n## In the repository").next().unwrap();
    assert!(
        public.len() < readme.len(),
        "README.md has no \"In the repository\" section"
    );
    for name in named_files(public) {
        assert!(
            root.join(&name).exists(),
            "README.md names `{}`, which the package lacks",
            name
        );
    }
}

/// The relative file paths that Markdown text names outside code blocks:
/// code spans that look like one, and link targets.
fn named_files(markdown: &str) -> Vec<String> {
    let mut in_block = false;
    let mut prose = String::new();
    for line in markdown.lines() {
        if line.trim_start().starts_with("```") {
            in_block = !in_block;
        } else if !in_block {
            prose.push_str(line);
            prose.push('\n');
        }
    }
    let spans = prose.split('`').skip(1).step_by(2).filter(|span| {
        let is_path_text = span
            .chars()
            .all(|c| c.is_ascii_alphanumeric() || "._/-".contains(c));
        let names_file = span.contains('/')
            || [".rs", ".md", ".sh", ".toml", ".txt"]
                .iter()
                .any(|extension| span.ends_with(extension));
        is_path_text && names_file && !span.starts_with('/') && !span.starts_with('.')
    });
    let links = prose.split("](").skip(1).filter_map(|rest| {
        let target = &rest[..rest.find(')')?];
        let is_file = !target.contains("://") && !target.starts_with('#');
        Some(target).filter(|_| is_file)
    });
    spans.chain(links).map(str::to_string).collect()
}

/// `cargo run --example report` from a clean target dir.
fn the_example_reports_this_compiler(built: &Built) {
    let dir = fresh_dir("example");
    let output = built
        .toolchain
        .cargo()
        .args(["run", "--example", "report", "--target-dir"])
        .arg(dir.join("target"))
        .current_dir(repository())
        .output()
        .unwrap();
    assert!(output.status.success(), "{}", text(&output.stderr));
    let report = text(&output.stdout);
    let version = built.toolchain.version;
    let channel = match version.channel {
        Channel::Stable => "stable",
        Channel::Beta => "beta",
        Channel::Nightly(_) | Channel::Dev => "nightly or development",
    };
    let first = format!(
        "tollgate sees release 1.{}, {} channel",
        version.minor, channel
    );
    assert_eq!(report.lines().next(), Some(first.as_str()), "{}", report);
    let holds = |selector: &str| {
        report
            .lines()
            .any(|line| line.trim_start().starts_with(selector) && line.ends_with(" holds"))
    };
    assert_eq!(holds("since(1.80) "), version.minor >= 80, "{}", report);
    assert_eq!(
        holds("nightly "),
        channel == "nightly or development",
        "{}",
        report
    );
    assert!(report.contains("square(7) = 49"), "{}", report);
}
on_stable!(the_example_reports_this_compiler);
