#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (a build folder of their own) and runs each one over
# its corpus in fuzz/corpus/<target> for a short time, several at once. New inputs the fuzzer
# finds go to a scratch folder, never into the checked-in corpus. Fails when a target crashes; the crashing input is
# kept under <build>/fuzz/crashes/<target>/ (add it to the corpus once mended).
#   ZENTAR_FUZZ_SECONDS   seconds per target (default 20)
#   ZENTAR_FUZZ_BUILD_DIR build folder (default build-fuzz)
#   ZENTAR_FUZZ_JOBS      targets run at once (default half the cores)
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
# The targets run side by side, on half the cores at most.
parallel=${ZENTAR_FUZZ_JOBS:-$(((jobs + 1) / 2))}
run_target() { # name
  local name=$1 crashes="$build/fuzz/crashes/$1" scratch status=0
  mkdir -p "$crashes"
  scratch=$(mktemp -d)
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$crashes/" "$scratch" "fuzz/corpus/$name" \
    >"$build/fuzz/$name.log" 2>&1 || status=$?
  rm -rf "$scratch"
  return $status
}
names=()
for source in fuzz/fuzz_*.cpp; do
  target=$(basename "$source" .cpp)
  names+=("${target#fuzz_}")
done
echo "fuzz: ${names[*]} for ${seconds}s each, $parallel at a time"
pids=()
for i in "${!names[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  run_target "${names[$i]}" &
  pids[$i]=$!
done
failed=()
for i in "${!names[@]}"; do
  name=${names[$i]}
  log="$build/fuzz/$name.log"
  if ! wait "${pids[$i]}"; then
    failed+=("$name")
    echo "fuzz: $name crashed"
    tail -n 40 "$log"
  else
    echo "fuzz: $name: $(grep -E "^Done|runs in" "$log" | tail -n 1 || true)"
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: crashes in ${failed[*]} (inputs under $build/fuzz/crashes/)" >&2
  exit 1
fi
echo "fuzz: every target ran without a crash"
