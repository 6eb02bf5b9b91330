#!/usr/bin/env bash
# Installs, from Debian 12's packages, what one command of scripts/setup needs:
#   scripts/install-deps.sh run    building and running the programs (compiler, Qt, libraries,
#                                  the reports' fonts, the virtual X server of the demo)
#   scripts/install-deps.sh test   also the test tools (PostgreSQL, LibreOffice, clang and its
#                                  sanitizer runtime, lintian and what the package test uses,
#                                  the X tools of the window tests)
# Idempotent: packages already present are not touched; apt-get runs only when one is missing.
# As an ordinary user it goes through sudo, keeping DEBIAN_FRONTEND; without sudo it names the
# packages and the command a root shell must run.
set -euo pipefail

what=${1:-test}
run_packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  libqt6svg6 qt6-qpa-plugins libgl-dev qt6-translations-l10n
  libgtest-dev googletest libbenchmark-dev
  libsqlite3-dev libxlsxwriter-dev libminizip-dev zlib1g-dev libssl-dev libpq-dev
  fonts-liberation fonts-dejavu-core python3 python3-markdown xvfb xauth
)
test_packages=(
  sqlite3 postgresql poppler-utils unzip unrtf
  libreoffice-writer-nogui libreoffice-calc-nogui
  imagemagick x11-utils clang-format openbox xdotool
  clang libclang-rt-14-dev time procps
  lintian file adduser systemd iproute2
)
case "$what" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/install-deps.sh run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

# What a root shell must run when this user cannot become root.
by_hand() {
  echo "install-deps: these packages are missing: ${missing[*]}" >&2
  echo "install-deps: $1; as root (su -), run:" >&2
  echo "  apt-get update && apt-get install --no-install-recommends ${missing[*]}" >&2
  echo "install-deps: then run this command again" >&2
  exit 1
}

as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || by_hand "this user is not root and sudo is not installed"
  # sudo resets the environment: the variable goes through env on sudo's command line.
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
fi
echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" apt-get update -q || by_hand "apt-get update failed (no permission through sudo?)"
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
