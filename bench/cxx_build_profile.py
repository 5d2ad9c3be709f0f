#!/usr/bin/env python3
"""Where the C++ part of tollgate's clean build goes: each core source
compiled alone as build.rs compiles it, at several optimisation levels, and
the same sources as one or a few unity files compiled side by side.

Compiles run one at a time unless said otherwise, so each time is that
file's own. The unity files are an experiment: build.rs compiles one object
per source.
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"

def core_sources():
    lines = (SRC / "sources.txt").read_text().splitlines()
    return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


def compile_command(cxx, opt, include, source, obj):
    # As build.rs compiles the core when the plug-in is a dependency under the
    # dev profile (its build-override has no debug info, so no -g), with the
    # optimisation level as given.
    return cxx + ["-std=c++17", "-fPIC", "-O" + opt, "-DTOLLGATE_RUSTC_VV", "-I", str(include),
                  "-c", str(source), "-o", str(obj)]


def timed(commands, jobs):
    """Runs the commands, at most `jobs` at once, in order, as build.rs
    does; returns the wall time in seconds."""
    start = time.perf_counter()
    running = []
    for command in commands + [None] * jobs:
        if len(running) == jobs or (command is None and running):
            child, done = running.pop(0)
            _, err = child.communicate()
            if child.returncode != 0:
                sys.exit("failed: {}\n{}".format(" ".join(done), err[-2000:]))
        if command is not None:
            running.append((subprocess.Popen(command, stderr=subprocess.PIPE, text=True), command))
    return time.perf_counter() - start


def best_of(repeat, commands, jobs=None):
    return min(timed(commands, jobs or len(commands)) for _ in range(repeat))


def header_count(cxx, include, source):
    done = subprocess.run(cxx + ["-std=c++17", "-DTOLLGATE_RUSTC_VV", "-I", str(include), "-H",
                                 "-fsyntax-only", str(source)],
                          stderr=subprocess.PIPE, text=True)
    return sum(1 for line in done.stderr.splitlines() if line.startswith("."))


def unity_files(directory, sources, chunks):
    """About `chunks` unity files over the sources: consecutive runs of
    sources.txt of equal length, the way build.rs groups them."""
    per_file = -(-len(sources) // chunks)
    files = []
    for index, first in enumerate(range(0, len(sources), per_file)):
        part = sources[first:first + per_file]
        lines = ['#include "{}"'.format(SRC / source) for source in part]
        path = directory / "unity{}-{}.cpp".format(chunks, index)
        path.write_text("\n".join(lines) + "\n")
        files.append(path)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--opt", nargs="*", default=["0", "1", "2"],
                        help="optimisation levels to try (default 0 1 2)")
    parser.add_argument("--repeat", type=int, default=3, help="best of this many (default 3)")
    parser.add_argument("--chunks", type=int, nargs="*", default=[1, 2, 4, 5, 8],
                        help="unity files to split the core into (default 1 2 4 5 8)")
    parser.add_argument("--jobs", type=int, nargs="*", default=[2, 4],
                        help="fewer cores to try one object per source with (default 2 4)")
    args = parser.parse_args()
    cxx = os.environ.get("CXX", "c++").split()
    sources = core_sources()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        version = subprocess.run(["rustc", "-vV"], stdout=subprocess.PIPE).stdout
        (tmp / "rustc_vv.inc").write_text(
            '"' + "".join("\\x{:02x}".format(b) for b in version) + '"\n')
        print("compiler: " + subprocess.run(cxx + ["--version"], stdout=subprocess.PIPE,
                                            text=True).stdout.splitlines()[0])
        print("\none object per source, each compiled alone, best of {}:".format(args.repeat))
        print("{:28} {:>8}".format("source (headers read)", "") +
              "".join("{:>9}".format("-O" + o) for o in args.opt))
        totals = {o: [] for o in args.opt}
        for source in sources:
            cells = []
            for opt in args.opt:
                seconds = best_of(args.repeat, [compile_command(cxx, opt, tmp, SRC / source,
                                                                tmp / "one.o")])
                totals[opt].append(seconds)
                cells.append("{:8.2f}s".format(seconds))
            print("{:28} {:>8}".format(source, "({})".format(header_count(cxx, tmp, SRC / source)))
                  + " ".join(cells))
        print("{:37}".format("sum (one core)") + " ".join(
            "{:8.2f}s".format(sum(totals[o])) for o in args.opt))
        print("{:37}".format("slowest (enough cores)") + " ".join(
            "{:8.2f}s".format(max(totals[o])) for o in args.opt))
        print("{:37}".format("median") + " ".join(
            "{:8.2f}s".format(statistics.median(totals[o])) for o in args.opt))
        print("\none object per source, as build.rs runs them with NUM_JOBS jobs:")
        for jobs in [len(sources)] + args.jobs:
            cells = []
            for opt in args.opt:
                commands = [compile_command(cxx, opt, tmp, SRC / s, tmp / "{}.o".format(i))
                            for i, s in enumerate(sources)]
                cells.append("-O{} {:.2f}s".format(opt, best_of(args.repeat, commands, jobs)))
            print("  {} jobs: {}".format(jobs, ", ".join(cells)))
        print("\nunity files, compiled side by side:")
        for chunks in args.chunks:
            files = unity_files(tmp, sources, chunks)
            cells = []
            for opt in args.opt:
                commands = [compile_command(cxx, opt, tmp, f, f.with_suffix(".o")) for f in files]
                cells.append("-O{} {:.2f}s".format(opt, best_of(args.repeat, commands)))
            print("  {} file{}: {}".format(len(files), "" if len(files) == 1 else "s",
                                           ", ".join(cells)))


if __name__ == "__main__":
    main()
