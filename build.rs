// Builds the C++ core into a static library linked into the proc-macro: asks
// the compiler that builds this crate for its version, hands that text to the
// core as a string literal, compiles src/sources.txt as a few unity files
// and links the result. How is src/cxx_build.rs, which cargo-tollgate's
// build shares.

#[path = "src/cxx_build.rs"]
mod cxx_build;

use cxx_build::{cat, jobs, listed, read, Build, Text};
use std::fs;

/// At most this many translation units, fewer when cargo grants fewer jobs:
/// a workspace build is already parallel. A unit costs about 90 M
/// instructions of g++ beyond its own code (the compiler's start, the
/// headers, its copies of inline code), some 30 ms: on many cores four units
/// take a third of the wall time of one for 25% more CPU time, and a fifth
/// would save 30 ms of wall time for 50 ms more CPU time; on two cores two
/// are the fastest (bench/README.md).
const UNITS: usize = 4;

/// What a source costs to compile beyond its bytes, in bytes: a unit is
/// balanced by its sources' sizes, and a small source costs more than its
/// size says. With it the largest of four units needs 7% fewer instructions
/// (bench/README.md).
const SOURCE_COST: u64 = 2500;

fn main() {
    let mut build = Build::new();
    build.rerun_if_changed("build.rs");
    build.rerun_if_changed("src");
    let version = build.rustc_version();
    let sources = listed("src", read(build.path("src/sources.txt")));
    let units = units(&build, sources, UNITS.min(jobs()));
    // -Og whatever OPT_LEVEL says: cargo builds proc-macros at opt-level 0,
    // and unoptimised C++ costs several times more in every macro call,
    // while -O1 compiles a quarter slower than -Og for calls a quarter
    // faster, which no build notices (bench/README.md). The core throws
    // nothing, asks no type at run time and calls nothing that could unwind
    // through it (no Rust, only the C library), so it carries no tables for
    // any of them: without unwind tables g++ and the assembler do 1% less.
    let compiler = build.compiler(
        "-std=c++17 -fPIC -Og -fno-exceptions -fno-rtti \
         -fno-asynchronous-unwind-tables -fno-unwind-tables",
        "/std:c++17 /GR- /O2",
    );
    let objects = build.compile(&compiler, &units, &[], version);
    build.archive(&compiler, "tollgate_core", &objects);
    // The core calls nothing of the C++ runtime, only C's malloc, free,
    // realloc, memcpy, memcmp, memchr and strlen: it links none.
    build.link_runtime(false);
    build.finish();
}

/// The sources in at most `count` units of about equal size, each unit's
/// one a line: the largest source left goes to the unit with the fewest
/// bytes. (A size is looked up each time it is compared, which costs less
/// than the code of a list of sizes costs to compile.)
fn units(build: &Build, mut sources: Vec<Text>, count: usize) -> Vec<Text> {
    let count = count.min(sources.len()).max(1);
    let mut units = Vec::new();
    let mut bytes = [0; UNITS];
    while units.len() < count {
        units.push("");
    }
    while !sources.is_empty() {
        let (mut largest, mut most, mut i) = (0, size(build, sources[0]), 1);
        while i < sources.len() {
            let size = size(build, sources[i]);
            if size > most {
                largest = i;
                most = size;
            }
            i += 1;
        }
        let mut smallest = 0;
        for i in 1..count {
            if bytes[i] < bytes[smallest] {
                smallest = i;
            }
        }
        bytes[smallest] += most + SOURCE_COST;
        units[smallest] = cat(&[units[smallest], sources.swap_remove(largest), "\n"]);
    }
    units
}

fn size(build: &Build, source: &str) -> u64 {
    match fs::metadata(build.path(source)) {
        Ok(metadata) => metadata.len(),
        Err(_) => 0,
    }
}
