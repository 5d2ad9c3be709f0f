//! Packages and files as a hostile or careless user makes them: FIFOs,
//! devices, directories and link loops where a module should be, modules
//! that are missing, path literals in every form rustc reads, nesting and
//! module chains far deeper than real code, and files too large. Each case
//! has its exit status and message; each run has a bound on time (a FIFO
//! must not hang) and, where memory is the point, on it too. Where a module
//! was once skipped without a word, an overlap in it must now be found.
use std::fs;
use std::io::Read;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};
use std::time::{Duration, Instant};

const OVERLAP: &str = "#[tollgate::since(1.70)] pub fn f() {}\npub fn f() {}\n";
const FOUND: &str = "`f` is defined multiple times on stable and beta 1.70.x to 1.90.x, \
                     nightlies from 2023-03-09 to 2025-08-06, dev builds 1.70.x to 1.90.x";

/// What a case puts in its package besides plain files.
enum Special {
    None,
    Fifo(&'static str),
    Dir(&'static str),
    Symlink(&'static str, &'static str),
    Sparse(&'static str, u64),
    Unreadable(&'static str),
}

struct Case {
    name: &'static str,
    files: Vec<(String, String)>,
    special: Special,
    // `{dir}` stands for the package's directory.
    args: &'static [&'static str],
    status: i32,
    message: String,
}

fn files(list: &[(&str, &str)]) -> Vec<(String, String)> {
    list.iter()
        .map(|(p, t)| (p.to_string(), t.to_string()))
        .collect()
}

const CHECK: &[&str] = &[
    "check",
    "--manifest-path",
    "{dir}/Cargo.toml",
    "--until",
    "1.90",
];

fn package(name: &str, case: &Case) -> PathBuf {
    package_in(
        &Path::new(env!("CARGO_TARGET_TMPDIR")).join("hostile"),
        name,
        case,
    )
}

/// The package of `case` in `base`, readable by every user but for what the
/// case makes unreadable.
fn package_in(base: &Path, name: &str, case: &Case) -> PathBuf {
    let dir = base.join(name);
    let _ = fs::remove_dir_all(&dir);
    fs::create_dir_all(dir.join("src")).expect("package dir");
    fs::write(
        dir.join("Cargo.toml"),
        "[package]\nname = \"hostile\"\nversion = \"0.0.0\"\nedition = \"2021\"\n\n[workspace]\n",
    )
    .expect("Cargo.toml");
    for (path, text) in &case.files {
        let path = dir.join(path);
        fs::create_dir_all(path.parent().expect("parent")).expect("dirs");
        fs::write(path, text).expect("file");
    }
    let opened = Command::new("chmod")
        .arg("-R")
        .arg("a+rX")
        .arg(&dir)
        .status()
        .map(|s| s.success())
        .unwrap_or(false);
    assert!(opened, "chmod -R a+rX");
    match case.special {
        Special::None => {}
        Special::Fifo(path) => {
            let ok = Command::new("mkfifo")
                .arg(dir.join(path))
                .status()
                .map(|s| s.success())
                .unwrap_or(false);
            assert!(ok, "mkfifo");
        }
        Special::Dir(path) => fs::create_dir_all(dir.join(path)).expect("dir"),
        Special::Symlink(link, target) => {
            std::os::unix::fs::symlink(target, dir.join(link)).expect("symlink")
        }
        Special::Sparse(path, size) => fs::File::create(dir.join(path))
            .and_then(|f| f.set_len(size))
            .expect("sparse file"),
        Special::Unreadable(path) => {
            use std::os::unix::fs::PermissionsExt;
            fs::set_permissions(dir.join(path), fs::Permissions::from_mode(0o000)).expect("chmod")
        }
    }
    dir
}

struct Run {
    status: i32,
    output: String,
}

/// The built tool, run as it is.
fn built_tool() -> Vec<String> {
    vec![env!("CARGO_BIN_EXE_cargo-tollgate").to_string()]
}

/// Runs the tool under a limit of `memory_kb` of address space (through the
/// shell's `ulimit -v`) and kills it past `limit`.
fn run(args: &[String], limit: Duration, memory_kb: Option<u64>) -> Run {
    run_tool(&built_tool(), args, limit, memory_kb)
}

/// `run` with `tool`, a program and its leading arguments, for the tool.
fn run_tool(tool: &[String], args: &[String], limit: Duration, memory_kb: Option<u64>) -> Run {
    let mut command = match memory_kb {
        Some(kb) => {
            let mut c = Command::new("sh");
            c.arg("-c")
                .arg(format!("ulimit -v {} && exec \"$0\" \"$@\"", kb))
                .args(tool)
                .args(args);
            c
        }
        None => {
            let mut c = Command::new(&tool[0]);
            c.args(&tool[1..]).args(args);
            c
        }
    };
    let mut child = command
        .stdin(Stdio::null())
        .stdout(Stdio::piped())
        .stderr(Stdio::piped())
        .spawn()
        .expect("cargo-tollgate runs");
    // Drained as it comes: a child blocked on a full pipe would never end.
    let drain = |stream: Box<dyn Read + Send>| {
        std::thread::spawn(move || {
            let mut stream = stream;
            let mut bytes = Vec::new();
            let _ = stream.read_to_end(&mut bytes);
            String::from_utf8_lossy(&bytes).into_owned()
        })
    };
    let stdout = drain(Box::new(child.stdout.take().expect("stdout")));
    let stderr = drain(Box::new(child.stderr.take().expect("stderr")));
    let start = Instant::now();
    let status = loop {
        if let Some(status) = child.try_wait().expect("wait") {
            break status;
        }
        if start.elapsed() > limit {
            let _ = child.kill();
            let _ = child.wait();
            panic!("{:?}: no answer in {:?}", args, limit);
        }
        std::thread::sleep(Duration::from_millis(20));
    };
    let output = stdout.join().expect("stdout") + &stderr.join().expect("stderr");
    Run {
        status: status.code().unwrap_or(-1),
        output,
    }
}

fn with_dir(args: &[&str], dir: &Path) -> Vec<String> {
    args.iter()
        .map(|a| a.replace("{dir}", dir.to_str().expect("path")))
        .collect()
}

/// Module files nested `depth` directories deep, each naming the next; the
/// last one holds the overlap.
fn module_chain(depth: usize) -> Vec<(String, String)> {
    let mut out = vec![("src/lib.rs".to_string(), "mod m;\n".to_string())];
    let mut dir = "src/".to_string();
    for k in 0..depth {
        let text = if k + 1 == depth { OVERLAP } else { "mod m;\n" };
        out.push((format!("{}m.rs", dir), text.to_string()));
        dir.push_str("m/");
    }
    out
}

fn inline_nesting(depth: usize) -> String {
    format!(
        "{}{}{}\n",
        "mod m { ".repeat(depth),
        OVERLAP,
        " }".repeat(depth)
    )
}

fn cases() -> Vec<Case> {
    vec![
        Case {
            name: "fifo-module",
            files: files(&[("src/lib.rs", "#[path = \"fifo.rs\"] mod f;\n")]),
            special: Special::Fifo("src/fifo.rs"),
            args: CHECK,
            status: 1,
            message: "error: cannot read `src/fifo.rs`, the file of module `f`: it is a \
                      FIFO (named pipe), not a regular file"
                .to_string(),
        },
        Case {
            name: "fifo-expand",
            files: vec![],
            special: Special::Fifo("src/fifo.rs"),
            args: &["expand", "{dir}/src/fifo.rs", "--as", "1.70"],
            status: 1,
            message: "it is a FIFO (named pipe), not a regular file".to_string(),
        },
        Case {
            name: "fifo-rustc-vv",
            files: files(&[("src/lib.rs", "")]),
            special: Special::Fifo("vv"),
            args: &[
                "check",
                "--manifest-path",
                "{dir}/Cargo.toml",
                "--rustc-vv",
                "{dir}/vv",
            ],
            status: 2,
            message: "/vv: it is a FIFO (named pipe), not a regular file".to_string(),
        },
        Case {
            name: "device-expand",
            files: vec![],
            special: Special::None,
            args: &["expand", "/dev/zero", "--as", "1.70"],
            status: 1,
            message: "error: cannot read /dev/zero: it is a character device, not a regular file"
                .to_string(),
        },
        Case {
            name: "missing",
            files: files(&[("src/lib.rs", "mod missing;\n")]),
            special: Special::None,
            args: CHECK,
            status: 1,
            message: "error: file not found for module `missing`".to_string(),
        },
        Case {
            name: "directory",
            files: files(&[("src/lib.rs", "#[path = \"dir\"] mod d;\n")]),
            special: Special::Dir("src/dir"),
            args: CHECK,
            status: 1,
            message: "cannot read `src/dir`, the file of module `d`: it is a directory".to_string(),
        },
        Case {
            name: "unreadable",
            files: files(&[("src/lib.rs", "mod secret;\n"), ("src/secret.rs", "")]),
            special: Special::Unreadable("src/secret.rs"),
            args: CHECK,
            status: 1,
            message: "cannot read `src/secret.rs`, the file of module `secret`: permission denied"
                .to_string(),
        },
        Case {
            name: "raw-path",
            files: files(&[
                ("src/lib.rs", "#[path = r\"raw.rs\"] mod raw;\n"),
                ("src/raw.rs", OVERLAP),
            ]),
            special: Special::None,
            args: CHECK,
            status: 1,
            message: format!("{}\n --> src/raw.rs:2:8", FOUND),
        },
        Case {
            name: "escaped-path",
            files: files(&[
                ("src/lib.rs", "#[path = \"sub\\x2fesc.rs\"] mod esc;\n"),
                ("src/sub/esc.rs", OVERLAP),
            ]),
            special: Special::None,
            args: CHECK,
            status: 1,
            message: format!("{}\n --> src/sub/esc.rs:2:8", FOUND),
        },
        Case {
            name: "deep-inline",
            files: vec![("src/lib.rs".to_string(), inline_nesting(200))],
            special: Special::None,
            args: CHECK,
            status: 1,
            message: format!("{}\n --> src/lib.rs:2:8", FOUND),
        },
        // Deep enough that reading it by recursion overflows the stack.
        Case {
            name: "deep-check",
            files: vec![("src/lib.rs".to_string(), inline_nesting(200_000))],
            special: Special::None,
            args: CHECK,
            status: 1,
            message: FOUND.to_string(),
        },
        Case {
            name: "deep-expand",
            files: vec![("src/lib.rs".to_string(), inline_nesting(200_000))],
            special: Special::None,
            args: &["expand", "{dir}/src/lib.rs", "--as", "1.70"],
            status: 0,
            message: "#[allow(clippy::incompatible_msrv)] pub fn f() {}".to_string(),
        },
        Case {
            name: "deep-fix",
            files: vec![("src/lib.rs".to_string(), inline_nesting(200_000))],
            special: Special::None,
            args: &[
                "fix",
                "--allow-no-vcs",
                "--manifest-path",
                "{dir}/Cargo.toml",
            ],
            status: 0,
            message: "nothing to fix".to_string(),
        },
        Case {
            name: "long-chain",
            files: module_chain(100),
            special: Special::None,
            args: CHECK,
            status: 1,
            message: format!("{}\n --> src/{}m.rs:2:8", FOUND, "m/".repeat(99)),
        },
        Case {
            name: "followed-link",
            files: files(&[
                ("src/lib.rs", "mod linked;\n"),
                ("elsewhere/real.rs", OVERLAP),
            ]),
            special: Special::Symlink("src/linked.rs", "../elsewhere/real.rs"),
            args: CHECK,
            status: 1,
            message: format!("{}\n --> src/linked.rs:2:8", FOUND),
        },
        Case {
            name: "link-loop",
            files: files(&[("src/lib.rs", "#[path = \"loop.rs\"] mod l;\n")]),
            special: Special::Symlink("src/loop.rs", "loop.rs"),
            args: CHECK,
            status: 1,
            message: "cannot read `src/loop.rs`, the file of module `l`: it is a loop of \
                      symbolic links"
                .to_string(),
        },
        Case {
            name: "circular",
            files: files(&[
                ("src/lib.rs", "mod a;\n"),
                ("src/a.rs", "#[path = \"lib.rs\"] mod back;\n"),
            ]),
            special: Special::None,
            args: CHECK,
            status: 1,
            message: "error: circular modules: src/lib.rs -> src/a.rs -> src/lib.rs".to_string(),
        },
        Case {
            name: "too-large",
            files: files(&[("src/lib.rs", "mod big;\n")]),
            special: Special::Sparse("src/big.rs", (256 << 20) + 1),
            args: CHECK,
            status: 1,
            message: "cannot read `src/big.rs`, the file of module `big`: it is 268435457 \
                      bytes, over the limit of 256 MiB"
                .to_string(),
        },
    ]
}

/// Where permissions bind the tool: the command that runs it and the
/// directory for packages.
struct Unprivileged {
    tool: Vec<String>,
    base: PathBuf,
}

/// As this user where permissions bind it; as root, the tool dropped to
/// `nobody` through setpriv, run from a copy in a directory under the
/// system's temporary one, which `nobody` reaches (a build directory may sit
/// where it does not). None where neither is possible.
fn unprivileged() -> Option<Unprivileged> {
    if permissions_bind() {
        return Some(Unprivileged {
            tool: built_tool(),
            base: Path::new(env!("CARGO_TARGET_TMPDIR")).join("hostile"),
        });
    }
    use std::os::unix::fs::PermissionsExt;
    let base = std::env::temp_dir().join(format!("tollgate-hostile-{}", std::process::id()));
    let _ = fs::remove_dir_all(&base);
    fs::create_dir_all(&base).expect("temporary dir");
    fs::set_permissions(&base, fs::Permissions::from_mode(0o755)).expect("chmod");
    let copy = base.join("cargo-tollgate");
    fs::copy(env!("CARGO_BIN_EXE_cargo-tollgate"), &copy).expect("copy of the tool");
    fs::set_permissions(&copy, fs::Permissions::from_mode(0o755)).expect("chmod");
    // The cargo that runs this test may lie in root's home: `nobody` takes
    // the first on the search path it can run, with a home of its own.
    let home = format!("HOME={}", base.display());
    let prefix = [
        "setpriv",
        "--reuid=65534",
        "--regid=65534",
        "--clear-groups",
        "env",
        "-u",
        "CARGO",
        &home,
    ];
    let cargo_runs = Command::new(prefix[0])
        .args(&prefix[1..])
        .args(["cargo", "--version"])
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .map(|s| s.success())
        .unwrap_or(false);
    if !cargo_runs {
        let _ = fs::remove_dir_all(&base);
        return None;
    }
    let mut tool: Vec<String> = prefix.iter().map(|a| a.to_string()).collect();
    tool.push(copy.to_str().expect("path").to_string());
    Some(Unprivileged { tool, base })
}

/// Whether this process can read a file that grants no one anything (it
/// can as root).
fn permissions_bind() -> bool {
    let path = Path::new(env!("CARGO_TARGET_TMPDIR")).join("hostile-probe");
    let _ = fs::remove_file(&path);
    fs::write(&path, "x").expect("probe");
    use std::os::unix::fs::PermissionsExt;
    fs::set_permissions(&path, fs::Permissions::from_mode(0o000)).expect("chmod");
    fs::read(&path).is_err()
}

#[test]
fn hostile_packages_get_their_status_and_message_in_bounded_time() {
    let mut failures = Vec::new();
    let unprivileged = unprivileged();
    for case in cases() {
        let (tool, dir) = match (&case.special, &unprivileged) {
            (Special::Unreadable(_), Some(u)) => {
                (u.tool.clone(), package_in(&u.base, case.name, &case))
            }
            (Special::Unreadable(_), None) => {
                eprintln!(
                    "note: case `{}` skipped: running as root, and no cargo runs as \
                     `nobody` through setpriv",
                    case.name
                );
                continue;
            }
            _ => (built_tool(), package(case.name, &case)),
        };
        let got = run_tool(
            &tool,
            &with_dir(case.args, &dir),
            Duration::from_secs(20),
            None,
        );
        if got.status != case.status || !got.output.contains(&case.message) {
            failures.push(format!(
                "{}: exit {} (expected {}), expected to contain:\n{}\ngot:\n{}",
                case.name, got.status, case.status, case.message, got.output
            ));
        }
    }
    if let Some(u) = unprivileged.filter(|u| u.base.starts_with(std::env::temp_dir())) {
        let _ = fs::remove_dir_all(u.base);
    }
    assert!(failures.is_empty(), "{}", failures.join("\n\n"));
}

/// A generated file of one large array constant: read within a bound on
/// memory (`ulimit -v`, so address space, code and stack included) of 15
/// bytes for each byte of it and 64 MiB, and in bounded time.
#[test]
fn a_large_generated_file_costs_memory_in_proportion() {
    let mut table = String::from("pub const TABLE: [u32; 1000000] = [\n");
    for k in 0..1_000_000u32 {
        table.push_str(&format!("{}, ", k % 100_000));
        if k % 16 == 15 {
            table.push('\n');
        }
    }
    table.push_str("];\n#[tollgate::since(1.70)] pub fn f() {}\npub fn f() {}\n");
    let case = Case {
        name: "generated",
        files: vec![("src/lib.rs".to_string(), table.clone())],
        special: Special::None,
        args: CHECK,
        status: 1,
        message: FOUND.to_string(),
    };
    let dir = package(case.name, &case);
    let limit_kb = 15 * table.len() as u64 / 1024 + 64 * 1024;
    for args in [
        with_dir(CHECK, &dir),
        with_dir(&["expand", "{dir}/src/lib.rs", "--as", "1.70"], &dir),
    ] {
        let got = run(&args, Duration::from_secs(60), Some(limit_kb));
        assert!(
            args[0] == "expand" || (got.status == 1 && got.output.contains(FOUND)),
            "{:?}: exit {}: {}",
            args,
            got.status,
            &got.output[..got.output.len().min(2000)]
        );
        if args[0] == "expand" {
            assert_eq!(got.status, 0, "{:?}", args);
            assert!(got.output.contains("pub fn f() {}"));
        }
    }
}
