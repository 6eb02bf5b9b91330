#!/usr/bin/env bash
# Installs both Debian packages on a copy of this machine, follows the guide's steps for an
# office's server and two clerks, removes and purges the packages, and checks that the machine
# is as it was. The copy is an overlay of the root file system (writes go to a scratch folder
# in memory) entered with chroot, in mount and network namespaces of its own: the real system,
# its users and its ports are never touched. Needs root (CI runs as root); otherwise skipped.
# With --desde, a package of an earlier version is installed first, so that the two packages
# come as an upgrade of it.
#   tests/packaging/check-install.sh [--desde <earlier.deb>] <zentar-nomina.deb> \
#     <zentar-appserver.deb>
set -euo pipefail
earlier=
if [ "${1:-}" = --desde ]; then
  earlier=$(readlink -f "$2")
  shift 2
fi
nomina=$(readlink -f "$1")
appserver=$(readlink -f "$2")
here=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "check-install: skipped: installing packages on a copy of the machine needs root"
  exit 77
fi

if [ "${ZENTAR_CHECK_INSTALL_INNER:-}" != 1 ]; then
  # A container may give root no namespaces or mounts of its own: then there is no copy to
  # install on, and the real machine is never used in its place.
  if ! unshare --mount --net --propagation private -- \
    sh -c 'd=$(mktemp -d) && mount -t tmpfs tmpfs "$d" && mkdir "$d/u" "$d/w" "$d/r" &&
      mount -t overlay overlay -o "lowerdir=/,upperdir=$d/u,workdir=$d/w" "$d/r" &&
      umount "$d/r" && umount "$d" && rmdir "$d"' \
    >/dev/null 2>&1; then
    echo "check-install: skipped: this machine gives root no namespaces and overlay to copy it on"
    exit 77
  fi
  exec env ZENTAR_CHECK_INSTALL_INNER=1 ZENTAR_CHECK_INSTALL_EARLIER="$earlier" \
    unshare --mount --net --propagation private -- bash "$0" "$nomina" "$appserver"
fi

earlier=${ZENTAR_CHECK_INSTALL_EARLIER:-}
ip link set lo up
scratch=$(mktemp -d)
server=
# Whatever happens, the server ends and the copy goes (the namespace's mounts go with it).
cleanup() {
  [ -z "$server" ] || kill -KILL "$server" 2>/dev/null || true
  umount -R -l "$scratch" 2>/dev/null || true
  rmdir "$scratch" 2>/dev/null || true
}
trap cleanup EXIT
mount -t tmpfs -o size=4g,mode=0700 tmpfs "$scratch"
mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" \
  "$scratch/root"
r="$scratch/root"
mount --rbind /dev "$r/dev"
mount -t proc proc "$r/proc"
mount -t tmpfs tmpfs "$r/run"
mount -t tmpfs tmpfs "$r/tmp"
cp "$nomina" "$r/tmp/zentar-nomina.deb"
cp "$appserver" "$r/tmp/zentar-appserver.deb"

fail() { echo "check-install: FALLA $*" >&2; exit 1; }
in_root() { chroot "$r" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
step() { echo "check-install: $*"; }

if [ -n "$earlier" ]; then
  cp "$earlier" "$r/tmp/earlier.deb"
  step "dpkg -i $(dpkg-deb -f "$earlier" Package) $(dpkg-deb -f "$earlier" Version)," \
    "the earlier one"
  in_root dpkg -i /tmp/earlier.deb >"$r/tmp/dpkg.log" 2>&1 ||
    fail "dpkg -i of the earlier package: $(cat "$r/tmp/dpkg.log")"
fi
# As the guide installs them (apt install ./...), with what they need already on the machine
# (their recommendations are not: the copy downloads nothing).
# Over the earlier package the server's is named first, taking its files over.
apt_get() {
  in_root apt-get -q -y -o Dpkg::Use-Pty=0 --no-install-recommends "$@" >"$r/tmp/apt.log" 2>&1 ||
    fail "apt-get $*: $(cat "$r/tmp/apt.log")"
}
order=(/tmp/zentar-nomina.deb /tmp/zentar-appserver.deb)
[ -z "$earlier" ] || order=(/tmp/zentar-appserver.deb /tmp/zentar-nomina.deb)
step "apt install ${order[*]}"
apt_get install "${order[@]}"
in_root getent passwd zentar | grep -q ':/var/lib/zentar:/usr/sbin/nologin$' ||
  fail "no system user zentar with /var/lib/zentar and no shell: $(in_root getent passwd zentar)"
[ "$(in_root stat -c '%U:%G %a' /var/lib/zentar)" = "zentar:zentar 700" ] ||
  fail "/var/lib/zentar is $(in_root stat -c '%U:%G %a' /var/lib/zentar)"
[ ! -e "$r/etc/systemd/system/multi-user.target.wants/zentar-appserver.service" ] ||
  fail "the installation enabled the unit"

# The administrator's steps, as the guide gives them (runuser stands for sudo -u, which a
# machine may lack): the server's database with the demonstration's companies, two clerks with
# their passwords from files, their companies and the listing's permission; the unit enabled,
# and the server started as the unit starts it (there is no systemd in the copy).
admin() {
  in_root runuser -u zentar -- zentar-admin "$@" >"$r/tmp/admin.log" 2>&1 ||
    fail "zentar-admin $*: $(cat "$r/tmp/admin.log")"
}
# The administrator's own change to the settings, which dpkg keeps until the purge.
printf '; Cambiado por el administrador.\n' >>"$r/etc/zentar/appserver.ini"
step "zentar-admin crear-base --demostracion"
admin crear-base --demostracion
clerks=(ana:1:clave-de-ana-2027 luis:2:clave-de-luis-2027)
for clerk in "${clerks[@]}"; do
  IFS=: read -r user company password <<<"$clerk"
  printf '%s\n' "$password" >"$r/tmp/$user.clave"
  in_root chown zentar:zentar "/tmp/$user.clave"
  chmod 600 "$r/tmp/$user.clave"
  step "zentar-admin crear-usuario $user, dar-empresa $user $company, dar-permiso $user $company"
  admin crear-usuario "$user" --nombre "Digitador $user" --archivo-clave "/tmp/$user.clave"
  admin dar-empresa "$user" "$company"
  admin dar-permiso "$user" "$company"
  rm -f "$r/tmp/$user.clave"
done
admin comprobar-base
step "systemctl enable zentar-appserver"
in_root systemctl enable zentar-appserver.service >/dev/null 2>&1 ||
  fail "systemctl enable zentar-appserver"
[ -L "$r/etc/systemd/system/multi-user.target.wants/zentar-appserver.service" ] ||
  fail "systemctl enable made no link"
step "zentar-appserver --foreground, as the unit runs it"
# setpriv runs the server in the process it starts, so that SIGTERM reaches it as systemd's does.
chroot "$r" env -i PATH=/usr/sbin:/usr/bin LC_ALL=C.UTF-8 ZENTAR_HOME=/var/lib/zentar \
  setpriv --reuid=zentar --regid=zentar --init-groups \
  /usr/bin/zentar-appserver --foreground 2>"$r/tmp/server.log" &
server=$!
for _ in $(seq 200); do
  grep -q escuchando "$r/tmp/server.log" && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
grep -q escuchando "$r/tmp/server.log" ||
  fail "the server did not start: $(cat "$r/tmp/server.log")"

# The two clerks on their desktops: the server's certificate as their trust file, a session
# profile naming the server, the flat file of their company through it.
for clerk in "${clerks[@]}"; do
  IFS=: read -r user company password <<<"$clerk"
  home="/tmp/puesto-$user"
  mkdir -p "$r$home/Version"
  cp "$r/var/lib/zentar/Version/zentar-appserver.crt" "$r$home/Version/zentar-appserver.crt"
  printf '[SESION]\nServidor=127.0.0.1:7211\nProtocolo=DCOM\nUsuario=%s\nCredencial=%s\n' \
    "$user" "$password" >"$r$home/Version/perfil.ini"
  printf 'EmpresaTipo=%sC\n' "$company" >>"$r$home/Version/perfil.ini"
  chmod 600 "$r$home/Version/perfil.ini"
  step "clerk $user: znmriret-batch --empresa $company through the server"
  in_root env HOME="$home" ZENTAR_HOME="$home" znmriret-batch --perfil "$home/Version/perfil.ini" \
    --empresa "$company" --desde 01/01/2020 --hasta 31/12/2030 --plano "$home/ingresos.csv" \
    >"$r/tmp/lote.log" 2>&1 || fail "clerk $user's batch run: $(cat "$r/tmp/lote.log")"
  [ -s "$r$home/ingresos.csv" ] || fail "clerk $user's flat file is empty"
  # The other clerk's company is not served to this one.
  other=$((3 - company))
  sed -i "s/^EmpresaTipo=.*/EmpresaTipo=${other}C/" "$r$home/Version/perfil.ini"
  status=0
  in_root env HOME="$home" ZENTAR_HOME="$home" znmriret-batch --perfil "$home/Version/perfil.ini" \
    --empresa "$other" --texto "$home/otra.txt" >"$r/tmp/lote.log" 2>&1 || status=$?
  [ "$status" -eq 3 ] && [ ! -e "$r$home/otra.txt" ] ||
    fail "clerk $user read company $other (exit $status): $(cat "$r/tmp/lote.log")"
  rm -rf "${r:?}$home"
done
kill -TERM "$server"
wait "$server" || fail "the server did not stop cleanly on SIGTERM: $(tail -3 "$r/tmp/server.log")"
server=

step "dpkg -i again (an upgrade): the state, the accounts and the enabling stay"
in_root dpkg -i /tmp/zentar-nomina.deb /tmp/zentar-appserver.deb >"$r/tmp/dpkg.log" 2>&1 ||
  fail "dpkg -i over the installed packages: $(cat "$r/tmp/dpkg.log")"
[ -f "$r/var/lib/zentar/Datos/zentar.db" ] || fail "the upgrade deleted the server's database"
admin usuarios
grep -q luis "$r/tmp/admin.log" || fail "the upgrade lost the accounts: $(cat "$r/tmp/admin.log")"
[ -L "$r/etc/systemd/system/multi-user.target.wants/zentar-appserver.service" ] ||
  fail "the upgrade took away the unit's enabling"

step "apt remove zentar-appserver zentar-nomina"
apt_get remove zentar-appserver zentar-nomina
for f in /usr/bin/zentar-appserver /usr/bin/zentar-menu \
  /lib/systemd/system/zentar-appserver.service \
  /etc/systemd/system/multi-user.target.wants/zentar-appserver.service; do
  [ ! -e "$r$f" ] && [ ! -L "$r$f" ] || fail "$f is left after apt remove"
done
[ -f "$r/var/lib/zentar/Datos/zentar.db" ] || fail "apt remove deleted the server's state"
in_root getent passwd zentar >/dev/null || fail "apt remove deleted the user zentar"
grep -q 'Cambiado por el administrador' "$r/etc/zentar/appserver.ini" ||
  fail "apt remove did not keep the administrator's /etc/zentar/appserver.ini"

step "apt purge zentar-appserver zentar-nomina"
apt_get purge zentar-appserver zentar-nomina
[ ! -e "$r/var/lib/zentar" ] || fail "/var/lib/zentar is left after the purge"
[ ! -e "$r/etc/zentar" ] || fail "/etc/zentar is left after the purge"
if in_root getent passwd zentar >/dev/null || in_root getent group zentar >/dev/null; then
  fail "the user or the group zentar is left after the purge"
fi
if in_root dpkg-query -W zentar-nomina zentar-appserver >/dev/null 2>&1; then
  fail "dpkg still knows the packages: $(in_root dpkg -l 'zentar-*' | tail -2)"
fi

# What the copy holds now that the machine did not: every file written is either the same as
# the machine's, or dpkg's and the system's own records of the run (dpkg's database and log,
# the man-db and icon caches the triggers rebuild, the backups that adduser and deluser keep of
# the user tables).
umount -R "$r/dev" "$r/proc" "$r/run" "$r/tmp"
records() {
  case "$1" in
    /var/lib/dpkg/* | /var/log/* | /var/cache/man/* | /var/cache/debconf/* | /var/cache/apt/* | \
      /var/lib/apt/extended_states | \
      /etc/passwd- | /etc/group- | /etc/shadow- | /etc/gshadow- | /etc/subuid- | /etc/subgid- | \
      /etc/ld.so.cache | /usr/share/icons/hicolor/icon-theme.cache | \
      /usr/share/applications/mimeinfo.cache | /var/lib/systemd/deb-systemd-helper-*) return 0 ;;
  esac
  return 1
}
left=()
while IFS= read -r -d '' p; do
  rel=${p#"$scratch/upper"}
  records "$rel" && continue
  if [ -c "$p" ] && [ "$(stat -c '%t:%T' "$p")" = 0:0 ]; then
    left+=("$rel (deleted from the machine)")
  elif [ -d "$p" ] && [ ! -L "$p" ]; then
    [ -d "$rel" ] || left+=("$rel/")
  elif [ -L "$p" ]; then
    [ -L "$rel" ] && [ "$(readlink "$p")" = "$(readlink "$rel")" ] || left+=("$rel")
  elif [ ! -f "$rel" ] || ! cmp -s "$p" "$rel"; then
    left+=("$rel")
  fi
done < <(find "$scratch/upper" -mindepth 1 -print0)
if [ ${#left[@]} -ne 0 ]; then
  printf 'check-install: left after the purge: %s\n' "${left[@]}" >&2
  exit 1
fi
step "installed, used by the server's administrator and two clerks, removed and purged:" \
  "nothing is left"
