// Compiles C++ sources into a static library for a build script: tollgate's
// build.rs and cargo-tollgate's include this file. The compiler and the
// archiver are found as the cc crate finds them; the version text of the Rust
// compiler becomes a string literal that the core reads; cargo's
// instructions are printed only once the library is built, so that a
// failure's message is all cargo shows of the script. Plain loops
// throughout: every closure and iterator adaptor is code that rustc must
// generate before the build can start.

use std::env::{var, var_os};
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{exit, Child, Command, Output, Stdio};

pub struct Build {
    /// The package's directory, which source names are relative to.
    pub root: PathBuf,
    pub out: PathBuf,
    triple: String,
    os: String,
    msvc: bool,
    /// What the script tells cargo, printed by `finish`.
    cargo: Vec<String>,
}

/// A unit's sources, relative to the package's directory, and the child
/// compiling them.
type Running<'a> = (&'a [String], Child);

impl Build {
    pub fn new() -> Build {
        let out = match var_os("OUT_DIR") {
            Some(out) => PathBuf::from(out),
            None => fail(format_args!(
                "OUT_DIR is not set: run this script through cargo"
            )),
        };
        let root = PathBuf::from(var_os("CARGO_MANIFEST_DIR").unwrap_or_default());
        Build {
            root,
            out,
            triple: var("TARGET").unwrap_or_default(),
            os: var("CARGO_CFG_TARGET_OS").unwrap_or_default(),
            msvc: var("CARGO_CFG_TARGET_ENV").as_deref() == Ok("msvc"),
            cargo: Vec::new(),
        }
    }

    /// Reruns the script when `path` (a file, or anything in a folder)
    /// changes.
    pub fn rerun_if_changed(&mut self, path: &str) {
        self.cargo.push(format!("rerun-if-changed={}", path));
    }

    /// Prints what the script tells cargo: the library, how to link it and
    /// when to run again.
    pub fn finish(self) {
        for line in self.cargo {
            println!("cargo:{}", line);
        }
    }

    /// A tool setting as the cc crate looks it up: for this target, then for
    /// the host (a proc-macro and a cargo subcommand are built for the
    /// host), then plain.
    pub fn setting(&mut self, name: &str) -> Option<String> {
        let mut value = None;
        self.look_up(format!("{}_{}", name, self.triple), &mut value);
        self.look_up(
            format!("{}_{}", name, underscored(&self.triple)),
            &mut value,
        );
        self.look_up(format!("HOST_{}", name), &mut value);
        self.look_up(name.to_string(), &mut value);
        value
    }

    fn look_up(&mut self, key: String, value: &mut Option<String>) {
        if value.is_none() {
            *value = var(&key).ok();
        }
        self.cargo.push(format!("rerun-if-env-changed={}", key));
    }

    // --- The version of the Rust compiler ---------------------------------

    /// What `rustc -vV` says for the compiler that builds this package, or
    /// the text the user gave in TOLLGATE_RUSTC_VERSION for a compiler that
    /// cannot answer; written to OUT_DIR/rustc_vv.inc as a string literal.
    /// Only the release line is checked here: the core reads the rest, once.
    pub fn rustc_version(&mut self) -> String {
        let text = self.rustc_vv();
        write(&self.out.join("rustc_vv.inc"), &string_literal(&text));
        text
    }

    fn rustc_vv(&mut self) -> String {
        self.cargo
            .push("rerun-if-env-changed=TOLLGATE_RUSTC_VERSION".to_string());
        if let Some(text) = var_os("TOLLGATE_RUSTC_VERSION") {
            let text = match text.into_string() {
                Ok(text) => text,
                Err(_) => fail(format_args!("TOLLGATE_RUSTC_VERSION is not valid UTF-8")),
            };
            if !has_release_line(&text) {
                fail(format_args!(
                    "TOLLGATE_RUSTC_VERSION must hold what `rustc -vV` prints, at least its \
                     `release: 1.x.y` line; it holds:\n{}",
                    quoted(&text)
                ));
            }
            return text;
        }
        let rustc = match var("RUSTC") {
            Ok(rustc) => rustc,
            Err(_) => "rustc".to_string(),
        };
        // Cargo runs the compiler as `RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER
        // RUSTC`, leaving out the wrappers it does not have. A wrapper may
        // answer with a version of its own (clippy-driver does); then the
        // compiler is asked.
        let mut words = Vec::new();
        for name in &["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"] {
            if let Ok(wrapper) = var(name) {
                if !wrapper.is_empty() {
                    words.push(wrapper);
                }
            }
        }
        if !words.is_empty() {
            words.push(rustc.clone());
            if let Ok(text) = version_of(&words) {
                if has_release_line(&text) {
                    return text;
                }
            }
        }
        match version_of(std::slice::from_ref(&rustc)) {
            Ok(text) if has_release_line(&text) => text,
            Ok(text) => fail(format_args!(
                "cannot read the version of the Rust compiler: `{} -vV` printed no \
                 `release: 1.x.y` line:\n{}\nSet TOLLGATE_RUSTC_VERSION to the text \
                 `rustc -vV` would print.",
                rustc,
                quoted(&text)
            )),
            Err(error) => fail(format_args!("cannot run `{} -vV`: {}", rustc, error)),
        }
    }

    // --- Compiling ----------------------------------------------------------

    /// The command line that compiles a unit, less the unit, its object and
    /// its includes: CXX (which may carry a launcher or options: `sccache
    /// g++`, `clang++ -m64`), then `gnu` or `msvc`, then CXXFLAGS, which can
    /// say otherwise, except for what follows them: assertions never live in
    /// what is built, and the objects must be machine code (LTO's are
    /// compiler IR, in which rustc's link finds none of the symbols).
    pub fn compiler(&mut self, gnu: &str, msvc: &str) -> Vec<String> {
        let mut compiler = words(&self.setting("CXX").unwrap_or_default());
        if compiler.is_empty() {
            compiler.push(if self.msvc { "cl.exe" } else { "c++" }.to_string());
        }
        if self.msvc {
            let mut runtime = "/MD";
            if let Ok(features) = var("CARGO_CFG_TARGET_FEATURE") {
                for feature in features.split(',') {
                    if feature == "crt-static" {
                        runtime = "/MT";
                    }
                }
            }
            compiler.push("/nologo".to_string());
            compiler.push(runtime.to_string());
            compiler.append(&mut words(msvc));
        } else {
            compiler.append(&mut words(gnu));
        }
        compiler.append(&mut words(&self.setting("CXXFLAGS").unwrap_or_default()));
        let after = if self.msvc {
            "/DNDEBUG /GL-"
        } else {
            "-DNDEBUG -fno-lto"
        };
        compiler.append(&mut words(after));
        compiler
    }

    /// Compiles each unit, a list of sources relative to the package's
    /// directory, as one translation unit (a unity file when it holds more
    /// than one), at most NUM_JOBS side by side; returns the objects. The
    /// includes are for quotes only (with the core's folder on the path,
    /// its time.h would hide <time.h>), OUT_DIR first, for rustc_vv.inc.
    pub fn compile(
        &self,
        compiler: &[String],
        units: &[Vec<String>],
        includes: &[&str],
        version: &str,
    ) -> Vec<PathBuf> {
        let jobs = jobs();
        let mut dirs = vec![self.out.clone()];
        for include in includes {
            dirs.push(self.root.join(include));
        }
        let mut objects = Vec::new();
        let mut running: Vec<Running> = Vec::new();
        for unit in units {
            if running.len() >= jobs {
                let done = running.remove(0);
                self.wait(compiler, done, &mut running, version);
            }
            let object = self.out.join(format!("unit-{}.o", objects.len()));
            let child = self.spawn(compiler, unit, objects.len(), &dirs, &object);
            running.push((unit, child));
            objects.push(object);
        }
        while !running.is_empty() {
            let done = running.remove(0);
            self.wait(compiler, done, &mut running, version);
        }
        objects
    }

    fn spawn(
        &self,
        compiler: &[String],
        unit: &[String],
        index: usize,
        dirs: &[PathBuf],
        object: &Path,
    ) -> Child {
        let mut source = self.root.join(&unit[0]);
        if unit.len() > 1 {
            source = self.out.join(format!("unit-{}.cpp", index));
            let mut text = String::new();
            for file in unit {
                text.push_str(&format!(
                    "#include \"{}\"\n",
                    self.root.join(file).display()
                ));
            }
            write(&source, &text);
        }
        let mut command = command(compiler);
        command.arg(if self.msvc {
            "/DTOLLGATE_RUSTC_VV"
        } else {
            "-DTOLLGATE_RUSTC_VV"
        });
        for dir in dirs {
            if self.msvc {
                command.arg(format!("/I{}", dir.display()));
            } else {
                command.arg("-iquote").arg(dir);
            }
        }
        if self.msvc {
            command.arg(format!("/Fo{}", object.display()));
        } else {
            command.arg("-o").arg(object);
        }
        command.arg("-c").arg(&source);
        match command
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
        {
            Ok(child) => child,
            Err(error) => fail(format_args!(
                "cannot run the C++ compiler `{}`: {}; tollgate needs a C++17 compiler: {}",
                compiler[0],
                error,
                self.install_hint()
            )),
        }
    }

    /// Waits for a compile; on a failure, for every other one too, so that
    /// no compiler outlives the script, and then ends the build.
    fn wait(&self, compiler: &[String], done: Running, others: &mut Vec<Running>, version: &str) {
        let (unit, child) = done;
        let output = match child.wait_with_output() {
            Ok(output) if output.status.success() => return,
            Ok(output) => output,
            Err(error) => fail(format_args!("cannot wait for `{}`: {}", compiler[0], error)),
        };
        while !others.is_empty() {
            let _ = others.remove(0).1.wait_with_output();
        }
        self.compile_failed(&compiler[0], unit, &output, version)
    }

    /// How to get a C++ compiler on the target's platform.
    fn install_hint(&self) -> &'static str {
        if self.msvc {
            "build from a \"Developer PowerShell for VS\" or \"Developer Command Prompt for \
             VS\" (only there is cl.exe on PATH), or name a compiler in CXX"
        } else if self.os == "windows" {
            "install MinGW-w64's g++, or name a compiler in CXX"
        } else if self.os == "macos" {
            "install Xcode's command-line tools (`xcode-select --install`), or name a \
             compiler in CXX"
        } else {
            "install g++ or clang++, or name one in CXX"
        }
    }

    fn compile_failed(&self, cxx: &str, unit: &[String], output: &Output, version: &str) -> ! {
        let mut said = output.stderr.clone();
        said.extend_from_slice(&output.stdout);
        let said = trimmed(&said);
        // The file that reads rustc_vv.inc static_asserts that the text is
        // readable.
        let mut names = String::new();
        let mut reads_version = false;
        for file in unit {
            if !names.is_empty() {
                names.push_str(", ");
            }
            names.push_str(file);
            reads_version |= mentions(&read(&self.root.join(file)), "rustc_vv.inc");
        }
        if reads_version && (mentions(&said, "static assert") || mentions(&said, "static_assert")) {
            fail(format_args!(
                "the version text of the Rust compiler could not be read:\n{}\nIt needs a \
                 `release: 1.minor.patch` line (optionally -beta.N, -nightly or -dev) and, if \
                 any, a `commit-date: YYYY-MM-DD` line. The C++ compiler said:\n{}",
                quoted(version),
                said
            ));
        }
        fail(format_args!(
            "compiling {} with `{}` failed:\n{}",
            names, cxx, said
        ))
    }

    // --- The library ----------------------------------------------------------

    /// Archives the objects as OUT_DIR's static library `name` and links it.
    pub fn archive(&mut self, compiler: &[String], name: &str, objects: &[PathBuf]) {
        let path = if self.msvc {
            self.out.join(format!("{}.lib", name))
        } else {
            self.out.join(format!("lib{}.a", name))
        };
        let program = match self.setting("AR") {
            Some(program) => program,
            None if self.msvc => "lib.exe".to_string(),
            None => archiver_beside(compiler),
        };
        // `ar` adds to an existing archive; start afresh so no stale object
        // stays.
        let _ = fs::remove_file(&path);
        let mut command = command(std::slice::from_ref(&program));
        if self.msvc {
            command
                .arg("/NOLOGO")
                .arg(format!("/OUT:{}", path.display()));
        } else {
            command.arg("crs").arg(&path);
        }
        for object in objects {
            command.arg(object);
        }
        match command.output() {
            Ok(output) if output.status.success() => {}
            Ok(output) => fail(format_args!(
                "archiving with {:?} failed:\n{}",
                program,
                trimmed(&output.stderr)
            )),
            Err(error) => fail(format_args!(
                "cannot run the archiver {:?}: {}",
                program, error
            )),
        }
        self.cargo
            .push(format!("rustc-link-search=native={}", self.out.display()));
        self.cargo.push(format!("rustc-link-lib=static={}", name));
    }

    /// Links the C++ standard library as the platform's usual compiler does,
    /// if the objects `need` it or CXXSTDLIB names one.
    pub fn link_runtime(&mut self, need: bool) {
        let runtime = match self.setting("CXXSTDLIB") {
            Some(runtime) => runtime,
            None if !need || self.msvc => String::new(),
            None if self.os == "macos" || self.os == "freebsd" || self.os == "openbsd" => {
                "c++".to_string()
            }
            None => "stdc++".to_string(),
        };
        if !runtime.is_empty() {
            self.cargo.push(format!("rustc-link-lib={}", runtime));
        }
    }
}

/// The archiver of the compiler's own toolchain when it stands beside the
/// compiler: `gcc-ar` for g++ (`x86_64-linux-gnu-gcc-ar-12` for
/// `x86_64-linux-gnu-g++-12`), `llvm-ar` for clang. Plain `ar` loads every
/// plug-in in the system's bfd-plugins folder, LLVM's among them, which
/// takes several times as long as archiving.
fn archiver_beside(compiler: &[String]) -> String {
    // The compiler is the last word before the options: a launcher comes
    // first.
    let mut cxx = &compiler[0];
    for word in &compiler[1..] {
        if word.starts_with('-') {
            break;
        }
        cxx = word;
    }
    let mut path = PathBuf::from(cxx);
    if find(cxx, "/").is_none() && find(cxx, "\\").is_none() {
        path = PathBuf::new();
        for dir in std::env::split_paths(&var_os("PATH").unwrap_or_default()) {
            if dir.join(cxx).is_file() {
                path = dir.join(cxx);
                break;
            }
        }
    }
    // c++ and g++ are often links to the compiler's real name.
    if let Ok(real) = fs::canonicalize(&path) {
        path = real;
    }
    let name = match path.file_name() {
        Some(name) => name.to_string_lossy().into_owned(),
        None => return "ar".to_string(),
    };
    let ar = if let Some(at) = find(&name, "clang") {
        let mut rest = &name[at + "clang".len()..];
        if rest.starts_with("++") {
            rest = &rest[2..];
        }
        format!("{}llvm-ar{}", &name[..at], rest)
    } else if let Some(at) = find(&name, "g++") {
        format!("{}gcc-ar{}", &name[..at], &name[at + "g++".len()..])
    } else {
        return "ar".to_string();
    };
    let beside = path.with_file_name(ar);
    if beside.is_file() {
        return beside.display().to_string();
    }
    "ar".to_string()
}

/// Ends the build with one readable message instead of a panic's backtrace.
pub fn fail(message: std::fmt::Arguments) -> ! {
    eprintln!("error: {}", message);
    exit(1)
}

pub fn read(path: &Path) -> String {
    match fs::read_to_string(path) {
        Ok(text) => text,
        Err(error) => fail(format_args!("cannot read {}: {}", path.display(), error)),
    }
}

fn write(path: &Path, contents: &str) {
    if let Err(error) = fs::write(path, contents) {
        fail(format_args!("cannot write {}: {}", path.display(), error));
    }
}

/// The files a list names, one a line, `#` starting a comment line, each
/// relative to `dir`, which the result's names start with.
pub fn listed(dir: &str, list: &str) -> Vec<String> {
    let mut files = Vec::new();
    for line in list.lines() {
        let line = trim(line);
        if !line.is_empty() && !line.starts_with('#') {
            files.push(format!("{}/{}", dir, line));
        }
    }
    files
}

/// How many processes cargo lets the script run at once.
pub fn jobs() -> usize {
    match var("NUM_JOBS") {
        Ok(text) => {
            let mut jobs = 0;
            for digit in text.bytes() {
                if !digit.is_ascii_digit() {
                    return 1;
                }
                jobs = jobs * 10 + (digit - b'0') as usize;
            }
            jobs.max(1)
        }
        Err(_) => 1,
    }
}

fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    let bytes = text.as_bytes();
    let mut start = 0;
    for end in 0..=bytes.len() {
        if end == bytes.len() || bytes[end].is_ascii_whitespace() {
            if start < end {
                words.push(text[start..end].to_string());
            }
            start = end + 1;
        }
    }
    words
}

fn command(words: &[String]) -> Command {
    let mut command = Command::new(&words[0]);
    for word in &words[1..] {
        command.arg(word);
    }
    command.stdin(Stdio::null());
    command
}

/// What the program `words` answers to `-vV`.
fn version_of(words: &[String]) -> Result<String, String> {
    let output = match command(words).arg("-vV").output() {
        Ok(output) => output,
        Err(error) => return Err(error.to_string()),
    };
    if !output.status.success() {
        return Err(format!("{}\n{}", output.status, trimmed(&output.stderr)));
    }
    match String::from_utf8(output.stdout) {
        Ok(text) => Ok(text),
        Err(_) => Err("its answer is not valid UTF-8".to_string()),
    }
}

fn has_release_line(text: &str) -> bool {
    for line in text.lines() {
        if line.starts_with("release:") && trim(&line[8..]).starts_with("1.") {
            return true;
        }
    }
    false
}

/// One C++ string literal of `text`, every byte a hex escape: safe for any
/// bytes, and each escape ends at the next backslash.
fn string_literal(text: &str) -> String {
    let mut literal = String::from("\"");
    for byte in text.bytes() {
        literal.push_str(&format!("\\x{:02x}", byte));
    }
    literal + "\"\n"
}

/// `text` indented, at most 20 lines of it.
fn quoted(text: &str) -> String {
    if trim(text).is_empty() {
        return "    (nothing)".to_string();
    }
    let mut quoted = String::new();
    let mut left = 20;
    for line in text.lines() {
        if left == 0 {
            break;
        }
        if !quoted.is_empty() {
            quoted.push('\n');
        }
        quoted.push_str("    ");
        quoted.push_str(line);
        left -= 1;
    }
    quoted
}

/// A tool's output, cut to its first 30 lines.
fn trimmed(said: &[u8]) -> String {
    let text = String::from_utf8_lossy(said);
    let mut shown = String::new();
    let mut count = 0;
    for line in text.lines() {
        count += 1;
        if count <= 30 {
            if count > 1 {
                shown.push('\n');
            }
            shown.push_str(line);
        }
    }
    if count > 30 {
        shown.push_str(&format!("\n... ({} more lines)", count - 30));
    }
    shown
}

/// `text` without ASCII white space at either end.
fn trim(text: &str) -> &str {
    let bytes = text.as_bytes();
    let (mut start, mut end) = (0, bytes.len());
    while start < end && bytes[start].is_ascii_whitespace() {
        start += 1;
    }
    while end > start && bytes[end - 1].is_ascii_whitespace() {
        end -= 1;
    }
    &text[start..end]
}

/// Whether `text` holds `word`, which is in lower case, in any case.
fn mentions(text: &str, word: &str) -> bool {
    find(&text.to_ascii_lowercase(), word).is_some()
}

/// Where `word` first starts in `text`.
fn find(text: &str, word: &str) -> Option<usize> {
    let (text, word) = (text.as_bytes(), word.as_bytes());
    let mut at = 0;
    while at + word.len() <= text.len() {
        if &text[at..at + word.len()] == word {
            return Some(at);
        }
        at += 1;
    }
    None
}

/// `triple` as an environment variable's name may hold it.
fn underscored(triple: &str) -> String {
    let mut name = triple.as_bytes().to_vec();
    for byte in &mut name {
        if *byte == b'-' {
            *byte = b'_';
        }
    }
    String::from_utf8_lossy(&name).into_owned()
}
