#!/usr/bin/env bash
# Load of the network server as an office sees it: a demo installation (the benchmark-size
# database by default) in a temporary folder, zentar-appserver on a loopback port, and 200 clerks
# (each a user of its own, CARGA001 ...), each the listing's data module on the network transport
# (zentar-netload), spread over as many processes as keep the client from being the bottleneck
# (ZENTAR_NETLOAD_POR_PROCESO clients each). Two shapes, each on a server just started:
#   rafaga  all clerks at the same instant: login, the month's selection with every derived
#           field; the sessions stay open a few seconds, and with all of them open the server's
#           memory is read, then they log out. Prints the server's CPU time for the burst (with
#           PostgreSQL's processes on PG) and the burst's floor (that time divided by the
#           cores), and the server's memory per open session.
#   dia     an office day: each clerk starts login + selection + logout at a random moment of
#           every minute (as many sessions a minute as clerks) for ZENTAR_NETLOAD_MINUTOS.
# For each shape: p50/p99/max of every step (login, selection, both, logout), the errors, the
# server's CPU and resident memory, the machine's load, and the goals met or not (office day:
# selection p99 < 250 ms, login p99 < 300 ms, no error; burst: login + selection p99 <= 2x the
# floor; memory per open session <= 2 MiB). With ZENTAR_NETLOAD_ANCLA naming another
# zentar-appserver, each shape runs with it too, the two alternating, on the same database.
# Bounded: each run has 300 s, the server is stopped at the end whatever happens. The exit code is
# not 0 when a run had errors.
#   scripts/net-load.sh [build-folder]
#   ZENTAR_NETLOAD_MOTOR (SQLITE, or PG: the same rows copied into a private PostgreSQL that the
#   server reads from), ZENTAR_NETLOAD_CLIENTES (200), ZENTAR_NETLOAD_POR_PROCESO (25),
#   ZENTAR_NETLOAD_FORMAS ("rafaga dia"), ZENTAR_NETLOAD_MINUTOS (2), ZENTAR_NETLOAD_MES
#   (2025-05), ZENTAR_NETLOAD_DEMO (zentar-demo-db options, default "--benchmark"),
#   ZENTAR_NETLOAD_ANCLA (a zentar-appserver to compare with), ZENTAR_NETLOAD_PERF (a folder:
#   `perf record -g` of the server during each run, one file a run, to see where the time goes)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
engine=${ZENTAR_NETLOAD_MOTOR:-SQLITE}
# Over PostgreSQL the run takes place inside a private cluster (scripts/pg-private.sh).
if [ "$engine" = PG ] && [ -z "${ZENTAR_PG_TEST:-}" ]; then
  exec "$here/scripts/pg-private.sh" bash "$0" "$build"
fi
clients=${ZENTAR_NETLOAD_CLIENTES:-200}
per=${ZENTAR_NETLOAD_POR_PROCESO:-25}
shapes=${ZENTAR_NETLOAD_FORMAS:-rafaga dia}
minutes=${ZENTAR_NETLOAD_MINUTOS:-2}
month=${ZENTAR_NETLOAD_MES:-2025-05}
demo=${ZENTAR_NETLOAD_DEMO:---benchmark}
anchor=${ZENTAR_NETLOAD_ANCLA:-}
perf_dir=${ZENTAR_NETLOAD_PERF:-}
hold=8 # seconds the burst's sessions stay open after their selection
for tool in zentar-demo-db zentar-appserver zentar-netload; do
  [ -x "$build/bin/$tool" ] || { echo "net-load: falta $build/bin/$tool; compile primero" >&2; exit 1; }
done
[ -z "$anchor" ] || [ -x "$anchor" ] || { echo "net-load: $anchor no es un programa" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "net-load: falta sqlite3" >&2; exit 1; }
processes=$(((clients + per - 1) / per))
cores=$(nproc)
users=$((clients + 1)) # the last one warms the server up before a burst

. "$here/scripts/net-comun.sh"
net_instalacion zentar-netload
# Every client comes from 127.0.0.1.
printf '[RED]\nPuerto=%s\nMaxSesiones=%s\nMaxConexionesDireccion=%s\n' "$port" "$((clients + 50))" \
  "$((clients + 50))" >"$home/Version/AppServer.ini"
if [ "$engine" = PG ]; then
  psql -q -X -c "CREATE DATABASE zentar"
  export ZENTAR_PG_ADMIN="${ZENTAR_PG_TEST/dbname=postgres/dbname=zentar}"
  # shellcheck disable=SC2086
  "$build/bin/zentar-demo-db" $demo --hasta "$month" --postgresql >/dev/null
  printf '[BASEDATOS]\nMotor=PG\n[POSTGRESQL]\nServidor=%s\nPuerto=%s\nBase=zentar\n' \
    "$PGHOST" "$PGPORT" >>"$home/Version/AppServer.ini"
  usuarios_de_carga_pg "$users"
else
  # shellcheck disable=SC2086
  "$build/bin/zentar-demo-db" $demo --hasta "$month" >/dev/null
  usuarios_de_carga "$users"
fi

ticks=$(getconf CLK_TCK)
# CPU seconds of a process (user + system; with "hijos", also its children that ended).
cpu_of() {
  awk -v t="$ticks" -v c="${2:-}" '{s=$14+$15; if (c) s+=$16+$17; printf "%.2f", s/t}' \
    "/proc/$1/stat" 2>/dev/null || echo 0
}
# PostgreSQL's CPU seconds: the postmaster, its live processes and those that ended.
pg_cpu() {
  [ "$engine" = PG ] || { echo 0; return; }
  local pm total child
  pm=$(head -1 "$PGHOST/data/postmaster.pid")
  total=$(cpu_of "$pm" hijos)
  for child in $(ps -o pid= --ppid "$pm"); do
    total=$(awk -v a="$total" -v b="$(cpu_of "$child")" 'BEGIN{printf "%.2f", a+b}')
  done
  echo "$total"
}
mib_of() { awk -v k="$2:" '$1==k {printf "%.0f", $2/1024}' "/proc/$1/status"; }
minus() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.2f", a-b}'; }
# The figure after "word" in a summary line: value FILE LINE-START WORD.
value() { grep "^$2" "$1" | head -1 | grep -o "$3 [0-9.]*" | awk '{print $2}'; }
verdict() { awk -v a="$1" -v b="$2" "BEGIN{print (a $3 b) ? \"cumplida\" : \"NO cumplida\"}"; }

# Starts the processes of one shape (their pids in $launched): launch TAG ARGS...
launch() {
  local tag=$1 p
  launched=()
  shift
  perf_pid=
  if [ -n "$perf_dir" ]; then
    mkdir -p "$perf_dir"
    perf record -q -g -F 499 -p "$server_pid" -o "$perf_dir/$tag.data" >/dev/null 2>&1 &
    perf_pid=$!
  fi
  rm -f "$home/$tag".*
  for ((p = 0; p < processes; p++)); do
    local n=$((clients - p * per < per ? clients - p * per : per))
    timeout 300 "$build/bin/zentar-netload" --servidor "127.0.0.1:$port" --clientes "$n" \
      --primero $((p * per + 1)) --usuario 'CARGA%' --mes "$month" \
      --muestras "$home/$tag.$p.tsv" "$@" >"$home/$tag.$p.out" 2>/dev/null &
    launched+=($!)
  done
}
# The summary of one shape's processes, also in $home/TAG.txt.
summary() { # TAG
  if [ -n "${perf_pid:-}" ]; then
    kill -INT "$perf_pid" 2>/dev/null || true
    wait "$perf_pid" 2>/dev/null || true
    echo "   perf: $perf_dir/$1.data"
  fi
  local files=()
  for ((p = 0; p < processes; p++)); do
    [ -f "$home/$1.$p.tsv" ] && files+=("$home/$1.$p.tsv")
    grep -h tarde "$home/$1.$p.out" 2>/dev/null | sed 's/^/   aviso: /' || true
  done
  "$build/bin/zentar-netload" --resumen "${files[@]}" >"$home/$1.txt" || true
  sed 's/^/   /' "$home/$1.txt"
  [ "${#files[@]}" -eq "$processes" ] || echo "   FALTAN medidas: ${#files[@]} de $processes procesos"
}

burst() { # SERVER TAG
  local tag=$2 at cpu0 pg0 cpu1 pg1 rss0 rss1 anon0 anon1 p
  start_server "$1"
  # One session first: the server's caches as in any office after its first clerk.
  timeout 120 "$build/bin/zentar-netload" --servidor "127.0.0.1:$port" --clientes 1 \
    --rondas 1 --primero "$users" --usuario 'CARGA%' --mes "$month" >/dev/null 2>&1 || true
  rss0=$(mib_of "$server_pid" VmRSS)
  anon0=$(mib_of "$server_pid" RssAnon)
  cpu0=$(cpu_of "$server_pid")
  pg0=$(pg_cpu)
  at=$(($(date +%s%3N) + 4000 + 300 * per))
  launch "$tag" --rondas 1 --inicio "$at" --mantener "$hold"
  for _ in $(seq 1200); do
    local open=0
    for ((p = 0; p < processes; p++)); do [ -f "$home/$tag.$p.tsv.abiertas" ] && open=$((open + 1)); done
    [ "$open" -eq "$processes" ] && break
    sleep 0.1
  done
  cpu1=$(cpu_of "$server_pid")
  pg1=$(pg_cpu)
  rss1=$(mib_of "$server_pid" VmRSS)
  anon1=$(mib_of "$server_pid" RssAnon)
  wait "${launched[@]}" || true
  summary "$tag"
  local app pgs total floor p99
  app=$(minus "$cpu1" "$cpu0")
  pgs=$(minus "$pg1" "$pg0")
  total=$(awk -v a="$app" -v b="$pgs" 'BEGIN{printf "%.2f", a+b}')
  floor=$(awk -v t="$total" -v c="$cores" 'BEGIN{printf "%.0f", 1000*t/c}')
  p99=$(value "$home/$tag.txt" "inicio y selección" p99)
  echo "   CPU de la ráfaga: servidor $app s$([ "$engine" = PG ] && echo ", PostgreSQL $pgs s"); piso $floor ms ($total s / $cores núcleos)"
  echo "   meta inicio y selección p99 $p99 ms <= 2 x piso $((2 * floor)) ms: $(verdict "$p99" $((2 * floor)) '<=')"
  # A session's own memory is the anonymous one; the pages of the database file that its
  # connections map are the system's cache of the file, shared by all of them.
  local per_session per_rss
  per_session=$(awk -v a="$anon1" -v b="$anon0" -v n="$clients" 'BEGIN{printf "%.2f", (a-b)/n}')
  per_rss=$(awk -v a="$rss1" -v b="$rss0" -v n="$clients" 'BEGIN{printf "%.2f", (a-b)/n}')
  echo "   memoria del servidor: residente $rss0 MiB antes, $rss1 MiB con las $clients sesiones abiertas ($per_rss MiB por sesión); propia (anónima) $anon0 MiB antes, $anon1 MiB: $per_session MiB por sesión (meta <= 2 MiB: $(verdict "$per_session" 2 '<='))"
  stop_server
}

day() { # SERVER TAG
  local tag=$2 cpu0 pg0 cpu1 pg1 t0 t1
  start_server "$1"
  cpu0=$(cpu_of "$server_pid")
  pg0=$(pg_cpu)
  t0=$(date +%s%3N)
  launch "$tag" --dia "$minutes"
  wait "${launched[@]}" || true
  t1=$(date +%s%3N)
  cpu1=$(cpu_of "$server_pid")
  pg1=$(pg_cpu)
  summary "$tag"
  local app pgs sel log errors
  app=$(minus "$cpu1" "$cpu0")
  pgs=$(minus "$pg1" "$pg0")
  echo "   CPU: servidor $app s$([ "$engine" = PG ] && echo ", PostgreSQL $pgs s") en $(((t1 - t0) / 1000)) s ($(awk -v a="$app" -v b="$pgs" -v w=$((t1 - t0)) 'BEGIN{printf "%.2f", 1000*(a+b)/w}') núcleos de media); memoria residente $(mib_of "$server_pid" VmRSS) MiB, pico $(mib_of "$server_pid" VmHWM) MiB"
  sel=$(value "$home/$tag.txt" "selección del mes" p99)
  log=$(value "$home/$tag.txt" "inicio de sesión" p99)
  errors=$(grep -o 'errores [0-9]*' "$home/$tag.txt" | awk '{print $2}')
  echo "   metas: selección p99 $sel ms < 250: $(verdict "$sel" 250 '<'); inicio p99 $log ms < 300: $(verdict "$log" 300 '<'); errores ${errors:-?} = 0: $(verdict "${errors:-1}" 0 '==')"
  stop_server
}

rows=$(sqlite3 "$home/Datos/zentar.db" "SELECT COUNT(*) FROM NM_CONTR" 2>/dev/null || echo "?")
echo "net-load: $clients oficinistas en $processes procesos, demo $demo ($([ "$engine" = PG ] && echo PostgreSQL || echo "$rows contratos")), mes $month, $engine, 127.0.0.1:$port, $cores núcleos"
servers=("$build/bin/zentar-appserver")
[ -z "$anchor" ] || servers=("$anchor" "$build/bin/zentar-appserver")
rc=0
turn=0
for shape in $shapes; do
  order=("${servers[@]}")
  # The pair alternates which runs first.
  if [ $((turn % 2)) -eq 1 ] && [ ${#servers[@]} -eq 2 ]; then order=("${servers[1]}" "${servers[0]}"); fi
  turn=$((turn + 1))
  for server in "${order[@]}"; do
    name=$([ "$server" = "$anchor" ] && echo ancla || echo este)
    case $shape in
      rafaga) echo "== ráfaga: $clients a la vez ($name: $server); carga de la máquina: $(uptime | sed 's/.*load average: //')"
              burst "$server" "rafaga-$name" ;;
      dia) echo "== jornada: $clients oficinistas, una sesión por minuto cada uno al azar, $minutes min ($name: $server); carga de la máquina: $(uptime | sed 's/.*load average: //')"
           day "$server" "dia-$name" ;;
      *) continue ;;
    esac
    grep -q 'errores 0 ' "$home/$shape-$name.txt" 2>/dev/null || rc=1
    echo "   carga de la máquina al terminar: $(uptime | sed 's/.*load average: //')"
  done
done
exit $rc
