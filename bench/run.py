#!/usr/bin/env python3
"""Measures what tollgate costs a user's build against the floor, a plug-in
with the same macros that does nothing, and prints one table.

tollgate and the floor are measured interleaved, round after round (their
order swaps every round), and each ratio is the median of the per-round
ratios, because the machine is shared and noisy. Every rebuild is checked to
have compiled the user crate alone; its time and peak memory are those of
that crate's rustc, taken by bench/rustc_timer.sh. The same items are also
built with no macro, as written ("plain") and as each plug-in expands them
("floor-output", "tollgate-output"), which splits tollgate's extra cost into
what its output costs the compiler and what its macro calls cost.
"""

import argparse
import datetime
import json
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tarfile
import time

BENCH = pathlib.Path(__file__).resolve().parent
ROOT = BENCH.parent
sys.path.insert(0, str(BENCH))
sys.dont_write_bytecode = True  # no __pycache__ beside gen.py
import gen  # noqa: E402

# The package each plug-in variant builds, as `tollgate`.
PLUGIN = {"tollgate": "tollgate", "floor": "tollgate-floor", "standin": "tollgate-standin",
          "pure": "tollgate-pure"}
# Built in the clean builds only: the floor's macros built by tollgate's
# build.rs from a C++ core of three empty files (bench/standin), and
# tollgate's macros and behaviour written in plain Rust (bench/pure).
STANDIN = "standin"
PURE = "pure"
CONTROLS = ("plain", "floor-output", "tollgate-output")
VARIANTS = ("tollgate", "floor") + CONTROLS
ITEMS = (1000, 10000)
TOKENS = (20000, 200000)
# cargo's probe of the compiler, run under the wrapper with this crate name.
PROBE_CRATE = "___"

# (a): the whole clean build's wall time on all cores and on two, and its
# CPU time on both. For a C++ core the limit is about 1.5-1.6x on many cores,
# 1.75x on two and 2.25x in CPU time (bench/README.md).
TARGET_CLEAN = {"all": 1.75, "two": 1.85}
TARGET_CLEAN_CPU = 2.3
# (b): rebuilds; incremental ones get more room, as the output itself (cfg_attr
# wrappers, `const` inserted) costs an incremental rebuild more than the
# floor's pass-through. (c): one huge item.
TARGET_REBUILD = {False: 1.05, True: 1.10}
TARGET_HUGE_ITEM = 1.05
# Flat: the ratio at the largest item over the ratio at the smallest. The
# floor against itself scatters from 0.94 to 1.05 here, so up to 1.05 is flat.
TARGET_FLAT = 1.05
TARGET_MEMORY = 1.05

# The steps of a clean build, as the table names them, each with the key of
# its CPU time where there is one.
CLEAN_STEPS = (
    ("script compile", "compiling build.rs", "script compile cpu"),
    ("script run", "running build.rs (tollgate: compiling the C++ core), wall", None),
    ("outside rustc cpu",
     "CPU time outside rustc: cargo and build.rs (the difference: the C++ core)", None),
    ("plugin compile", "compiling the plug-in crate", "plugin compile cpu"),
)


class BenchError(Exception):
    pass


def cargo_env(extra, log=None, incremental=None, wrapper=True):
    """The environment of every cargo command: the caller's, `extra` on top,
    the timing wrapper (unless `wrapper` is false: it costs ~0.1 s of a
    clean build) and the incremental mode."""
    env = dict(os.environ)
    env.update(extra)
    env["PATH"] = "{}:{}".format(pathlib.Path.home() / ".cargo" / "bin", env.get("PATH", ""))
    env["RUSTC_WRAPPER"] = str(BENCH / "rustc_timer.sh") if wrapper else ""
    env.pop("TOLLGATE_BENCH_LOG", None)
    if log is not None:
        env["TOLLGATE_BENCH_LOG"] = str(log)
    if incremental is not None:
        env["CARGO_INCREMENTAL"] = "1" if incremental else "0"
    return env


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_cargo(args, cwd, target, env, cpus=None):
    """Runs cargo, on the cores `cpus` (a list for taskset; None: all);
    returns its wall time and the CPU time of cargo and all it ran, in
    seconds."""
    env = dict(env, CARGO_TARGET_DIR=str(target))
    prefix = ["taskset", "-c", cpus] if cpus else []
    cpu, start = children_cpu(), time.perf_counter()
    done = subprocess.run(prefix + ["cargo"] + args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    elapsed, cpu = time.perf_counter() - start, children_cpu() - cpu
    if done.returncode != 0:
        raise BenchError("`cargo {}` in {} failed:\n{}".format(
            " ".join(args), cwd, done.stdout[-4000:]))
    return elapsed, cpu


def shell_seconds(text):
    """`1m2.345s`, as bash's `times` writes it, in seconds."""
    minutes, seconds = text.rstrip("s").split("m")
    return int(minutes) * 60 + float(seconds)


class Compilation:
    """One rustc run as the wrapper logged it."""

    def __init__(self, line):
        fields = line.split()
        self.crate = fields[0]
        self.start, self.end = int(fields[1]) / 1e9, int(fields[2]) / 1e9
        self.seconds = self.end - self.start
        self.peak_kib = int(fields[3])
        user0, system0, user1, system1 = (shell_seconds(f) for f in fields[4:8])
        self.cpu_seconds = (user1 + system1) - (user0 + system0)


def logged(log):
    """Every compilation the wrapper saw, cargo's probes too."""
    if not log.exists():
        return []
    return [Compilation(line) for line in log.read_text().splitlines()]


def read_log(log):
    """The compilations the wrapper saw, by crate, less cargo's probes."""
    return {run.crate: run for run in logged(log) if run.crate != PROBE_CRATE}


def on_off(flag):
    return "on" if flag else "off"


class Bench:
    """`sources` maps each variant to the variant of gen.py it builds: the
    same, except that checking the runner builds the floor as "tollgate"."""

    def __init__(self, work, sources, extra_env):
        self.work = work
        self.sources = sources
        self.extra_env = extra_env
        self.log = work / "rustc.log"

    def crates(self, variant):
        return self.work / "crates" / variant

    def target(self, name):
        return self.work / "target" / name

    def rebuild_target(self, variant, incremental):
        return self.target("{}-incremental-{}".format(variant, on_off(incremental)))

    def generate(self):
        packages = {name: self.unpacked(name, folder)
                    for name, folder in (("tollgate", ROOT), ("floor", BENCH / "floor"),
                                         ("pure", BENCH / "pure"))}
        for variant in VARIANTS:
            gen.write_workspace(self.crates(variant), self.sources[variant], ROOT, ITEMS, TOKENS,
                                packages)
        gen.write_workspace(self.crates(STANDIN), STANDIN, ROOT, (), ())
        gen.write_workspace(self.crates(PURE), PURE, ROOT, (), (), packages)

    def unpacked(self, name, folder):
        """The package in `folder` as a registry delivers it: the contents of
        the .crate that `cargo package` makes. Depending on the checkout
        itself would make cargo walk every file under it (git's objects,
        build folders) to fingerprint it, which no user of a published crate
        pays. The .crate dates every file alike, so a file is written only
        when its contents change: its new modification time is what tells
        cargo to rebuild the plug-in."""
        staging = self.work / "package-target"
        shutil.rmtree(staging / "package", ignore_errors=True)
        done = subprocess.run(["cargo", "package", "--no-verify", "--allow-dirty", "--quiet",
                               "--target-dir", str(staging)], cwd=folder,
                              env=cargo_env({}, wrapper=False), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        crates = sorted((staging / "package").glob("*.crate"))
        if done.returncode != 0 or len(crates) != 1:
            raise BenchError("`cargo package` in {} failed:\n{}".format(folder, done.stdout[-4000:]))
        destination = self.work / "packages" / name
        kept = set()
        with tarfile.open(crates[0]) as archive:
            for member in archive.getmembers():
                if not member.isfile():
                    continue
                path = destination / pathlib.Path(member.name).relative_to(
                    pathlib.Path(member.name).parts[0])
                contents = archive.extractfile(member).read()
                if not path.is_file() or path.read_bytes() != contents:
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_bytes(contents)
                kept.add(path)
        for path in destination.rglob("*"):
            if path.is_file() and path not in kept:
                path.unlink()
        return destination

    def prepare(self):
        """Builds every workspace once in each incremental mode, untimed, so
        that each measured rebuild compiles the user crate alone."""
        for variant in VARIANTS:
            for incremental in (False, True):
                print("  preparing {}, incremental {}".format(variant, on_off(incremental)),
                      flush=True)
                run_cargo(["build", "--workspace"], self.crates(variant),
                          self.rebuild_target(variant, incremental),
                          cargo_env(self.extra_env, incremental=incremental))

    def clean_build(self, variant, cpus):
        """(a) as a user pays for it: `cargo build` of a crate with no items
        from an empty target directory, on the cores `cpus` (None: all). The
        plug-in is built as a dependency, with the build-override profile
        (opt-level 0, no debug info), and without incremental compilation,
        as for a crate from a registry. Built twice: as it is, for the wall
        and CPU time of the whole build, and under the timing wrapper, for
        the steps: compiling the build script, running it (for tollgate:
        compiling the C++ core) and compiling the plug-in. What is not
        rustc's CPU time is cargo's and the build script's."""
        env = dict(self.extra_env, CARGO_INCREMENTAL="0")
        target = self.target("clean-" + variant)
        build = ["build", "-p", gen.EMPTY_CRATE]
        shutil.rmtree(target, ignore_errors=True)
        wall, cpu = run_cargo(build, self.crates(variant), target,
                              cargo_env(env, wrapper=False), cpus)
        shutil.rmtree(target, ignore_errors=True)
        if self.log.exists():
            self.log.unlink()
        _, wrapped_cpu = run_cargo(build, self.crates(variant), target,
                                   cargo_env(env, self.log), cpus)
        shutil.rmtree(target, ignore_errors=True)
        seen = read_log(self.log)
        package = PLUGIN[self.sources[variant]]
        script, plugin = seen.get("build_script_build"), seen.get(package.replace("-", "_"))
        if not script or not plugin:
            raise BenchError("the clean build of {} did not compile {} and its build "
                             "script".format(variant, package))
        rustc_cpu = sum(run.cpu_seconds for run in logged(self.log))
        return {"wall": wall, "cpu": cpu,
                "script compile": script.seconds, "script compile cpu": script.cpu_seconds,
                "script run": plugin.start - script.end,
                "outside rustc cpu": wrapped_cpu - rustc_cpu,
                "plugin compile": plugin.seconds, "plugin compile cpu": plugin.cpu_seconds}

    def rebuild(self, variant, crate, incremental):
        """(b), (c), (d): touches the crate's source and rebuilds it. Returns
        the Compilation of the user crate."""
        source = self.crates(variant) / crate / "src" / "lib.rs"
        seen = {}
        for _attempt in range(2):
            if self.log.exists():
                self.log.unlink()
            os.utime(source)
            run_cargo(["build", "-p", crate], self.crates(variant),
                      self.rebuild_target(variant, incremental),
                      cargo_env(self.extra_env, self.log, incremental))
            seen = read_log(self.log)
            if set(seen) == {crate}:
                return seen[crate]
            # Something else was rebuilt (the plug-in's sources changed under
            # us): that build is warm now, so the next attempt is clean.
        raise BenchError("rebuilding {} of {} compiled {} besides it".format(
            crate, variant, sorted(set(seen) - {crate})))


def pair_order(round_index):
    """tollgate and the floor swap places every round."""
    return ("tollgate", "floor") if round_index % 2 == 0 else ("floor", "tollgate")


def variant_order(round_index):
    """The pair swaps every round and the controls go before or after it
    every other round, so that no variant keeps one position."""
    pair = pair_order(round_index)
    return pair + CONTROLS if round_index // 2 % 2 == 0 else CONTROLS + pair


def rebuild_keys():
    """(crate, incremental) for every measured rebuild, in table order."""
    crates = [gen.crate_name("items", n) for n in ITEMS] + \
             [gen.crate_name("tokens", n) for n in TOKENS]
    return [(crate, incremental) for crate in crates for incremental in (False, True)]


def measure(bench, rounds, clean_rounds, repeat, deadline, core_sets, rebuilds=True):
    """Runs the rounds; returns {key: {variant: [value per round]}} and the
    number of rounds run. The clean builds run on each of `core_sets`
    ({name: taskset list or None}). Within a round every rebuild is run
    `repeat` times, interleaved, and the least value kept: interference from
    other work on the machine only ever adds time."""
    results = {}

    def record(key, variant, value):
        results.setdefault(key, {}).setdefault(variant, []).append(value)

    for r in range(rounds):
        if time.monotonic() > deadline:
            print("  time is up after {} rounds".format(r), flush=True)
            return results, r
        print("  round {} of {}".format(r + 1, rounds), flush=True)
        if r < clean_rounds:
            names = sorted(core_sets, reverse=r % 2 == 1)
            # Between tollgate and the floor, the stand-in and the pure-Rust
            # plug-in swap places every round too.
            middle = (STANDIN, PURE) if r % 2 == 0 else (PURE, STANDIN)
            for cores in names:
                first, last = pair_order(r)
                for variant in (first,) + middle + (last,):
                    for step, seconds in bench.clean_build(variant, core_sets[cores]).items():
                        record("clean {} {}".format(cores, step), variant, seconds)
        for crate, incremental in rebuild_keys() if rebuilds else ():
            key = "{} incremental-{}".format(crate, on_off(incremental))
            runs = {variant: [] for variant in VARIANTS}
            for _ in range(repeat):
                for variant in variant_order(r):
                    runs[variant].append(bench.rebuild(variant, crate, incremental))
            for variant, compilations in runs.items():
                record("time " + key, variant, min(c.seconds for c in compilations))
                record("cpu " + key, variant, min(c.cpu_seconds for c in compilations))
                record("peak " + key, variant, min(c.peak_kib for c in compilations))
    return results, rounds


def per_round(a, b, combine):
    return [combine(x, y) for x, y in zip(a, b)]


def ratio(a, b):
    return a / b


def difference(a, b):
    return a - b


class Row:
    """One line of the table, from the per-round values of one measure."""

    def __init__(self, label, series, target, unit, cpu=None):
        self.label = label
        self.target = target
        self.unit = unit
        ours, floor = series["tollgate"], series["floor"]
        self.tollgate = statistics.median(ours)
        self.floor = statistics.median(floor)
        self.ratio = statistics.median(per_round(ours, floor, ratio))
        self.extra = statistics.median(per_round(ours, floor, difference))
        self.controls = {c: statistics.median(series[c]) for c in CONTROLS if series.get(c)}
        # The same ratio over rustc's CPU time, which waiting for a core on a
        # busy machine does not inflate.
        self.cpu_ratio = None
        if cpu:
            self.cpu_ratio = statistics.median(per_round(cpu["tollgate"], cpu["floor"], ratio))
        # What the compiler spends on tollgate's output beyond the floor's,
        # and the rest: the macro calls themselves.
        self.output_share = None
        if "tollgate-output" in self.controls and "floor-output" in self.controls:
            self.output_share = statistics.median(per_round(
                series["tollgate-output"], series["floor-output"], difference))

    def cells(self):
        value = self.unit
        shares = ["", ""]
        if self.output_share is not None:
            shares = [self.unit.signed(self.output_share),
                      self.unit.signed(self.extra - self.output_share)]
        if self.target is None:
            target = ""
        else:
            verdict = "met" if self.ratio <= self.target else "**missed**"
            target = "≤ {}× {}".format(self.target, verdict)
        cpu = "" if self.cpu_ratio is None else "{:.3f}×".format(self.cpu_ratio)
        return [self.label, value.plain(self.tollgate), value.plain(self.floor),
                "{:.3f}×".format(self.ratio), target, cpu,
                value.signed(self.extra)] + shares + \
               [value.plain(self.controls[c]) if c in self.controls else "" for c in CONTROLS]


class Seconds:
    @staticmethod
    def plain(v):
        return "{:.3f} s".format(v)

    @staticmethod
    def signed(v):
        return "{:+.0f} ms".format(v * 1000)


class Kib:
    @staticmethod
    def plain(v):
        return "{:.1f} MiB".format(v / 1024)

    @staticmethod
    def signed(v):
        return "{:+.1f} MiB".format(v / 1024)


def flat_cells(results, incremental):
    """The ratio at the largest item over the ratio at the smallest."""
    mode = on_off(incremental)
    small = results.get("time tokens{} incremental-{}".format(TOKENS[0], mode))
    large = results.get("time tokens{} incremental-{}".format(TOKENS[-1], mode))
    if not small or not large:
        return None
    flat = statistics.median(per_round(per_round(large["tollgate"], large["floor"], ratio),
                                       per_round(small["tollgate"], small["floor"], ratio),
                                       ratio))
    verdict = "met" if flat <= TARGET_FLAT else "**missed**"
    label = "(c) flat: ratio at {:,} tokens / ratio at {:,}, incremental {}".format(
        TOKENS[-1], TOKENS[0], mode)
    return [label, "", "", "{:.3f}×".format(flat), "≤ {}× {}".format(TARGET_FLAT, verdict)] + \
        [""] * (4 + len(CONTROLS))


def describe(crate, incremental):
    kind, size = ("items", crate[len("items"):]) if crate.startswith("items") else \
        ("tokens", crate[len("tokens"):])
    mode = "incremental " + on_off(incremental)
    if kind == "items":
        return "{:,} items, {}".format(int(size), mode)
    return "one item of {:,} tokens, {}".format(int(size), mode)


def table(results):
    header = ["measure", "tollgate", "floor", "tollgate / floor", "target",
              "same, CPU time", "tollgate − floor", "of which output", "of which macro calls",
              "no macros: plain", "floor's output", "tollgate's output"]
    lines = ["| " + " | ".join(header) + " |",
             "|---|" + "---:|" * 3 + "---|" + "---:|" * (len(header) - 5)]

    def add(cells):
        lines.append("| " + " | ".join(cells) + " |")

    for cores in ("all", "two"):
        key = "clean {} ".format(cores)
        if not results.get(key + "wall"):
            continue
        where = "all {} cores".format(os.cpu_count()) if cores == "all" else "two cores"
        add(Row("(a) clean build, {}: wall time".format(where), results[key + "wall"],
                TARGET_CLEAN[cores], Seconds, results[key + "cpu"]).cells())
        add(Row("(a) clean build, {}: CPU time".format(where), results[key + "cpu"],
                TARGET_CLEAN_CPU, Seconds).cells())
        for step, label, cpu in CLEAN_STEPS:
            add(Row("(a) … " + label, results[key + step], None, Seconds,
                    results.get(key + cpu) if cpu else None).cells())
        for measure, target in (("wall", TARGET_CLEAN[cores]), ("cpu", TARGET_CLEAN_CPU)):
            series = results[key + measure]
            if series.get(STANDIN):
                label = "(a) … stand-in: tollgate's build.rs, a C++ core of three empty files, " \
                    + ("wall time" if measure == "wall" else "CPU time")
                add(Row(label, {"tollgate": series[STANDIN], "floor": series["floor"]}, target,
                        Seconds).cells())
        for measure in ("wall", "cpu"):
            series = results[key + measure]
            if series.get(PURE):
                what = "wall time" if measure == "wall" else "CPU time"
                # In the columns of tollgate and the floor: pure Rust and the
                # floor, then tollgate and pure Rust.
                add(Row("(a) … pure Rust: tollgate's macros and behaviour in plain Rust, " + what,
                        {"tollgate": series[PURE], "floor": series["floor"]}, None,
                        Seconds).cells())
                add(Row("(a) … tollgate / pure Rust (the floor's column: pure Rust), " + what,
                        {"tollgate": series["tollgate"], "floor": series[PURE]}, None,
                        Seconds).cells())
    for crate, incremental in rebuild_keys():
        key = "time {} incremental-{}".format(crate, on_off(incremental))
        if key in results:
            items = crate.startswith("items")
            part = "(b)" if items else "(c)"
            target = TARGET_REBUILD[incremental] if items else TARGET_HUGE_ITEM
            add(Row("{} {}".format(part, describe(crate, incremental)), results[key],
                    target, Seconds, results.get("cpu" + key[len("time"):])).cells())
    for incremental in (False, True):
        cells = flat_cells(results, incremental)
        if cells:
            add(cells)
    for crate, incremental in rebuild_keys():
        key = "peak {} incremental-{}".format(crate, on_off(incremental))
        if key in results:
            add(Row("(d) peak memory, {}".format(describe(crate, incremental)), results[key],
                    TARGET_MEMORY, Kib).cells())
    return "\n".join(lines)


def load_average():
    return " ".join("{:.1f}".format(x) for x in os.getloadavg())


def machine():
    model = ""
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    rustc = subprocess.run(["rustc", "-V"], env=cargo_env({}), stdout=subprocess.PIPE,
                           text=True).stdout.strip()
    cxx = subprocess.run(["c++", "--version"], stdout=subprocess.PIPE,
                         text=True).stdout.splitlines()[0]
    # Which tollgate: the commit, and whether the work tree differs from it.
    commit = subprocess.run(["git", "-C", str(ROOT), "describe", "--always", "--dirty"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True).stdout.strip() or "unknown"
    return "{} · {} cores ({}) · {} · {} · tollgate {}".format(
        datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        os.cpu_count(), model, rustc, cxx, commit)


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true",
                        help="fewer rounds: 5, of which 2 with a clean build")
    parser.add_argument("--rounds", type=int, help="rounds of rebuilds (default 9)")
    parser.add_argument("--clean-rounds", type=int,
                        help="rounds that include a clean build (default 5)")
    parser.add_argument("--repeat", type=int,
                        help="rebuilds of each kind per round, the least kept (default 2)")
    parser.add_argument("--two-cores", default="0,1", metavar="LIST",
                        help="the cores of the two-core clean build, for taskset (default 0,1; "
                             "'' leaves it out)")
    parser.add_argument("--clean-only", action="store_true",
                        help="only the clean builds (a), every round")
    parser.add_argument("--floor-only", action="store_true",
                        help="build the floor in tollgate's place: checks the runner")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="set for every build, e.g. CXXFLAGS=-O2 to try the core optimised")
    parser.add_argument("--max-minutes", type=float, default=18,
                        help="start no round after this many minutes (default 18)")
    parser.add_argument("--work", type=pathlib.Path, default=ROOT / "target" / "bench-run",
                        help="where the crates and target directories go")
    args = parser.parse_args()
    args.rounds = args.rounds or (5 if args.quick else 9)
    args.repeat = args.repeat or (1 if args.quick else 2)
    args.clean_rounds = min(args.rounds, args.clean_rounds or (2 if args.quick else 5))
    if args.clean_only:
        args.clean_rounds = args.rounds
    args.extra_env = {}
    for setting in args.env:
        name, equals, value = setting.partition("=")
        if not equals:
            parser.error("--env takes NAME=VALUE, not {}".format(setting))
        args.extra_env[name] = value
    return args


def main():
    args = parse_args()
    started = time.monotonic()
    sources = {variant: variant for variant in VARIANTS + (STANDIN, PURE)}
    if args.floor_only:
        sources["tollgate"] = "floor"
    bench = Bench(args.work.resolve(), sources, args.extra_env)
    core_sets = {"all": None}
    if args.two_cores:
        core_sets["two"] = args.two_cores
    header = machine()
    load_before = load_average()
    print("bench: " + header, flush=True)
    try:
        bench.generate()
        if not args.clean_only:
            bench.prepare()
        results, rounds_run = measure(bench, args.rounds, args.clean_rounds, args.repeat,
                                      started + args.max_minutes * 60, core_sets,
                                      rebuilds=not args.clean_only)
    except BenchError as error:
        print("bench: " + str(error), file=sys.stderr)
        return 1
    notes = "".join(", " + setting for setting in args.env)
    if args.floor_only:
        notes += ", the floor built in tollgate's place"
    if args.two_cores:
        notes += ", two cores: taskset -c " + args.two_cores
    rebuilds = "clean builds only" if args.clean_only else \
        "best of {} rebuilds each".format(args.repeat)
    report = ("{}\n\n{} rounds ({} with a clean build), {}{}; {:.1f} "
              "minutes; load average {} before, {} after\n\n{}\n").format(
        header, rounds_run, min(rounds_run, args.clean_rounds), rebuilds, notes,
        (time.monotonic() - started) / 60, load_before, load_average(), table(results))
    print()
    print(report)
    (bench.work / "results.json").write_text(json.dumps(results, indent=1))
    (bench.work / "table.md").write_text(report)
    return 0


if __name__ == "__main__":
    sys.exit(main())
