#!/usr/bin/env bash
# zrktamir-cli for Windows under Wine against the Linux build, on the same
# database of N small MyISAM tables of a throwaway server.
#
#   bench/wine.sh LINUX_BUILD WINDOWS_DIST [N]   (N defaults to 2000)
#
# LINUX_BUILD holds bin/zrktamir-cli; WINDOWS_DIST is scripts/windows' OUTDIR
# (its zrktamir/zrktamir-cli.exe). Prints the median wall time of five
# `check --yes --no-backup` runs of each and their ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux=$1/bin/zrktamir-cli
windows=$2/zrktamir/zrktamir-cli.exe
tables=${3:-2000}
state=$(mktemp -d)
trap '"$root/tests/support/test_server.sh" stop "$state" >/dev/null; rm -rf "$state"' EXIT
"$root/tests/support/test_server.sh" start "$state" >/dev/null
# shellcheck disable=SC1091
. "$state/info"
{
  echo "CREATE DATABASE bench_wine;"
  for i in $(seq 1 "$tables"); do echo "CREATE TABLE bench_wine.t$i (id INT PRIMARY KEY) ENGINE=MyISAM;"; done
} | mariadb -uroot --socket="$SOCKET"
printf '%s\n' "$PASSWORD" > "$state/parola" && chmod 600 "$state/parola"
printf '[SECURITY]\r\nDB_SERVER=127.0.0.1:%s\r\nUSERNAME=%s\r\nDB_NAME=bench_wine\r\nDB_TYPE=mysql-5\r\n' \
  "$PORT" "$USER" > "$state/ZRK-WIN32.INI"
args=(--settings "$state/ZRK-WIN32.INI" --password-file "$state/parola" check --yes --no-backup --quiet)

median() {  # median of five runs' wall seconds of "$@"
  local i start times=()
  for i in 1 2 3 4 5; do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    times+=("$(echo "$(date +%s.%N) - $start" | bc)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}
"$root/scripts/windows.d/wine-run" "$windows" --version >/dev/null  # Wine's own start-up is not the program's
linux_s=$(median "$linux" "${args[@]}")
wine_s=$(median "$root/scripts/windows.d/wine-run" "$windows" "${args[@]}")
echo "tables: $tables  linux: ${linux_s}s  windows under wine: ${wine_s}s  ratio: $(echo "scale=2; $wine_s / $linux_s" | bc)"
