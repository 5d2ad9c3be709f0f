#!/bin/sh
# A rustc wrapper for the benchmarks: times each compilation and records its
# peak resident memory, appending "crate start_ns end_ns peak_kb" to the file
# named by $TOLLGATE_BENCH_LOG. Calls without a crate name (cargo's probes),
# or with no log named, run rustc untouched.
[ -n "${TOLLGATE_BENCH_LOG:-}" ] || exec "$@"
crate=
previous=
for arg in "$@"; do
  [ "$previous" = "--crate-name" ] && crate=$arg
  previous=$arg
done
[ -n "$crate" ] || exec "$@"
peak=$(mktemp)
start=$(date +%s%N)
/usr/bin/time -f %M -o "$peak" "$@"
status=$?
end=$(date +%s%N)
echo "$crate $start $end $(tail -n 1 "$peak")" >>"$TOLLGATE_BENCH_LOG"
rm -f "$peak"
exit $status
