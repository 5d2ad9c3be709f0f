//! Does what tollgate's build script does before any C++: asks the compiler
//! for `rustc -vV` and writes the text out.

use std::env;
use std::fs;
use std::path::PathBuf;
use std::process::Command;

fn main() {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let output = Command::new(rustc)
        .arg("-vV")
        .output()
        .expect("cannot run `rustc -vV`");
    let out_dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR is unset"));
    fs::write(out_dir.join("rustc-vv.txt"), output.stdout).expect("cannot write rustc-vv.txt");
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC");
}
