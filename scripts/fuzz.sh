#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (a build folder of their own) and runs each one over
# its corpus in fuzz/corpus/<target> for a short time. New inputs the fuzzer finds go to a scratch
# folder, never into the checked-in corpus. Fails when a target crashes; the crashing input is
# kept under <build>/fuzz/crashes/<target>/ (add it to the corpus once mended).
#   ZENTAR_FUZZ_SECONDS   seconds per target (default 20)
#   ZENTAR_FUZZ_BUILD_DIR build folder (default build-fuzz)
# Without clang and libFuzzer the run is skipped with a notice.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

if ! command -v clang++ >/dev/null 2>&1 ||
  ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null; then
  echo "fuzz: clang with libFuzzer is not installed; the fuzz targets are not run"
  exit 0
fi

build=${ZENTAR_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${ZENTAR_FUZZ_SECONDS:-20}
jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZENTAR_FUZZ=ON
fi
cmake --build "$build" -j "$jobs" --target fuzz

export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 TZ=UTC
failed=()
for source in fuzz/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  name=${target#fuzz_}
  crashes="$build/fuzz/crashes/$name"
  mkdir -p "$crashes"
  scratch=$(mktemp -d)
  log="$build/fuzz/$name.log"
  echo "fuzz: $name for ${seconds}s"
  if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$crashes/" "$scratch" "fuzz/corpus/$name" >"$log" 2>&1; then
    failed+=("$name")
    tail -n 40 "$log"
  else
    grep -E "^Done|runs in" "$log" | tail -n 1 || true
  fi
  rm -rf "$scratch"
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: crashes in ${failed[*]} (inputs under $build/fuzz/crashes/)" >&2
  exit 1
fi
echo "fuzz: every target ran without a crash"
