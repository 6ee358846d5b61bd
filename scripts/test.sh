#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds everything and runs every test: the program and the
# tests of what only it links (the web engine) in a normal build with g++; a build under AddressSanitizer
# and UBSan that holds every test and the fuzz targets, each fuzzed for a short time; and the
# tests that start threads under ThreadSanitizer. Warnings are errors in every build.
# The sanitizer builds are clang's, in unity batches. The benchmarks are built by hand (they
# measure; nothing here runs them).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

./scripts/install-deps.sh --tests

jobs=$(nproc)
# Many tests wait on peers, sockets and timers rather than compute: run more than one per core.
test_jobs=${PELTRANE_TEST_JOBS:-$((jobs * 2))}
fuzz_seconds=${PELTRANE_FUZZ_SECONDS:-20}
# A fuzz target keeps one core busy for its whole time.
fuzz_jobs=${PELTRANE_FUZZ_JOBS:-$jobs}

configure() { # dir, extra cmake args...
  local dir=$1; shift
  # The tests on: scripts/run.sh may have configured "build" without them.
  cmake -S "$root" -B "$dir" -G Ninja -DPELTRANE_TESTS=ON -DPELTRANE_WERROR=ON "$@" >/dev/null
}

run_ctest() { # dir, parallel tests, extra ctest args...
  local dir=$1 parallel=$2; shift 2
  (cd "$dir" && ctest --no-tests=error --output-on-failure -j"$parallel" --timeout 600 "$@")
}

stage() { echo "== $* (at ${SECONDS}s)"; }

# One normal build, with g++ (Debian's default compiler, optimised as Debian builds): the
# program and the tests of what only it links. clang compiles every file too, in the
# sanitizer builds, so code only one of the two accepts cannot land, and no third build
# compiles the same code again.
stage "build of the program with g++ (optimised as Debian builds)"
configure build-gcc -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DPELTRANE_BENCH=OFF
cmake --build build-gcc -j"$jobs" --target peltrane peltrane_unsanitized_tests

stage "tests of what only the normal build links"
run_ctest build-gcc "$test_jobs" -L unsanitized

# Line tables only: enough for the sanitizers' and debuggers' file:line, far quicker to build and link.
clang=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
# The sanitizer builds compile a target's files in unity batches of up to 16: the headers and
# templates its files share are parsed, instantiated and optimised once a batch rather than once
# a file (a third less processor time than one file a compile with precompiled headers, which a
# batch no longer repays). So a file-local name is unique within its target, or its file is
# marked SKIP_UNITY_BUILD_INCLUSION. The g++ build above keeps one file a compile, so a
# missing include still fails there.
unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16 -DPELTRANE_PCH=OFF)
stage "build under AddressSanitizer and UndefinedBehaviorSanitizer, with the fuzz targets"
configure build-asan -DCMAKE_BUILD_TYPE=Debug "${clang[@]}" "${unity[@]}" \
  -DCMAKE_C_FLAGS=-O1 -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DPELTRANE_SANITIZE=ON -DPELTRANE_FUZZ=ON -DPELTRANE_BENCH=OFF -DPELTRANE_TEST_OPT=-O0
cmake --build build-asan -j"$jobs"

stage "fuzz targets (${fuzz_seconds}s each, ${fuzz_jobs} at a time)"
fuzz_one() { # target; its output goes to build-asan/<stem>.log, a crash to build-asan/<stem>-*
  local target=$1 stem=${1##*/fuzz_} work status=0
  work=$(mktemp -d)
  if [ -d "fuzz/corpus/$stem" ]; then cp -r "fuzz/corpus/$stem/." "$work/"; fi
  "$target" -seed=1 -max_total_time="$fuzz_seconds" -max_len=65536 -timeout=30 -rss_limit_mb=2048 \
    -print_final_stats=0 -artifact_prefix="build-asan/$stem-" "$work" > "build-asan/$stem.log" 2>&1 || status=$?
  rm -rf "$work"
  if [ "$status" -ne 0 ]; then
    echo "-- $stem FAILED"
    tail -n 60 "build-asan/$stem.log"
    return 1
  fi
  echo "-- $stem"
}
shopt -s nullglob
targets=()
for target in build-asan/fuzz/fuzz_*; do
  [ -x "$target" ] && targets+=("$target")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets were built"; exit 1; }
fuzz_failed=0
for ((i = 0; i < ${#targets[@]}; i += fuzz_jobs)); do
  pids=()
  for target in "${targets[@]:i:fuzz_jobs}"; do
    fuzz_one "$target" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || fuzz_failed=1
  done
done
[ "$fuzz_failed" -eq 0 ] || exit 1

stage "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
run_ctest build-asan "$test_jobs"

# Only the test folders marked THREADS in their peltrane_tests line (cmake/Peltrane.cmake) are
# built here; a race report fails the test. One test per core: the race detector computes.
stage "build under ThreadSanitizer"
configure build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo "${clang[@]}" "${unity[@]}" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
  -DPELTRANE_TSAN=ON -DPELTRANE_BENCH=OFF -DPELTRANE_TEST_OPT=-O1
cmake --build build-tsan -j"$jobs" --target peltrane_thread_tests
stage "tests under ThreadSanitizer"
run_ctest build-tsan "$jobs" -L threads
stage "done"
