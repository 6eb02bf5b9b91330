#!/usr/bin/env bash
# Side by side on one machine: the month's selection of the listing (company 1) through
# zentar-appserver and the network transport (zentar-netload, one client: the listing's data
# module, its statement, its lookups and every derived field of every row), against the
# database's own shell running the equivalent joined statement with CSV output to /dev/null.
# With ZENTAR_SXS_MOTOR=PG the server reads a private PostgreSQL holding the same rows
# (zentar-demo-db --postgresql) and the shell is `psql` with CSV output (COPY ... TO STDOUT
# WITH CSV) on that database; else the server reads SQLite and the shell is `sqlite3 -csv` on
# the same file. The shell runs as a whole process each time.
# Benchmark-size demo database by default (400,000 contracts in company 1). Prints the rows and
# the min/median of each side over the repetitions and their ratio.
#   scripts/net-side-by-side.sh [build-folder]
#   ZENTAR_SXS_DEMO (zentar-demo-db options, default "--benchmark"), ZENTAR_SXS_MES (2025-05),
#   ZENTAR_SXS_VECES (10)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
engine=${ZENTAR_SXS_MOTOR:-SQLITE}
# Over PostgreSQL the run takes place inside a private cluster (scripts/pg-private.sh).
if [ "$engine" = PG ] && [ -z "${ZENTAR_PG_TEST:-}" ]; then
  exec "$here/scripts/pg-private.sh" bash "$0" "$build"
fi
month=${ZENTAR_SXS_MES:-2025-05}
reps=${ZENTAR_SXS_VECES:-10}
for tool in zentar-demo-db zentar-appserver zentar-netload; do
  [ -x "$build/bin/$tool" ] || { echo "net-side-by-side: falta $build/bin/$tool" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "net-side-by-side: falta sqlite3" >&2; exit 1; }

. "$here/scripts/net-comun.sh"
net_instalacion zentar-sxs
export LC_ALL=C.UTF-8
printf '[RED]\nPuerto=%s\n' "$port" >"$home/Version/AppServer.ini"
last=$(date -d "$month-01 +1 month" +%Y-%m)
# shellcheck disable=SC2086
db="$home/Datos/zentar.db"
if [ "$engine" = PG ]; then
  psql -q -X -c "CREATE DATABASE zentar"
  export ZENTAR_PG_ADMIN="${ZENTAR_PG_TEST/dbname=postgres/dbname=zentar}"
  # shellcheck disable=SC2086
  "$build/bin/zentar-demo-db" ${ZENTAR_SXS_DEMO:---benchmark} --hasta "$last" --postgresql >/dev/null
  printf '[BASEDATOS]\nMotor=PG\n[POSTGRESQL]\nServidor=%s\nPuerto=%s\nBase=zentar\n' \
    "$PGHOST" "$PGPORT" >>"$home/Version/AppServer.ini"
  psql -q -X -d zentar -c "ANALYZE"
else
  # shellcheck disable=SC2086
  "$build/bin/zentar-demo-db" ${ZENTAR_SXS_DEMO:---benchmark} --hasta "$last" >/dev/null
fi

"$build/bin/zentar-appserver" --foreground 2>"$home/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q escuchando "$home/server.log" && break; sleep 0.1; done
grep -q escuchando "$home/server.log" || { cat "$home/server.log" >&2; exit 1; }

# The listing's standard selection of the month for company 1, with joins for the names and
# codes its derived fields give; PostgreSQL keeps the suite's tables in the schema "zentar" and
# compares dates as timestamps.
. "$here/bench/seleccion-unida.sh"
d="$month-01 00:00:00.000"
h="$(date -d "$month-01 +1 month -1 day" +%Y-%m-%d) 00:00:00.000"
if [ "$engine" = PG ]; then
  sql=$(seleccion_unida "$d" "$h" zentar. ::timestamp)
else
  sql=$(seleccion_unida "$d" "$h")
fi
if [ "$engine" = PG ]; then
  shell_name="psql (COPY ... CSV)"
  shell() { psql -X -q -d zentar -c "COPY ($sql) TO STDOUT WITH CSV"; }
  rows=$(psql -X -q -t -A -d zentar -c "SELECT COUNT(*) FROM ($sql) s")
else
  shell_name="sqlite3 -csv"
  shell() { sqlite3 -csv -readonly "$db" "$sql"; }
  rows=$(sqlite3 -readonly "$db" "SELECT COUNT(*) FROM ($sql)")
fi

echo "net-side-by-side: mes $month de la empresa 1, ${ZENTAR_SXS_DEMO:---benchmark}, $engine," \
  "$reps veces, $(nproc) núcleos"
net=$(timeout 300 "$build/bin/zentar-netload" --servidor "127.0.0.1:$port" --clientes 1 \
  --rondas "$reps" --mes "$month" 2>/dev/null)
echo "$net" | sed 's/^/   red | /'
net_rows=$(echo "$net" | grep -o 'selección [0-9]*' | awk '{print $2}')
net_p50=$(echo "$net" | grep '^selección del mes' | grep -o 'p50 [0-9.]*' | awk '{print $2}')
net_min=$(echo "$net" | grep '^selección del mes' | grep -o 'mín [0-9.]*' | awk '{print $2}')

shell_ms=()
shell >/dev/null # the page cache warm for both
for ((i = 0; i < reps; i++)); do
  t0=$(date +%s%N)
  shell >/dev/null
  shell_ms+=($((($(date +%s%N) - t0) / 1000)))
done
read -r sh_min sh_med < <(printf '%s\n' "${shell_ms[@]}" | sort -n |
  awk '{v[NR]=$1/1000} END {m=(NR%2)?v[(NR+1)/2]:(v[NR/2]+v[NR/2+1])/2; print v[1], m}')
echo
printf "| filas (red / shell) | red: selección mín / mediana ms | %s mín / mediana ms | razón mín / mediana |\n" "$shell_name"
printf "|---|---|---|---|\n"
awk -v nr="$net_rows" -v sr="$rows" -v a="$net_min" -v b="$net_p50" -v c="$sh_min" -v d="$sh_med" \
  'BEGIN { printf "| %d / %d | %.1f / %.1f | %.1f / %.1f | %.2f / %.2f |\n", nr, sr, a, b, c, d, a / c, b / d }'
