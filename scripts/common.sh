# Shared by scripts/run and scripts/test: the Debian packages the project needs,
# installing the missing ones, and configuring and building.
# shellcheck shell=bash

ZRK_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZRK_BUILD=${ZRK_BUILD:-$ZRK_ROOT/build}

ZRK_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libmariadb-dev mariadb-server mariadb-client
  qt6-base-dev qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core
  libgtest-dev libgmock-dev libcli11-dev nlohmann-json3-dev libssl-dev
  xvfb xauth openssl
  dpkg-dev debhelper lintian adduser jq desktop-file-utils
  # The other protocols' client libraries and Firebird's embedded engine and
  # isql-fb, for their tests only; the build needs none of them. SQLite's
  # shell makes the tests' databases; locales has the Turkish locale's
  # source, from which the tests generate tr_TR.UTF-8.
  libsqlite3-0 libsybdb5 libfbclient2 firebird3.0-server-core firebird3.0-utils
  sqlite3 locales
  # A MySQL 4.1 table's files from the server's own test data, for the tests only.
  mariadb-test
)

# The Windows cross-build and its tests (scripts/windows, scripts/test --windows) only.
ZRK_WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 zip dpkg-dev googletest
)

# Installs what is missing (as root), or prints the line to run and stops.
zrk_ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
  # The package's own server may have been started by the install; we run our own.
  command -v service >/dev/null 2>&1 && service mariadb stop >/dev/null 2>&1 || true
}

# zrk_build [BUILD_DIR [cmake options...]]
zrk_build() {
  local dir=${1:-$ZRK_BUILD}
  [ $# -gt 0 ] && shift
  cmake -S "$ZRK_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$(nproc)"
}
