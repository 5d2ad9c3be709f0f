//! End-to-end tests: tollgate built from its packaged crate by real
//! compilers (rustup's stable and nightly, Debian's rustc 1.63), and real
//! crates compiled against it. See tests/README.md.

mod json;
mod selector;
mod toolchain;

mod analyzer;
mod attrs;
mod diagnostics;
mod hostile;
mod selectors;
mod tooling;
