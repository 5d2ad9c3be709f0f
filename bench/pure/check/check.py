#!/usr/bin/env python3
"""Checks that tollgate-pure behaves as tollgate: builds both plug-ins with
rustup's stable toolchain for several compilers (TOLLGATE_RUSTC_VERSION),
expands one crate of cases through each, and compares what rustc makes of
them: the expanded code (kept and removed items, attributes applied, `const`
inserted, `cfg!` answers) and every diagnostic with its message and spans.
The cases are in cases.rs beside this script; the deeply nested selectors
are generated here. Prints the first difference and exits with 1 if there is
one."""

import itertools
import json
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
PURE = HERE.parent
ROOT = PURE.parent.parent

# What `rustc -vV` would print for each compiler the plug-ins are built as;
# None: the stable compiler as it is.
COMPILERS = {
    "stable": None,
    "stable-1.63.0": "release: 1.63.0\n",
    "beta": "release: 1.94.0-beta.3\ncommit-date: 2025-11-10\n",
    "nightly": "rustc 1.95.0-nightly\nrelease: 1.95.0-nightly\ncommit-date: 2025-11-20\n",
    "nightly-undated": "release: 1.95.0-nightly\ncommit-date: unknown\n",
    "dev": "release: 1.95.0-dev\n",
}

# The limit on nesting that both take: at it, and one past it.
NESTING = 256


def run(command, env=None, cwd=None):
    done = subprocess.run(command, env=env, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
    return done


def environment(version_text):
    env = dict(os.environ)
    env.pop("RUSTC_WRAPPER", None)
    env.pop("TOLLGATE_RUSTC_VERSION", None)
    if version_text is not None:
        env["TOLLGATE_RUSTC_VERSION"] = version_text
    return env


def build(manifest, target, version_text):
    """The proc-macro library cargo builds from `manifest`."""
    done = run(["cargo", "+stable", "build", "--quiet", "--message-format=json",
                "--manifest-path", str(manifest), "--target-dir", str(target)],
               env=environment(version_text))
    if done.returncode != 0:
        sys.exit("building {} failed:\n{}".format(manifest, done.stderr[-4000:]))
    for line in done.stdout.splitlines():
        message = json.loads(line)
        if message.get("reason") == "compiler-artifact" and \
                "proc-macro" in message["target"]["kind"]:
            return message["filenames"][0]
    sys.exit("building {} made no proc-macro".format(manifest))


def nested(keyword, depth, inner):
    return "{}{}{}".format((keyword + "(") * depth, inner, ")" * depth)


def cases_source():
    generated = "\n".join([
        "mod deep_ok { pub const C: bool = tollgate::cfg!(" +
        nested("not", NESTING, "stable") + "); }",
        "mod deep_any { pub const C: bool = tollgate::cfg!(" +
        nested("any", NESTING, "nightly") + "); }",
        "mod deep_over { pub const C: bool = tollgate::cfg!(" +
        nested("all", NESTING + 1, "stable") + "); }",
        # The attribute's own keyword is the first level.
        "mod deep_attr { #[tollgate::not(" + nested("not", NESTING - 1, "beta") +
        ")] pub fn f() {} }",
        "mod deep_attr_over { #[tollgate::any(" + nested("not", NESTING, "beta") +
        ")] pub fn f() {} }",
    ])
    return (HERE / "cases.rs").read_text() + "\n" + generated + "\n"


def diagnostics(stderr):
    """Each diagnostic's level, code, message and spans, and the same of its
    children; where the macros themselves are defined is left out."""
    def spans(diagnostic):
        return [(s["byte_start"], s["byte_end"], s["line_start"], s["column_start"],
                 s["line_end"], s["column_end"], s["is_primary"], s["label"])
                for s in diagnostic["spans"]]

    found = []
    for line in stderr.splitlines():
        if not line.startswith("{"):
            found.append(("text", line))
            continue
        diagnostic = json.loads(line)
        found.append((diagnostic["level"], (diagnostic.get("code") or {}).get("code"),
                      diagnostic["message"], spans(diagnostic),
                      [(c["level"], c["message"], spans(c)) for c in diagnostic["children"]]))
    return found


def expand(plugin, source, package):
    """rustc's expanded code and diagnostics for `source` with `plugin` as
    tollgate, under the package name `package` (None: none)."""
    env = environment(None)
    env["RUSTC_BOOTSTRAP"] = "1"  # for -Zunpretty on the stable compiler
    env.pop("CARGO_PKG_NAME", None)
    if package is not None:
        env["CARGO_PKG_NAME"] = package
    done = run(["rustc", "+stable", "--edition", "2021", "--crate-type", "lib",
                "--crate-name", "cases", "--extern", "tollgate=" + plugin,
                "-Zunpretty=expanded", "--error-format=json", str(source)], env=env)
    return done.stdout, diagnostics(done.stderr)


def first_difference(a, b):
    lines_a, lines_b = a.splitlines(), b.splitlines()
    for i, (x, y) in enumerate(zip(lines_a, lines_b)):
        if x != y:
            return "line {}:\n  tollgate: {}\n  pure:     {}".format(i + 1, x, y)
    return "lengths differ: {} and {} lines".format(len(lines_a), len(lines_b))


def main():
    """Works in TOLLGATE_PURE_CHECK_DIR, kept for the next run, or else in a
    temporary folder."""
    kept = os.environ.get("TOLLGATE_PURE_CHECK_DIR")
    if kept:
        work = pathlib.Path(kept).resolve()
        work.mkdir(parents=True, exist_ok=True)
        return check(work)
    with tempfile.TemporaryDirectory(prefix="tollgate-pure-check-") as work:
        return check(pathlib.Path(work))


def check(work):
    source = work / "cases.rs"
    source.write_text(cases_source())
    failures = 0
    for name, version_text in COMPILERS.items():
        tollgate = build(ROOT / "Cargo.toml", work / "target-tollgate" / name, version_text)
        pure = build(PURE / "Cargo.toml", work / "target-pure" / name, version_text)
        # The pinned package name, and the clock (today's date in messages).
        for package in ("tollgate-tests", None):
            ours = expand(tollgate, source, package)
            theirs = expand(pure, source, package)
            where = "built as {}, CARGO_PKG_NAME {}".format(name, package or "unset")
            if not ours[1]:
                print("check: no diagnostics at all ({}): the error cases did not run".format(
                    where))
                failures += 1
            if ours[0] != theirs[0]:
                print("check: the expansions differ ({}), {}".format(
                    where, first_difference(ours[0], theirs[0])))
                failures += 1
            if ours[1] != theirs[1]:
                for a, b in itertools.zip_longest(ours[1], theirs[1]):
                    if a != b:
                        print("check: the diagnostics differ ({}):\n  tollgate: {}\n  pure:     {}"
                              .format(where, a, b))
                        break
                failures += 1
            if ours[0] == theirs[0] and ours[1] == theirs[1]:
                print("check: same expansion and {} diagnostics ({})".format(len(ours[1]), where))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
