// Builds the C++ core into a static library linked into the proc-macro: asks
// the compiler that builds this crate for its version, hands that text to the
// core as a string literal, compiles src/sources.txt and links the result.

use std::collections::{BTreeSet, VecDeque};
use std::env;
use std::fs;
use std::io::ErrorKind;
use std::path::{Path, PathBuf};
use std::process::{exit, Child, Command, Stdio};

fn main() {
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let src = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("cargo sets it")).join("src");
    println!("cargo:rerun-if-changed=build.rs");

    let version_text = rustc_version_text();
    write_file(
        &out_dir.join("rustc_vv.inc"),
        &string_literal(&version_text),
    );

    let sources = read_sources(&src);
    for file in files_read(&src, &sources) {
        println!("cargo:rerun-if-changed={}", file.display());
    }

    let target = Target::from_env();
    let compiler = CxxCompiler::from_env(&target);
    let objects = compile_all(&compiler, &src, &sources, &out_dir, &version_text);
    let library = archive(&target, &out_dir, &objects);
    println!("cargo:rustc-link-search=native={}", out_dir.display());
    println!("cargo:rustc-link-lib=static={}", library);
    if let Some(runtime) = cxx_runtime(&target) {
        println!("cargo:rustc-link-lib={}", runtime);
    }
}

/// Ends the build with one readable message instead of a panic's backtrace.
fn fail(message: &str) -> ! {
    eprintln!("error: {}", message.trim_end());
    exit(1)
}

fn write_file(path: &Path, contents: &str) {
    if let Err(error) = fs::write(path, contents) {
        fail(&format!("cannot write {}: {}", path.display(), error));
    }
}

// --- The version of the compiler ---------------------------------------------

/// What `rustc -vV` says for the compiler that builds this crate, or the text
/// the user gave in TOLLGATE_RUSTC_VERSION for a compiler that cannot answer.
fn rustc_version_text() -> String {
    println!("cargo:rerun-if-env-changed=TOLLGATE_RUSTC_VERSION");
    if let Some(text) = env::var_os("TOLLGATE_RUSTC_VERSION") {
        let text = text
            .into_string()
            .unwrap_or_else(|_| fail("TOLLGATE_RUSTC_VERSION is not valid UTF-8"));
        if !has_release_line(&text) {
            fail(&format!(
                "TOLLGATE_RUSTC_VERSION must hold what `rustc -vV` prints, at least its \
                 `release: 1.x.y` line; it holds:\n{}",
                quoted(&text)
            ));
        }
        return text;
    }
    let rustc = env::var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    // Cargo runs the compiler as `RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER RUSTC`,
    // leaving out the wrappers it does not have.
    let wrappers: Vec<String> = ["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"]
        .iter()
        .filter_map(|name| env::var(name).ok())
        .filter(|wrapper| !wrapper.is_empty())
        .collect();
    if !wrappers.is_empty() {
        let mut command = Command::new(&wrappers[0]);
        command.args(&wrappers[1..]).arg(&rustc).arg("-vV");
        // A wrapper may answer with a version of its own (clippy-driver
        // does); then the compiler itself is asked below.
        if let Ok(text) = stdout_of(command) {
            if has_release_line(&text) {
                return text;
            }
        }
    }
    let mut command = Command::new(&rustc);
    command.arg("-vV");
    match stdout_of(command) {
        Ok(text) if has_release_line(&text) => text,
        Ok(text) => fail(&format!(
            "cannot read the version of the Rust compiler: `{} -vV` printed no `release: 1.x.y` \
             line:\n{}\nSet TOLLGATE_RUSTC_VERSION to the text `rustc -vV` would print.",
            rustc,
            quoted(&text)
        )),
        Err(error) => fail(&format!("cannot run `{} -vV`: {}", rustc, error)),
    }
}

fn stdout_of(mut command: Command) -> Result<String, String> {
    let output = command
        .stdin(Stdio::null())
        .output()
        .map_err(|error| error.to_string())?;
    if !output.status.success() {
        return Err(format!("{}\n{}", output.status, trimmed(&output.stderr)));
    }
    String::from_utf8(output.stdout).map_err(|_| "its answer is not valid UTF-8".to_string())
}

/// The minimal check made here; the C++ core reads the rest.
fn has_release_line(text: &str) -> bool {
    text.lines()
        .filter_map(|line| line.strip_prefix("release:"))
        .any(|release| release.trim_start().starts_with("1."))
}

/// One C++ string literal of `text`, every byte a hex escape: safe for any
/// bytes, and each escape ends at the next backslash.
fn string_literal(text: &str) -> String {
    let mut literal = String::with_capacity(text.len() * 4 + 3);
    literal.push('"');
    for byte in text.bytes() {
        literal.push_str(&format!("\\x{:02x}", byte));
    }
    literal.push_str("\"\n");
    literal
}

/// `text` indented, at most 20 lines of it.
fn quoted(text: &str) -> String {
    let mut lines: Vec<String> = text
        .lines()
        .take(20)
        .map(|line| format!("    {}", line))
        .collect();
    if text.trim().is_empty() {
        lines = vec!["    (nothing)".to_string()];
    }
    lines.join("\n")
}

/// A compiler's stderr, cut to what a reader takes in.
fn trimmed(stderr: &[u8]) -> String {
    const LINES: usize = 30;
    let text = String::from_utf8_lossy(stderr);
    let total = text.lines().count();
    let mut shown: Vec<&str> = text.lines().take(LINES).collect();
    let omission;
    if total > LINES {
        omission = format!("... ({} more lines)", total - LINES);
        shown.push(&omission);
    }
    shown.join("\n")
}

// --- What is compiled ----------------------------------------------------------

/// The core's .cpp files, relative to src/, one a line; `#` starts a comment.
fn read_sources(src: &Path) -> Vec<String> {
    let list = src.join("sources.txt");
    let text = fs::read_to_string(&list)
        .unwrap_or_else(|error| fail(&format!("cannot read {}: {}", list.display(), error)));
    text.lines()
        .map(str::trim)
        .filter(|line| !line.is_empty() && !line.starts_with('#'))
        .map(str::to_string)
        .collect()
}

/// sources.txt, the sources and every header they include, directly or not:
/// exactly what a change of must rebuild the core.
fn files_read(src: &Path, sources: &[String]) -> BTreeSet<PathBuf> {
    let mut found = BTreeSet::new();
    found.insert(src.join("sources.txt"));
    let mut pending: Vec<PathBuf> = sources.iter().map(|source| src.join(source)).collect();
    while let Some(file) = pending.pop() {
        let file = fs::canonicalize(&file).unwrap_or(file);
        if found.insert(file.clone()) {
            pending.extend(local_includes(&file));
        }
    }
    found
}

/// The files named by `#include "..."` in `file` that exist beside it; core
/// files include each other relative to themselves.
fn local_includes(file: &Path) -> Vec<PathBuf> {
    let text = fs::read_to_string(file).unwrap_or_default();
    let dir = file.parent().unwrap_or_else(|| Path::new("."));
    text.lines()
        .filter_map(|line| {
            let rest = line
                .trim_start()
                .strip_prefix('#')?
                .trim_start()
                .strip_prefix("include")?;
            let name = rest.trim_start().strip_prefix('"')?;
            Some(dir.join(&name[..name.find('"')?]))
        })
        .filter(|path| path.is_file())
        .collect()
}

// --- How it is compiled ---------------------------------------------------------

struct Target {
    triple: String,
    os: String,
    env: String,
    vendor: String,
}

impl Target {
    fn from_env() -> Target {
        let var = |name: &str| env::var(name).unwrap_or_default();
        Target {
            triple: var("TARGET"),
            os: var("CARGO_CFG_TARGET_OS"),
            env: var("CARGO_CFG_TARGET_ENV"),
            vendor: var("CARGO_CFG_TARGET_VENDOR"),
        }
    }

    fn is_msvc(&self) -> bool {
        self.env == "msvc"
    }

    /// A tool setting as the cc crate looks it up: for this target, then for
    /// the host (a proc-macro is always built for the host), then plain.
    fn tool_var(&self, name: &str) -> Option<String> {
        let names = [
            format!("{}_{}", name, self.triple),
            format!("{}_{}", name, self.triple.replace('-', "_")),
            format!("HOST_{}", name),
            name.to_string(),
        ];
        let mut value = None;
        for key in &names {
            println!("cargo:rerun-if-env-changed={}", key);
            if value.is_none() {
                value = env::var(key).ok();
            }
        }
        value
    }
}

struct CxxCompiler {
    program: String,
    args: Vec<String>,
    msvc: bool,
}

impl CxxCompiler {
    fn from_env(target: &Target) -> CxxCompiler {
        let default = if target.is_msvc() { "cl.exe" } else { "c++" };
        // CXX may carry a launcher or options: `ccache g++`, `clang++ -m64`.
        let mut args = split_words(&target.tool_var("CXX").unwrap_or_default());
        let program = if args.is_empty() {
            default.to_string()
        } else {
            args.remove(0)
        };
        // Never unoptimised: cargo builds proc-macros at opt-level 0 by
        // default, and the core runs in every macro call of every build,
        // where unoptimised C++ costs several times more per call and compiles
        // no faster.
        // CXXFLAGS, which come last, can still say otherwise.
        let opt_level = env::var("OPT_LEVEL").unwrap_or_else(|_| "0".to_string());
        let debug = env::var("DEBUG").map_or(false, |debug| debug != "false" && debug != "0");
        if target.is_msvc() {
            let crt_static = env::var("CARGO_CFG_TARGET_FEATURE").map_or(false, |features| {
                features.split(',').any(|f| f == "crt-static")
            });
            args.extend(
                [
                    "/nologo",
                    "/std:c++17",
                    "/EHsc",
                    if crt_static { "/MT" } else { "/MD" },
                ]
                .map(String::from),
            );
            args.push(
                match opt_level.as_str() {
                    "s" | "z" => "/O1",
                    _ => "/O2",
                }
                .to_string(),
            );
            if debug {
                args.push("/Z7".to_string());
            }
        } else {
            args.extend(["-std=c++17", "-fPIC"].map(String::from));
            args.push(
                match opt_level.as_str() {
                    "0" | "1" => "-O1",
                    "s" | "z" => "-Os",
                    "2" => "-O2",
                    _ => "-O3",
                }
                .to_string(),
            );
            if debug {
                args.push("-g".to_string());
            }
        }
        args.extend(split_words(
            &target.tool_var("CXXFLAGS").unwrap_or_default(),
        ));
        CxxCompiler {
            program,
            args,
            msvc: target.is_msvc(),
        }
    }

    /// The command that compiles `source` to `object`. OUT_DIR, where
    /// rustc_vv.inc lies, is the only include directory: src/ never is, or
    /// src/time.h would hide <time.h>.
    fn command(&self, source: &Path, object: &Path, out_dir: &Path) -> Command {
        let mut command = Command::new(&self.program);
        command.args(&self.args);
        if self.msvc {
            command
                .arg("/DTOLLGATE_RUSTC_VV")
                .arg(format!("/I{}", out_dir.display()));
            command
                .arg("/c")
                .arg(source)
                .arg(format!("/Fo{}", object.display()));
        } else {
            command.arg("-DTOLLGATE_RUSTC_VV").arg("-I").arg(out_dir);
            command.arg("-c").arg(source).arg("-o").arg(object);
        }
        command
            .stdin(Stdio::null())
            .stdout(Stdio::piped())
            .stderr(Stdio::piped());
        command
    }
}

fn split_words(text: &str) -> Vec<String> {
    text.split_whitespace().map(str::to_string).collect()
}

/// Compiles every source, up to NUM_JOBS at once, into OUT_DIR/obj.
/// Source files per translation unit. Parsing the standard headers is most
/// of what one file costs, so a few files share it; up to NUM_JOBS units
/// still compile at once.
const FILES_PER_UNIT: usize = 2;

fn compile_all(
    compiler: &CxxCompiler,
    src: &Path,
    sources: &[String],
    out_dir: &Path,
    version_text: &str,
) -> Vec<PathBuf> {
    let unit_dir = out_dir.join("units");
    if let Err(error) = fs::create_dir_all(&unit_dir) {
        fail(&format!("cannot create {}: {}", unit_dir.display(), error));
    }
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|jobs| jobs.parse().ok())
        .unwrap_or(1usize)
        .max(1);
    let units = ((sources.len() + FILES_PER_UNIT - 1) / FILES_PER_UNIT).clamp(1, jobs);
    let per_unit = ((sources.len() + units - 1) / units).max(1);
    let extension = if compiler.msvc { "obj" } else { "o" };
    let mut running: VecDeque<(&[String], Child)> = VecDeque::new();
    let mut objects = Vec::new();
    for (i, files) in sources.chunks(per_unit).enumerate() {
        if running.len() == jobs {
            let (done, child) = running.pop_front().expect("a job runs");
            finish(compiler, done, child, &mut running, version_text);
        }
        let unit = unit_dir.join(format!("core-{}.cpp", i));
        let includes: String = files
            .iter()
            .map(|file| format!("#include \"{}\"\n", src.join(file).display()))
            .collect();
        write_file(&unit, &includes);
        let object = unit_dir.join(format!("core-{}.{}", i, extension));
        let child = spawn(compiler, &unit, &object, out_dir);
        running.push_back((files, child));
        objects.push(object);
    }
    while let Some((done, child)) = running.pop_front() {
        finish(compiler, done, child, &mut running, version_text);
    }
    objects
}

fn spawn(compiler: &CxxCompiler, source: &Path, object: &Path, out_dir: &Path) -> Child {
    let program = &compiler.program;
    match compiler.command(source, object, out_dir).spawn() {
        Ok(child) => child,
        Err(error) if error.kind() == ErrorKind::NotFound => fail(&format!(
            "cannot find the C++ compiler `{}`; tollgate needs a C++17 compiler: \
             install g++ or clang++, or name one in CXX",
            program
        )),
        Err(error) => fail(&format!(
            "cannot run the C++ compiler `{}`: {}",
            program, error
        )),
    }
}

/// Waits for one compile; on failure stops the others and ends the build.
fn finish(
    compiler: &CxxCompiler,
    files: &[String],
    child: Child,
    running: &mut VecDeque<(&[String], Child)>,
    version_text: &str,
) {
    let output = child
        .wait_with_output()
        .unwrap_or_else(|error| fail(&format!("cannot wait for the C++ compiler: {}", error)));
    if output.status.success() {
        return;
    }
    for (_, mut other) in running.drain(..) {
        let _ = other.kill();
        let _ = other.wait();
    }
    let mut said = output.stderr;
    said.extend_from_slice(&output.stdout);
    let said = trimmed(&said);
    let lower = said.to_lowercase();
    // version.cpp static_asserts that the core can read the version text.
    if files.iter().any(|file| file == "version.cpp")
        && (lower.contains("static assert") || lower.contains("static_assert"))
    {
        fail(&format!(
            "the version text of the Rust compiler could not be read:\n{}\nIt needs a \
             `release: 1.minor.patch` line (optionally -beta.N, -nightly or -dev) and, if any, a \
             `commit-date: YYYY-MM-DD` line. The C++ compiler said:\n{}",
            quoted(version_text),
            said
        ));
    }
    let names: Vec<String> = files.iter().map(|file| format!("src/{}", file)).collect();
    fail(&format!(
        "compiling {} with `{}` failed:\n{}",
        names.join(", "),
        compiler.program,
        said
    ));
}

/// Archives the objects as a static library; returns its link name.
fn archive(target: &Target, out_dir: &Path, objects: &[PathBuf]) -> &'static str {
    let name = "tollgate_core";
    let (mut command, path) = if target.is_msvc() {
        let path = out_dir.join(format!("{}.lib", name));
        let mut command = Command::new(
            target
                .tool_var("AR")
                .unwrap_or_else(|| "lib.exe".to_string()),
        );
        command
            .arg("/NOLOGO")
            .arg(format!("/OUT:{}", path.display()));
        (command, path)
    } else {
        let path = out_dir.join(format!("lib{}.a", name));
        let mut command = Command::new(target.tool_var("AR").unwrap_or_else(|| "ar".to_string()));
        command.arg("crs").arg(&path);
        (command, path)
    };
    // `ar` adds to an existing archive; start afresh so no stale object stays.
    let _ = fs::remove_file(&path);
    let program = format!("{:?}", command.get_program());
    let output = command
        .args(objects)
        .stdin(Stdio::null())
        .output()
        .unwrap_or_else(|error| fail(&format!("cannot run the archiver {}: {}", program, error)));
    if !output.status.success() {
        fail(&format!(
            "archiving the C++ core with {} failed:\n{}",
            program,
            trimmed(&output.stderr)
        ));
    }
    name
}

/// The C++ standard library the core needs at link time, as the target's
/// usual C++ compiler links it; CXXSTDLIB overrides it (empty: none).
fn cxx_runtime(target: &Target) -> Option<String> {
    if let Some(runtime) = target.tool_var("CXXSTDLIB") {
        return Some(runtime).filter(|runtime| !runtime.is_empty());
    }
    if target.is_msvc() {
        None
    } else if target.vendor == "apple" || target.os == "freebsd" {
        Some("c++".to_string())
    } else {
        Some("stdc++".to_string())
    }
}
