#!/usr/bin/env bash
# Load of the network server: a demo installation in a temporary folder, zentar-appserver on a
# loopback port, and zentar-netload with 200 clients (login, company, month's selection with its
# lookups, logout) for 3 rounds; prints the counts, the errors and the p50/p99 latencies. Bounded:
# the clients have 300 s, the server is stopped at the end whatever happens.
#   scripts/net-load.sh [build-folder]   (ZENTAR_NETLOAD_CLIENTES, _RONDAS, _EMPLEADOS change it)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
clients=${ZENTAR_NETLOAD_CLIENTES:-200}
rounds=${ZENTAR_NETLOAD_RONDAS:-3}
employees=${ZENTAR_NETLOAD_EMPLEADOS:-20000}

home=$(mktemp -d /tmp/zentar-netload.XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill -TERM "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export ZENTAR_HOME="$home"
export ZENTAR_DEMO_CLAVE=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
export ZENTAR_NETLOAD_CLAVE=$ZENTAR_DEMO_CLAVE
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$home/Version"
printf '[RED]\nPuerto=%s\nMaxSesiones=%s\n' "$port" "$((clients + 50))" > "$home/Version/AppServer.ini"
"$build/bin/zentar-demo-db" --empleados "$employees" >/dev/null

"$build/bin/zentar-appserver" --foreground 2>"$home/server.log" &
server_pid=$!
for _ in $(seq 50); do grep -q escuchando "$home/server.log" && break; sleep 0.1; done
grep -q escuchando "$home/server.log" || { cat "$home/server.log" >&2; exit 1; }

echo "net-load: $clients clientes x $rounds rondas, demo de $employees empleados, 127.0.0.1:$port"
rc=0
timeout 300 "$build/bin/zentar-netload" --servidor "127.0.0.1:$port" --clientes "$clients" \
  --rondas "$rounds" || rc=$?
kill -TERM "$server_pid"; wait "$server_pid" || true; server_pid=
exit $rc
