#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the plain build, each benchmark
# program once and briefly (built in the plain tree; it fails when a benchmark no longer
# does its work, and no time is checked), the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer (the call and flow sweeps there in a thin slice,
# DC_SWEEP_BRIEF), the worker tests under ThreadSanitizer, and each fuzzer for
# a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
fuzz_seconds=${DC_FUZZ_SECONDS:-60}

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDC_BUILD_BENCH=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== benchmarks (one brief run each)"
for b in build/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  log=$(mktemp)
  echo "-- $(basename "$b")"
  if ! "$b" --benchmark_min_time=0.01 >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$(basename "$b") failed"
    exit 1
  fi
  rm -f "$log"
done

echo "== AddressSanitizer and UndefinedBehaviorSanitizer"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDC_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j "$jobs"
DC_SWEEP_BRIEF=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"

echo "== ThreadSanitizer (worker)"
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDC_SANITIZE=thread -DDC_BUILD_APP=OFF >/dev/null
# Only the programs this stage runs: the rest of the suite is not built with this sanitizer.
cmake --build build-tsan -j "$jobs" --target test_worker test_simulator
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L 'worker|simulator'

echo "== fuzzers (${fuzz_seconds}s each)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDC_BUILD_FUZZERS=ON -DDC_BUILD_APP=OFF -DDC_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
for f in build-fuzz/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus=$(mktemp -d)
  seeds="fuzz/corpus/${name#fuzz_}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  log=$(mktemp)
  echo "-- $name"
  if ! "$f" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$name failed"
    exit 1
  fi
  grep -E '^Done [0-9]+ runs' "$log" || tail -n 2 "$log"
  rm -rf "$corpus" "$log"
done
echo "all test stages passed"
