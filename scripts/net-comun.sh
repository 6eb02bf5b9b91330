# Sourced by the network server's load, fault and side-by-side scripts: a temporary installation
# for one run and the server it starts.
#   net_instalacion PREFIJO   makes $home (/tmp/PREFIJO.XXXXXX, removed at exit, after the server
#                             in $server_pid is stopped), exports ZENTAR_HOME, the offscreen Qt
#                             platform and a random demo password (ZENTAR_DEMO_CLAVE, also as
#                             ZENTAR_NETLOAD_CLAVE for the load client), and picks a free
#                             loopback port in $port; $home/Version exists for the settings.
#   stop_server               stops the server in $server_pid (SIGTERM) and waits for it.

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
