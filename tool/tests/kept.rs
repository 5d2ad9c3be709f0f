//! What `matrix` and `expand` say a compiler keeps equals what that compiler
//! keeps: a probe crate, one gated inherent impl per selector, is built and
//! run by each compiler here, and by the stable one posing as a beta, a dev
//! build and an old nightly through TOLLGATE_RUSTC_VERSION.
use std::fs;
use std::path::{Path, PathBuf};
use std::process::Command;

mod common;
use common::{clear_compiler_env, tollgate_package};

const SELECTORS: [&str; 16] = [
    "stable",
    "beta",
    "nightly",
    "since(1.80)",
    "before(1.90)",
    "stable(1.95)",
    "stable(1.95.1)",
    "since(1.96.1)",
    "since(1.97)",
    "since(2026-01-01)",
    "all(nightly, since(2026-05-01))",
    "not(any(beta, nightly))",
    "before(2026-05-19)",
    "nightly(2026-05-19)",
    "nightly(2025-08-01)",
    "any(beta, all(nightly, before(1.91)))",
];

fn probe_crate() -> PathBuf {
    let mut main = String::from("trait Probe {\n    const KEPT: bool = false;\n}\n");
    for (i, selector) in SELECTORS.iter().enumerate() {
        let (name, args) = match selector.find('(') {
            Some(open) => (&selector[..open], &selector[open..]),
            None => (*selector, ""),
        };
        main += &probe_impl(i, &format!("#[tollgate::{}{}]", name, args));
    }
    write_probe("kept-probe", &main, SELECTORS.len())
}

/// One gated inherent impl, whose `KEPT` says whether it was kept.
fn probe_impl(i: usize, attributes: &str) -> String {
    format!(
        "struct P{i};\nimpl Probe for P{i} {{}}\n{attributes}\n\
         impl P{i} {{\n    const KEPT: bool = true;\n}}\n",
        i = i,
        attributes = attributes
    )
}

/// A probe crate whose main prints each of its `count` impls as kept or not.
fn write_probe(name: &str, items: &str, count: usize) -> PathBuf {
    let dir = Path::new(env!("CARGO_TARGET_TMPDIR")).join(name);
    tollgate_package(&dir, name, "");
    let mut main = items.to_string();
    main += "fn main() {\n";
    for i in 0..count {
        main += &format!("    println!(\"impl P{i} {{}}\", <P{i}>::KEPT);\n", i = i);
    }
    main += "}\n";
    fs::write(dir.join("src/main.rs"), main).expect("main.rs");
    dir
}

struct Compiler {
    name: &'static str,
    cargo: Vec<String>,
    pose_as: Option<&'static str>,
    rustc: Vec<String>,
}

fn compilers() -> Vec<Compiler> {
    let home = std::env::var("HOME").unwrap_or_default();
    let cargo = format!("{}/.cargo/bin/cargo", home);
    let rustc = format!("{}/.cargo/bin/rustc", home);
    let plus = |tc: &str| vec![cargo.clone(), format!("+{}", tc)];
    let rustc_plus = |tc: &str| vec![rustc.clone(), format!("+{}", tc)];
    let mut all = vec![
        Compiler {
            name: "stable",
            cargo: plus("stable"),
            pose_as: None,
            rustc: rustc_plus("stable"),
        },
        Compiler {
            name: "nightly",
            cargo: plus("nightly"),
            pose_as: None,
            rustc: rustc_plus("nightly"),
        },
        Compiler {
            name: "beta",
            cargo: plus("stable"),
            pose_as: Some("release: 1.96.0-beta.3\n"),
            rustc: Vec::new(),
        },
        Compiler {
            name: "dev",
            cargo: plus("stable"),
            pose_as: Some("release: 1.97.0-dev\ncommit-date: unknown\n"),
            rustc: Vec::new(),
        },
        Compiler {
            name: "old-nightly",
            cargo: plus("stable"),
            pose_as: Some("release: 1.91.0-nightly\ncommit-date: 2025-08-01\n"),
            rustc: Vec::new(),
        },
    ];
    if Path::new("/usr/bin/cargo").exists() {
        all.push(Compiler {
            name: "debian",
            cargo: vec!["/usr/bin/cargo".into()],
            pose_as: None,
            rustc: vec!["/usr/bin/rustc".into()],
        });
    }
    all
}

fn rustc_vv(compiler: &Compiler) -> Option<String> {
    if let Some(text) = compiler.pose_as {
        return Some(text.to_string());
    }
    let out = Command::new(&compiler.rustc[0])
        .args(&compiler.rustc[1..])
        .arg("-vV")
        .output()
        .ok()?;
    out.status
        .success()
        .then(|| String::from_utf8_lossy(&out.stdout).into_owned())
}

fn kept_by_the_compiler(compiler: &Compiler, dir: &Path) -> String {
    kept_with_flags(compiler, dir, None)
}

/// What the compiler keeps of the probe in `dir`, built with `rustflags`.
fn kept_with_flags(compiler: &Compiler, dir: &Path, rustflags: Option<&str>) -> String {
    let mut command = Command::new(&compiler.cargo[0]);
    command
        .args(&compiler.cargo[1..])
        .args(["run", "--quiet"])
        .current_dir(dir)
        .env(
            "CARGO_TARGET_DIR",
            dir.join(format!("target-{}", compiler.name)),
        );
    clear_compiler_env(&mut command);
    if compiler.name == "debian" {
        command.env("RUSTC", "/usr/bin/rustc");
        // Its own lock file: 1.63 cannot read a newer one.
        let _ = fs::remove_file(dir.join("Cargo.lock"));
    }
    match compiler.pose_as {
        Some(text) => command.env("TOLLGATE_RUSTC_VERSION", text),
        None => command.env_remove("TOLLGATE_RUSTC_VERSION"),
    };
    if let Some(flags) = rustflags {
        command.env("RUSTFLAGS", flags);
    }
    let out = command.output().expect("cargo runs");
    let _ = fs::remove_file(dir.join("Cargo.lock"));
    assert!(
        out.status.success(),
        "{}: {}",
        compiler.name,
        String::from_utf8_lossy(&out.stderr)
    );
    String::from_utf8_lossy(&out.stdout).into_owned()
}

fn tool(args: &[&str]) -> String {
    let out = Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
        .args(args)
        .output()
        .expect("cargo-tollgate runs");
    assert!(
        out.status.success(),
        "{}",
        String::from_utf8_lossy(&out.stderr)
    );
    String::from_utf8_lossy(&out.stdout).into_owned()
}

#[test]
fn matrix_and_expand_keep_what_each_compiler_keeps() {
    let dir = probe_crate();
    let manifest = dir.join("Cargo.toml");
    let main_rs = dir.join("src/main.rs");
    for compiler in compilers() {
        let vv = match rustc_vv(&compiler) {
            Some(vv) => vv,
            None => continue,
        };
        let vv_file = dir.join(format!("vv-{}.txt", compiler.name));
        fs::write(&vv_file, &vv).expect("vV file");
        let vv_arg = vv_file.to_str().expect("path");
        let real = kept_by_the_compiler(&compiler, &dir);
        let matrix = tool(&[
            "matrix",
            "--format",
            "json",
            "--manifest-path",
            manifest.to_str().expect("path"),
            "--rustc-vv",
            vv_arg,
        ]);
        let expanded = tool(&[
            "expand",
            main_rs.to_str().expect("path"),
            "--rustc-vv",
            vv_arg,
        ]);
        for line in real.lines() {
            let (item, kept) = line.rsplit_once(' ').expect("probe line");
            let claim = format!("\"item\":\"{}\",\"kept\":[{}]", item, kept);
            assert!(
                matrix.contains(&claim),
                "{}: matrix says otherwise of {}\n{}",
                compiler.name,
                line,
                matrix
            );
            let in_expansion = expanded.contains(&format!("{} {{\n    const KEPT", item));
            assert_eq!(
                in_expansion,
                kept == "true",
                "{}: expand of {}",
                compiler.name,
                item
            );
        }
    }
}

/// Gates inside `cfg_attr`, each applied by the compiler's `cfg` or not.
const CFG_ATTR_GATES: [&str; 7] = [
    "#[cfg_attr(probe, tollgate::since(1.70))]",
    "#[cfg_attr(probe, tollgate::before(1.70))]",
    "#[cfg_attr(not(probe), tollgate::before(1.64))]",
    "#[cfg_attr(probe, allow(dead_code), tollgate::stable)]",
    "#[cfg_attr(unix, allow(dead_code), cfg_attr(probe, tollgate::before(1.64)))]",
    "#[cfg_attr(probe, tollgate::attr(since(1.70), allow(dead_code)))]",
    "#[cfg_attr(probe, allow(unused), tollgate::attr(before(1.70), allow(dead_code)))]",
];

#[test]
fn expand_under_cfg_attr_is_valid_rust_keeping_what_each_cfg_keeps() {
    let mut items = String::from("trait Probe {\n    const KEPT: bool = false;\n}\n");
    for (i, attributes) in CFG_ATTR_GATES.iter().enumerate() {
        items += &probe_impl(i, attributes);
    }
    let dir = write_probe("cfg-attr-probe", &items, CFG_ATTR_GATES.len());
    let main_rs = dir.join("src/main.rs");
    // The compilers that build the expansion themselves; stable also as a
    // beta, so that `stable` fails too.
    for compiler in compilers()
        .into_iter()
        .filter(|c| ["stable", "debian", "beta"].contains(&c.name))
    {
        let vv = match rustc_vv(&compiler) {
            Some(vv) => vv,
            None => continue,
        };
        let vv_file = dir.join(format!("vv-{}.txt", compiler.name));
        fs::write(&vv_file, &vv).expect("vV file");
        let expanded = tool(&[
            "expand",
            main_rs.to_str().expect("path"),
            "--rustc-vv",
            vv_file.to_str().expect("path"),
        ]);
        let expansion = dir.join(format!("expanded-{}.rs", compiler.name));
        fs::write(&expansion, &expanded).expect("expansion");
        let rustc = if compiler.rustc.is_empty() {
            stable_rustc()
        } else {
            compiler.rustc.clone()
        };
        for cfg in [None, Some("--cfg probe")] {
            let real = kept_with_flags(&compiler, &dir, cfg);
            let binary = dir.join(format!("expanded-{}-{}", compiler.name, cfg.is_some()));
            let mut build = Command::new(&rustc[0]);
            build
                .args(&rustc[1..])
                .args(["--edition", "2021", "-D", "warnings", "-o"])
                .arg(&binary)
                .arg(&expansion);
            if cfg.is_some() {
                build.args(["--cfg", "probe"]);
            }
            let built = build.output().expect("rustc runs");
            assert!(
                built.status.success(),
                "{} {:?}: the expansion does not build\n{}\n{}",
                compiler.name,
                cfg,
                String::from_utf8_lossy(&built.stderr),
                expanded
            );
            let ran = Command::new(&binary).output().expect("expansion runs");
            assert_eq!(
                String::from_utf8_lossy(&ran.stdout),
                real,
                "{} {:?}: the expansion keeps otherwise\n{}",
                compiler.name,
                cfg,
                expanded
            );
        }
    }
}

fn stable_rustc() -> Vec<String> {
    let home = std::env::var("HOME").unwrap_or_default();
    vec![format!("{}/.cargo/bin/rustc", home), "+stable".into()]
}
