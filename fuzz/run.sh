#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a bounded time, in parallel, from
# a scratch copy of its seed corpus; exits non-zero on any finding.
#
# Usage: fuzz/run.sh [SECONDS_PER_TARGET]   (default 60)
# Environment: TOLLGATE_FUZZ_BUILD, the build directory (default build/fuzz);
# findings are kept in its fuzz-findings/ directory.
set -euo pipefail

seconds=${1:-60}
if ! [[ $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [SECONDS_PER_TARGET]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TOLLGATE_FUZZ_BUILD:-$root/build/fuzz}
targets=(lexer macros_text macros_tree tool_package)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DTOLLGATE_WERROR=ON \
  -DTOLLGATE_SANITIZE=address,undefined -DTOLLGATE_FUZZ=ON \
  -DBUILD_TESTING=OFF >/dev/null
ninja -C "$build" "${targets[@]/#/fuzz_}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
findings=$build/fuzz-findings

declare -A pids
for target in "${targets[@]}"; do
  mkdir -p "$scratch/$target" "$findings/$target"
  cp "$root/fuzz/corpus/$target/"* "$scratch/$target/"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048
    -max_len=4096 -print_final_stats=1
    -artifact_prefix="$findings/$target/")
  case $target in
    lexer) options+=(-dict="$root/fuzz/lexer.dict") ;;
    macros_text) options+=(-dict="$root/fuzz/macros.dict") ;;
    tool_package) options+=(-dict="$root/fuzz/tool.dict") ;;
  esac
  "$build/fuzz/fuzz_$target" "${options[@]}" "$scratch/$target" \
    >"$scratch/$target.log" 2>&1 &
  pids[$target]=$!
done

status=0
for target in "${targets[@]}"; do
  if wait "${pids[$target]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' \
      "$scratch/$target.log")
    echo "fuzz_$target: no finding in ${runs:-?} runs"
  else
    status=1
    echo "fuzz_$target: FINDING (inputs kept in $findings/$target/)"
    tail -n 60 "$scratch/$target.log"
  fi
done
exit "$status"
