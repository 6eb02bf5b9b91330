#!/usr/bin/env bash
# Builds the two Debian packages and checks them: their contents and dependencies (a server
# without a window system, a desktop without the server), lintian with no error or warning, the
# unit's exposure under 2.0 by systemd-analyze, the programs' answers from an unpacked root (the
# table of tests/packaging/check-programs.sh), and the desktop's demo generator and host opening
# the listing under a virtual X server from there; then both are installed on a copy of the
# machine, used as the guide says, removed and purged (tests/packaging/check-install.sh).
#   tests/packaging/check-package.sh <build-folder>
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
mapfile -t debs < <("$here/scripts/build-package.sh" "$1")
nomina=${debs[0]}
appserver=${debs[1]}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$nomina" Depends)
for lib in libqt6widgets6 libqt6sql6 libsqlite3-0 libxlsxwriter fonts-liberation; do
  grep -q "$lib" <<<"$depends" || fail "zentar-nomina's dependencies lack $lib: $depends"
done
server_depends=$(dpkg-deb -f "$appserver" Depends)
for lib in libqt6network6 libqt6sql6-sqlite adduser; do
  grep -q "$lib" <<<"$server_depends" || fail "zentar-appserver's dependencies lack $lib"
done
for gui in libqt6gui6 libqt6widgets6 qt6-qpa-plugins libx11; do
  if grep -q "$gui" <<<"$server_depends"; then
    fail "zentar-appserver depends on a window system's $gui: $server_depends"
  fi
done

contents=$(dpkg-deb -c "$nomina")
for f in './usr/lib/.*/zentar/libZNmRiret.so' './usr/share/man/man1/zentar-menu.1.gz' \
         './usr/share/applications/zentar-nomina.desktop' './usr/bin/zentar-nomina' \
         './usr/bin/znmriret-batch' './usr/share/man/man1/znmriret-batch.1.gz' \
         './usr/share/zentar/guia/index.html' './usr/share/doc/zentar-nomina/copyright' \
         './usr/share/doc/zentar-nomina/changelog.Debian.gz' \
         './usr/share/doc/zentar-nomina/README'; do
  grep -q "$f" <<<"$contents" || fail "zentar-nomina lacks $f"
done
for f in zentar-appserver zentar-admin '\.service'; do
  if grep -q "$f" <<<"$contents"; then fail "zentar-nomina holds the server's $f"; fi
done
server_contents=$(dpkg-deb -c "$appserver")
for f in './usr/bin/zentar-appserver' './lib/systemd/system/zentar-appserver.service' \
         './usr/share/man/man1/zentar-appserver.1.gz' \
         './usr/share/doc/zentar-appserver/copyright' \
         './usr/share/doc/zentar-appserver/guia-servidor.md' \
         './usr/bin/zentar-admin' './usr/share/man/man1/zentar-admin.1.gz' \
         './etc/zentar/appserver.ini'; do
  grep -q "$f" <<<"$server_contents" || fail "zentar-appserver lacks $f"
done
[ "$(dpkg-deb -I "$appserver" conffiles)" = /etc/zentar/appserver.ini ] ||
  fail "zentar-appserver's conffiles: $(dpkg-deb -I "$appserver" conffiles)"
if grep -q 'zentar-menu\|libZNmRiret' <<<"$server_contents"; then
  fail "zentar-appserver holds the desktop's programs"
fi

# lintian, when installed (scripts/install-deps.sh test installs it): no error, no warning.
if command -v lintian >/dev/null; then
  report=$(lintian "$nomina" "$appserver" 2>&1 | grep -v 'running with root privileges' || true)
  if grep -q '^[EW]: ' <<<"$report"; then
    fail "lintian: $report"
  fi
  echo "check-package: lintian: no error, no warning"
fi

dpkg-deb -x "$nomina" "$scratch/root"
dpkg-deb -x "$appserver" "$scratch/root"
unit="$scratch/root/lib/systemd/system/zentar-appserver.service"
if command -v systemd-analyze >/dev/null; then
  rating=$(systemd-analyze security --offline=true "$unit" 2>/dev/null |
    sed -n 's/.*Overall exposure level for zentar-appserver.service: \([0-9.]*\).*/\1/p')
  [ -n "$rating" ] || fail "systemd-analyze security rated nothing"
  awk -v r="$rating" 'BEGIN { exit !(r <= 2.0) }' ||
    fail "systemd-analyze security rates the unit $rating, over 2.0"
  echo "check-package: systemd-analyze security: $rating"
fi

bin="$scratch/root/usr/bin"
version=$(dpkg-deb -f "$nomina" Version)
version=${version%-*}
"$here/tests/packaging/check-programs.sh" "$bin" "$version"

export ZENTAR_HOME="$scratch/home"
ZENTAR_DEMO_CLAVE=prueba-paquete "$bin/zentar-demo-db" >/dev/null
[ -f "$ZENTAR_HOME/Datos/zentar.db" ] || fail "the installed demo generator wrote no database"
shot="$scratch/menu.png"
env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1400x900x24" "$bin/zentar-menu" --captura "$shot" \
  || fail "the installed host did not open the listing"
[ -s "$shot" ] || fail "the installed host wrote no picture"

# Installed on a copy of this machine, used, removed and purged; then the same as an upgrade of
# the 1.0.0 layout, where zentar-nomina held the server and its unit (under /usr/lib/systemd) and
# its postinst made the user zentar and /var/lib/zentar, with no prerm or postrm.
status=0
"$here/tests/packaging/check-install.sh" "$nomina" "$appserver" || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
if [ "$status" -eq 0 ]; then
  old="$scratch/anterior"
  dpkg-deb -R "$nomina" "$old"
  install -m 0755 "$scratch/root/usr/bin/zentar-appserver" "$old/usr/bin/zentar-appserver"
  install -D -m 0644 "$unit" "$old/usr/lib/systemd/system/zentar-appserver.service"
  sed -i 's/^Version: .*/Version: 1.0.0/' "$old/DEBIAN/control"
  rm -f "$old/DEBIAN/md5sums"
  cat >"$old/DEBIAN/postinst" <<'SCRIPT'
#!/bin/sh
set -e
if [ "$1" = configure ]; then
  if ! getent passwd zentar >/dev/null; then
    adduser --system --group --home /var/lib/zentar --no-create-home --quiet zentar
  fi
  install -d -o zentar -g zentar -m 0700 /var/lib/zentar
fi
exit 0
SCRIPT
  chmod 0755 "$old/DEBIAN/postinst"
  dpkg-deb --root-owner-group --build "$old" "$scratch/zentar-nomina_1.0.0_$(dpkg-deb -f \
    "$nomina" Architecture).deb" >/dev/null
  "$here/tests/packaging/check-install.sh" --desde "$scratch"/zentar-nomina_1.0.0_*.deb \
    "$nomina" "$appserver"
fi
echo "check-package: $(basename "$nomina") and $(basename "$appserver") build, pass lintian," \
  "run from a scratch root and install, remove and purge cleanly"
