#!/usr/bin/env bash
# Runs every test of the project: the C++ core's suite (with -Werror, then
# again under AddressSanitizer, UndefinedBehaviorSanitizer and
# LeakSanitizer), then the Rust side: formatting, lints, the documentation
# on every compiler at hand, unit, doc and end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")"
# rustup's cargo, never a distribution's by accident.
export PATH="$HOME/.cargo/bin:$PATH"

# What a fresh Debian machine lacks for these tests.
# rust-src: real Rust code no one here wrote, which cargo tollgate must read.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format
  googletest libgtest-dev libbenchmark-dev rustc cargo rust-src python3)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

jobs=$(nproc)

echo "== C++ core: build and unit tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOLLGATE_WERROR=ON >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== C++ core: built with a compiler's version text"
# The version file's -iquote must survive CMake's merging of repeated options.
rustc -vV >build/rustc-vv.txt
cmake -S . -B build/rustc-vv -G Ninja -DTOLLGATE_WERROR=ON -DBUILD_TESTING=OFF \
  -DTOLLGATE_RUSTC_VV_FILE="$PWD/build/rustc-vv.txt" >/dev/null
cmake --build build/rustc-vv -j "$jobs" --target tollgate_core

echo "== C++ core and cargo-tollgate's C++: unit tests under sanitizers"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER=clang++ -DTOLLGATE_WERROR=ON \
  -DTOLLGATE_SANITIZE=address,undefined >/dev/null
cmake --build build/sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/sanitize \
  --output-on-failure -j "$jobs"

echo "== Rust: formatting, lints, unit, doc and end-to-end tests"
cargo fmt --all --check
cargo clippy --workspace --all-targets -- -D warnings

# The crate's documentation, warnings denied, by each compiler at hand; one
# that is absent is skipped with a note, as in the end-to-end suite.
doc_with() {
  local name=$1
  shift
  if ! "$@" --version >/dev/null 2>&1; then
    echo "note: skipped the documentation build: no $name compiler"
    return
  fi
  RUSTDOCFLAGS="-D warnings" "$@" doc --no-deps -p tollgate --quiet \
    --target-dir "target/doc-check/$name"
}
doc_with stable cargo +stable
doc_with nightly cargo +nightly
if [[ -x /usr/bin/rustc && -x /usr/bin/rustdoc ]]; then
  RUSTC=/usr/bin/rustc RUSTDOC=/usr/bin/rustdoc doc_with debian-1.63 /usr/bin/cargo
else
  echo "note: skipped the documentation build: no debian-1.63 compiler"
fi

cargo test --workspace

echo "== the pure-Rust plug-in of the benchmarks: lints, and its behaviour against tollgate's"
cargo fmt --manifest-path bench/pure/Cargo.toml --check
cargo clippy --manifest-path bench/pure/Cargo.toml --all-targets -- -D warnings
# It builds on every compiler tollgate builds on.
if cargo +nightly --version >/dev/null 2>&1; then
  cargo +nightly build --quiet --manifest-path bench/pure/Cargo.toml \
    --target-dir target/pure-check/nightly
fi
if [[ -x /usr/bin/cargo ]]; then
  RUSTC=/usr/bin/rustc /usr/bin/cargo build --quiet --manifest-path bench/pure/Cargo.toml \
    --target-dir target/pure-check/debian-1.63
fi
TOLLGATE_PURE_CHECK_DIR=target/pure-check python3 bench/pure/check/check.py

echo "== cargo-tollgate: formatting, lints, fixture crates, real compilers"
cargo fmt --manifest-path tool/Cargo.toml --check
cargo clippy --manifest-path tool/Cargo.toml --all-targets -- -D warnings
cargo test --manifest-path tool/Cargo.toml
