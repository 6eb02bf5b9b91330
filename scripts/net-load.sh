#!/usr/bin/env bash
# Load of the network server: a demo installation in a temporary folder, zentar-appserver on a
# loopback port, and zentar-netload (the listing's data module on the network transport) with
# 200 clients for 3 rounds, each round: connect and log in, choose company 1, the month's
# selection with every derived field, log out. Two passes:
#   1. every client a user of its own (CARGA001 ...; an office of 200 clerks);
#   2. all clients as one user (DEMO), which the login lock lets check only INTENTOS_FALLIDOS
#      credentials of a user at once.
# Prints, per pass, the rounds, the errors and the p50/p99/max latencies of the login, the
# selection and the logout; the exit code is not 0 when a pass had errors. Bounded: each pass
# has 300 s, the server is stopped at the end whatever happens.
#   scripts/net-load.sh [build-folder]
#   ZENTAR_NETLOAD_CLIENTES (200), ZENTAR_NETLOAD_RONDAS (3), ZENTAR_NETLOAD_EMPLEADOS (20000),
#   ZENTAR_NETLOAD_DEMO (zentar-demo-db options instead of the count, e.g. "--benchmark"),
#   ZENTAR_NETLOAD_MES (2025-05), ZENTAR_NETLOAD_PASADAS ("1 2"),
#   ZENTAR_NETLOAD_MOTOR (SQLITE, or PG: the same rows copied into a private PostgreSQL that
#   the server reads from)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
engine=${ZENTAR_NETLOAD_MOTOR:-SQLITE}
# Over PostgreSQL the run takes place inside a private cluster (scripts/pg-private.sh).
if [ "$engine" = PG ] && [ -z "${ZENTAR_PG_TEST:-}" ]; then
  exec "$here/scripts/pg-private.sh" bash "$0" "$build"
fi
clients=${ZENTAR_NETLOAD_CLIENTES:-200}
rounds=${ZENTAR_NETLOAD_RONDAS:-3}
employees=${ZENTAR_NETLOAD_EMPLEADOS:-20000}
month=${ZENTAR_NETLOAD_MES:-2025-05}
passes=${ZENTAR_NETLOAD_PASADAS:-1 2}
for tool in zentar-demo-db zentar-appserver zentar-netload; do
  [ -x "$build/bin/$tool" ] || { echo "net-load: falta $build/bin/$tool; compile primero" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "net-load: falta sqlite3" >&2; exit 1; }

. "$here/scripts/net-comun.sh"
net_instalacion zentar-netload
# Every client comes from 127.0.0.1.
printf '[RED]\nPuerto=%s\nMaxSesiones=%s\nMaxConexionesDireccion=%s\n' "$port" "$((clients + 50))" \
  "$((clients + 50))" >"$home/Version/AppServer.ini"
# The demo's size: ZENTAR_NETLOAD_DEMO's options, else the employees' count.
demo=${ZENTAR_NETLOAD_DEMO:---empleados $employees}
if [ "$engine" = PG ]; then
  psql -q -X -c "CREATE DATABASE zentar"
  export ZENTAR_PG_ADMIN="${ZENTAR_PG_TEST/dbname=postgres/dbname=zentar}"
  # shellcheck disable=SC2086
  "$build/bin/zentar-demo-db" $demo --hasta "$month" --postgresql >/dev/null
  printf '[BASEDATOS]\nMotor=PG\n[POSTGRESQL]\nServidor=%s\nPuerto=%s\nBase=zentar\n' \
    "$PGHOST" "$PGPORT" >>"$home/Version/AppServer.ini"
  psql -q -X -v ON_ERROR_STOP=1 -d zentar <<SQL
INSERT INTO sv.SV_USUAR SELECT 'CARGA' || lpad(i::text, 3, '0'), NOM_USUA, HAS_CLAV, IND_ACTI,
  IND_BLOQ, MEN_BLOQ, CAN_FALL, FEC_BLOQ, ACT_USUA, ACT_HORA, ACT_ESTA
  FROM sv.SV_USUAR, generate_series(1, $clients) i WHERE COD_USUA = 'DEMO';
INSERT INTO sv.SV_USEMP SELECT 'CARGA' || lpad(i::text, 3, '0'), COD_EMPR, TIP_USUA
  FROM sv.SV_USEMP, generate_series(1, $clients) i WHERE COD_USUA = 'DEMO';
INSERT INTO sv.SV_USPRO SELECT 'CARGA' || lpad(i::text, 3, '0'), COD_PROG, COD_EMPR, IND_PERM,
  IND_CONS, IND_INSE, IND_MODI, IND_BORR, IND_IMPR, IND_EXPO
  FROM sv.SV_USPRO, generate_series(1, $clients) i WHERE COD_USUA = 'DEMO';
SQL
else
  # shellcheck disable=SC2086
  "$build/bin/zentar-demo-db" $demo --hasta "$month" >/dev/null
fi
# The clerks: copies of the demo user (its password, companies and permissions).
[ "$engine" = PG ] || sqlite3 "$home/Datos/zentar-servidor.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $clients)
INSERT INTO SV_USUAR SELECT printf('CARGA%03d', i), NOM_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ,
  MEN_BLOQ, CAN_FALL, FEC_BLOQ, ACT_USUA, ACT_HORA, ACT_ESTA FROM SV_USUAR, n WHERE COD_USUA = 'DEMO';
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $clients)
INSERT INTO SV_USEMP SELECT printf('CARGA%03d', i), COD_EMPR, TIP_USUA FROM SV_USEMP, n
  WHERE COD_USUA = 'DEMO';
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $clients)
INSERT INTO SV_USPRO SELECT printf('CARGA%03d', i), COD_PROG, COD_EMPR, IND_PERM, IND_CONS,
  IND_INSE, IND_MODI, IND_BORR, IND_IMPR, IND_EXPO FROM SV_USPRO, n WHERE COD_USUA = 'DEMO';
SQL

"$build/bin/zentar-appserver" --foreground 2>"$home/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q escuchando "$home/server.log" && break; sleep 0.1; done
grep -q escuchando "$home/server.log" || { cat "$home/server.log" >&2; exit 1; }

echo "net-load: $clients clientes x $rounds rondas, demo $demo, mes $month, $engine, 127.0.0.1:$port, $(nproc) núcleos"
rc=0
for pass in $passes; do
  case $pass in
    1) user='CARGA%'; what="un usuario por cliente (CARGA001..)" ;;
    2) user=DEMO; what="todos los clientes con el usuario DEMO" ;;
    *) continue ;;
  esac
  echo "== pasada $pass: $what"
  timeout 300 "$build/bin/zentar-netload" --servidor "127.0.0.1:$port" --clientes "$clients" \
    --rondas "$rounds" --usuario "$user" --mes "$month" 2>/dev/null || rc=1
  echo "   servidor: $(ps -o rss= -p "$server_pid" | awk '{printf "%.0f MiB", $1/1024}') de memoria residente"
done
kill -TERM "$server_pid"
wait "$server_pid" || true
server_pid=
exit $rc
