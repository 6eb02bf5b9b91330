#!/usr/bin/env bash
# Builds the Debian packages zentar-nomina (a clerk's desktop: the host menu, the module, the
# batch command, the guide) and zentar-appserver (the office's server: the network server, its
# administration command, the systemd unit, /etc/zentar/appserver.ini), and prints their paths.
# They are built in a folder of their own, <build>/deb-build, with the compiler and linker
# flags of dpkg-buildflags (hardening=+all: fortified functions, stack protector, full RELRO
# with immediate binding, PIE) and without the tests; the control files, maintainer scripts,
# copyright and changelog come from packaging/deb/.
#   scripts/build-package.sh [build-folder]       (default: build; packages in <build>/packages)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "${1:-$here/build}"
build=$(cd "${1:-$here/build}" && pwd)
deb="$here/packaging/deb"
debbuild="$build/deb-build"
out="$build/packages"
jobs=${ZENTAR_JOBS:-$(nproc 2>/dev/null || echo 2)}

# The packages' version is the changelog's: the programs' own version and a revision of the
# packaging.
version=$(dpkg-parsechangelog -l "$deb/changelog" -S Version)
upstream=$(sed -n 's/^project(ZentarNmRiret VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
if [ "${version%-*}" != "$upstream" ]; then
  echo "build-package: packaging/deb/changelog is at $version, the programs at $upstream" >&2
  exit 1
fi
arch=$(dpkg --print-architecture)

# Debian's flags, as a package's rules file takes them (the file prefix map is relative to the
# source folder).
cd "$here"
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S "$here" -B "$debbuild" -G Ninja -DCMAKE_BUILD_TYPE=None -DZENTAR_TESTS=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_CXX_FLAGS="$CPPFLAGS $CXXFLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" \
  -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" >/dev/null
cmake --build "$debbuild" -j "$jobs" >/dev/null

mkdir -p "$out"
rm -f "$out"/zentar-nomina_*.deb "$out"/zentar-appserver_*.deb

# make_package <package> <component>
make_package() {
  local package=$1 component=$2
  local stage="$debbuild/stage/$package"
  rm -rf "$stage"
  DESTDIR="$stage" cmake --install "$debbuild" --component "$component" --prefix /usr >/dev/null
  # What dh_strip, dh_compress and dh_fixperms would do.
  local f
  while IFS= read -r -d '' f; do
    if file -b "$f" | grep -q '^ELF .*shared object'; then
      case "$f" in
        *.so | *.so.*)
          strip --strip-unneeded --remove-section=.comment --remove-section=.note "$f" ;;
        *) strip --remove-section=.comment --remove-section=.note "$f" ;;
      esac
    elif file -b "$f" | grep -q '^ELF '; then
      strip --remove-section=.comment --remove-section=.note "$f"
    fi
  done < <(find "$stage" -type f -print0)
  find "$stage/usr/share/man" -type f -name '*.[1-8]' -exec gzip -9n {} + 2>/dev/null || true
  local doc="$stage/usr/share/doc/$package"
  install -d "$doc"
  install -m 0644 "$deb/copyright" "$doc/copyright"
  gzip -9nc "$deb/changelog" >"$doc/changelog.Debian.gz"
  if [ -f "$deb/$package.lintian-overrides" ]; then
    install -D -m 0644 "$deb/$package.lintian-overrides" \
      "$stage/usr/share/lintian/overrides/$package"
  fi
  find "$stage" -type d -exec chmod 0755 {} +
  find "$stage" -type f -exec chmod go-w,u+rw {} +
  find "$stage" -type f -name '*.so' -exec chmod 0644 {} +

  # The maintainer scripts and the conffiles (every file under /etc).
  install -d -m 0755 "$stage/DEBIAN"
  local script
  for script in postinst prerm postrm; do
    if [ -f "$deb/$package.$script" ]; then
      install -m 0755 "$deb/$package.$script" "$stage/DEBIAN/$script"
    fi
  done
  if [ -d "$stage/etc" ]; then
    (cd "$stage" && find etc -type f | sort | sed 's|^|/|') >"$stage/DEBIAN/conffiles"
    chmod 0644 "$stage/DEBIAN/conffiles"
  fi

  # The libraries' packages, from what the programs and libraries link (dpkg-shlibdeps reads
  # a control file of a source package, so it runs in a scratch one).
  local elves=() scratch shlibs
  mapfile -t elves < <(find "$stage" -type f -exec sh -c 'file -b "$1" | grep -q "^ELF "' _ {} \; \
    -print)
  scratch=$(mktemp -d)
  mkdir -p "$scratch/debian"
  printf 'Source: zentar-nomina\n\nPackage: %s\nArchitecture: any\n' "$package" \
    >"$scratch/debian/control"
  shlibs=$(cd "$scratch" && dpkg-shlibdeps -O --ignore-missing-info \
    -l"$stage/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/zentar" "${elves[@]}" 2>/dev/null |
    sed -n 's/^shlibs:Depends=//p')
  rm -rf "$scratch"
  local size
  size=$(du -sk --apparent-size --exclude=DEBIAN "$stage" | cut -f1)
  sed -e "s|@VERSION@|$version|" -e "s|@ARCH@|$arch|" -e "s|@SIZE@|$size|" \
    -e "s|@SHLIBS@|$shlibs|" "$deb/$package.control" >"$stage/DEBIAN/control"
  chmod 0644 "$stage/DEBIAN/control"
  (cd "$stage" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
    xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
  chmod 0644 "$stage/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/${package}_${version}_${arch}.deb" \
    >/dev/null
  echo "$out/${package}_${version}_${arch}.deb"
}

make_package zentar-nomina nomina
make_package zentar-appserver appserver
