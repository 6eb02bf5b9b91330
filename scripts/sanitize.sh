#!/usr/bin/env bash
# Builds the whole tree with clang under the address and undefined-behaviour sanitizers, with
# warnings as errors (a build folder of its own, -DZENTAR_SANITIZE=ON), and runs every test there.
# Fails on a build error, a failed test, or any sanitizer report, including one from a program a
# test started: every report goes to a file under <build>/sanitizer/ (printed at the end), so a
# report in a child process whose exit code a test ignores still fails the run. Leaks of system
# libraries that are not ours are suppressed by library in scripts/lsan-suppressions.txt.
#   ZENTAR_SANITIZE_BUILD_DIR build folder (default build-sanitize)
#   extra arguments go to ctest (scripts/sanitize.sh -R listing)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "sanitize: clang++ is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

build=${ZENTAR_SANITIZE_BUILD_DIR:-build-sanitize}
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZENTAR_WERROR=ON -DZENTAR_SANITIZE=ON
fi
cmake --build "$build" -j "$jobs"

case "$build" in
  /*) reports="$build/sanitizer" ;;
  *) reports="$here/$build/sanitizer" ;;
esac
rm -rf "$reports"
mkdir -p "$reports"
asan=(log_path="$reports/asan" detect_leaks=1 detect_stack_use_after_return=1
  check_initialization_order=1 strict_init_order=1)
ubsan=(log_path="$reports/ubsan" print_stacktrace=1 halt_on_error=1)
ASAN_OPTIONS=$(IFS=:; echo "${asan[*]}")
UBSAN_OPTIONS=$(IFS=:; echo "${ubsan[*]}")
export ASAN_OPTIONS UBSAN_OPTIONS
export LSAN_OPTIONS="suppressions=$here/scripts/lsan-suppressions.txt:print_suppressions=0"
export QT_QPA_PLATFORM=offscreen

status=0
# The package test builds its packages with the compiler and flags of Debian, not this build's,
# so it runs in the main build only.
bash scripts/pg-private.sh ctest --test-dir "$build" --output-on-failure -j "$jobs" \
  -E '^package_install$' "$@" || status=$?

mapfile -t found < <(find "$reports" -type f | sort)
if [ ${#found[@]} -ne 0 ]; then
  for f in "${found[@]}"; do
    echo "sanitize: report $f" >&2
    cat "$f" >&2
  done
  echo "sanitize: ${#found[@]} sanitizer report(s) under $reports" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "sanitize: tests failed in the sanitizer build" >&2
  exit "$status"
fi
echo "sanitize: every test passed with no sanitizer report"
