//! Compiles tollgate's core, its lexer and the tool's C++ analysis into one
//! static library for cargo-tollgate.
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

fn main() {
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("cargo sets OUT_DIR"));
    let sources = sources();
    let (cxx, cxx_args) = tool_command(
        "CXX",
        if cfg!(target_os = "macos") {
            "c++"
        } else {
            "g++"
        },
    );
    let mut flags = cxx_args;
    flags.extend(env_words("CXXFLAGS"));
    let version = format!("-DTOLLGATE_TOOL_VERSION=\"{}\"", env!("CARGO_PKG_VERSION"));
    let jobs = env::var("NUM_JOBS")
        .ok()
        .and_then(|n| n.parse::<usize>().ok())
        .unwrap_or(4)
        .max(1);

    let mut objects = Vec::new();
    for batch in sources.chunks(jobs) {
        let mut children = Vec::new();
        for source in batch {
            let object = out.join(object_name(source));
            let child = Command::new(&cxx)
                .args(&flags)
                .args([
                    "-std=c++17",
                    "-O2",
                    "-fno-lto",
                    "-iquote",
                    "core",
                    "-iquote",
                    "cpp",
                ])
                .arg(&version)
                .arg("-c")
                .arg(source)
                .arg("-o")
                .arg(&object)
                .stdin(Stdio::null())
                .spawn()
                .unwrap_or_else(|e| fail(&format!("cannot run the C++ compiler `{}`: {}", cxx, e)));
            children.push((child, source));
            objects.push(object);
        }
        for (mut child, source) in children {
            let ok = child.wait().map(|s| s.success()).unwrap_or(false);
            if !ok {
                fail(&format!("the C++ compiler failed on {}", source.display()));
            }
        }
    }

    let library = out.join("libtollgate_tool.a");
    let _ = fs::remove_file(&library);
    let (ar, ar_args) = tool_command("AR", "ar");
    let archived = Command::new(&ar)
        .args(&ar_args)
        .arg("crs")
        .arg(&library)
        .args(&objects)
        .status()
        .map(|s| s.success())
        .unwrap_or(false);
    if !archived {
        fail(&format!("`{} crs` failed", ar));
    }

    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=tollgate_tool");
    let target = env::var("TARGET").unwrap_or_default();
    if target.contains("apple") || target.contains("freebsd") || target.contains("openbsd") {
        println!("cargo:rustc-link-lib=c++");
    } else if !target.contains("msvc") {
        println!("cargo:rustc-link-lib=stdc++");
    }
    for dir in ["cpp", "core", "core/proc_macro"] {
        println!("cargo:rerun-if-changed={}", dir);
    }
    for source in &sources {
        println!("cargo:rerun-if-changed={}", source.display());
    }
    for var in ["CXX", "CXXFLAGS", "AR"] {
        println!("cargo:rerun-if-env-changed={}", var);
    }
}

/// The core's list (the plug-in's C ABI aside), its lexer and printer, and
/// the tool's own files.
fn sources() -> Vec<PathBuf> {
    let list = fs::read_to_string("core/sources.txt")
        .unwrap_or_else(|e| fail(&format!("cannot read core/sources.txt: {}", e)));
    let mut sources: Vec<PathBuf> = list
        .lines()
        .map(str::trim)
        .filter(|line| !line.is_empty() && !line.starts_with('#') && *line != "bridge.cpp")
        .map(|line| Path::new("core").join(line))
        .collect();
    sources.push(PathBuf::from("core/proc_macro/lexer.cpp"));
    sources.push(PathBuf::from("core/proc_macro/print.cpp"));
    let mut own: Vec<PathBuf> = fs::read_dir("cpp")
        .unwrap_or_else(|e| fail(&format!("cannot read cpp/: {}", e)))
        .filter_map(|entry| entry.ok().map(|e| e.path()))
        .filter(|path| {
            let name = path.file_name().and_then(|n| n.to_str()).unwrap_or("");
            name.ends_with(".cpp") && !name.ends_with("_test.cpp")
        })
        .collect();
    own.sort();
    sources.extend(own);
    sources
}

/// `core/proc_macro/lexer.cpp` becomes `core_proc_macro_lexer.o`.
fn object_name(source: &Path) -> String {
    let name: String = source
        .to_string_lossy()
        .chars()
        .map(|c| if c.is_ascii_alphanumeric() { c } else { '_' })
        .collect();
    format!("{}.o", name)
}

/// A tool from `VAR` (a program and its leading arguments, such as
/// `sccache g++`), or `fallback`.
fn tool_command(var: &str, fallback: &str) -> (String, Vec<String>) {
    let mut words = env_words(var).into_iter();
    match words.next() {
        Some(program) => (program, words.collect()),
        None => (fallback.to_string(), Vec::new()),
    }
}

fn env_words(var: &str) -> Vec<String> {
    env::var(var)
        .map(|v| v.split_whitespace().map(String::from).collect())
        .unwrap_or_default()
}

fn fail(message: &str) -> ! {
    eprintln!("error: {}", message);
    std::process::exit(1);
}
