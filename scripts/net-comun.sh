# Sourced by the network server's load, fault and side-by-side scripts: a temporary installation
# for one run and the server it starts.
#   net_instalacion PREFIJO   makes $home (/tmp/PREFIJO.XXXXXX, removed at exit, after the server
#                             in $server_pid is stopped), exports ZENTAR_HOME, the offscreen Qt
#                             platform and a random demo password (ZENTAR_DEMO_CLAVE, also as
#                             ZENTAR_NETLOAD_CLAVE for the load client), and picks a free
#                             loopback port in $port; $home/Version exists for the settings.
#   start_server BIN [TENTHS] starts BIN --foreground with its log in $home/server.log, its pid
#                             in $server_pid, and waits for it to listen (at most TENTHS tenths
#                             of a second, 200 by default; past them the log is shown and the
#                             script ends)
#   stop_server               stops the server in $server_pid (SIGTERM) and waits for it.
#   usuarios_de_carga N       adds the users CARGA001..N with DEMO's password and grants to the
#                             server file $home/Datos/zentar-servidor.db;
#   usuarios_de_carga_pg N    the same on PostgreSQL, in the database zentar of $PGHOST.

starts=0
start_server() {
  starts=$((starts + 1))
  "$1" --foreground 2>>"$home/server.log" &
  server_pid=$!
  for _ in $(seq "${2:-200}"); do
    [ "$(grep -c escuchando "$home/server.log")" -ge "$starts" ] && return
    sleep 0.1
  done
  cat "$home/server.log" >&2
  exit 1
}

stop_server() {
  if [ -n "${server_pid:-}" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=
}

net_instalacion() {
  home=$(mktemp -d "/tmp/$1.XXXXXX")
  server_pid=
  trap 'stop_server; rm -rf "$home"' EXIT
  export ZENTAR_HOME="$home" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$home"
  ZENTAR_DEMO_CLAVE=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
  export ZENTAR_DEMO_CLAVE ZENTAR_NETLOAD_CLAVE=$ZENTAR_DEMO_CLAVE
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  mkdir -p "$home/Version"
}

usuarios_de_carga() {
  sqlite3 "$home/Datos/zentar-servidor.db" <<SQL
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
INSERT INTO SV_USUAR SELECT printf('CARGA%03d', i), NOM_USUA, HAS_CLAV, IND_ACTI, IND_BLOQ,
  MEN_BLOQ, CAN_FALL, FEC_BLOQ, ACT_USUA, ACT_HORA, ACT_ESTA FROM SV_USUAR, n WHERE COD_USUA = 'DEMO';
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
INSERT INTO SV_USEMP SELECT printf('CARGA%03d', i), COD_EMPR, TIP_USUA FROM SV_USEMP, n
  WHERE COD_USUA = 'DEMO';
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $1)
INSERT INTO SV_USPRO SELECT printf('CARGA%03d', i), COD_PROG, COD_EMPR, IND_PERM, IND_CONS,
  IND_INSE, IND_MODI, IND_BORR, IND_IMPR, IND_EXPO FROM SV_USPRO, n WHERE COD_USUA = 'DEMO';
SQL
}

usuarios_de_carga_pg() {
  psql -q -X -v ON_ERROR_STOP=1 -d zentar <<SQL
INSERT INTO sv.SV_USUAR SELECT 'CARGA' || lpad(i::text, 3, '0'), NOM_USUA, HAS_CLAV, IND_ACTI,
  IND_BLOQ, MEN_BLOQ, CAN_FALL, FEC_BLOQ, ACT_USUA, ACT_HORA, ACT_ESTA
  FROM sv.SV_USUAR, generate_series(1, $1) i WHERE COD_USUA = 'DEMO';
INSERT INTO sv.SV_USEMP SELECT 'CARGA' || lpad(i::text, 3, '0'), COD_EMPR, TIP_USUA
  FROM sv.SV_USEMP, generate_series(1, $1) i WHERE COD_USUA = 'DEMO';
INSERT INTO sv.SV_USPRO SELECT 'CARGA' || lpad(i::text, 3, '0'), COD_PROG, COD_EMPR, IND_PERM,
  IND_CONS, IND_INSE, IND_MODI, IND_BORR, IND_IMPR, IND_EXPO
  FROM sv.SV_USPRO, generate_series(1, $1) i WHERE COD_USUA = 'DEMO';
SQL
}
