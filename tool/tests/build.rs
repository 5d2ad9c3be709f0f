//! cargo-tollgate's build finds its C++ compiler and takes the Rust
//! compiler's version text as tollgate's own build does: CXX for the target
//! triple, then with underscores, then `HOST_CXX`, then plain; the text of
//! TOLLGATE_RUSTC_VERSION checked for its release line and then read by the
//! core. Each case is a build that stops with one message, first and alone.
use std::path::Path;
use std::process::Command;

fn host_triple() -> String {
    let output = Command::new("rustc")
        .arg("-vV")
        .output()
        .expect("rustc runs");
    let text = String::from_utf8_lossy(&output.stdout).into_owned();
    let host = text
        .lines()
        .find_map(|line| line.strip_prefix("host: ").map(str::to_string));
    host.expect("`rustc -vV` names the host")
}

/// A build of the tool that must fail: what it sets, what its message must
/// say and what it must not.
struct Case {
    name: &'static str,
    set: Vec<(String, &'static str)>,
    says: &'static str,
    not: &'static str,
}

#[test]
fn the_build_finds_its_tools_as_the_cores_build_does() {
    let triple = host_triple();
    let underscored = triple.replace('-', "_");
    let cases = [
        Case {
            name: "cxx-target",
            set: vec![
                (format!("CXX_{}", triple), "/nonexistent/target-c++"),
                ("CXX".to_string(), "/nonexistent/c++"),
            ],
            says: "cannot run the C++ compiler `/nonexistent/target-c++`",
            not: "`/nonexistent/c++`",
        },
        Case {
            name: "cxx-underscored",
            set: vec![
                (
                    format!("CXX_{}", underscored),
                    "/nonexistent/underscored-c++",
                ),
                ("HOST_CXX".to_string(), "/nonexistent/host-c++"),
            ],
            says: "cannot run the C++ compiler `/nonexistent/underscored-c++`",
            not: "host-c++",
        },
        Case {
            name: "cxx-host",
            set: vec![
                ("HOST_CXX".to_string(), "/nonexistent/host-c++ -m64"),
                ("CXX".to_string(), "/nonexistent/c++"),
            ],
            says: "cannot run the C++ compiler `/nonexistent/host-c++`",
            not: "`/nonexistent/c++`",
        },
        Case {
            name: "version-unreadable-here",
            set: vec![("TOLLGATE_RUSTC_VERSION".to_string(), "rustc 2.0")],
            says: "TOLLGATE_RUSTC_VERSION must hold what `rustc -vV` prints",
            not: "C++ compiler",
        },
        // The text reaches the core, whose reader rejects it.
        Case {
            name: "version-unreadable-to-the-core",
            set: vec![(
                "TOLLGATE_RUSTC_VERSION".to_string(),
                "release: 1.77.0-gamma",
            )],
            says: "the version text of the Rust compiler could not be read",
            not: "compiling core/",
        },
    ];
    let manifest = Path::new(env!("CARGO_MANIFEST_DIR")).join("Cargo.toml");
    let target = Path::new(env!("CARGO_TARGET_TMPDIR")).join("tool-build");
    for case in &cases {
        let mut cargo = Command::new(env!("CARGO"));
        cargo
            .args(["build", "--manifest-path"])
            .arg(&manifest)
            .arg("--target-dir")
            .arg(&target)
            .env_remove("TOLLGATE_RUSTC_VERSION");
        for (name, value) in &case.set {
            cargo.env(name, value);
        }
        let output = cargo.output().expect("cargo runs");
        let stderr = String::from_utf8_lossy(&output.stderr);
        assert!(
            !output.status.success(),
            "{}: the build succeeded",
            case.name
        );
        assert!(
            stderr.contains(case.says) && !stderr.contains(case.not),
            "{}: not {:?} alone:\n{}",
            case.name,
            case.says,
            stderr
        );
        let errors = stderr
            .lines()
            .filter(|line| line.trim_start().starts_with("error: "))
            .count();
        assert!(
            !stderr.contains("cargo:") && errors == 2,
            "{}: not one message, first:\n{}",
            case.name,
            stderr
        );
    }
}
