// Compiles C++ sources into a static library for a build script: tollgate's
// build.rs and cargo-tollgate's include this file. The compiler and the
// archiver are found as the cc crate finds them; the version text of the Rust
// compiler becomes a string literal that the core reads; cargo's
// instructions are printed only once the library is built, so that a
// failure's message is all cargo shows of the script.
//
// Written for rustc to compile quickly, since the build waits for it: plain
// loops, text joined by `cat` (the formatting macros only show what std
// alone can say: an error, an exit status), paths as text joined with `/`
// (which every platform's tools accept), and text that is never freed
// (`Text`): each closure, iterator adaptor, formatted string, value to drop
// or further instance of a generic function of the standard library is code
// that rustc must generate before the build can start.

use std::env::{var, VarError};
use std::fs;
use std::io;
use std::process::{exit, Child, Command, Output, Stdio};

/// Text that lives as long as the script, which runs for a moment: nothing
/// is freed, so rustc generates no code to free it.
pub type Text = &'static str;

pub struct Build {
    /// The package's directory, which source names are relative to.
    root: Text,
    out: Text,
    triple: Text,
    os: Text,
    msvc: bool,
    /// What the script tells cargo, printed by `finish`.
    cargo: String,
}

impl Build {
    pub fn new() -> Build {
        let out = match env("OUT_DIR") {
            Some(out) => out,
            None => fail(&["OUT_DIR is not set: run this script through cargo"]),
        };
        Build {
            root: env("CARGO_MANIFEST_DIR").unwrap_or(""),
            out,
            triple: env("TARGET").unwrap_or(""),
            os: env("CARGO_CFG_TARGET_OS").unwrap_or(""),
            msvc: env("CARGO_CFG_TARGET_ENV") == Some("msvc"),
            cargo: String::new(),
        }
    }

    /// The file `name`, relative to the package's directory.
    pub fn path(&self, name: &str) -> Text {
        cat(&[self.root, "/", name])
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
        print!("{}", self.cargo);
    }

    /// A tool setting as the cc crate looks it up: for this target, then for
    /// the host (a proc-macro and a cargo subcommand are built for the
    /// host), then plain.
    pub fn setting(&mut self, name: &str) -> Option<Text> {
        let underscored = join(&split(self.triple, b"-", true), "_");
        let mut value = None;
        for key in &[
            cat(&[name, "_", self.triple]),
            cat(&[name, "_", underscored]),
            cat(&["HOST_", name]),
            name,
        ] {
            if value.is_none() {
                value = env(key);
            }
            self.tell(&["rerun-if-env-changed=", key]);
        }
        value
    }

    // --- The version of the Rust compiler ---------------------------------

    /// What `rustc -vV` says for the compiler that builds this package, or
    /// the text the user gave in TOLLGATE_RUSTC_VERSION for a compiler that
    /// cannot answer; written to OUT_DIR/rustc_vv.inc as a string literal.
    /// Only the release line is checked here: the core reads the rest, once.
    pub fn rustc_version(&mut self) -> Text {
        let text = self.rustc_vv();
        write(cat(&[self.out, "/rustc_vv.inc"]), string_literal(text));
        text
    }

    fn rustc_vv(&mut self) -> Text {
        self.tell(&["rerun-if-env-changed=TOLLGATE_RUSTC_VERSION"]);
        match var("TOLLGATE_RUSTC_VERSION") {
            Ok(text) => {
                let text = keep(text);
                if has_release_line(text) {
                    return text;
                }
                fail(&[
                    "TOLLGATE_RUSTC_VERSION must hold what `rustc -vV` prints, at least its \
                     `release: 1.x.y` line; it holds:\n",
                    quoted(text),
                ])
            }
            Err(VarError::NotUnicode(_)) => fail(&["TOLLGATE_RUSTC_VERSION is not valid UTF-8"]),
            Err(VarError::NotPresent) => {}
        }
        let rustc = env("RUSTC").unwrap_or("rustc");
        // Cargo runs the compiler as `RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER
        // RUSTC`, leaving out the wrappers it does not have. A wrapper may
        // answer with a version of its own (clippy-driver does); then the
        // compiler is asked.
        let mut words = Vec::new();
        for name in &["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"] {
            let wrapper = env(name).unwrap_or("");
            if !wrapper.is_empty() {
                words.push(wrapper);
            }
        }
        if !words.is_empty() {
            words.push(rustc);
            if let Ok(text) = version_of(&words) {
                if has_release_line(text) {
                    return text;
                }
            }
        }
        match version_of(&[rustc]) {
            Ok(text) if has_release_line(text) => text,
            Ok(text) => fail(&[
                "cannot read the version of the Rust compiler: `",
                rustc,
                " -vV` printed no `release: 1.x.y` line:\n",
                quoted(text),
                "\nSet TOLLGATE_RUSTC_VERSION to the text `rustc -vV` would print.",
            ]),
            Err(error) => fail(&["cannot run `", rustc, " -vV`: ", error]),
        }
    }

    // --- Compiling ----------------------------------------------------------

    /// The command line that compiles a unit, less the unit, its object and
    /// its includes: CXX (which may carry a launcher or options: `sccache
    /// g++`, `clang++ -m64`), then `gnu` or `msvc`, then CXXFLAGS, which can
    /// say otherwise, except for what follows them: assertions never live in
    /// what is built, and the objects must be machine code (LTO's are
    /// compiler IR, in which rustc's link finds none of the symbols).
    pub fn compiler(&mut self, gnu: &str, msvc: &str) -> Vec<Text> {
        let mut compiler = words(self.setting("CXX").unwrap_or(""));
        let mut options = cat(&[gnu, " "]);
        if self.msvc {
            if compiler.is_empty() {
                compiler.push("cl.exe");
            }
            let features = cat(&[",", env("CARGO_CFG_TARGET_FEATURE").unwrap_or(""), ","]);
            let runtime = if find(features, ",crt-static,").is_some() {
                "/MT "
            } else {
                "/MD "
            };
            options = cat(&["/nologo ", runtime, msvc, " "]);
        } else if compiler.is_empty() {
            compiler.push("c++");
        }
        let after = if self.msvc {
            " /DNDEBUG /GL-"
        } else {
            " -DNDEBUG -fno-lto"
        };
        let flags = self.setting("CXXFLAGS").unwrap_or("");
        compiler.append(&mut words(cat(&[options, flags, after])));
        compiler
    }

    /// Compiles each unit, its sources one a line, relative to the
    /// package's directory, as one translation unit (a unity file when it
    /// holds more than one), at most NUM_JOBS side by side; returns the
    /// objects. The includes are for quotes only (with the core's folder on
    /// the path, its time.h would hide <time.h>), OUT_DIR first, for
    /// rustc_vv.inc.
    pub fn compile(
        &self,
        compiler: &[Text],
        units: &[Text],
        includes: &[&str],
        version: Text,
    ) -> Vec<Text> {
        let jobs = jobs();
        let mut dirs = Vec::new();
        dirs.push(self.out);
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
                self.wait(compiler, units[done], &mut running, version);
                done += 1;
            }
            let object = cat(&[self.out, "/unit-", decimal(objects.len()), ".o"]);
            running.push(self.spawn(compiler, unit, objects.len(), &dirs, object));
            objects.push(object);
        }
        while !running.is_empty() {
            self.wait(compiler, units[done], &mut running, version);
            done += 1;
        }
        objects
    }

    fn spawn(
        &self,
        compiler: &[Text],
        unit: Text,
        index: usize,
        dirs: &[Text],
        object: &str,
    ) -> Child {
        let files = lines(unit);
        let mut source = self.path(files[0]);
        if files.len() > 1 {
            source = cat(&[self.out, "/unit-", decimal(index), ".cpp"]);
            let mut text = "";
            for file in &files {
                text = cat(&[text, "#include \"", self.path(file), "\"\n"]);
            }
            write(source, text);
        }
        let mut command = command(compiler);
        command.arg(if self.msvc {
            "/DTOLLGATE_RUSTC_VV"
        } else {
            "-DTOLLGATE_RUSTC_VV"
        });
        for dir in dirs {
            if self.msvc {
                command.arg(cat(&["/I", dir]));
            } else {
                command.arg("-iquote").arg(dir);
            }
        }
        if self.msvc {
            command.arg(cat(&["/Fo", object]));
        } else {
            command.arg("-o").arg(object);
        }
        command.arg("-c").arg(source);
        match command
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
        {
            Ok(child) => child,
            Err(error) => fail(&[
                "cannot run the C++ compiler `",
                compiler[0],
                "`: ",
                said(error),
                "; tollgate needs a C++17 compiler: ",
                self.install_hint(),
            ]),
        }
    }

    /// Waits for the first of the compiles `running`, that of `unit`; on a
    /// failure, for every other one too, so that no compiler outlives the
    /// script, and then ends the build.
    fn wait(&self, compiler: &[Text], unit: Text, running: &mut Vec<Child>, version: Text) {
        let output = match running.remove(0).wait_with_output() {
            Ok(output) if output.status.success() => return,
            Ok(output) => output,
            Err(error) => fail(&["cannot wait for `", compiler[0], "`: ", said(error)]),
        };
        while !running.is_empty() {
            let _ = running.remove(0).wait_with_output();
        }
        self.compile_failed(compiler[0], unit, output, version)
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

    fn compile_failed(&self, cxx: &str, unit: Text, mut output: Output, version: Text) -> ! {
        output.stderr.extend_from_slice(&output.stdout);
        let said = trimmed(&output.stderr);
        let files = lines(unit);
        // The file that reads rustc_vv.inc static_asserts that the text is
        // readable.
        let mut reads_version = false;
        for file in &files {
            reads_version |= mentions(read(self.path(file)), "rustc_vv.inc");
        }
        if reads_version && (mentions(said, "static assert") || mentions(said, "static_assert")) {
            fail(&[
                "the version text of the Rust compiler could not be read:\n",
                quoted(version),
                "\nIt needs a `release: 1.minor.patch` line (optionally -beta.N, -nightly or \
                 -dev) and, if any, a `commit-date: YYYY-MM-DD` line. The C++ compiler said:\n",
                said,
            ]);
        }
        fail(&[
            "compiling ",
            join(&files, ", "),
            " with `",
            cxx,
            "` failed:\n",
            said,
        ])
    }

    // --- The library ----------------------------------------------------------

    /// Archives the objects as OUT_DIR's static library `name` and links it.
    pub fn archive(&mut self, compiler: &[Text], name: &str, objects: &[Text]) {
        let path = if self.msvc {
            cat(&[self.out, "/", name, ".lib"])
        } else {
            cat(&[self.out, "/lib", name, ".a"])
        };
        let program = match self.setting("AR") {
            Some(program) => program,
            None if self.msvc => "lib.exe",
            None => archiver_beside(compiler),
        };
        // `ar` adds to an existing archive; start afresh so no stale object
        // stays.
        let _ = fs::remove_file(path);
        let mut words = Vec::new();
        words.push(program);
        if self.msvc {
            words.push("/NOLOGO");
            words.push(cat(&["/OUT:", path]));
        } else {
            words.push("crs");
            words.push(path);
        }
        for object in objects {
            words.push(object);
        }
        match command(&words).output() {
            Ok(output) if output.status.success() => {}
            Ok(output) => fail(&[
                "archiving with \"",
                program,
                "\" failed:\n",
                trimmed(&output.stderr),
            ]),
            Err(error) => fail(&["cannot run the archiver \"", program, "\": ", said(error)]),
        }
        self.tell(&["rustc-link-search=native=", self.out]);
        self.tell(&["rustc-link-lib=static=", name]);
    }

    /// Links the C++ standard library as the platform's usual compiler does,
    /// if the objects `need` it or CXXSTDLIB names one.
    pub fn link_runtime(&mut self, need: bool) {
        let runtime = match self.setting("CXXSTDLIB") {
            Some(runtime) => runtime,
            None if !need || self.msvc => "",
            None if self.os == "macos" || self.os == "freebsd" || self.os == "openbsd" => "c++",
            None => "stdc++",
        };
        if !runtime.is_empty() {
            self.tell(&["rustc-link-lib=", runtime]);
        }
    }
}

/// The archiver of the compiler's own toolchain when it stands beside the
/// compiler: `gcc-ar` for g++ (`x86_64-linux-gnu-gcc-ar-12` for
/// `x86_64-linux-gnu-g++-12`), `llvm-ar` for clang. Plain `ar` loads every
/// plug-in in the system's bfd-plugins folder, LLVM's among them, which
/// takes several times as long as archiving.
fn archiver_beside(compiler: &[Text]) -> Text {
    // The compiler is the last word before the options: a launcher comes
    // first.
    let mut cxx = compiler[0];
    for word in &compiler[1..] {
        if word.starts_with("-") {
            break;
        }
        cxx = word;
    }
    let mut path = cxx;
    if find(cxx, "/").is_none() && find(cxx, "\\").is_none() {
        path = "";
        let separator: &[u8] = if cfg!(windows) { b";" } else { b":" };
        for dir in &split(env("PATH").unwrap_or(""), separator, false) {
            let file = cat(&[dir, "/", cxx]);
            if is_file(file) {
                path = file;
                break;
            }
        }
    }
    // c++ and g++ are often links to the compiler's real name.
    if let Ok(real) = fs::canonicalize(path) {
        if let Some(real) = real.to_str() {
            path = cat(&[real]);
        }
    }
    let mut name = path.len();
    while name > 0 && path.as_bytes()[name - 1] != b'/' && path.as_bytes()[name - 1] != b'\\' {
        name -= 1;
    }
    for (tool, ar) in &[
        ("clang++", "llvm-ar"),
        ("clang", "llvm-ar"),
        ("g++", "gcc-ar"),
    ] {
        if let Some(at) = find(&path[name..], tool) {
            let at = name + at;
            let beside = cat(&[&path[..at], ar, &path[at + tool.len()..]]);
            if is_file(beside) {
                return beside;
            }
            break;
        }
    }
    "ar"
}

/// Ends the build with one readable message instead of a panic's backtrace.
pub fn fail(message: &[&str]) -> ! {
    eprintln!("error: {}", cat(message));
    exit(1)
}

/// What an error of the system says.
fn said(error: io::Error) -> Text {
    keep(format!("{}", error))
}

pub fn read(path: &str) -> Text {
    match fs::read_to_string(path) {
        Ok(text) => keep(text),
        Err(error) => fail(&["cannot read ", path, ": ", said(error)]),
    }
}

fn write(path: &str, contents: &str) {
    if let Err(error) = fs::write(path, contents) {
        fail(&["cannot write ", path, ": ", said(error)]);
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
pub fn listed(dir: &str, list: Text) -> Vec<Text> {
    let mut files = Vec::new();
    for line in &lines(list) {
        let line = trim(line);
        if !line.is_empty() && !line.starts_with("#") {
            files.push(cat(&[dir, "/", line]));
        }
    }
    files
}

/// How many processes cargo lets the script run at once.
pub fn jobs() -> usize {
    let mut jobs = 0;
    for digit in env("NUM_JOBS").unwrap_or("").bytes() {
        if !digit.is_ascii_digit() {
            return 1;
        }
        jobs = jobs * 10 + (digit - b'0') as usize;
    }
    jobs.max(1)
}

/// The variable `name` when it is set to Unicode.
fn env(name: &str) -> Option<Text> {
    match var(name) {
        Ok(value) => Some(keep(value)),
        Err(_) => None,
    }
}

fn keep(text: String) -> Text {
    Box::leak(Box::new(text))
}

/// The parts one after the other.
pub fn cat(parts: &[&str]) -> Text {
    let mut text = String::new();
    for part in parts {
        text.push_str(part);
    }
    keep(text)
}

/// The pieces one after the other, `between` between them.
fn join(pieces: &[Text], between: &str) -> Text {
    let mut text = String::new();
    for piece in pieces {
        if !text.is_empty() {
            text.push_str(between);
        }
        text.push_str(piece);
    }
    keep(text)
}

/// The pieces of `text` between the bytes in `at`, the empty ones too if
/// `empty`.
fn split(text: Text, at: &[u8], empty: bool) -> Vec<Text> {
    let mut pieces = Vec::new();
    let bytes = text.as_bytes();
    let mut start = 0;
    for end in 0..=bytes.len() {
        if end == bytes.len() || at.contains(&bytes[end]) {
            if empty || start < end {
                pieces.push(&text[start..end]);
            }
            start = end + 1;
        }
    }
    pieces
}

/// What `str::lines` gives: the lines without their `\n` or `\r\n`, none
/// after a last `\n`.
fn lines(text: Text) -> Vec<Text> {
    let mut lines = Vec::new();
    let bytes = text.as_bytes();
    let mut start = 0;
    for end in 0..bytes.len() {
        if bytes[end] == b'\n' {
            let mut last = end;
            if last > start && bytes[last - 1] == b'\r' {
                last -= 1;
            }
            lines.push(&text[start..last]);
            start = end + 1;
        }
    }
    if start < bytes.len() {
        lines.push(&text[start..]);
    }
    lines
}

fn words(text: Text) -> Vec<Text> {
    split(text, b" \t\n\x0c\r", false)
}

fn command(words: &[Text]) -> Command {
    let mut command = Command::new(words[0]);
    for word in &words[1..] {
        command.arg(word);
    }
    command.stdin(Stdio::null());
    command
}

/// What the program `words` answers to `-vV`.
fn version_of(words: &[Text]) -> Result<Text, Text> {
    let output = match command(words).arg("-vV").output() {
        Ok(output) => output,
        Err(error) => return Err(said(error)),
    };
    if !output.status.success() {
        return Err(keep(format!(
            "{}\n{}",
            output.status,
            trimmed(&output.stderr)
        )));
    }
    match String::from_utf8(output.stdout) {
        Ok(text) => Ok(keep(text)),
        Err(_) => Err("its answer is not valid UTF-8"),
    }
}

fn has_release_line(text: Text) -> bool {
    for line in &lines(text) {
        if line.starts_with("release:") && trim(&line[8..]).starts_with("1.") {
            return true;
        }
    }
    false
}

/// One C++ string literal of `text`, every byte a hex escape: safe for any
/// bytes, and each escape ends at the next backslash.
fn string_literal(text: &str) -> Text {
    const HEX: &[u8; 16] = b"0123456789abcdef";
    let mut literal = String::new();
    literal.push('"');
    for byte in text.bytes() {
        literal.push_str("\\x");
        literal.push(HEX[(byte >> 4) as usize] as char);
        literal.push(HEX[(byte & 15) as usize] as char);
    }
    literal.push_str("\"\n");
    keep(literal)
}

fn decimal(number: usize) -> Text {
    let digit = &"0123456789"[number % 10..number % 10 + 1];
    if number < 10 {
        return digit;
    }
    cat(&[decimal(number / 10), digit])
}

/// `text` indented, at most 20 lines of it.
fn quoted(text: Text) -> Text {
    if trim(text).is_empty() {
        return "    (nothing)";
    }
    let lines = lines(text);
    let mut quoted = String::new();
    for line in &lines[..lines.len().min(20)] {
        if !quoted.is_empty() {
            quoted.push('\n');
        }
        quoted.push_str("    ");
        quoted.push_str(line);
    }
    keep(quoted)
}

/// A tool's output, cut to its first 30 lines.
fn trimmed(said: &[u8]) -> Text {
    let lines = lines(keep(String::from_utf8_lossy(said).into_owned()));
    if lines.len() <= 30 {
        return join(&lines, "\n");
    }
    cat(&[
        join(&lines[..30], "\n"),
        "\n... (",
        decimal(lines.len() - 30),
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

/// Whether `text` holds `word`, which is in lower case, in any case.
fn mentions(text: &str, word: &str) -> bool {
    find(keep(text.to_ascii_lowercase()), word).is_some()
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
