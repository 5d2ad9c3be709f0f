//! The command line: help for every command, usage errors, exit statuses.
use std::process::Command;

fn run(args: &[&str]) -> (i32, String, String) {
    let out = Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"))
        .args(args)
        .output()
        .expect("cargo-tollgate runs");
    (
        out.status.code().unwrap_or(-1),
        String::from_utf8_lossy(&out.stdout).into_owned(),
        String::from_utf8_lossy(&out.stderr).into_owned(),
    )
}

#[test]
fn help_covers_every_command() {
    for (args, must_say) in [
        (&["tollgate", "--help"][..], "Commands:"),
        (&["help", "check"][..], "--message-format"),
        (&["tollgate", "check", "--help"][..], "--cargo-check"),
        (&["expand", "-h"][..], "reports the day before"),
        (&["help", "matrix"][..], "--format text|json"),
    ] {
        let (status, stdout, _) = run(args);
        assert_eq!(status, 0, "{:?}", args);
        assert!(stdout.contains(must_say), "{:?}: {}", args, stdout);
    }
}

#[test]
fn bad_usage_exits_with_2() {
    for args in [
        &[][..],
        &["frobnicate"][..],
        &["check", "--message-format", "xml"][..],
        &["check", "--since", "two"][..],
        &["check", "--until"][..],
        &["expand", "src/lib.rs"][..],
        &["expand", "src/lib.rs", "--as", "1.80-gamma"][..],
        &["matrix", "--format", "csv"][..],
        &["check", "--deny", "unused"][..],
        &["check", "-D"][..],
    ] {
        let (status, _, stderr) = run(args);
        assert_eq!(status, 2, "{:?}", args);
        assert!(stderr.starts_with("error: "), "{:?}: {}", args, stderr);
    }
}

#[test]
fn exit_status_follows_errors() {
    let fixtures = concat!(env!("CARGO_MANIFEST_DIR"), "/tests/fixtures/");
    for (fixture, status) in [("gap-beta", 0), ("clean", 0), ("overlap-module", 1)] {
        let manifest = format!("{}{}/Cargo.toml", fixtures, fixture);
        let (actual, _, stderr) = run(&["check", "--manifest-path", &manifest]);
        assert_eq!(actual, status, "{}: {}", fixture, stderr);
    }
}

/// `--deny warnings`, as rustc and clippy spell it, fails a run on a
/// warning; errors fail it anyway, and notes never do.
#[test]
fn deny_warnings_fails_on_a_warning() {
    let fixtures = concat!(env!("CARGO_MANIFEST_DIR"), "/tests/fixtures/");
    for (fixture, plain, denied) in [
        ("off-by-one", 0, 1),
        ("clean", 0, 0),
        ("overlap-module", 1, 1),
        ("dead-gate", 0, 0),
    ] {
        let manifest = format!("{}{}/Cargo.toml", fixtures, fixture);
        let base = ["check", "--manifest-path", &manifest, "--until", "1.95"];
        let (status, _, stderr) = run(&base);
        assert_eq!(status, plain, "{}: {}", fixture, stderr);
        for deny in [
            &["--deny", "warnings"][..],
            &["--deny=warnings"][..],
            &["-D", "warnings"][..],
            &["-Dwarnings"][..],
        ] {
            let mut args = base.to_vec();
            args.extend_from_slice(deny);
            let (status, _, stderr) = run(&args);
            assert_eq!(status, denied, "{} {:?}: {}", fixture, deny, stderr);
        }
    }
}

/// A dead gate is one the range has no use for: one compiler says nothing
/// of the others the package is built with.
#[test]
fn dead_gate_notes_come_for_a_range_only() {
    let manifest = concat!(
        env!("CARGO_MANIFEST_DIR"),
        "/tests/fixtures/off-by-one/Cargo.toml"
    );
    for (one, notes) in [
        (&["--until", "1.95"][..], 1),
        (&["--as", "1.95"][..], 0),
        (&["--as", "1.63"][..], 0),
    ] {
        let mut args = vec!["check", "--manifest-path", manifest];
        args.extend_from_slice(one);
        let (_, _, stderr) = run(&args);
        assert_eq!(
            stderr.matches("\nnote: ").count() + usize::from(stderr.starts_with("note: ")),
            notes,
            "{:?}: {}",
            one,
            stderr
        );
    }
}

/// The core is not copied: the package carries it through the `core` link,
/// for rustup's cargo and for Debian's 1.63 alike, and leaves its tests out.
#[test]
fn the_package_carries_the_core_through_its_link() {
    let manifest = concat!(env!("CARGO_MANIFEST_DIR"), "/Cargo.toml");
    let mut cargos = vec![env!("CARGO").to_string()];
    if std::path::Path::new("/usr/bin/cargo").exists() {
        cargos.push("/usr/bin/cargo".to_string());
    }
    for cargo in cargos {
        let out = Command::new(&cargo)
            .args([
                "package",
                "--list",
                "--allow-dirty",
                "--offline",
                "--manifest-path",
                manifest,
            ])
            .env_remove("RUSTC")
            .output()
            .expect("cargo runs");
        let list = String::from_utf8_lossy(&out.stdout);
        assert!(
            out.status.success(),
            "{}: {}",
            cargo,
            String::from_utf8_lossy(&out.stderr)
        );
        for file in [
            "core/sources.txt",
            "core/cxx_build.rs",
            "core/expr.cpp",
            "core/proc_macro/lexer.cpp",
            "cpp/core_adapter.cpp",
        ] {
            assert!(
                list.lines().any(|line| line == file),
                "{} lists no {}:\n{}",
                cargo,
                file,
                list
            );
        }
        assert!(
            !list.contains("_test.cpp"),
            "{} packs tests:\n{}",
            cargo,
            list
        );
    }
}
