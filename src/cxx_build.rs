// Compiles C++ sources into a static library for a build script: tollgate's
// build.rs and cargo-tollgate's include this file. The compiler and the
// archiver are found as the cc crate finds them; the version text of the Rust
// compiler becomes a string literal that the core reads; cargo's
// instructions are printed only once the library is built, so that a
// failure's message is all cargo shows of the script.
//
// Written for rustc to compile quickly, since the build waits for it: plain
// loops, paths as `String`s joined with `/` (which every platform's tools
// accept), text joined by `cat` rather than by the formatting macros, and
// every list a `Vec<String>`. Each closure, iterator adaptor, formatted
// string or further instance of a generic function of the standard library
// is code that rustc must generate before the build can start.

use std::env::{var, VarError};
use std::fs;
use std::io::{self, Write};
use std::process::{exit, Child, Command, Output, Stdio};

pub struct Build {
    /// The package's directory, which source names are relative to.
    root: String,
    out: String,
    triple: String,
    os: String,
    msvc: bool,
    /// What the script tells cargo, printed by `finish`.
    cargo: String,
}

impl Build {
    pub fn new() -> Build {
        let out = match env("OUT_DIR") {
            Some(out) => out,
            None => fail("OUT_DIR is not set: run this script through cargo"),
        };
        Build {
            root: env("CARGO_MANIFEST_DIR").unwrap_or_default(),
            out,
            triple: env("TARGET").unwrap_or_default(),
            os: env("CARGO_CFG_TARGET_OS").unwrap_or_default(),
            msvc: env("CARGO_CFG_TARGET_ENV").unwrap_or_default() == "msvc",
            cargo: String::new(),
        }
    }

    /// The file `name`, relative to the package's directory.
    pub fn path(&self, name: &str) -> String {
        cat(&[&self.root, "/", name])
    }

    /// Reruns the script when `path` (a file, or anything in a folder)
    /// changes.
    pub fn rerun_if_changed(&mut self, path: &str) {
        self.tell(&["rerun-if-changed=", path]);
    }

    fn tell(&mut self, parts: &[&str]) {
        self.cargo.push_str("cargo:");
        for part in parts {
            self.cargo.push_str(part);
        }
        self.cargo.push('\n');
    }

    /// Prints what the script tells cargo: the library, how to link it and
    /// when to run again.
    pub fn finish(self) {
        if io::stdout().write_all(self.cargo.as_bytes()).is_err() {
            exit(1);
        }
    }

    /// A tool setting as the cc crate looks it up: for this target, then for
    /// the host (a proc-macro and a cargo subcommand are built for the
    /// host), then plain.
    pub fn setting(&mut self, name: &str) -> Option<String> {
        let triple = self.triple.clone();
        let mut value = None;
        self.look_up(&cat(&[name, "_", &triple]), &mut value);
        self.look_up(
            &cat(&[name, "_", &join(&split(&triple, b"-", true), "_")]),
            &mut value,
        );
        self.look_up(&cat(&["HOST_", name]), &mut value);
        self.look_up(name, &mut value);
        value
    }

    fn look_up(&mut self, key: &str, value: &mut Option<String>) {
        if value.is_none() {
            *value = env(key);
        }
        self.tell(&["rerun-if-env-changed=", key]);
    }

    // --- The version of the Rust compiler ---------------------------------

    /// What `rustc -vV` says for the compiler that builds this package, or
    /// the text the user gave in TOLLGATE_RUSTC_VERSION for a compiler that
    /// cannot answer; written to OUT_DIR/rustc_vv.inc as a string literal.
    /// Only the release line is checked here: the core reads the rest, once.
    pub fn rustc_version(&mut self) -> String {
        let text = self.rustc_vv();
        write(&cat(&[&self.out, "/rustc_vv.inc"]), &string_literal(&text));
        text
    }

    fn rustc_vv(&mut self) -> String {
        self.tell(&["rerun-if-env-changed=TOLLGATE_RUSTC_VERSION"]);
        match var("TOLLGATE_RUSTC_VERSION") {
            Ok(text) if has_release_line(&text) => return text,
            Ok(text) => fail(&cat(&[
                "TOLLGATE_RUSTC_VERSION must hold what `rustc -vV` prints, at least its \
                 `release: 1.x.y` line; it holds:\n",
                &quoted(&text),
            ])),
            Err(VarError::NotUnicode(_)) => fail("TOLLGATE_RUSTC_VERSION is not valid UTF-8"),
            Err(VarError::NotPresent) => {}
        }
        let rustc = match env("RUSTC") {
            Some(rustc) => rustc,
            None => "rustc".to_string(),
        };
        // Cargo runs the compiler as `RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER
        // RUSTC`, leaving out the wrappers it does not have. A wrapper may
        // answer with a version of its own (clippy-driver does); then the
        // compiler is asked.
        let mut words = Vec::new();
        for name in &["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"] {
            let wrapper = env(name).unwrap_or_default();
            if !wrapper.is_empty() {
                words.push(wrapper);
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
        words.clear();
        words.push(rustc.clone());
        match version_of(&words) {
            Ok(text) if has_release_line(&text) => text,
            Ok(text) => fail(&cat(&[
                "cannot read the version of the Rust compiler: `",
                &rustc,
                " -vV` printed no `release: 1.x.y` line:\n",
                &quoted(&text),
                "\nSet TOLLGATE_RUSTC_VERSION to the text `rustc -vV` would print.",
            ])),
            Err(error) => fail(&cat(&["cannot run `", &rustc, " -vV`: ", &error])),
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
        let mut options = gnu.to_string();
        if self.msvc {
            let features = cat(&[
                ",",
                &env("CARGO_CFG_TARGET_FEATURE").unwrap_or_default(),
                ",",
            ]);
            let runtime = if find(&features, ",crt-static,").is_some() {
                "/MT "
            } else {
                "/MD "
            };
            options = cat(&["/nologo ", runtime, msvc]);
        }
        options.push(' ');
        options.push_str(&self.setting("CXXFLAGS").unwrap_or_default());
        options.push_str(if self.msvc {
            " /DNDEBUG /GL-"
        } else {
            " -DNDEBUG -fno-lto"
        });
        compiler.append(&mut words(&options));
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
    ) -> Vec<String> {
        let jobs = jobs();
        let mut dirs = Vec::new();
        dirs.push(self.out.clone());
        for include in includes {
            dirs.push(self.path(include));
        }
        let mut objects = Vec::new();
        // The compiles still running, in the order of their units, the
        // first of them `units[done]`'s.
        let mut running = Vec::new();
        let mut done = 0;
        for unit in units {
            if running.len() >= jobs {
                self.wait(compiler, &units[done], &mut running, version);
                done += 1;
            }
            let object = cat(&[&self.out, "/unit-", &decimal(objects.len()), ".o"]);
            running.push(self.spawn(compiler, unit, objects.len(), &dirs, &object));
            objects.push(object);
        }
        while !running.is_empty() {
            self.wait(compiler, &units[done], &mut running, version);
            done += 1;
        }
        objects
    }

    fn spawn(
        &self,
        compiler: &[String],
        unit: &[String],
        index: usize,
        dirs: &[String],
        object: &str,
    ) -> Child {
        let mut source = self.path(&unit[0]);
        if unit.len() > 1 {
            source = cat(&[&self.out, "/unit-", &decimal(index), ".cpp"]);
            let mut text = String::new();
            for file in unit {
                text.push_str(&cat(&["#include \"", &self.path(file), "\"\n"]));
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
                command.arg(cat(&["/I", dir]).as_str());
            } else {
                command.arg("-iquote").arg(dir.as_str());
            }
        }
        if self.msvc {
            command.arg(cat(&["/Fo", object]).as_str());
        } else {
            command.arg("-o").arg(object);
        }
        command.arg("-c").arg(source.as_str());
        match command
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
        {
            Ok(child) => child,
            Err(error) => fail(&cat(&[
                "cannot run the C++ compiler `",
                &compiler[0],
                "`: ",
                &error.to_string(),
                "; tollgate needs a C++17 compiler: ",
                self.install_hint(),
            ])),
        }
    }

    /// Waits for the first of the compiles `running`, that of `unit`; on a
    /// failure, for every other one too, so that no compiler outlives the
    /// script, and then ends the build.
    fn wait(&self, compiler: &[String], unit: &[String], running: &mut Vec<Child>, version: &str) {
        let output = match running.remove(0).wait_with_output() {
            Ok(output) if output.status.success() => return,
            Ok(output) => output,
            Err(error) => fail(&cat(&[
                "cannot wait for `",
                &compiler[0],
                "`: ",
                &error.to_string(),
            ])),
        };
        while !running.is_empty() {
            let _ = running.remove(0).wait_with_output();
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
        let mut reads_version = false;
        for file in unit {
            reads_version |= mentions(&read(&self.path(file)), "rustc_vv.inc");
        }
        if reads_version && (mentions(&said, "static assert") || mentions(&said, "static_assert")) {
            fail(&cat(&[
                "the version text of the Rust compiler could not be read:\n",
                &quoted(version),
                "\nIt needs a `release: 1.minor.patch` line (optionally -beta.N, -nightly or \
                 -dev) and, if any, a `commit-date: YYYY-MM-DD` line. The C++ compiler said:\n",
                &said,
            ]));
        }
        fail(&cat(&[
            "compiling ",
            &join(unit, ", "),
            " with `",
            cxx,
            "` failed:\n",
            &said,
        ]))
    }

    // --- The library ----------------------------------------------------------

    /// Archives the objects as OUT_DIR's static library `name` and links it.
    pub fn archive(&mut self, compiler: &[String], name: &str, objects: &[String]) {
        let path = if self.msvc {
            cat(&[&self.out, "/", name, ".lib"])
        } else {
            cat(&[&self.out, "/lib", name, ".a"])
        };
        let program = match self.setting("AR") {
            Some(program) => program,
            None if self.msvc => "lib.exe".to_string(),
            None => archiver_beside(compiler),
        };
        // `ar` adds to an existing archive; start afresh so no stale object
        // stays.
        let _ = fs::remove_file(&path);
        let mut words = Vec::new();
        words.push(program.clone());
        if self.msvc {
            words.push("/NOLOGO".to_string());
            words.push(cat(&["/OUT:", &path]));
        } else {
            words.push("crs".to_string());
            words.push(path);
        }
        for object in objects {
            words.push(object.clone());
        }
        match command(&words).output() {
            Ok(output) if output.status.success() => {}
            Ok(output) => fail(&cat(&[
                "archiving with \"",
                &program,
                "\" failed:\n",
                &trimmed(&output.stderr),
            ])),
            Err(error) => fail(&cat(&[
                "cannot run the archiver \"",
                &program,
                "\": ",
                &error.to_string(),
            ])),
        }
        let out = self.out.clone();
        self.tell(&["rustc-link-search=native=", &out]);
        self.tell(&["rustc-link-lib=static=", name]);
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
            self.tell(&["rustc-link-lib=", &runtime]);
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
        if starts(word, "-") {
            break;
        }
        cxx = word;
    }
    let mut path = cxx.clone();
    if find(cxx, "/").is_none() && find(cxx, "\\").is_none() {
        path = String::new();
        let separator: &[u8] = if cfg!(windows) { b";" } else { b":" };
        for dir in &split(&env("PATH").unwrap_or_default(), separator, false) {
            let file = cat(&[dir, "/", cxx]);
            if is_file(&file) {
                path = file;
                break;
            }
        }
    }
    // c++ and g++ are often links to the compiler's real name.
    if let Ok(real) = fs::canonicalize(&path) {
        if let Some(real) = real.to_str() {
            path = real.to_string();
        }
    }
    let mut dir = path.len();
    while dir > 0 && path.as_bytes()[dir - 1] != b'/' && path.as_bytes()[dir - 1] != b'\\' {
        dir -= 1;
    }
    let name = &path[dir..];
    let ar = if let Some(at) = find(name, "clang") {
        let mut rest = &name[at + "clang".len()..];
        if starts(rest, "++") {
            rest = &rest[2..];
        }
        cat(&[&name[..at], "llvm-ar", rest])
    } else if let Some(at) = find(name, "g++") {
        cat(&[&name[..at], "gcc-ar", &name[at + "g++".len()..]])
    } else {
        return "ar".to_string();
    };
    let beside = cat(&[&path[..dir], &ar]);
    if is_file(&beside) {
        return beside;
    }
    "ar".to_string()
}

/// Ends the build with one readable message instead of a panic's backtrace.
pub fn fail(message: &str) -> ! {
    let _ = io::stderr().write_all(cat(&["error: ", message, "\n"]).as_bytes());
    exit(1)
}

pub fn read(path: &str) -> String {
    match fs::read_to_string(path) {
        Ok(text) => text,
        Err(error) => fail(&cat(&["cannot read ", path, ": ", &error.to_string()])),
    }
}

fn write(path: &str, contents: &str) {
    if let Err(error) = fs::write(path, contents) {
        fail(&cat(&["cannot write ", path, ": ", &error.to_string()]));
    }
}

fn is_file(path: &str) -> bool {
    match fs::metadata(path) {
        Ok(metadata) => metadata.is_file(),
        Err(_) => false,
    }
}

/// The files a list names, one a line, `#` starting a comment line, each
/// relative to `dir`, which the result's names start with.
pub fn listed(dir: &str, list: &str) -> Vec<String> {
    let mut files = Vec::new();
    for line in &lines(list) {
        let line = trim(line);
        if !line.is_empty() && !starts(line, "#") {
            files.push(cat(&[dir, "/", line]));
        }
    }
    files
}

/// How many processes cargo lets the script run at once.
pub fn jobs() -> usize {
    let text = match env("NUM_JOBS") {
        Some(text) => text,
        None => return 1,
    };
    let mut jobs = 0;
    for digit in text.bytes() {
        if !digit.is_ascii_digit() {
            return 1;
        }
        jobs = jobs * 10 + (digit - b'0') as usize;
    }
    jobs.max(1)
}

/// The variable `name` when it is set to Unicode.
fn env(name: &str) -> Option<String> {
    var(name).ok()
}

/// The parts one after the other.
fn cat(parts: &[&str]) -> String {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    text
}

/// The pieces one after the other, `between` between them.
fn join(pieces: &[String], between: &str) -> String {
    let mut text = String::new();
    for piece in pieces {
        if !text.is_empty() {
            text.push_str(between);
        }
        text.push_str(piece);
    }
    text
}

/// The pieces of `text` between the bytes in `at`, the empty ones too if
/// `empty`.
fn split(text: &str, at: &[u8], empty: bool) -> Vec<String> {
    let mut pieces = Vec::new();
    let bytes = text.as_bytes();
    let mut start = 0;
    for end in 0..=bytes.len() {
        if end == bytes.len() || at.contains(&bytes[end]) {
            if empty || start < end {
                pieces.push(text[start..end].to_string());
            }
            start = end + 1;
        }
    }
    pieces
}

/// What `str::lines` gives: the lines without their `\n` or `\r\n`, none
/// after a last `\n`.
fn lines(text: &str) -> Vec<String> {
    let mut lines = Vec::new();
    let bytes = text.as_bytes();
    let mut start = 0;
    for end in 0..bytes.len() {
        if bytes[end] == b'\n' {
            let mut last = end;
            if last > start && bytes[last - 1] == b'\r' {
                last -= 1;
            }
            lines.push(text[start..last].to_string());
            start = end + 1;
        }
    }
    if start < bytes.len() {
        lines.push(text[start..].to_string());
    }
    lines
}

fn words(text: &str) -> Vec<String> {
    split(text, b" \t\n\x0c\r", false)
}

fn command(words: &[String]) -> Command {
    let mut command = Command::new(words[0].as_str());
    for word in &words[1..] {
        command.arg(word.as_str());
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
        let status = match output.status.code() {
            Some(code) => cat(&["exit status: ", &decimal(code as u32 as usize)]),
            None => "ended by a signal".to_string(),
        };
        return Err(cat(&[&status, "\n", &trimmed(&output.stderr)]));
    }
    match String::from_utf8(output.stdout) {
        Ok(text) => Ok(text),
        Err(_) => Err("its answer is not valid UTF-8".to_string()),
    }
}

fn has_release_line(text: &str) -> bool {
    for line in &lines(text) {
        if starts(line, "release:") && starts(trim(&line[8..]), "1.") {
            return true;
        }
    }
    false
}

/// One C++ string literal of `text`, every byte a hex escape: safe for any
/// bytes, and each escape ends at the next backslash.
fn string_literal(text: &str) -> String {
    const HEX: &[u8; 16] = b"0123456789abcdef";
    let mut literal = "\"".to_string();
    for byte in text.bytes() {
        literal.push_str("\\x");
        literal.push(HEX[(byte >> 4) as usize] as char);
        literal.push(HEX[(byte & 15) as usize] as char);
    }
    literal.push_str("\"\n");
    literal
}

fn decimal(number: usize) -> String {
    let mut text = String::new();
    if number >= 10 {
        text = decimal(number / 10);
    }
    text.push((b'0' + (number % 10) as u8) as char);
    text
}

/// `text` indented, at most 20 lines of it.
fn quoted(text: &str) -> String {
    if trim(text).is_empty() {
        return "    (nothing)".to_string();
    }
    let mut quoted = String::new();
    let mut left = 20;
    for line in &lines(text) {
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
    let lines = lines(&String::from_utf8_lossy(said));
    if lines.len() <= 30 {
        return join(&lines, "\n");
    }
    cat(&[
        &join(&lines[..30], "\n"),
        "\n... (",
        &decimal(lines.len() - 30),
        " more lines)",
    ])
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

fn starts(text: &str, word: &str) -> bool {
    text.len() >= word.len() && text.as_bytes()[..word.len()] == *word.as_bytes()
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
        if text[at..at + word.len()] == *word {
            return Some(at);
        }
        at += 1;
    }
    None
}
