#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang in build-fuzz/ and runs each for
# SECONDS (default 60), one after the other on one core. Stops with a non-zero status at the
# first crash, leak, sanitizer report, time-out or excessive allocation, and prints the path of
# the input that caused it. Corpora grow in build-fuzz/corpus/NAME from run to run, starting
# from the generated seeds; each target's log is build-fuzz/logs/NAME.log.
# Usage: bash scripts/fuzz.sh [SECONDS] [TARGET...]   (all targets when none is named)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-60}"
shift || true

source "$root/scripts/lib/build.sh"
build_tree "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVELLUMIN_FUZZ=ON -DBUILD_TESTING=OFF -- fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then mapfile -t targets <"$build/tests/fuzz/fuzzers.txt"; fi
rm -rf "$build/seeds"
"$build/tests/fuzz/fuzz_seeds" "$build/seeds"
mkdir -p "$build/corpus" "$build/logs" "$build/artifacts"

# Every sanitizer report ends the run; leaks are reports too.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

for name in "${targets[@]}"; do
  corpus="$build/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus" "$build/seeds/$name"
  echo "fuzz: $name for $seconds s"
  status=0
  # Inputs up to 4 KiB; one input may take 10 s and 64 MB in one allocation: the readers'
  # memory is bounded by the input's size, so more means a header was trusted.
  "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=64 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$name-" "$corpus" "$build/seeds/$name" \
    >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    grep -E "ERROR|runtime error|SUMMARY|ALARM|malloc|differs|outside|gives" "$log" | head -n 20 || true
    reproducer="$(grep -o 'Test unit written to .*' "$log" | sed 's/Test unit written to //' | tail -n 1)"
    echo "fuzz: $name failed (status $status); reproducer: ${reproducer:-none written}; log: $log" >&2
    exit 1
  fi
  # The last status line: inputs run, coverage (cov) and features (ft) reached.
  grep -E '^#[0-9]+' "$log" | tail -n 1 | sed "s/^/fuzz: $name /"
  grep -E '^Done [0-9]+ runs' "$log" | sed "s/^/fuzz: $name /"
done
echo "fuzz: ${#targets[@]} targets ran $seconds s each without a finding"
