#!/usr/bin/env bash
# The shipped programs side by side with their anchors, in one window: every figure is of a
# whole process a user runs, the programs as the build makes them (build/bin, loading the module
# from build/lib as an installation loads it from its own folder).
#   - znmriret-batch --texto (the grid's text export) at about 10,000, 100,000 and 1,000,000 rows
#     against `sqlite3 -csv` of the joined statement (bench/seleccion-unida.sh) and against a
#     shell statement writing the same bytes (bench/salidas-shell.sh);
#   - znmriret-batch --plano, both layouts, at about 100,000 rows against a shell statement
#     writing the same bytes through `iconv -t WINDOWS-1252`;
#   - znmriret-batch --reporte x.pdf, standard (about 6,000 pages) and division, against
#     build/bench/zentar-ancla-pdf drawing the same rows a page straight through QPdfWriter;
#   - zentar-nomina (the launcher, which runs zentar-menu) to the first complete paint of the
#     listing's form, offscreen and under Xvfb with openbox when they are installed, against
#     build/bench/zentar-ancla-ventana showing one window;
#   - znmriret-batch with an empty selection, and its --version.
# The bytes of each shell statement are compared with the batch's before they are timed (a
# difference is said on its row). Runs are paired and interleaved (the order turns every
# repetition); each row gives the minimum and median wall time, the ratio of the product to its
# anchor (min / median), the goal, and the peak resident memory; the machine's load (uptime) is
# printed with every section.
# build/bench/zentar-bench-seleccion, a program made for profiling the selection (no form, its
# own CSV, no export), is not run here: no figure of it is the product's.
#   bench/side_by_side.sh [repetitions]        (default 5; start-up runs 2x as many)
#   ZENTAR_BUILD_DIR   build folder (default build)
#   ZENTAR_BENCH_DIR   where the benchmark databases are kept between runs (default
#                      <build>/bench-data); made with zentar-demo-db when missing
#   ZENTAR_BENCH_PARTES  the sections to run, of "texto plano reporte arranque vacia" (default
#                      all)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

reps=${1:-5}
build=$(cd "${ZENTAR_BUILD_DIR:-build}" && pwd)
data=${ZENTAR_BENCH_DIR:-$build/bench-data}
partes=" ${ZENTAR_BENCH_PARTES:-texto plano reporte arranque vacia} "
batch="$build/bin/znmriret-batch"
menu="$build/bin/zentar-menu"
generator="$build/bin/zentar-demo-db"
ancla_pdf="$build/bench/zentar-ancla-pdf"
ancla_ventana="$build/bench/zentar-ancla-ventana"
for tool in "$batch" "$menu" "$generator" "$ancla_pdf" "$ancla_ventana"; do
  [ -x "$tool" ] || { echo "side_by_side: $tool is missing; build first" >&2; exit 1; }
done
for tool in sqlite3 iconv cmp; do
  command -v "$tool" >/dev/null || { echo "side_by_side: $tool is missing" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "side_by_side: /usr/bin/time is missing" >&2; exit 1; }

mkdir -p "$data"
data=$(cd "$data" && pwd)
export LC_ALL=C.UTF-8 TZ=UTC QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$data/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The demo users' password of these databases only.
export ZENTAR_DEMO_CLAVE=${ZENTAR_DEMO_CLAVE:-banco-de-pruebas}
out="$data/salidas"
mkdir -p "$out"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  return 0
}
trap cleanup EXIT

# An installation over a database: its settings name the file, and the generator's demo profile
# logs in to it.
install_db() { # name [generator options]
  local name=$1 home="$data/home-$1"
  shift
  mkdir -p "$home/Version"
  if [ ! -f "$data/$name.db" ] || [ ! -f "$home/Version/demo-profile.ini" ]; then
    echo "side_by_side: generating $data/$name.db" >&2
    ZENTAR_HOME=$home "$generator" --archivo "$data/$name.db" --hasta 2025-06 --reemplazar \
      "$@" >&2
  fi
  printf '[BASEDATOS]\nArchivo=%s\n' "$data/$name.db" >"$home/Version/AppServer.ini"
  printf '[DBGnLibre]\nBaseDatos=%s\n' "$data/$name.db" >"$home/Version/Conexion.ini"
}
# The benchmark-size database (400,000 contracts of company 1) and a larger one whose company 1
# holds 1,000,000 contracts.
install_db benchmark --benchmark
install_db benchmark-1m --benchmark --empleados 500000 --contratos 2500000

. "$here/bench/seleccion-unida.sh"
. "$here/bench/salidas-shell.sh"
stored() { echo "${1:6:4}-${1:3:2}-${1:0:2} 00:00:00.000"; } # dd/mm/yyyy -> as stored

# One timed run: prints "milliseconds peak_kb"; the command's own output is dropped.
timed() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -o "$data/time.out" -f "%M" "$@" >/dev/null 2>&1 || true
  end=$EPOCHREALTIME
  echo "$(((${end/./} - ${start/./}) / 1000)) $(tail -n 1 "$data/time.out")"
}
# A pipeline timed as one: its peak is the largest of its processes (time -f %M of a shell
# gives the largest child).
timed_sh() { timed bash -c "$1"; }

# min and median of a list of numbers.
stats() {
  tr ' ' '\n' | sort -n | awk 'NF {v[++n]=$1} END {m=(n%2)?v[(n+1)/2]:(v[n/2]+v[n/2+1])/2;
    print v[1], m}'
}

load() { echo "load: $(uptime | sed 's/.*load average: //') ($(nproc) cores)"; }

# Runs the named commands (shell functions) paired and interleaved, the order turning with each
# repetition; leaves "min median peak" of each in R_<name>.
declare -A R
paired() { # repetitions name...
  local n=$1 i j k t m
  shift
  local names=("$@") count=$#
  declare -A times peaks
  for name in "${names[@]}"; do timed_run "$name" >/dev/null; done # caches warm
  for ((i = 0; i < n; i++)); do
    for ((k = 0; k < count; k++)); do
      j=$(((i + k) % count))
      read -r t m < <(timed_run "${names[j]}")
      times[${names[j]}]+="$t "
      peaks[${names[j]}]+="$m "
    done
  done
  for name in "${names[@]}"; do
    read -r a b < <(echo "${times[$name]}" | stats)
    read -r _ p < <(echo "${peaks[$name]}" | stats)
    R[$name]="$a $b $p"
  done
}
timed_run() { # function name: the function prints the command to time
  local cmd
  cmd=$("$1")
  if [[ $cmd == *[\|\>]* ]]; then
    timed_sh "$cmd"
  else
    # One program (with its settings in front): run as it is, without a shell around it.
    eval "local -a argv=($cmd)"
    timed env "${argv[@]}"
  fi
}

# ratio of two "min median" pairs as "r / r".
ratio() {
  awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" 'BEGIN { printf "%.2f / %.2f", a / c, b / d }'
}
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
q() { printf '%q' "$1"; }

echo "side_by_side: $reps repetitions, build $build, data $data"
load

# ------------------------------------------------------------------ text export
if [[ $partes == *" texto "* ]]; then
  echo
  echo "## Text export (znmriret-batch --texto) against the database's shell"
  echo
  echo "| rows | batch min / median ms | sqlite3 -csv joined | ratio | goal |" \
    "same bytes by shell | ratio | goal | peak MiB batch / csv / same bytes | bytes equal |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  declare -a slope_rows slope_peaks
  for size in "benchmark 15/05/2025 30/06/2025 1.0 -" "benchmark 01/11/2023 30/06/2025 0.6 1.25" \
    "benchmark-1m 01/01/2000 30/06/2025 0.6 1.25"; do
    read -r db desde hasta goal_csv goal_same <<<"$size"
    file="$data/$db.db"
    home="$data/home-$db"
    d=$(stored "$desde")
    h=$(stored "$hasta")
    joined=$(seleccion_unida "$d" "$h")
    same=$(texto_sql "$d" "$h")
    rows=$(sqlite3 -readonly "$file" "SELECT COUNT(*) FROM ($joined)")
    texto_batch() {
      echo "ZENTAR_HOME=$(q "$home") $(q "$batch") --empresa 1 --desde $desde --hasta $hasta" \
        "--texto $(q "$out/texto-batch.txt")"
    }
    texto_csv() {
      echo "sqlite3 -csv -readonly $(q "$file") $(q "$joined") >$(q "$out/texto-csv.csv")"
    }
    texto_same() {
      echo "sqlite3 -readonly -list -separator \$'\\t' -newline \$'\\r\\n' $(q "$file")" \
        "$(q "$same") >$(q "$out/texto-shell.txt")"
    }
    paired "$reps" texto_batch texto_csv texto_same
    equal=yes
    cmp -s "$out/texto-batch.txt" "$out/texto-shell.txt" || equal=NO
    read -r bmin bmed bpk <<<"${R[texto_batch]}"
    read -r cmin cmed cpk <<<"${R[texto_csv]}"
    read -r smin smed spk <<<"${R[texto_same]}"
    echo "| $rows | $bmin / $bmed | $cmin / $cmed | $(ratio "$bmin" "$bmed" "$cmin" "$cmed") |" \
      "<= $goal_csv | $smin / $smed | $(ratio "$bmin" "$bmed" "$smin" "$smed") | <= $goal_same |" \
      "$(mib "$bpk") / $(mib "$cpk") / $(mib "$spk") | $equal |"
    slope_rows+=("$rows")
    slope_peaks+=("$bpk")
  done
  awk -v r1="${slope_rows[1]}" -v r2="${slope_rows[2]}" -v p1="${slope_peaks[1]}" \
    -v p2="${slope_peaks[2]}" 'BEGIN {
      printf "\nbatch memory per selected row (goal <= 200 bytes): %.0f bytes",
        (p2 - p1) * 1024 / (r2 - r1)
      printf " (peaks from %d to %d rows)\n", r1, r2 }'
  load
fi

# ------------------------------------------------------------------ flat file
if [[ $partes == *" plano "* ]]; then
  echo
  echo "## Flat file (znmriret-batch --plano), 100k rows, against a shell statement writing the" \
    "same bytes through iconv to Windows-1252"
  echo
  echo "| layout | rows | batch min / median ms | shell + iconv | ratio | goal |" \
    "peak MiB batch / shell | bytes equal |"
  echo "|---|---|---|---|---|---|---|---|"
  home="$data/home-benchmark"
  file="$data/benchmark.db"
  desde=01/11/2023
  hasta=30/06/2025
  d=$(stored "$desde")
  h=$(stored "$hasta")
  rows=$(sqlite3 -readonly "$file" "SELECT COUNT(*) FROM ($(seleccion_unida "$d" "$h"))")
  for layout in separado fijo; do
    if [ "$layout" = fijo ]; then
      sql=$(plano_fijo_sql "$d" "$h")
      option=--cabeza-cierre
    else
      sql=$(plano_separado_sql "$d" "$h")
      option=
    fi
    plano_batch() {
      echo "ZENTAR_HOME=$(q "$home") $(q "$batch") --empresa 1 --desde $desde --hasta $hasta" \
        "--silencioso $option --plano $(q "$out/plano-batch.csv")"
    }
    plano_shell() {
      echo "sqlite3 -readonly -list -newline \$'\\r\\n' $(q "$file") $(q "$sql") |" \
        "iconv -f UTF-8 -t WINDOWS-1252 >$(q "$out/plano-shell.csv")"
    }
    paired "$reps" plano_batch plano_shell
    equal=yes
    cmp -s "$out/plano-batch.csv" "$out/plano-shell.csv" || equal=NO
    read -r bmin bmed bpk <<<"${R[plano_batch]}"
    read -r smin smed spk <<<"${R[plano_shell]}"
    echo "| $layout | $rows | $bmin / $bmed | $smin / $smed |" \
      "$(ratio "$bmin" "$bmed" "$smin" "$smed") | <= 0.8 | $(mib "$bpk") / $(mib "$spk") |" \
      "$equal |"
  done
  load
fi

# ------------------------------------------------------------------ reports
if [[ $partes == *" reporte "* ]]; then
  echo
  echo "## Reports to PDF (znmriret-batch --reporte x.pdf) against a direct QPdfWriter program" \
    "(bench/anclas) drawing the same rows a page"
  echo
  echo "| report | pages | batch min / median ms | anchor | speed (anchor / batch) | goal |" \
    "peak MiB batch / anchor | memory ratio | goal |"
  echo "|---|---|---|---|---|---|---|---|---|"
  home="$data/home-benchmark"
  file="$data/benchmark.db"
  desde=01/11/2023
  hasta=30/06/2025
  d=$(stored "$desde")
  h=$(stored "$hasta")
  for tipo in estandar division; do
    if [ "$tipo" = estandar ]; then
      sql=$(reporte_sql "$d" "$h")
      layout="--filas-pagina 17 --por-linea 6"
    else
      sql=$(division_sql "$d" "$h")
      layout="--filas-pagina 20 --por-linea 9 --apaisado"
    fi
    reporte_batch() {
      echo "ZENTAR_HOME=$(q "$home") $(q "$batch") --empresa 1 --desde $desde --hasta $hasta" \
        "--tipo $tipo --reporte $(q "$out/reporte-batch.pdf")"
    }
    reporte_ancla() {
      echo "$(q "$ancla_pdf") --archivo $(q "$file") --sql $(q "$sql") $layout" \
        "--salida $(q "$out/reporte-ancla.pdf")"
    }
    paired "$reps" reporte_batch reporte_ancla
    pages=$(strings "$out/reporte-batch.pdf" | grep -c '/Type /Page$' || true)
    anchor_pages=$(strings "$out/reporte-ancla.pdf" | grep -c '/Type /Page$' || true)
    read -r bmin bmed bpk <<<"${R[reporte_batch]}"
    read -r amin amed apk <<<"${R[reporte_ancla]}"
    goals="| >= 1.0 |" memory_goal="<= 2"
    [ "$tipo" = division ] && goals="| - |" memory_goal=-
    echo "| $tipo | $pages ($anchor_pages) | $bmin / $bmed | $amin / $amed |" \
      "$(ratio "$amin" "$amed" "$bmin" "$bmed") $goals $(mib "$bpk") / $(mib "$apk") |" \
      "$(awk -v a="$bpk" -v b="$apk" 'BEGIN { printf "%.2f", a / b }') | $memory_goal |"
  done
  load
fi

# ------------------------------------------------------------------ start-up
if [[ $partes == *" arranque "* ]]; then
  echo
  echo "## Start-up to a painted form: zentar-nomina (zentar-menu with the listing, logged in," \
    "companies and dates filled) against a minimal Qt program showing one window"
  echo
  root="$data/arranque"
  mkdir -p "$root/home"
  if [ ! -f "$root/home/Version/demo-profile.ini" ]; then
    ZENTAR_HOME="$root/home" "$generator" --reemplazar >/dev/null
  fi
  # Milliseconds from the launch to the first complete paint the program reports.
  to_paint() { # command...
    local t0 line wall
    t0=$EPOCHREALTIME
    line=$("$@" 2>&1 >/dev/null | grep 'primera pintura' || true)
    [ -n "$line" ] || { echo "side_by_side: no paint from $*" >&2; echo 0; return; }
    wall=$(sed -E 's/.*primera pintura ([0-9]+) us.*/\1/' <<<"$line")
    awk -v t0="${t0/./}" -v w="$wall" 'BEGIN { printf "%.1f\n", (w - t0) / 1000 }'
  }
  nomina() {
    to_paint env ZENTAR_HOME="$root/home" ZENTAR_MEDIR_ARRANQUE=1 \
      sh "$build/bin/zentar-nomina" --captura "$root/arranque.png"
  }
  ventana() { to_paint "$ancla_ventana"; }
  measure_start() { # label
    local i a b na nb vn vv
    nomina >/dev/null
    ventana >/dev/null
    na="" vv=""
    for ((i = 0; i < 2 * reps; i++)); do
      if ((i % 2 == 0)); then
        na+="$(nomina) "
        vv+="$(ventana) "
      else
        vv+="$(ventana) "
        na+="$(nomina) "
      fi
    done
    read -r a b < <(echo "$na" | stats)
    read -r vn vm < <(echo "$vv" | stats)
    echo "| $1 | $a / $b | $vn / $vm | $(ratio "$a" "$b" "$vn" "$vm") | <= 2.0 |"
  }
  echo "| platform | zentar-nomina min / median ms | one window | ratio | goal |"
  echo "|---|---|---|---|---|"
  QT_QPA_PLATFORM=offscreen measure_start offscreen
  if command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
    exec 3>"$root/display"
    Xvfb -displayfd 3 -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    exec 3>&-
    for _ in $(seq 50); do [ -s "$root/display" ] && break; sleep 0.1; done
    if [ -s "$root/display" ]; then
      DISPLAY=":$(head -n1 "$root/display")"
      export DISPLAY
      openbox >/dev/null 2>&1 &
      pids+=($!)
      sleep 1
      QT_QPA_PLATFORM=xcb measure_start "Xvfb + openbox"
    else
      echo "| Xvfb | did not start | | | |"
    fi
  else
    echo "| Xvfb | not installed | | | |"
  fi
  load
fi

# ------------------------------------------------------------------ fixed costs
if [[ $partes == *" vacia "* ]]; then
  echo
  echo "## Fixed costs: znmriret-batch with an empty selection (exit 5, nothing written), and" \
    "--version"
  echo
  home="$data/home-benchmark"
  vacia() {
    echo "ZENTAR_HOME=$(q "$home") $(q "$batch") --empresa 1 --desde 01/01/1990" \
      "--hasta 31/01/1990 --texto $(q "$out/vacia.txt")"
  }
  version() { echo "$(q "$batch") --version"; }
  paired "$((2 * reps))" vacia version
  read -r vmin vmed vpk <<<"${R[vacia]}"
  read -r wmin wmed wpk <<<"${R[version]}"
  echo "| run | min / median ms | goal | peak MiB |"
  echo "|---|---|---|---|"
  echo "| empty selection | $vmin / $vmed | <= 25 | $(mib "$vpk") |"
  echo "| --version | $wmin / $wmed | - | $(mib "$wpk") |"
  load
fi
