//! Compiles tollgate's core, its lexer and the tool's C++ analysis into one
//! static library for cargo-tollgate, with the machinery of the core's own
//! build (core/cxx_build.rs): the same compiler, archiver and version text.

#[path = "core/cxx_build.rs"]
mod cxx_build;

use cxx_build::{cat, fail, listed, read, Build, Text};
use std::fs;

fn main() {
    let mut build = Build::new();
    build.rerun_if_changed("build.rs");
    build.rerun_if_changed("core");
    build.rerun_if_changed("cpp");
    let version = build.rustc_version();
    // One unit a source: the tool's files may reuse each other's internal
    // names.
    let units = sources(&build);
    let define = cat(&["TOLLGATE_TOOL_VERSION=\"", env!("CARGO_PKG_VERSION"), "\""]);
    let compiler = build.compiler(
        cat(&["-std=c++17 -O2 -D", define]),
        cat(&["/std:c++17 /EHsc /O2 /D", define]),
    );
    let objects = build.compile(compiler, &units, &["core", "cpp"], version);
    build.archive(compiler, "tollgate_tool", objects);
    build.link_runtime(true);
    build.finish();
}

/// The core's list (the plug-in's C ABI aside), its lexer and printer, and
/// the tool's own files.
fn sources(build: &Build) -> Vec<Text> {
    let mut sources = Vec::new();
    for &source in listed("core", read(build.path("core/sources.txt"))) {
        if source != "core/bridge.cpp" {
            sources.push(source);
        }
    }
    sources.push("core/proc_macro/lexer.cpp");
    sources.push("core/proc_macro/print.cpp");
    let entries = match fs::read_dir(build.path("cpp")) {
        Ok(entries) => entries,
        Err(error) => fail(&["cannot read cpp/: ", &format!("{}", error)]),
    };
    for entry in entries {
        let name = match entry {
            Ok(entry) => entry.file_name(),
            Err(_) => continue,
        };
        let name = cat(&["cpp/", &name.to_string_lossy()]);
        if name.ends_with(".cpp") && !name.ends_with("_test.cpp") {
            sources.push(name);
        }
    }
    sources
}
