#!/usr/bin/env python3
"""Where the C++ part of tollgate's clean build goes: the core split into 1,
2, 3, ... translation units the way build.rs splits it, compiled side by
side at several optimisation levels, on two cores and on all of them, with
the wall time and the CPU time of each; then each source alone.

This is what build.rs's choice of units and optimisation level rests on:
run it again when the core changes (`--units`, `--opt`, `--cpus`), and
`--costs` (with valgrind) for build.rs's table of what each source costs.
"""

import argparse
import os
import pathlib
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
# What build.rs counts each source to cost, from its COSTS table.
COSTS = {name: int(cost) for name, cost in re.findall(
    r'\("src/([^"]+)", (\d+)\)', (ROOT / "build.rs").read_text())}
UNLISTED_COST = int(re.search(r"UNLISTED_COST: u64 = (\d+)",
                              (ROOT / "build.rs").read_text()).group(1))


def core_sources():
    lines = (SRC / "sources.txt").read_text().splitlines()
    return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


def compile_command(cxx, opt, include, source, obj):
    # As build.rs compiles the core (no -g: the build-override profile that
    # builds every user's plug-in has no debug info), at the level given.
    return cxx + ["-std=c++17", "-fPIC", "-O" + opt, "-fno-exceptions", "-fno-rtti",
                  "-fno-asynchronous-unwind-tables", "-fno-unwind-tables", "-DNDEBUG",
                  "-DTOLLGATE_RUSTC_VV", "-iquote", str(include), "-c", str(source), "-o",
                  str(obj)]


def split(sources, units):
    """build.rs's split: the costliest source left (the first of equals, the
    list reordered as Rust's swap_remove leaves it) goes to the unit that
    costs least so far, by build.rs's table of costs."""
    left = list(sources)
    parts = [[0, []] for _ in range(min(units, len(sources)))]
    while left:
        costs = [COSTS.get(source, UNLISTED_COST) for source in left]
        costliest = costs.index(max(costs))
        part = min(parts, key=lambda p: p[0])
        part[0] += costs[costliest]
        left[costliest], left[-1] = left[-1], left[costliest]
        part[1].append(left.pop())
    return [files for _, files in parts]


def instructions(command):
    """What the compiler and the assembler execute for `command`, by
    cachegrind (every process the driver starts)."""
    with tempfile.TemporaryDirectory() as logs:
        subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no",
                        "--trace-children=yes", "--cachegrind-out-file=/dev/null",
                        "--log-file=" + logs + "/%p"] + command, check=True)
        total = 0
        for log in pathlib.Path(logs).iterdir():
            text = log.read_text()
            program = re.search(r"Command: (\S+)", text)
            if program and re.search(r"(cc1plus|/as|^as)$", program.group(1)):
                total += int(re.search(r"I\s+refs:\s+([\d,]+)", text).group(1).replace(",", ""))
        return total


def print_costs(cxx, tmp, sources):
    """What each source adds to one unit of all of them, at -Og, as
    build.rs's COSTS table lists it."""
    def unit(files):
        path = tmp / "costs.cpp"
        path.write_text("".join('#include "{}"\n'.format(SRC / f) for f in files))
        return instructions(compile_command(cxx, "g", tmp, path, tmp / "costs.o"))
    whole = unit(sources)
    costs = [(whole - unit([s for s in sources if s != source]), source)
             for source in sources]
    print("\nwhat each source adds to one unit of all ({:.0f} M), for build.rs's COSTS:".format(
        whole / 1e6))
    for cost, source in sorted(costs, reverse=True):
        print('    ("src/{}", {:.0f}),'.format(source, cost / 1e6))


def unit_files(directory, sources, units):
    paths = []
    for index, files in enumerate(split(sources, units)):
        path = directory / "unit{}-{}.cpp".format(units, index)
        path.write_text("".join('#include "{}"\n'.format(SRC / f) for f in files))
        paths.append(path)
    return paths


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(commands, cpus):
    """Runs the commands side by side, on the cores `cpus` (None: all);
    returns their wall time and CPU time in seconds."""
    prefix = ["taskset", "-c", cpus] if cpus else []
    cpu, start = children_cpu(), time.perf_counter()
    children = [subprocess.Popen(prefix + c, stderr=subprocess.PIPE, text=True)
                for c in commands]
    for child, command in zip(children, commands):
        _, err = child.communicate()
        if child.returncode != 0:
            sys.exit("failed: {}\n{}".format(" ".join(command), err[-2000:]))
    return time.perf_counter() - start, children_cpu() - cpu


def best_of(repeat, commands, cpus):
    """The least wall time of `repeat` runs, and the median CPU time."""
    runs = [timed(commands, cpus) for _ in range(repeat)]
    return min(w for w, _ in runs), statistics.median(c for _, c in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--opt", nargs="*", default=["0", "1", "2"],
                        help="optimisation levels to try (default 0 1 2)")
    parser.add_argument("--units", type=int, nargs="*", default=[1, 2, 3, 4, 6],
                        help="translation units to split the core into (default 1 2 3 4 6)")
    parser.add_argument("--cpus", nargs="*", default=["0,1", ""],
                        help="core lists for taskset, '' for all (default '0,1' '')")
    parser.add_argument("--repeat", type=int, default=3, help="best of this many (default 3)")
    parser.add_argument("--each", action="store_true", help="also compile each source alone")
    parser.add_argument("--costs", action="store_true",
                        help="only print what each source costs a unit, for build.rs "
                        "(instructions, by valgrind)")
    args = parser.parse_args()
    cxx = os.environ.get("CXX", "c++").split()
    sources = core_sources()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        version = subprocess.run(["rustc", "-vV"], stdout=subprocess.PIPE).stdout
        (tmp / "rustc_vv.inc").write_text(
            '"' + "".join("\\x{:02x}".format(b) for b in version) + '"\n')
        if args.costs:
            print_costs(cxx, tmp, sources)
            return
        print("compiler: " + subprocess.run(cxx + ["--version"], stdout=subprocess.PIPE,
                                            text=True).stdout.splitlines()[0])
        print("load average: " + " ".join("{:.1f}".format(x) for x in os.getloadavg()))
        print("\n{} sources in units compiled side by side: wall (best of {}) / CPU".format(
            len(sources), args.repeat))
        for cpus in args.cpus:
            print("cores: " + (cpus or "all {}".format(os.cpu_count())))
            for units in args.units:
                files = unit_files(tmp, sources, units)
                cells = []
                for opt in args.opt:
                    commands = [compile_command(cxx, opt, tmp, f, f.with_suffix(".o"))
                                for f in files]
                    wall, cpu = best_of(args.repeat, commands, cpus)
                    cells.append("-O{} {:5.2f} s / {:5.2f} s".format(opt, wall, cpu))
                print("  {} unit{}: {}".format(len(files), " " if len(files) == 1 else "s",
                                               "   ".join(cells)))
        if args.each:
            print("\neach source alone, best of {}:".format(args.repeat))
            for source in sources:
                cells = []
                for opt in args.opt:
                    command = compile_command(cxx, opt, tmp, SRC / source, tmp / "one.o")
                    cells.append("-O{} {:5.2f} s".format(opt, best_of(args.repeat, [command],
                                                                      None)[0]))
                print("  {:28} {}".format(source, "   ".join(cells)))


if __name__ == "__main__":
    main()
