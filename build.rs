// Builds the C++ core into a static library linked into the proc-macro: asks
// the compiler that builds this crate for its version, hands that text to the
// core as a string literal, compiles src/sources.txt as a few unity files
// and links the result. How is src/cxx_build.rs, which cargo-tollgate's
// build shares.

#[path = "src/cxx_build.rs"]
mod cxx_build;

use cxx_build::{cat, jobs, list, listed, read, Build, List, Text};

/// At most this many translation units, fewer when cargo grants fewer jobs:
/// a workspace build is already parallel. A unit costs about 90 M
/// instructions of g++ beyond its own code (the compiler's start, the
/// headers, its copies of inline code), some 40 ms of CPU time: on many
/// cores three units take 44% of the wall time of one for 15% more CPU
/// time; a fourth would save 30-50 ms of wall time for as much CPU time
/// again, which a clean build's CPU time cannot spare while its wall time
/// can; on two cores two are the fastest (bench/README.md).
const UNITS: usize = 3;

/// What each source adds to a unit, in millions of instructions of g++ 12
/// at -Og (one unit of all the sources, less the same without that one;
/// `bench/cxx_build_profile.py --costs` prints this table): a unit costs
/// the sum of its sources'. Bytes do not tell it: bridge.cpp is the largest
/// and costs 13 M instructions a kilobyte, token.cpp 39 M. Balanced by these
/// rather than by bytes, the larger of two units needs 7% fewer
/// instructions, the largest of three 8% fewer, of four 10%
/// (bench/README.md). A source not listed counts as `UNLISTED_COST`;
/// measure again when one changes much.
const COSTS: [(&str, u64); 15] = [
    ("src/bridge.cpp", 165),
    ("src/expr.cpp", 156),
    ("src/proc_macro/proc_macro.cpp", 146),
    ("src/values.cpp", 95),
    ("src/attr.cpp", 73),
    ("src/token.cpp", 62),
    ("src/expand.cpp", 52),
    ("src/error.cpp", 51),
    ("src/constfn.cpp", 43),
    ("src/version.cpp", 41),
    ("src/time.cpp", 39),
    ("src/iter.cpp", 35),
    ("src/base.cpp", 34),
    ("src/lib.cpp", 28),
    ("src/allowance.cpp", 25),
];
const UNLISTED_COST: u64 = 50;

fn main() {
    let mut build = Build::new();
    build.rerun_if_changed("build.rs");
    build.rerun_if_changed("src");
    let version = build.rustc_version();
    let sources = listed("src", read(build.path("src/sources.txt")));
    let count = UNITS.min(jobs()).min(sources.len()).max(1);
    let units = units(sources, count);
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
    let objects = build.compile(compiler, &units[..count], &[], version);
    build.archive(compiler, "tollgate_core", objects);
    // The core calls nothing of the C++ runtime, only C's malloc, free,
    // realloc, memcpy, memcmp, memchr and strlen: it links none.
    build.link_runtime(false);
    build.finish();
}

/// The sources in the first `count` units of about equal cost, each unit's
/// one a line: the costliest source left goes to the unit that costs least.
fn units(mut sources: List, count: usize) -> [Text; UNITS] {
    let mut units = [""; UNITS];
    let mut costs = [0; UNITS];
    while !sources.is_empty() {
        let (mut costliest, mut most, mut i) = (0, 0, 0);
        while i < sources.len() {
            let cost = cost(sources[i]);
            if cost > most {
                costliest = i;
                most = cost;
            }
            i += 1;
        }
        let mut cheapest = 0;
        for i in 1..count {
            if costs[i] < costs[cheapest] {
                cheapest = i;
            }
        }
        costs[cheapest] += most;
        units[cheapest] = cat(&[units[cheapest], sources[costliest], "\n"]);
        sources = list(&[&sources[..costliest], &sources[costliest + 1..]]);
    }
    units
}

fn cost(source: &str) -> u64 {
    let mut i = 0;
    while i < COSTS.len() {
        if source == COSTS[i].0 {
            return COSTS[i].1;
        }
        i += 1;
    }
    UNLISTED_COST
}
