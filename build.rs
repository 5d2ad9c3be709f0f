// Builds the C++ core into a static library linked into the proc-macro: asks
// the compiler that builds this crate for its version, hands that text to the
// core as a string literal, compiles src/sources.txt and links the result.
// Written with plain loops: every iterator adaptor is code that rustc must
// generate before the build can start.

use std::env::{var, var_os};
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{exit, Command, Output, Stdio};

/// At most this many translation units, fewer when cargo grants fewer jobs:
/// a workspace build is already parallel. The core's headers are light, so a
/// unit costs little more than its own code (bench/README.md measures the
/// choice: on many cores four units halve the wall time of one for 25% more
/// CPU time; on two cores two are the fastest).
const UNITS: usize = 4;

struct Target {
    triple: String,
    os: String,
    msvc: bool,
}

fn main() {
    let out = PathBuf::from(var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let src = PathBuf::from(var_os("CARGO_MANIFEST_DIR").expect("cargo sets it")).join("src");
    let target = Target {
        triple: var("TARGET").unwrap_or_default(),
        os: var("CARGO_CFG_TARGET_OS").unwrap_or_default(),
        msvc: var("CARGO_CFG_TARGET_ENV").as_deref() == Ok("msvc"),
    };
    // Printed once the library is built, so that a failure's message is all
    // that cargo shows of this script.
    let mut cargo = vec!["rerun-if-changed=build.rs".to_string()];
    let version = rustc_version(&mut cargo);
    write(&out.join("rustc_vv.inc"), &string_literal(&version));
    let list = src.join("sources.txt");
    let mut sources = Vec::new();
    let mut inputs = vec![list.clone()];
    for line in read(&list).lines() {
        let line = line.trim();
        if !line.is_empty() && !line.starts_with('#') {
            sources.push(line.to_string());
            inputs.push(src.join(line));
        }
    }
    headers(&src, &mut inputs);

    let compiler = compiler(&target, &mut cargo);
    let objects = compile(&compiler, &target, &src, &sources, &out, &version);
    archive(&target, &out, &objects, &mut cargo);
    cargo.push(format!("rustc-link-search=native={}", out.display()));
    cargo.push("rustc-link-lib=static=tollgate_core".to_string());
    // The C++ standard library, as the platform's usual compiler links it.
    let runtime = match tool(&target, "CXXSTDLIB", &mut cargo) {
        Some(runtime) => runtime,
        None if target.msvc => String::new(),
        None if target.os == "macos" || target.os == "freebsd" => "c++".to_string(),
        None => "stdc++".to_string(),
    };
    if !runtime.is_empty() {
        cargo.push(format!("rustc-link-lib={}", runtime));
    }
    for file in inputs {
        cargo.push(format!("rerun-if-changed={}", file.display()));
    }
    for line in cargo {
        println!("cargo:{}", line);
    }
}

/// Ends the build with one readable message instead of a panic's backtrace.
fn fail(message: &str) -> ! {
    eprintln!("error: {}", message.trim_end());
    exit(1)
}

fn read(path: &Path) -> String {
    match fs::read_to_string(path) {
        Ok(text) => text,
        Err(error) => fail(&format!("cannot read {}: {}", path.display(), error)),
    }
}

fn write(path: &Path, contents: &str) {
    if let Err(error) = fs::write(path, contents) {
        fail(&format!("cannot write {}: {}", path.display(), error));
    }
}

/// Adds every header under `dir`: what the sources may include.
fn headers(dir: &Path, found: &mut Vec<PathBuf>) {
    for entry in fs::read_dir(dir).into_iter().flatten().flatten() {
        let path = entry.path();
        if path.is_dir() {
            headers(&path, found);
        } else if path.extension() == Some("h".as_ref()) {
            found.push(path);
        }
    }
}

/// A tool setting as the cc crate looks it up: for this target, then for
/// the host (a proc-macro is always built for the host), then plain.
fn tool(target: &Target, name: &str, cargo: &mut Vec<String>) -> Option<String> {
    let mut underscored = target.triple.clone().into_bytes();
    for byte in &mut underscored {
        if *byte == b'-' {
            *byte = b'_';
        }
    }
    let underscored = String::from_utf8_lossy(&underscored);
    let mut value = None;
    for key in [
        format!("{}_{}", name, target.triple),
        format!("{}_{}", name, underscored),
        format!("HOST_{}", name),
        name.to_string(),
    ] {
        if value.is_none() {
            value = var(&key).ok();
        }
        cargo.push(format!("rerun-if-env-changed={}", key));
    }
    value
}

fn words(text: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in text.split_whitespace() {
        words.push(word.to_string());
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

// --- The version of the Rust compiler --------------------------------------

/// What `rustc -vV` says for the compiler that builds this crate, or the text
/// the user gave in TOLLGATE_RUSTC_VERSION for a compiler that cannot answer.
fn rustc_version(cargo: &mut Vec<String>) -> String {
    cargo.push("rerun-if-env-changed=TOLLGATE_RUSTC_VERSION".to_string());
    if let Some(text) = var_os("TOLLGATE_RUSTC_VERSION") {
        let text = match text.into_string() {
            Ok(text) => text,
            Err(_) => fail("TOLLGATE_RUSTC_VERSION is not valid UTF-8"),
        };
        if !has_release_line(&text) {
            fail(&format!(
                "TOLLGATE_RUSTC_VERSION must hold what `rustc -vV` prints, at least its \
                 `release: 1.x.y` line; it holds:\n{}",
                quoted(&text)
            ));
        }
        return text;
    }
    let rustc = var("RUSTC").unwrap_or_else(|_| "rustc".to_string());
    // Cargo runs the compiler as `RUSTC_WRAPPER RUSTC_WORKSPACE_WRAPPER RUSTC`,
    // leaving out the wrappers it does not have. A wrapper may answer with a
    // version of its own (clippy-driver does); then the compiler is asked.
    let mut words = Vec::new();
    for name in ["RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER"] {
        match var(name) {
            Ok(wrapper) if !wrapper.is_empty() => words.push(wrapper),
            _ => {}
        }
    }
    if !words.is_empty() {
        words.push(rustc.clone());
        match version_of(&words) {
            Ok(text) if has_release_line(&text) => return text,
            _ => {}
        }
    }
    match version_of(std::slice::from_ref(&rustc)) {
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

/// What the program `words` answers to `-vV`.
fn version_of(words: &[String]) -> Result<String, String> {
    let output = match command(words).arg("-vV").output() {
        Ok(output) => output,
        Err(error) => return Err(error.to_string()),
    };
    if !output.status.success() {
        return Err(format!("{}\n{}", output.status, trimmed(&output.stderr)));
    }
    String::from_utf8(output.stdout).map_err(|_| "its answer is not valid UTF-8".to_string())
}

/// The minimal check made here; the C++ core reads the rest.
fn has_release_line(text: &str) -> bool {
    for line in text.lines() {
        if line.starts_with("release:") && line[8..].trim_start().starts_with("1.") {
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
    if text.trim().is_empty() {
        return "    (nothing)".to_string();
    }
    let mut quoted = String::new();
    for line in text.lines().take(20) {
        if !quoted.is_empty() {
            quoted.push('\n');
        }
        quoted.push_str("    ");
        quoted.push_str(line);
    }
    quoted
}

/// A tool's output, cut to what a reader takes in.
fn trimmed(said: &[u8]) -> String {
    let text = String::from_utf8_lossy(said);
    let mut shown = String::new();
    for (i, line) in text.lines().enumerate() {
        if i == 30 {
            let more = text.lines().count() - 30;
            return format!("{}... ({} more lines)", shown, more);
        }
        shown.push_str(line);
        shown.push('\n');
    }
    shown
}

/// Whether `text` holds `word`, which is in lower case, in any case.
fn mentions(text: &str, word: &str) -> bool {
    let text = text.to_ascii_lowercase();
    for window in text.as_bytes().windows(word.len()) {
        if window == word.as_bytes() {
            return true;
        }
    }
    false
}

// --- The C++ core --------------------------------------------------------------

/// The command line that compiles a unit, less the unit and its object.
fn compiler(target: &Target, cargo: &mut Vec<String>) -> Vec<String> {
    // CXX may carry a launcher or options: `sccache g++`, `clang++ -m64`.
    let mut compiler = words(&tool(target, "CXX", cargo).unwrap_or_default());
    if compiler.is_empty() {
        compiler.push(if target.msvc { "cl.exe" } else { "c++" }.to_string());
    }
    // -O1 whatever OPT_LEVEL says: cargo builds proc-macros at opt-level 0,
    // and unoptimised C++ costs many times more in every macro call while
    // compiling hardly faster. CXXFLAGS come after and can say otherwise,
    // except for what follows them: assertions never live in the plug-in, and
    // the objects must be machine code (LTO's are compiler IR, in which
    // rustc's link finds none of the core's symbols). The core throws
    // nothing and asks no type at run time, so it carries no tables for it.
    let crt_static = var("CARGO_CFG_TARGET_FEATURE").map_or(false, |features| {
        features.split(',').any(|feature| feature == "crt-static")
    });
    let (before, after) = if !target.msvc {
        (
            "-std=c++17 -fPIC -O1 -fno-exceptions -fno-rtti",
            "-DNDEBUG -fno-lto",
        )
    } else if crt_static {
        ("/nologo /std:c++17 /GR- /MT /O2", "/DNDEBUG /GL-")
    } else {
        ("/nologo /std:c++17 /GR- /MD /O2", "/DNDEBUG /GL-")
    };
    compiler.append(&mut words(before));
    compiler.append(&mut words(
        &tool(target, "CXXFLAGS", cargo).unwrap_or_default(),
    ));
    compiler.append(&mut words(after));
    compiler
}

/// Compiles the sources as a few unity files side by side; returns the
/// objects. The largest source left goes to the unit with the fewest bytes.
fn compile(
    compiler: &[String],
    target: &Target,
    src: &Path,
    sources: &[String],
    out: &Path,
    version: &str,
) -> Vec<PathBuf> {
    let jobs = var("NUM_JOBS").ok().and_then(|jobs| jobs.parse().ok());
    let count = UNITS.min(jobs.unwrap_or(1)).min(sources.len()).max(1);
    let mut left = Vec::new();
    for source in sources {
        left.push((
            fs::metadata(src.join(source)).map_or(0, |m| m.len()),
            source,
        ));
    }
    let mut units = vec![(0, Vec::new()); count];
    while let Some(largest) = (0..left.len()).max_by_key(|&i| left[i].0) {
        let (size, source) = left.swap_remove(largest);
        let unit = units.iter_mut().min_by_key(|unit| unit.0).expect("a unit");
        unit.0 += size;
        unit.1.push(source.as_str());
    }
    let mut children = Vec::new();
    let mut objects = Vec::new();
    for (i, (_, files)) in units.into_iter().enumerate() {
        let unit = out.join(format!("core-{}.cpp", i));
        let mut text = String::new();
        for file in &files {
            text.push_str(&format!("#include \"{}\"\n", src.join(file).display()));
        }
        write(&unit, &text);
        let object = out.join(format!("core-{}.o", i));
        let mut command = command(compiler);
        // OUT_DIR, for rustc_vv.inc, is the only include directory, and for
        // quotes only: with src/ on the path, src/time.h would hide <time.h>.
        if target.msvc {
            command
                .arg("/DTOLLGATE_RUSTC_VV")
                .arg(format!("/I{}", out.display()));
            command.arg(format!("/Fo{}", object.display()));
        } else {
            command.arg("-DTOLLGATE_RUSTC_VV").arg("-iquote").arg(out);
            command.arg("-o").arg(&object);
        }
        command.arg("-c").arg(&unit);
        match command
            .stdout(Stdio::piped())
            .stderr(Stdio::piped())
            .spawn()
        {
            Ok(child) => children.push((files, child)),
            Err(error) => fail(&format!(
                "cannot run the C++ compiler `{}`: {}; tollgate needs a C++17 compiler: {}",
                compiler[0],
                error,
                install_hint(target)
            )),
        }
        objects.push(object);
    }
    let mut outputs = Vec::new();
    for (files, child) in children {
        outputs.push((files, child.wait_with_output()));
    }
    for (files, output) in outputs {
        match output {
            Ok(output) if output.status.success() => {}
            Ok(output) => compile_failed(&compiler[0], src, &files, &output, version),
            Err(error) => fail(&format!("cannot wait for `{}`: {}", compiler[0], error)),
        }
    }
    objects
}

/// How to get a C++ compiler on the target's platform.
fn install_hint(target: &Target) -> &'static str {
    if target.msvc {
        "build from a \"Developer PowerShell for VS\" or \"Developer Command Prompt for VS\" \
         (only there is cl.exe on PATH), or name a compiler in CXX"
    } else if target.os == "windows" {
        "install MinGW-w64's g++, or name a compiler in CXX"
    } else if target.os == "macos" {
        "install Xcode's command-line tools (`xcode-select --install`), or name a compiler in CXX"
    } else {
        "install g++ or clang++, or name one in CXX"
    }
}

fn compile_failed(cxx: &str, src: &Path, files: &[&str], output: &Output, version: &str) -> ! {
    let mut said = output.stderr.clone();
    said.extend_from_slice(&output.stdout);
    let said = trimmed(&said);
    // The file that reads rustc_vv.inc static_asserts that the text is readable.
    let mut names = String::new();
    let mut reads_version = false;
    for file in files {
        names.push_str(&format!(", src/{}", file));
        reads_version |= mentions(&read(&src.join(file)), "rustc_vv.inc");
    }
    if reads_version && (mentions(&said, "static assert") || mentions(&said, "static_assert")) {
        fail(&format!(
            "the version text of the Rust compiler could not be read:\n{}\nIt needs a \
             `release: 1.minor.patch` line (optionally -beta.N, -nightly or -dev) and, if any, a \
             `commit-date: YYYY-MM-DD` line. The C++ compiler said:\n{}",
            quoted(version),
            said
        ));
    }
    fail(&format!(
        "compiling {} with `{}` failed:\n{}",
        &names[2..],
        cxx,
        said
    ))
}

/// Archives the objects as OUT_DIR's static library tollgate_core.
fn archive(target: &Target, out: &Path, objects: &[PathBuf], cargo: &mut Vec<String>) {
    let (default, name) = if target.msvc {
        ("lib.exe", "tollgate_core.lib")
    } else {
        ("ar", "libtollgate_core.a")
    };
    let path = out.join(name);
    let program = tool(target, "AR", cargo).unwrap_or_else(|| default.to_string());
    // `ar` adds to an existing archive; start afresh so no stale object stays.
    let _ = fs::remove_file(&path);
    let mut command = command(std::slice::from_ref(&program));
    if target.msvc {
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
        Ok(output) => fail(&format!(
            "archiving the C++ core with {:?} failed:\n{}",
            program,
            trimmed(&output.stderr)
        )),
        Err(error) => fail(&format!("cannot run the archiver {:?}: {}", program, error)),
    }
}
