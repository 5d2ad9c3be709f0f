#!/usr/bin/env bash
# A rustc wrapper for the benchmarks: times each compilation and records its
# peak resident memory, appending one line to the file named by
# $TOLLGATE_BENCH_LOG: crate, start and end in ns, peak KiB, then the CPU time
# (user, system) of this shell's children before and after. Calls without a
# crate name (cargo's probes), or with no log named, run rustc untouched.
[ -n "${TOLLGATE_BENCH_LOG:-}" ] || exec "$@"
crate=
previous=
for arg in "$@"; do
  [ "$previous" = "--crate-name" ] && crate=$arg
  previous=$arg
done
[ -n "$crate" ] || exec "$@"
peak=$(mktemp)
cpu=$(mktemp)
# `times` runs in this shell, never in a subshell, which has no children.
times >"$cpu"
start=$(date +%s%N)
/usr/bin/time -f %M -o "$peak" "$@"
status=$?
end=$(date +%s%N)
times >>"$cpu"
echo "$crate $start $end $(tail -n 1 "$peak") $(sed -n '2p;4p' "$cpu" | tr '\n' ' ')" \
  >>"$TOLLGATE_BENCH_LOG"
rm -f "$peak" "$cpu"
exit $status
