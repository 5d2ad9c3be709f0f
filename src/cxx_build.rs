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
// (which every platform's tools accept), and text and lists of it that are
// never freed (`Text`, `List`), like the strings, lists, commands and
// outputs that functions build or read (`kept` from the start): a function
// that holds nothing to free has no code to free it when a call in it
// panics, and at opt-level 0 that code is much of what rustc generates.
// Each closure, iterator adaptor, formatted string, value to drop or
// further instance of a generic function of the standard library is code
// that rustc must generate before the build can start.

use std::env::{var, VarError};
use std::fs;
use std::io;
use std::path::Path;
use std::process::{exit, Child, Command, Stdio};

/// Text that lives as long as the script, which runs for a moment: nothing
/// is freed, so rustc generates no code to free it.
pub type Text = &'static str;

/// A list of texts, never freed either.
pub type List = &'static [Text];

pub struct Build {
    /// The package's directory, which source names are relative to.
    root: Text,
    out: Text,
    triple: Text,
    os: Text,
    msvc: bool,
    /// What the script tells cargo, printed by `finish`.
    cargo: Text,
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
            msvc: env("CARGO_CFG_TARGET_ENV").unwrap_or("") == "msvc",
            cargo: "",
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
        self.cargo = cat(&[self.cargo, "cargo:", cat(parts), "\n"]);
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
        let underscored = join(split(self.triple, b"-", true), "_");
        let mut value = None;
        let keys: &[&str] = &[
            cat(&[name, "_", self.triple]),
            cat(&[name, "_", underscored]),
            cat(&["HOST_", name]),
            name,
        ];
        for key in keys {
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
        // Written raw, the text must not hold the literal's end: a text that
        // did would end it early and be compiled as code.
        if find(text, END_OF_LITERAL).is_some() {
            fail(&[
                "the version text holds `)tollgate\"`, which no `rustc -vV` prints:\n",
                excerpt(text),
            ]);
        }
        write(
            cat(&[self.out, "/rustc_vv.inc"]),
            cat(&["R\"tollgate(", text, END_OF_LITERAL, "\n"]),
        );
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
                    excerpt(text),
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
        let mut words: List = &[];
        let wrappers: &[Text] = &["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"];
        for name in wrappers {
            let wrapper = env(name).unwrap_or("");
            if !wrapper.is_empty() {
                words = list(&[words, &[wrapper]]);
            }
        }
        words = list(&[words, &[rustc, "-vV"]]);
        let mut answer = version_of(words);
        if words.len() > 2 && !matches!(answer, Ok(text) if has_release_line(text)) {
            answer = version_of(&[rustc, "-vV"]);
        }
        match answer {
            Ok(text) if has_release_line(text) => text,
            Ok(text) => fail(&[
                "cannot read the version of the Rust compiler: `",
                rustc,
                " -vV` printed no `release: 1.x.y` line:\n",
                excerpt(text),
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
    pub fn compiler(&mut self, gnu: &str, msvc: &str) -> List {
        let mut cxx = self.setting("CXX").unwrap_or("");
        if trim(cxx).is_empty() {
            cxx = if self.msvc { "cl.exe" } else { "c++" };
        }
        let flags = self.setting("CXXFLAGS").unwrap_or("");
        let line = if !self.msvc {
            cat(&[cxx, " ", gnu, " ", flags, " -DNDEBUG -fno-lto"])
        } else {
            let features = cat(&[",", env("CARGO_CFG_TARGET_FEATURE").unwrap_or(""), ","]);
            let runtime = if find(features, ",crt-static,").is_some() {
                "/MT "
            } else {
                "/MD "
            };
            cat(&[
                cxx,
                " /nologo ",
                runtime,
                msvc,
                " ",
                flags,
                " /DNDEBUG /GL-",
            ])
        };
        split(line, b" \t\n\x0c\r", false)
    }

    /// Compiles each unit, its sources one a line, relative to the
    /// package's directory, as one translation unit (a file that includes
    /// them), at most NUM_JOBS side by side; returns the objects. The
    /// includes are for quotes only (with the core's folder on the path, its
    /// time.h would hide <time.h>), OUT_DIR first, for rustc_vv.inc.
    pub fn compile(
        &self,
        compiler: &[Text],
        units: &[Text],
        includes: &[&str],
        version: Text,
    ) -> List {
        let jobs = jobs();
        // cl.exe takes options after `-` as well as after `/`.
        let mut options = list(&[compiler, &["-DTOLLGATE_RUSTC_VV"], self.include(self.out)]);
        for include in includes {
            options = list(&[options, self.include(self.path(include))]);
        }
        let mut objects: List = &[];
        // The compiles still running, in the order of their units: the
        // first is that of `units[objects.len() - running.len()]`.
        let running = kept(Vec::new());
        for unit in units {
            if running.len() >= jobs {
                let unit = units[objects.len() - running.len()];
                self.wait(compiler, unit, running, version);
            }
            let name = cat(&[self.out, "/unit-", decimal(objects.len())]);
            running.push(self.spawn(options, unit, name));
            objects = list(&[objects, &[cat(&[name, ".o"])]]);
        }
        while !running.is_empty() {
            let unit = units[objects.len() - running.len()];
            self.wait(compiler, unit, running, version);
        }
        objects
    }

    /// The options that add the folder `dir` for quoted includes.
    fn include(&self, dir: Text) -> List {
        if self.msvc {
            list(&[&[cat(&["/I", dir])]])
        } else {
            list(&[&["-iquote", dir]])
        }
    }

    /// Starts compiling `unit` to `name`.o, as the file `name`.cpp that
    /// includes its sources.
    fn spawn(&self, options: List, unit: Text, name: Text) -> Child {
        let source = cat(&[name, ".cpp"]);
        let mut text = "";
        for file in split(unit, b"\n", false) {
            text = cat(&[text, "#include \"", self.path(file), "\"\n"]);
        }
        write(source, text);
        let object = cat(&[name, ".o"]);
        let words = if self.msvc {
            list(&[options, &[cat(&["/Fo", object]), "-c", source]])
        } else {
            list(&[options, &["-o", object, "-c", source]])
        };
        match command(words).spawn() {
            Ok(child) => child,
            Err(error) => {
                // Read before the message is built, which then holds
                // nothing to free.
                let why = said(error);
                fail(&[
                    "cannot run the C++ compiler `",
                    options[0],
                    "`: ",
                    why,
                    "; tollgate needs a C++17 compiler: ",
                    self.install_hint(),
                ])
            }
        }
    }

    /// Waits for the first of the compiles `running`, that of `unit`; on a
    /// failure, for every other one too, so that no compiler outlives the
    /// script, and then ends the build with what the compiler said.
    fn wait(&self, compiler: &[Text], unit: Text, running: &mut Vec<Child>, version: Text) {
        let output = match running.remove(0).wait_with_output() {
            Ok(output) => kept(output),
            Err(error) => {
                let why = said(error);
                fail(&["cannot wait for `", compiler[0], "`: ", why])
            }
        };
        if output.status.success() {
            return;
        }
        while !running.is_empty() {
            let _ = running.remove(0).wait_with_output();
        }
        let all = cat(&[lossy(&output.stderr), lossy(&output.stdout)]);
        let said = excerpt(all);
        // The words of the static_assert in the core's version.cpp that
        // checks that the text is readable.
        if find(all, "cannot read the compiler version").is_some() {
            fail(&[
                "the version text of the Rust compiler could not be read:\n",
                excerpt(version),
                "\nIt needs a `release: 1.minor.patch` line (optionally -beta.N, -nightly or \
                 -dev) and, if any, a `commit-date: YYYY-MM-DD` line. The C++ compiler said:\n",
                said,
            ]);
        }
        fail(&[
            "compiling ",
            join(split(unit, b"\n", false), ", "),
            " with `",
            compiler[0],
            "` failed:\n",
            said,
        ])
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

    // --- The library ----------------------------------------------------------

    /// Archives the objects as OUT_DIR's static library `name` and links it.
    pub fn archive(&mut self, compiler: &[Text], name: &str, objects: &[Text]) {
        let program = match self.setting("AR") {
            Some(program) => program,
            None if self.msvc => "lib.exe",
            None => archiver_beside(compiler),
        };
        let (path, words) = if self.msvc {
            let path = cat(&[self.out, "/", name, ".lib"]);
            (
                path,
                list(&[&[program, "/NOLOGO", cat(&["/OUT:", path])], objects]),
            )
        } else {
            let path = cat(&[self.out, "/lib", name, ".a"]);
            (path, list(&[&[program, "crs", path], objects]))
        };
        // `ar` adds to an existing archive; start afresh so no stale object
        // stays.
        let _ = fs::remove_file(path);
        if let Err(error) = run(words) {
            fail(&["cannot run the archiver \"", program, "\": ", error]);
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
    if name_start(cxx) == 0 {
        path = "";
        let separator: &[u8] = if cfg!(windows) { b";" } else { b":" };
        for dir in split(env("PATH").unwrap_or(""), separator, false) {
            let file = cat(&[dir, "/", cxx]);
            if Path::new(file).is_file() {
                path = file;
                break;
            }
        }
    }
    // c++ and g++ are often links to the compiler's real name.
    if let Ok(real) = Path::new(path).canonicalize() {
        if let Some(real) = real.to_str() {
            path = cat(&[real]);
        }
    }
    let name = name_start(path);
    for (tool, ar) in ARCHIVERS {
        if let Some(at) = find(&path[name..], tool) {
            let at = name + at;
            let beside = cat(&[&path[0..at], ar, &path[at + tool.len()..]]);
            if Path::new(beside).is_file() {
                return beside;
            }
            break;
        }
    }
    "ar"
}

/// Each compiler's name and its toolchain's archiver, clang++ before clang.
const ARCHIVERS: &[(&str, &str)] = &[
    ("clang++", "llvm-ar"),
    ("clang", "llvm-ar"),
    ("g++", "gcc-ar"),
];

/// Where the file's name starts in `path`: after its last `/` or `\\`.
fn name_start(path: &str) -> usize {
    let bytes = path.as_bytes();
    let mut start = bytes.len();
    while start > 0 && bytes[start - 1] != b'/' && bytes[start - 1] != b'\\' {
        start -= 1;
    }
    start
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

/// The files a list names, one a line, `#` starting a comment line, each
/// relative to `dir`, which the result's names start with.
pub fn listed(dir: &str, names: Text) -> List {
    let mut files: List = &[];
    for line in split(names, b"\r\n", false) {
        let line = trim(line);
        if !line.is_empty() && !line.starts_with("#") {
            files = list(&[files, &[cat(&[dir, "/", line])]]);
        }
    }
    files
}

/// How many processes cargo lets the script run at once.
pub fn jobs() -> usize {
    let mut jobs = 0;
    for &digit in env("NUM_JOBS").unwrap_or("").as_bytes() {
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
    kept(text)
}

/// `value`, never freed: a function that builds its result in place there
/// holds nothing it would have to free if a call in it panicked.
fn kept<T>(value: T) -> &'static mut T {
    Box::leak(Box::new(value))
}

/// The parts one after the other.
pub fn cat(parts: &[&str]) -> Text {
    let text = kept(String::new());
    for part in parts {
        text.push_str(part);
    }
    text
}

/// The pieces one after the other, `between` between them.
fn join(pieces: &[Text], between: &str) -> Text {
    let text = kept(String::new());
    for piece in pieces {
        if !text.is_empty() {
            text.push_str(between);
        }
        text.push_str(piece);
    }
    text
}

/// The lists one after the other.
pub fn list(parts: &[&[Text]]) -> List {
    let list = kept(Vec::new());
    for part in parts {
        for item in *part {
            list.push(*item);
        }
    }
    list
}

/// The pieces of `text` between the bytes in `at`, the empty ones too if
/// `empty`.
fn split(text: Text, at: &[u8], empty: bool) -> List {
    let pieces = kept(Vec::new());
    let bytes = text.as_bytes();
    let mut start = 0;
    for end in 0..bytes.len() + 1 {
        if end == bytes.len() || at.contains(&bytes[end]) {
            if empty || start < end {
                pieces.push(&text[start..end]);
            }
            start = end + 1;
        }
    }
    pieces
}

/// The program `words[0]` with the rest for arguments, reading nothing,
/// its output captured.
fn command(words: &[Text]) -> &'static mut Command {
    let command = kept(Command::new(words[0]));
    for word in &words[1..] {
        command.arg(word);
    }
    command
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped());
    command
}

/// Runs `words` to its end: what it printed if it succeeds, else what went
/// wrong.
fn run(words: &[Text]) -> Result<&'static [u8], Text> {
    let output = match command(words).output() {
        Ok(output) => kept(output),
        Err(error) => return Err(said(error)),
    };
    if !output.status.success() {
        return Err(keep(format!(
            "{}\n{}",
            output.status,
            excerpt(lossy(&output.stderr))
        )));
    }
    Ok(&output.stdout)
}

/// What `words`, a program and `-vV`, answers.
fn version_of(words: &[Text]) -> Result<Text, Text> {
    match run(words) {
        Ok(printed) => match std::str::from_utf8(printed) {
            Ok(text) => Ok(text),
            Err(_) => Err("its answer is not valid UTF-8"),
        },
        Err(error) => Err(error),
    }
}

fn has_release_line(text: Text) -> bool {
    for line in split(text, b"\r\n", false) {
        if line.starts_with("release:") && trim(&line[8..]).starts_with("1.") {
            return true;
        }
    }
    false
}

/// How the raw literal of the version text ends.
const END_OF_LITERAL: &str = ")tollgate\"";

fn decimal(number: usize) -> Text {
    let digit = &"0123456789"[number % 10..number % 10 + 1];
    if number < 10 {
        return digit;
    }
    cat(&[decimal(number / 10), digit])
}

/// `text`'s lines that are not blank, indented, at most 20 of them.
fn excerpt(text: Text) -> Text {
    let lines = split(text, b"\r\n", false);
    if lines.is_empty() {
        return "    (nothing)";
    }
    let shown = lines.len().min(20);
    let excerpt = cat(&["    ", join(&lines[0..shown], "\n    ")]);
    if shown == lines.len() {
        return excerpt;
    }
    cat(&[
        excerpt,
        "\n    ... (",
        decimal(lines.len() - shown),
        " more lines)",
    ])
}

/// A tool's output as text.
fn lossy(said: &[u8]) -> Text {
    keep(String::from_utf8_lossy(said).into_owned())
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
