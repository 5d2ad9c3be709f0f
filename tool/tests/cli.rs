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

fn run_with(args: &[&str], env: &[(&str, &str)]) -> (i32, String, String) {
    let mut command = Command::new(env!("CARGO_BIN_EXE_cargo-tollgate"));
    command.args(args);
    for (key, value) in env {
        command.env(key, value);
    }
    let out = command.output().expect("cargo-tollgate runs");
    (
        out.status.code().unwrap_or(-1),
        String::from_utf8_lossy(&out.stdout).into_owned(),
        String::from_utf8_lossy(&out.stderr).into_owned(),
    )
}

/// Arguments, environment, and the start of the one line that says what is
/// wrong.
type UsageCase = (
    Vec<&'static str>,
    Vec<(&'static str, &'static str)>,
    &'static str,
);

/// Values the command line does not know, empty ranges and a compiler that
/// cannot be asked: each a usage error whose first line says what is wrong.
#[test]
fn usage_errors_say_what_is_wrong() {
    let manifest = concat!(
        env!("CARGO_MANIFEST_DIR"),
        "/tests/fixtures/off-by-one/Cargo.toml"
    );
    let check = |rest: &[&'static str]| {
        let mut args = vec!["check", "--manifest-path", manifest];
        args.extend_from_slice(rest);
        args
    };
    let cases: Vec<UsageCase> = vec![
        (
            check(&["--message-format", "jsonx"]),
            vec![],
            "error: unknown message format `jsonx`: expected human, short, json,",
        ),
        (
            check(&["--message-format=json,shortish"]),
            vec![],
            "error: unknown message format `shortish`",
        ),
        (
            check(&["--message-format", "human,json"]),
            vec![],
            "error: `human,json`: human and short take no other format",
        ),
        (
            check(&["--since", "1.90", "--until", "1.70"]),
            vec![],
            "error: no compiler is in the range: `--since 1.90` is after `--until 1.70`",
        ),
        (
            check(&["--since", "1.80.3", "--until", "1.80.2"]),
            vec![],
            "error: no compiler is in the range: `--since 1.80.3` is after `--until 1.80.2`",
        ),
        (
            check(&["--since", "1.90"]),
            vec![("RUSTC", "/nonexistent")],
            "error: cannot run `/nonexistent -vV` to find the newest compiler",
        ),
        (
            check(&[]),
            vec![("RUSTC", "/nonexistent")],
            "error: cannot run `/nonexistent -vV` to find the newest compiler",
        ),
        (
            check(&[]),
            vec![("RUSTC", "/bin/true")],
            "error: cannot read the compiler `/bin/true -vV` describes",
        ),
        (
            vec!["matrix", "--manifest-path", manifest, "--since", "1.90", "--until", "nightly-2024-01-01"],
            vec![],
            "error: no compiler is in the range: `--since 1.90` is after `--until nightly-2024-01-01`",
        ),
        (
            vec!["matrix", "--manifest-path", manifest],
            vec![("RUSTC", "/nonexistent")],
            "error: cannot run `/nonexistent -vV`",
        ),
        (
            vec!["expand", "src/lib.rs", "--as", "1.70", "--edition", "1999"],
            vec![],
            "error: unknown edition `1999`: expected 2015, 2018, 2021 or 2024",
        ),
    ];
    for (args, env, first_line) in cases {
        let (status, stdout, stderr) = run_with(&args, &env);
        assert_eq!(status, 2, "{:?} {:?}: {}", args, env, stderr);
        assert!(stdout.is_empty(), "{:?}: {}", args, stdout);
        let line = stderr.lines().next().unwrap_or("");
        assert!(
            line.starts_with(first_line),
            "{:?} {:?}: {}",
            args,
            env,
            stderr
        );
    }
    // A range that holds compilers passes, the one named by --until too.
    let (status, _, stderr) = run(&check(&["--since", "1.70", "--until", "1.70"]));
    assert_eq!(status, 0, "{}", stderr);
}

/// A `cfg!` whose selector does not parse is not shown as kept anywhere:
/// its row is `?`, JSON says `"kept":null`, and matrix fails.
#[test]
fn matrix_shows_a_malformed_cfg_as_unknown() {
    let manifest = concat!(
        env!("CARGO_MANIFEST_DIR"),
        "/tests/fixtures/malformed-cfg/Cargo.toml"
    );
    let (status, stdout, stderr) = run(&["matrix", "--manifest-path", manifest, "--until", "1.95"]);
    assert_eq!(status, 1, "{}", stderr);
    let rows: Vec<&str> = stdout
        .lines()
        .filter(|l| l.starts_with("src/lib.rs"))
        .collect();
    assert_eq!(rows.len(), 2, "{}", stdout);
    assert!(
        rows[0].contains("cfg!") && !rows[0].contains('x') && rows[0].contains('?'),
        "{}",
        stdout
    );
    assert!(
        rows[1].contains('x') && !rows[1].contains('?'),
        "{}",
        stdout
    );
    assert!(
        stderr.starts_with("error: `tollgate-tests`: a selector does not parse"),
        "{}",
        stderr
    );
    let (status, json, _) = run(&[
        "matrix",
        "--manifest-path",
        manifest,
        "--until",
        "1.95",
        "--format",
        "json",
    ]);
    assert_eq!(status, 1);
    assert!(
        json.contains(
            "\"line\":3,\"column\":23,\"item\":\"cfg!\",\"kept\":null,\"malformed\":true"
        ),
        "{}",
        json
    );
    assert!(
        json.contains("\"kept\":[false,true,false,true,false,true,false,true],\"malformed\":false"),
        "{}",
        json
    );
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

/// `expand` reads a file as the package holding it does: there the renamed
/// dependency `tg` (and its import `from`) names tollgate, so each compiler
/// keeps its own definitions of `f`. Outside any package only `tollgate`
/// does, and the same code shows every gate unchanged.
#[test]
fn expand_names_tollgate_as_the_files_package_does() {
    let fixture = concat!(env!("CARGO_MANIFEST_DIR"), "/tests/fixtures/renamed");
    let source = std::fs::read_to_string(format!("{}/src/lib.rs", fixture)).expect("lib.rs");
    let outside = std::env::temp_dir().join(format!("tollgate-expand-{}.rs", std::process::id()));
    std::fs::write(&outside, &source).expect("copy outside any package");
    let outside = outside.to_str().expect("a UTF-8 path").to_string();
    let in_package = format!("{}/src/lib.rs", fixture);
    const HEAD: &str = "//! A renamed dependency and a renamed import.\nuse tg::since as from;\n\n";
    const KEPT: &str = "#[allow(clippy::incompatible_msrv)]\npub fn f() {}\n";
    const TAIL: &str = "\n// `tollgate` itself is not in scope here: only `tg` names the crate.\n";
    let cases = [
        (&in_package, "1.63", format!("{}\n{}", HEAD, TAIL)),
        (&in_package, "1.64", format!("{}{}\n{}", HEAD, KEPT, TAIL)),
        (
            &in_package,
            "1.65",
            format!("{}{}\n{}{}", HEAD, KEPT, KEPT, TAIL),
        ),
        (&outside, "1.65", source.clone()),
    ];
    let mut failures = Vec::new();
    for (file, compiler, expected) in &cases {
        let (status, stdout, stderr) = run(&["expand", file, "--as", compiler]);
        if status != 0 || stdout != *expected {
            failures.push(format!(
                "{} as {}: {}\n{}{}",
                file, compiler, status, stdout, stderr
            ));
        }
    }
    let _ = std::fs::remove_file(&outside);
    assert!(failures.is_empty(), "{}", failures.join("\n---\n"));
}
