#!/usr/bin/env bash
# The listing's selection side by side with the database's own shell, in one run: the module as a
# whole process (build/bench/zentar-bench-seleccion: log-in, the company's lookups, the selection,
# every derived field, CSV to /dev/null) against `sqlite3 -csv` of the same selection with joins
# for the derived names (CSV to /dev/null), at about 10,000, 100,000 and 1,000,000 rows of the
# benchmark-size demo database. Runs are paired (module and shell one after the other, the order
# alternating) and repeated; it prints the minimum and median time of each, their ratios
# (module / shell) against their goals and the peak memory of both; then the memory a selected
# row adds (the slope of the peaks) and the peak of one selection made 1, 2 and 3 times in a session.
#   bench/side_by_side.sh [repetitions]        (default 5)
#   ZENTAR_BUILD_DIR   build folder (default build)
#   ZENTAR_BENCH_DIR   where the benchmark databases are kept between runs (default
#                      <build>/bench-data); made with zentar-demo-db when missing
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

reps=${1:-5}
build=${ZENTAR_BUILD_DIR:-build}
data=${ZENTAR_BENCH_DIR:-$build/bench-data}
module="$build/bench/zentar-bench-seleccion"
generator="$build/bin/zentar-demo-db"
for tool in "$module" "$generator"; do
  [ -x "$tool" ] || { echo "side_by_side: $tool is missing; build first" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "side_by_side: sqlite3 is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "side_by_side: /usr/bin/time is missing" >&2; exit 1; }

mkdir -p "$data"
export ZENTAR_HOME="$data/home" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 TZ=UTC
mkdir -p "$ZENTAR_HOME/Version"
# The demo users' password of these databases only.
export ZENTAR_DEMO_CLAVE=${ZENTAR_DEMO_CLAVE:-banco-de-pruebas}
export ZENTAR_BENCH_CLAVE=$ZENTAR_DEMO_CLAVE

# The benchmark-size database (400,000 contracts of company 1) and a larger one whose company 1
# holds 1,000,000 contracts.
make_db() { # file, extra options
  local file=$1
  shift
  if [ ! -f "$file" ]; then
    echo "side_by_side: generating $file"
    "$generator" --archivo "$file" --benchmark --hasta 2025-06 --reemplazar "$@" >&2
  fi
}
make_db "$data/benchmark.db"
make_db "$data/benchmark-1m.db" --empleados 500000 --contratos 2500000

# dd/mm/yyyy -> the stored date text.
stored() { echo "${1:6:4}-${1:3:2}-${1:0:2} 00:00:00.000"; }

. "$here/bench/seleccion-unida.sh"
shell_sql() { seleccion_unida "$(stored "$1")" "$(stored "$2")"; } # desde hasta (dd/mm/yyyy)

# One timed run: prints "milliseconds peak_kb".
timed() {
  local start end peak
  start=$(date +%s%N)
  peak=$(/usr/bin/time -f "%M" "$@" 2>&1 >/dev/null | tail -n 1)
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000)) $peak"
}

# min and median of a list of numbers.
stats() { tr ' ' '\n' | sort -n | awk '{v[NR]=$1} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; print v[1], m}'; }

printf "| rows | module min / median ms | shell min / median ms | ratio min / median | goal | peak MiB module / shell |\n"
printf "|---|---|---|---|---|---|\n"
goals=(1.0 0.6 0.6)
all_rows=() all_peaks=()
n=0
for size in "benchmark.db 15/05/2025 30/06/2025" "benchmark.db 01/11/2023 30/06/2025" \
  "benchmark-1m.db 01/01/2000 30/06/2025"; do
  set -- $size
  db="$data/$1"
  desde=$2
  hasta=$3
  sql=$(shell_sql "$desde" "$hasta")
  rows=$(sqlite3 -readonly "$db" "SELECT COUNT(*) FROM ($sql)")
  mod_t=() sh_t=() mod_m=() sh_m=()
  run_module() {
    timed "$module" --archivo "$db" --empresa 1 --desde "$desde" --hasta "$hasta" \
      --salida /dev/null
  }
  run_shell() { timed sqlite3 -csv -readonly "$db" "$sql"; }
  run_module >/dev/null # warm the page cache for both
  for ((i = 0; i < reps; i++)); do
    if ((i % 2 == 0)); then
      read -r mt mm < <(run_module)
      read -r st sm < <(run_shell)
    else
      read -r st sm < <(run_shell)
      read -r mt mm < <(run_module)
    fi
    mod_t+=("$mt") sh_t+=("$st") mod_m+=("$mm") sh_m+=("$sm")
  done
  read -r mmin mmed < <(echo "${mod_t[*]}" | stats)
  read -r smin smed < <(echo "${sh_t[*]}" | stats)
  read -r _ mpk < <(echo "${mod_m[*]}" | stats)
  read -r _ spk < <(echo "${sh_m[*]}" | stats)
  awk -v r="$rows" -v a="$mmin" -v b="$mmed" -v c="$smin" -v d="$smed" -v e="$mpk" -v f="$spk" \
    -v g="${goals[$n]}" \
    'BEGIN { printf "| %d | %d / %d | %d / %d | %.2f / %.2f | <= %s | %.1f / %.1f |\n",
             r, a, b, c, d, a / c, b / d, g, e / 1024, f / 1024 }'
  all_rows+=("$rows") all_peaks+=("$mpk")
  n=$((n + 1))
done

# Memory a selected row adds: the slope of the module's peak between the sizes.
echo
awk -v r0="${all_rows[0]}" -v r1="${all_rows[1]}" -v r2="${all_rows[2]}" \
  -v p0="${all_peaks[0]}" -v p1="${all_peaks[1]}" -v p2="${all_peaks[2]}" \
  'BEGIN { printf "memory per selected row (goal <= 200 bytes): %.0f bytes from %d to %d rows, %.0f bytes from %d to %d rows\n",
           (p1 - p0) * 1024 / (r1 - r0), r0, r1, (p2 - p1) * 1024 / (r2 - r1), r1, r2 }'

# The same selection made again in the same session peaks no higher than the first.
printf "peak MiB of the %s-row selection made 1, 2 and 3 times in one session:" "${all_rows[1]}"
for veces in 1 2 3; do
  read -r _ pk < <(timed "$module" --archivo "$data/benchmark.db" --empresa 1 \
    --desde 01/11/2023 --hasta 30/06/2025 --salida /dev/null --veces "$veces")
  awk -v p="$pk" 'BEGIN { printf " %.1f", p / 1024 }'
done
echo
