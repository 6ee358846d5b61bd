#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test:
# a normal build, a build under AddressSanitizer and UBSan, the tests that start threads under
# ThreadSanitizer, and a short run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${PELTRANE_FUZZ_SECONDS:-20}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
}

run_ctest() { # dir, extra ctest args...
  local dir=$1; shift
  (cd "$dir" && ctest --no-tests=error --output-on-failure -j"$jobs" --timeout 600 "$@")
}

stage() { echo "== $* (at ${SECONDS}s)"; }

stage "fuzz build (clang, libFuzzer)"
configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPELTRANE_FUZZ=ON -DPELTRANE_TESTS=OFF -DPELTRANE_BENCH=OFF -DPELTRANE_UI=OFF
cmake --build build-fuzz -j"$jobs"
shopt -s nullglob
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  stem=${target##*/fuzz_}
  work=$(mktemp -d)
  if [ -d "fuzz/corpus/$stem" ]; then cp -r "fuzz/corpus/$stem/." "$work/"; fi
  echo "-- $stem (${fuzz_seconds}s)"
  "$target" -seed=1 -max_total_time="$fuzz_seconds" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="build-fuzz/$stem-" "$work" > "build-fuzz/$stem.log" 2>&1 || { tail -n 60 "build-fuzz/$stem.log"; exit 1; }
  rm -rf "$work"
done

stage "build"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
run_ctest build

stage "build under AddressSanitizer and UndefinedBehaviorSanitizer"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DPELTRANE_SANITIZE=ON -DPELTRANE_BENCH=OFF
cmake --build build-asan -j"$jobs"
run_ctest build-asan

# Only the test folders marked THREADS in their peltrane_tests line (cmake/Peltrane.cmake) are
# built here; a race report fails the test.
stage "build under ThreadSanitizer"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELTRANE_TSAN=ON -DPELTRANE_BENCH=OFF
cmake --build build-tsan -j"$jobs" --target peltrane_thread_tests
run_ctest build-tsan -L threads
stage "done"
