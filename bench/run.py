#!/usr/bin/env python3
"""Measures what tollgate costs a user's build against the floor, a plug-in
with the same macros that does nothing, and prints one table.

tollgate and the floor are measured interleaved, round after round (the
order flips every round), and each ratio is the median of the per-round
ratios, because the machine is shared and noisy. Every rebuild is checked to
have compiled the user crate alone; its time and peak memory are those of
that crate's rustc, taken by bench/rustc_timer.sh.
"""

import argparse
import datetime
import json
import os
import pathlib
import platform
import shutil
import statistics
import subprocess
import sys
import time

BENCH = pathlib.Path(__file__).resolve().parent
ROOT = BENCH.parent
sys.path.insert(0, str(BENCH))
import gen  # noqa: E402

# The package each variant's user crates depend on, as `tollgate`.
PLUGIN = {"tollgate": "tollgate", "floor": "tollgate-floor", "control": None}
VARIANTS = ("tollgate", "floor", "control")
ITEMS = (1000, 10000)
TOKENS = (20000, 200000)
# cargo's probe of the compiler, run under the wrapper with this crate name.
PROBE_CRATE = "___"

TARGETS = {"clean": 1.5, "rebuild": 1.05, "flat": 1.01, "memory": 1.05}


class BenchError(Exception):
    pass


def cargo_env(log=None, incremental=None):
    env = dict(os.environ)
    env["PATH"] = "{}:{}".format(pathlib.Path.home() / ".cargo" / "bin", env.get("PATH", ""))
    env["RUSTC_WRAPPER"] = str(BENCH / "rustc_timer.sh")
    env.pop("TOLLGATE_BENCH_LOG", None)
    if log is not None:
        env["TOLLGATE_BENCH_LOG"] = str(log)
    if incremental is not None:
        env["CARGO_INCREMENTAL"] = "1" if incremental else "0"
    return env


def run_cargo(args, cwd, target, env):
    """Runs cargo; returns its wall time in seconds."""
    env = dict(env, CARGO_TARGET_DIR=str(target))
    start = time.perf_counter()
    done = subprocess.run(["cargo"] + args, cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise BenchError("`cargo {}` in {} failed:\n{}".format(
            " ".join(args), cwd, done.stdout[-4000:]))
    return elapsed


def read_log(log):
    """The compilations the wrapper saw: crate -> (seconds, peak KiB)."""
    seen = {}
    if not log.exists():
        return seen
    for line in log.read_text().splitlines():
        crate, start, end, peak = line.split()
        if crate != PROBE_CRATE:
            seen[crate] = ((int(end) - int(start)) / 1e9, int(peak))
    return seen


class Bench:
    """`sources` maps each variant to the variant whose plug-in it builds:
    itself, or the floor for every plug-in when checking the runner."""

    def __init__(self, work, items, tokens, sources):
        self.work = work
        self.items = items
        self.tokens = tokens
        self.sources = sources
        self.log = work / "rustc.log"

    def crates(self, variant):
        return self.work / "crates" / variant

    def target(self, name):
        return self.work / "target" / name

    def generate(self):
        for variant in VARIANTS:
            gen.write_workspace(self.crates(variant), gen.dependency(self.sources[variant], ROOT),
                                self.items, self.tokens)

    def prepare(self):
        """Builds every workspace once in each incremental mode, untimed, so
        that each measured rebuild compiles the user crate alone."""
        for variant in VARIANTS:
            for incremental in (False, True):
                print("  preparing {}, incremental {}".format(variant, on_off(incremental)),
                      flush=True)
                run_cargo(["build", "--workspace"], self.crates(variant),
                          self.rebuild_target(variant, incremental),
                          cargo_env(incremental=incremental))

    def rebuild_target(self, variant, incremental):
        return self.target("{}-incremental-{}".format(variant, on_off(incremental)))

    def clean_build(self, variant):
        """(a): the plug-in alone from an empty target directory, as a
        dependency of the user's workspace. Wall time of cargo."""
        target = self.target("clean-" + variant)
        shutil.rmtree(target, ignore_errors=True)
        seconds = run_cargo(["build", "-p", PLUGIN[self.sources[variant]]],
                            self.crates(variant), target, cargo_env())
        shutil.rmtree(target, ignore_errors=True)
        return seconds

    def rebuild(self, variant, crate, incremental):
        """(b), (c), (d): touches the crate's source and rebuilds it. Returns
        (rustc seconds, rustc peak KiB) of the user crate's compilation."""
        source = self.crates(variant) / crate / "src" / "lib.rs"
        for _attempt in range(2):
            if self.log.exists():
                self.log.unlink()
            os.utime(source)
            run_cargo(["build", "-p", crate], self.crates(variant),
                      self.rebuild_target(variant, incremental),
                      cargo_env(self.log, incremental))
            seen = read_log(self.log)
            if set(seen) == {crate}:
                return seen[crate]
            # Something else was rebuilt (the core's sources changed under
            # us): that build is warm now, so the next attempt is clean.
        raise BenchError("rebuilding {} of {} compiled {} besides it".format(
            crate, variant, sorted(set(seen) - {crate})))


def on_off(flag):
    return "on" if flag else "off"


def pair_order(round_index):
    """tollgate and the floor swap places every round."""
    return ("tollgate", "floor") if round_index % 2 == 0 else ("floor", "tollgate")


def variant_order(round_index):
    """The pair swaps every round and the control goes before or after it
    every other round, so that no variant keeps one position."""
    pair = pair_order(round_index)
    return pair + ("control",) if round_index // 2 % 2 == 0 else ("control",) + pair


def measure(bench, rounds, clean_rounds, deadline):
    """Runs the rounds; returns {key: {variant: [value per round]}} and the
    number of rounds run."""
    results = {}

    def record(key, variant, value):
        results.setdefault(key, {}).setdefault(variant, []).append(value)

    crates = [gen.crate_name("items", n) for n in bench.items] + \
             [gen.crate_name("tokens", n) for n in bench.tokens]
    for r in range(rounds):
        if time.monotonic() > deadline:
            print("  time is up after {} rounds".format(r), flush=True)
            return results, r
        print("  round {} of {}".format(r + 1, rounds), flush=True)
        if r < clean_rounds:
            for variant in pair_order(r):
                record("clean", variant, bench.clean_build(variant))
        for crate in crates:
            for incremental in (False, True):
                for variant in variant_order(r):
                    seconds, peak = bench.rebuild(variant, crate, incremental)
                    key = "{} incremental-{}".format(crate, on_off(incremental))
                    record("time " + key, variant, seconds)
                    record("peak " + key, variant, peak)
    return results, rounds


def per_round(values, other, combine):
    rounds = min(len(values), len(other))
    return [combine(values[i], other[i]) for i in range(rounds)]


def median_ratio(series):
    return statistics.median(per_round(series["tollgate"], series["floor"], lambda a, b: a / b))


def summary_rows(results, items, tokens):
    """The table: (label, tollgate, floor, control, extra, ratio, target)."""
    rows = []

    def seconds(v):
        return "{:.3f} s".format(v)

    def kib(v):
        return "{:.0f} MiB".format(v / 1024)

    def row(label, key, target, fmt, difference_fmt):
        series = results.get(key)
        if not series or not series.get("tollgate") or not series.get("floor"):
            return
        control = series.get("control")
        extra = statistics.median(per_round(series["tollgate"], series["floor"],
                                            lambda a, b: a - b))
        ratio = median_ratio(series)
        rows.append((label, fmt(statistics.median(series["tollgate"])),
                     fmt(statistics.median(series["floor"])),
                     fmt(statistics.median(control)) if control else "",
                     difference_fmt(extra), ratio, target))

    def ms(v):
        return "{:+.0f} ms".format(v * 1000)

    def mib(v):
        return "{:+.1f} MiB".format(v / 1024)

    row("(a) clean build of the plug-in", "clean", TARGETS["clean"], seconds, ms)
    for count in items:
        for mode in ("off", "on"):
            row("(b) {:,} items, incremental {}".format(count, mode),
                "time items{} incremental-{}".format(count, mode), TARGETS["rebuild"],
                seconds, ms)
    for count in tokens:
        for mode in ("off", "on"):
            row("(c) one item of {:,} tokens, incremental {}".format(count, mode),
                "time tokens{} incremental-{}".format(count, mode), TARGETS["rebuild"],
                seconds, ms)
    if len(tokens) >= 2:
        small, large = tokens[0], tokens[-1]
        for mode in ("off", "on"):
            a = results.get("time tokens{} incremental-{}".format(small, mode))
            b = results.get("time tokens{} incremental-{}".format(large, mode))
            if not a or not b:
                continue
            ra = per_round(a["tollgate"], a["floor"], lambda x, y: x / y)
            rb = per_round(b["tollgate"], b["floor"], lambda x, y: x / y)
            flat = statistics.median(per_round(rb, ra, lambda x, y: x / y))
            rows.append(("(c) flat: ratio at {:,} / ratio at {:,}, incremental {}".format(
                large, small, mode), "", "", "", "", flat, TARGETS["flat"]))
    for crate in [gen.crate_name("items", n) for n in items] + \
                 [gen.crate_name("tokens", n) for n in tokens]:
        for mode in ("off", "on"):
            row("(d) peak memory, {}, incremental {}".format(crate, mode),
                "peak {} incremental-{}".format(crate, mode), TARGETS["memory"], kib, mib)
    return rows


def table(rows):
    lines = [
        "| measure | tollgate | floor | no macros | tollgate − floor | tollgate / floor | target |",
        "|---|---:|---:|---:|---:|---:|---|",
    ]
    for label, ours, floor, control, extra, ratio, target in rows:
        verdict = "met" if ratio <= target else "**missed**"
        lines.append("| {} | {} | {} | {} | {} | {:.3f}× | ≤ {}× {} |".format(
            label, ours, floor, control, extra, ratio, target, verdict))
    return "\n".join(lines)


def machine():
    model = ""
    try:
        for line in pathlib.Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    rustc = subprocess.run(["rustc", "-V"], env=cargo_env(), stdout=subprocess.PIPE,
                           text=True).stdout.strip()
    cxx = subprocess.run(["c++", "--version"], stdout=subprocess.PIPE,
                         text=True).stdout.splitlines()[0]
    return "{} · {} cores ({}) · {} · {} · {}".format(
        datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        os.cpu_count(), model, platform.system(), rustc, cxx)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true",
                        help="fewer rounds: 3, of which 2 clean builds")
    parser.add_argument("--rounds", type=int, help="rounds of rebuilds (default 7)")
    parser.add_argument("--clean-rounds", type=int,
                        help="rounds that include a clean build (default 5)")
    parser.add_argument("--floor-only", action="store_true",
                        help="measure the floor against itself: checks the runner")
    parser.add_argument("--max-minutes", type=float, default=18,
                        help="start no round after this (default 18)")
    parser.add_argument("--work", type=pathlib.Path, default=ROOT / "target" / "bench-run")
    args = parser.parse_args()
    rounds = args.rounds or (3 if args.quick else 7)
    clean_rounds = min(rounds, args.clean_rounds or (2 if args.quick else 5))

    started = time.monotonic()
    deadline = started + args.max_minutes * 60
    sources = {variant: variant for variant in VARIANTS}
    if args.floor_only:
        sources["tollgate"] = "floor"
    bench = Bench(args.work.resolve(), ITEMS, TOKENS, sources)
    header = machine()
    print("bench: " + header, flush=True)
    try:
        bench.generate()
        bench.prepare()
        results, rounds_run = measure(bench, rounds, clean_rounds, deadline)
    except BenchError as error:
        print("bench: " + str(error), file=sys.stderr)
        return 1
    rows = summary_rows(results, bench.items, bench.tokens)
    minutes = (time.monotonic() - started) / 60
    report = "{}\n\n{} rounds ({} with a clean build){}, {:.1f} minutes, load average {}\n\n{}\n".format(
        header, rounds_run, min(rounds_run, clean_rounds),
        ", the floor against itself" if args.floor_only else "", minutes,
        " ".join("{:.1f}".format(x) for x in os.getloadavg()), table(rows))
    print()
    print(report)
    (bench.work / "results.json").write_text(json.dumps(results, indent=1))
    (bench.work / "table.md").write_text(report)
    return 0


if __name__ == "__main__":
    sys.exit(main())
