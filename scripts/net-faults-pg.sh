#!/usr/bin/env bash
# Stage 3 of scripts/net-faults.sh: PostgreSQL stopped and started under a network server that
# reads it. Runs inside scripts/pg-private.sh (ZENTAR_PG_TEST, ZENTAR_PG_CTL, PGHOST): a demo
# installation whose rows are copied into the private cluster, zentar-appserver with Motor=PG,
# 10 clients selecting for 14 s; PostgreSQL stopped (fast) at 3 s and started again at 6 s.
# Prints the figures and BIEN/FALLA checks; the exit code is the number of failed checks.
#   scripts/pg-private.sh bash scripts/net-faults-pg.sh BUILD-FOLDER
set -euo pipefail
build=$1
[ -n "${ZENTAR_PG_CTL:-}" ] || { echo "net-faults-pg: run it inside scripts/pg-private.sh" >&2; exit 1; }
. "$(dirname "$0")/net-comun.sh"
net_instalacion zentar-netfaults-pg
failures=0
printf '[RED]\nPuerto=%s\nSegundosEspera=20\nSegundosConexion=3\n[BASEDATOS]\nMotor=PG\n' "$port" \
  >"$home/Version/AppServer.ini"
printf '[POSTGRESQL]\nServidor=%s\nPuerto=%s\nBase=zentar\n' "$PGHOST" "$PGPORT" \
  >>"$home/Version/AppServer.ini"
psql -q -X -c "CREATE DATABASE zentar"
ZENTAR_PG_ADMIN="${ZENTAR_PG_TEST/dbname=postgres/dbname=zentar}" \
  "$build/bin/zentar-demo-db" --empleados 4000 --hasta 2025-05 --postgresql >/dev/null
check() {
  if [ "$1" = 0 ]; then echo "   BIEN: $2"; else echo "   FALLA: $2"; failures=$((failures + 1)); fi
}
field() { grep -o "$2 [0-9.]*" "$1" | head -1 | awk '{print $NF}'; }

"$build/bin/zentar-appserver" --foreground 2>"$home/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q escuchando "$home/server.log" && break; sleep 0.1; done
grep -q escuchando "$home/server.log" || { cat "$home/server.log" >&2; exit 1; }

out="$home/f3.txt"
ZENTAR_NETLOAD_CLAVE=$ZENTAR_DEMO_CLAVE timeout 60 "$build/bin/zentar-netload" \
  --servidor "127.0.0.1:$port" --clientes 10 --segundos 14 --seguir >"$out" 2>/dev/null &
load_pid=$!
sleep 3
# shellcheck disable=SC2086
$ZENTAR_PG_CTL -m fast -w stop >/dev/null
echo "   PostgreSQL detenido a los 3 s; arranca de nuevo a los 6 s"
sleep 3
# The private cluster's own options: its socket folder only, no TCP port.
# shellcheck disable=SC2086
$ZENTAR_PG_CTL -w -t 30 -o "-c listen_addresses='' -k $PGHOST -c max_connections=400 -c fsync=off" \
  start >/dev/null
t0=$(date +%s%N)
wait "$load_pid" || true
t1=$(date +%s%N)
sed 's/^/   | /' "$out"
errors=$(field "$out" errores)
recovered=$(field "$out" recuperados)
slowest=$(field "$out" 'más lenta ms:')
check "$([ "${errors:-0}" -gt 0 ] && echo 0 || echo 1)" "los clientes recibieron errores ($errors)"
check "$(! grep '  error x' "$out" | grep -v -e 'PostgreSQL' >/dev/null && echo 0 || echo 1)" \
  "todos los errores nombran a PostgreSQL"
check "$(awk -v s="${slowest:-0}" 'BEGIN { print (s < 10000) ? 0 : 1 }')" \
  "ninguna acción fallida esperó más de 10 s (la más lenta: ${slowest:-0} ms)"
login_max=$(grep '^inicio de sesión' "$out" | grep -o 'máx [0-9.]*' | awk '{print $2}')
check "$(awk -v s="${login_max:-0}" 'BEGIN { print (s < 10000) ? 0 : 1 }')" \
  "ningún inicio de sesión esperó más de 10 s (el más lento: ${login_max:-0} ms)"
check "$([ "${recovered:-0}" -ge 10 ] && echo 0 || echo 1)" \
  "los 10 clientes fueron atendidos de nuevo tras el arranque ($recovered)"
echo "   los clientes terminaron $(((t1 - t0) / 1000000)) ms después del arranque de PostgreSQL"
exit "$failures"
