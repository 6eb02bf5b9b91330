#!/usr/bin/env bash
# Faults of the network server, each bounded in time, on a demo installation in a temporary
# folder (zentar-appserver on loopback, IPv4 and IPv6; idle time 3 s; clients wait at most 20 s
# for an answer and 3 s for a connection). The clients are zentar-netload (the listing's data
# module on the network transport). Every stage prints its figures and "BIEN"/"FALLA" checks;
# the exit code is the number of failed checks.
#   1. the server killed (SIGKILL) while 20 clients select, started again 2 s later: the clients
#      get "Se perdió la conexión con el servidor de aplicaciones ...", no action waits longer
#      than the connection time, and every client is served again after the start;
#   2. the server stopped (SIGTERM) and started again while clients select: the same;
#   3. PostgreSQL stopped and started under a server that reads it (scripts/net-faults-pg.sh in a
#      private cluster): clear errors naming PostgreSQL, then service again;
#   4. a client that sends half a frame and goes silent is closed after the idle time while
#      others are served without error;
#   5. a flood of wrong passwords from ::1 (for user CARGA030) while other users log in from
#      127.0.0.1: the flood is slowed and locked, the others are not; first with the flood
#      stating its own address in the login request, then stating the others' address.
#   scripts/net-faults.sh [build-folder]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
for tool in zentar-demo-db zentar-appserver zentar-netload; do
  [ -x "$build/bin/$tool" ] || { echo "net-faults: falta $build/bin/$tool; compile primero" >&2; exit 1; }
done
. "$here/scripts/net-comun.sh"
net_instalacion zentar-netfaults
failures=0
printf '[RED]\nDireccion=::\nPuerto=%s\nSegundosInactividad=3\nSegundosEspera=20\nSegundosConexion=3\n' \
  "$port" >"$home/Version/AppServer.ini"
"$build/bin/zentar-demo-db" --empleados 20000 --hasta 2025-05 >/dev/null
usuarios_de_carga 30

# zentar-netload with the users' password unless ZENTAR_NETLOAD_CLAVE is given; bounded.
load() {
  ZENTAR_NETLOAD_CLAVE=${ZENTAR_NETLOAD_CLAVE:-$ZENTAR_DEMO_CLAVE} timeout 90 \
    "$build/bin/zentar-netload" --servidor "127.0.0.1:$port" "$@" 2>/dev/null || true
}
check() { # condition-result description
  if [ "$1" = 0 ]; then echo "   BIEN: $2"; else echo "   FALLA: $2"; failures=$((failures + 1)); fi
}
field() { # file word-before-number
  grep -o "$2 [0-9.]*" "$1" | head -1 | awk '{print $NF}'
}
# Every error line of a zentar-netload output is the lost-connection message (its reconnection
# failing too while the server is down), the refusal of a server that is stopping, or, for a
# program opened while the server is down, the failed connection.
only_clear_errors() {
  ! grep '  error x' "$1" | grep -v -e 'Se perdió la conexión con el servidor de aplicaciones' \
    -e 'se está deteniendo' -e '^ *error x[0-9]*: No es posible conectarse al servidor de aplicaciones' \
    >/dev/null
}
# stage kill|term: the server stopped that way while 20 clients select, started 2 s later.
restart_stage() {
  local how=$1 out="$home/f-$1.txt" t0 t1
  start_server "$build/bin/zentar-appserver" 100
  load --clientes 20 --usuario 'CARGA%' --segundos 10 --seguir >"$out" &
  local load_pid=$!
  sleep 3
  if [ "$how" = kill ]; then kill -KILL "$server_pid"; else kill -TERM "$server_pid"; fi
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  echo "   servidor detenido (SIG${how^^}) a los 3 s; arranca de nuevo a los 5 s"
  sleep 2
  start_server "$build/bin/zentar-appserver" 100
  t0=$(date +%s%N)
  wait "$load_pid"
  t1=$(date +%s%N)
  sed 's/^/   | /' "$out"
  local errors recovered slowest
  errors=$(field "$out" errores)
  recovered=$(field "$out" recuperados)
  slowest=$(field "$out" 'más lenta ms:')
  check "$([ "${errors:-0}" -gt 0 ] && echo 0 || echo 1)" "los clientes recibieron errores ($errors)"
  check "$(only_clear_errors "$out" && echo 0 || echo 1)" \
    "todos dicen 'Se perdió la conexión con el servidor de aplicaciones ...' (o que se detiene, o al abrir, que no es posible conectarse)"
  check "$(awk -v s="${slowest:-0}" 'BEGIN { print (s < 4000) ? 0 : 1 }')" \
    "ninguna acción fallida esperó más de 4 s (la más lenta: ${slowest:-0} ms)"
  check "$([ "${recovered:-0}" -ge 20 ] && echo 0 || echo 1)" \
    "los 20 clientes fueron atendidos de nuevo tras el arranque ($recovered)"
  check "$([ $(((t1 - t0) / 1000000)) -lt 15000 ] && echo 0 || echo 1)" \
    "los clientes terminaron $(((t1 - t0) / 1000000)) ms después del arranque"
  stop_server
}

echo "== 1. servidor terminado (SIGKILL) durante las selecciones y arrancado de nuevo"
restart_stage kill
echo "== 2. servidor detenido (SIGTERM) durante las selecciones y arrancado de nuevo"
restart_stage term

echo "== 3. PostgreSQL detenido y arrancado (un PostgreSQL privado, servidor con Motor=PG)"
if ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  pg_failures=0
  timeout 180 "$here/scripts/pg-private.sh" bash "$here/scripts/net-faults-pg.sh" "$build" ||
    pg_failures=$?
  failures=$((failures + pg_failures))
else
  echo "   no aplica: PostgreSQL no está instalado (postgresql)"
fi

echo "== 4. media trama y silencio (tiempo de inactividad 3 s)"
start_server "$build/bin/zentar-appserver" 100
python3 - "$port" >"$home/f4.txt" <<'PY' &
import socket, ssl, sys, time
ctx = ssl.create_default_context(); ctx.check_hostname = False; ctx.verify_mode = ssl.CERT_NONE
s = ctx.wrap_socket(socket.create_connection(("127.0.0.1", int(sys.argv[1]))))
t = time.time(); s.sendall(b"\0\0"); s.settimeout(20)
try:
    while s.recv(100): pass
except Exception: pass
print("%.1f" % (time.time() - t))
PY
half_pid=$!
sleep 0.5
load --clientes 10 --rondas 3 --usuario 'CARGA%' >"$home/f4-otros.txt"
wait "$half_pid"
sed 's/^/   | (otros) /' "$home/f4-otros.txt"
closed=$(cat "$home/f4.txt")
check "$(awk -v s="$closed" 'BEGIN { print (s >= 2.5 && s < 6) ? 0 : 1 }')" \
  "la conexión silenciosa se cerró a los $closed s"
check "$([ "$(field "$home/f4-otros.txt" errores)" = 0 ] && echo 0 || echo 1)" \
  "los otros clientes no tuvieron errores"
stop_server

echo "== 5. contraseñas erradas desde ::1 (usuario CARGA030) mientras otros entran desde 127.0.0.1"
for claimed in own others; do
  sqlite3 "$home/Datos/zentar-servidor.db" "DELETE FROM SV_FALLO"
  start_server "$build/bin/zentar-appserver" 100
  if [ $claimed = own ]; then ip=::1; else ip=127.0.0.1; fi
  echo "   -- el intruso declara la dirección $ip en su inicio de sesión"
  rejected_before=$(grep -c 'inicio de sesión rechazado' "$home/server.log" || true)
  (ZENTAR_NETLOAD_CLAVE=mala timeout 40 "$build/bin/zentar-netload" --servidor "[::1]:$port" \
    --usuario CARGA030 --ip-local "$ip" --clientes 4 --segundos 14 --seguir 2>/dev/null || true) \
    >"$home/f5-$claimed.txt" &
  flood_pid=$!
  sleep 2
  # Ten users log in, select and leave again and again during the flood.
  load --clientes 10 --segundos 10 --seguir --usuario 'CARGA%' --ip-local 127.0.0.1 \
    >"$home/f5-otros-$claimed.txt"
  wait "$flood_pid"
  sed 's/^/   | (usuarios) /' "$home/f5-otros-$claimed.txt"
  sed 's/^/   | (intruso) /' "$home/f5-$claimed.txt" | grep -e clientes -e error
  rejected=$(($(grep -c 'inicio de sesión rechazado' "$home/server.log") - rejected_before))
  attempts=$(field "$home/f5-$claimed.txt" errores)
  echo "   $attempts intentos del intruso en 14 s, $rejected rechazos en el registro del servidor"
  check "$(awk -v a="${attempts:-0}" 'BEGIN { print (a < 60) ? 0 : 1 }')" \
    "el intruso fue frenado ($attempts intentos en 14 s con 4 conexiones)"
  check "$([ "$(field "$home/f5-otros-$claimed.txt" errores)" = 0 ] && echo 0 || echo 1)" \
    "los otros usuarios entraron sin error durante 10 s"
  # The guessed user itself is locked for SEGUNDOS_BLOQUEO_USUARIO wherever it logs in from.
  load --clientes 1 --rondas 1 --usuario CARGA030 >"$home/f5-victima-$claimed.txt"
  echo "   el usuario atacado, desde 127.0.0.1, justo después:" \
    "$(grep -q 'errores 0' "$home/f5-victima-$claimed.txt" && echo entra ||
      grep -o 'error x.*' "$home/f5-victima-$claimed.txt" | cut -c1-90)"
  stop_server
done
echo "net-faults: $failures comprobaciones fallidas"
exit "$failures"
