#!/usr/bin/env bash
# zrktamir-cli against mariadb-check, side by side, on a private MariaDB server.
#
#   bench/run.sh [BUILD_DIR]          (BUILD_DIR defaults to ./build-bench)
#
# A BUILD_DIR that does not exist yet is configured as RelWithDebInfo without
# the GUI and the tests; zrktamir-cli is (re)built there first unless
# BENCH_NO_BUILD=1. Timing an unoptimized build measures the compiler, not the
# program: the summary names the build type.
#
# Starts a throwaway server with tests/support/test_server.sh, creates one
# database of N small MyISAM tables for each N, and one of a few hundred larger
# tables, then times with hyperfine:
#   mariadb-check --auto-repair, mariadb-check --all-in-1 --auto-repair,
#   mariadb-check --optimize, zrktamir-cli check --yes,
#   zrktamir-cli optimize --yes --no-analyze, zrktamir-cli check --yes --jobs 2
# and records the peak resident memory of each tool with GNU time. Then, each
# against the peer's matching mode:
#   --all-databases over D databases of T tables (an account that sees only
#     them): mariadb-check --all-databases --auto-repair (and --all-in-1)
#     against zrktamir-cli --all-databases check --yes (and --jobs 2);
#   --changed on a database of C tables of which K were written to since
#     their last check (rewritten before every timed run):
#     mariadb-check --check-only-changed against zrktamir-cli check --changed;
#   optionally one --all-databases run over 100 databases of 1,000 tables;
#   optionally the windows' passes (bench/window_pass.cpp: the settings dialog
#     driven as the operator drives it) against the same zrktamir-cli runs.
# Prints the
# medians (wall time and the client's own CPU time) and the ratios
# ours/theirs; the raw hyperfine CSV files of every round and the summary are
# kept in BUILD_DIR/bench-results/.
#
# Needs: mariadb-server, mariadb-client, hyperfine, time (all Debian packages).
# Tunables (environment variables):
#   BENCH_SIZES="200 2000 10000"   numbers of small tables
#   BENCH_LARGE_TABLES=200         larger tables ...
#   BENCH_LARGE_ROWS=50000         ... of this many rows each (0 tables: skip)
#   BENCH_ROUNDS=""                measured rounds (default: 20, 15 or 5 by size, 3 for the large tables)
#   BENCH_ALL_DATABASES="10 200"   D databases of T tables for --all-databases ("" skips)
#   BENCH_CHANGED="10000 100"      C tables, K of them changed, for --changed ("" skips)
#   BENCH_HUGE=0                   1: also --all-databases over 100 x 1,000 tables (once each tool)
#   BENCH_ONE_HUGE=0               1: also one database of 100,000 tables (BENCH_ONE_HUGE_TABLES), every
#                                  tool interleaved BENCH_ROUNDS times (default 2), with peak RSS
#                                  against a database of 10,000, and the server's own time for the
#                                  same batched statements sent by the mariadb client
#   BENCH_ALL_IN_1_MAX=5000        mariadb-check --all-in-1 only on databases up to this size
#   BENCH_WINDOW=0                 1: also the dialog's "&Düzelt" and "&Optimize" passes, offscreen
#                                  (builds the windows and zrktamir-window-pass in BUILD_DIR)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(realpath -m "${1:-$root/build-bench}")
cli="$build/bin/zrktamir-cli"
sizes=${BENCH_SIZES:-"200 2000 10000"}
large_tables=${BENCH_LARGE_TABLES:-200}
large_rows=${BENCH_LARGE_ROWS:-50000}
all_databases=${BENCH_ALL_DATABASES-"10 200"}
changed=${BENCH_CHANGED-"10000 100"}
huge=${BENCH_HUGE:-0}
one_huge=${BENCH_ONE_HUGE:-0}
one_huge_tables=${BENCH_ONE_HUGE_TABLES:-100000}
all_in_1_max=${BENCH_ALL_IN_1_MAX:-5000}
window=${BENCH_WINDOW:-0}
window_pass="$build/bin/zrktamir-window-pass"
results="$build/bench-results"

. "$root/scripts/common.sh"
zrk_ensure_packages "${ZRK_PACKAGES[@]}" hyperfine time
if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
  [ -f "$build/CMakeCache.txt" ] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZRK_BUILD_GUI=OFF -DZRK_BUILD_TESTS=OFF >&2
  cmake --build "$build" --target zrktamir-cli >&2
  if [ "$window" = 1 ]; then
    cmake "$build" -DZRK_BUILD_GUI=ON -DZRK_BUILD_BENCH=ON >&2
    cmake --build "$build" --target zrktamir-window-pass >&2
  fi
fi
[ -x "$cli" ] || { echo "no $cli: build it first (cmake --build $build --target zrktamir-cli)" >&2; exit 1; }
[ "$window" != 1 ] || [ -x "$window_pass" ] ||
  { echo "no $window_pass: configure with -DZRK_BUILD_GUI=ON -DZRK_BUILD_BENCH=ON and build it" >&2; exit 1; }
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
case "$build_type" in
Release | RelWithDebInfo | MinSizeRel) ;;
*) echo "warning: $build is a '${build_type:-default}' build, not optimized; the figures will not mean much" >&2 ;;
esac

state=$(mktemp -d /tmp/zrk-bench.XXXXXX)
cleanup() {
  "$root/tests/support/test_server.sh" stop "$state/server" >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap cleanup EXIT
# mariadb-check --all-in-1 opens every table of a database in one statement:
# two files per MyISAM table, more than the usual 1024 at 10,000 tables. The
# server sizes its own limit from the one it inherits.
ulimit -n 65536 2>/dev/null || true
"$root/tests/support/test_server.sh" start "$state/server"
# shellcheck disable=SC1091
. "$state/server/info"

admin() { mariadb --no-defaults -uroot --socket="$SOCKET" "$@"; }
# The table files are made by the thousand; an fsync per CREATE would
# dominate the set-up time, not the measurements.
admin -e "SET GLOBAL sync_frm = OFF"

# Both tools reach the server the same way: TCP on 127.0.0.1, same user.
printf '[client]\nhost=127.0.0.1\nport=%s\nuser=%s\npassword=%s\n' "$PORT" "$USER" "$PASSWORD" >"$state/client.cnf"
printf '%s\n' "$PASSWORD" >"$state/password"
printf '[SECURITY]\r\nDB_SERVER=127.0.0.1:%s\r\nUSERNAME=%s\r\nDB_TYPE=mysql-5\r\n' "$PORT" "$USER" >"$state/ZRK-WIN32.INI"
# The dialog reads its password from the settings file, as the operator's does.
printf '[SECURITY]\r\nDB_SERVER=127.0.0.1:%s\r\nUSERNAME=%s\r\nPASSWORD=%s\r\nDB_TYPE=mysql-5\r\n' \
  "$PORT" "$USER" "$PASSWORD" >"$state/window.ini"
chmod 600 "$state/client.cnf" "$state/password" "$state/ZRK-WIN32.INI" "$state/window.ini"
mkdir -p "$results"

# Runs the SQL that `generate K` prints, in four sessions at once (K = 0..3).
in_four_sessions() {
  local generate=$1 k pids=()
  for k in 0 1 2 3; do
    "$generate" "$k" | admin &
    pids+=($!)
  done
  for k in "${pids[@]}"; do wait "$k"; done
}

small_tables() {
  awk -v k="$1" -v n="$small_n" -v db="$small_db" 'BEGIN {
    print "USE " db ";"
    for (i = 1 + k; i <= n; i += 4)
      printf "CREATE TABLE t%d (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=MyISAM;\nINSERT INTO t%d VALUES (1,\"bir\"),(2,\"iki\"),(3,\"uc\");\n", i, i
  }'
}

large_tables() {
  awk -v k="$1" -v n="$large_tables" -v db="$large_db" 'BEGIN {
    print "USE " db ";"
    for (i = 2 + k; i <= n; i += 4)
      printf "CREATE TABLE t%d LIKE t1;\nINSERT INTO t%d SELECT * FROM t1;\n", i, i
  }'
}

create_small() {
  small_db=$1 small_n=$2
  admin -e "CREATE DATABASE $small_db"
  in_four_sessions small_tables
}

create_large() {
  large_db=$1
  admin -e "CREATE DATABASE $large_db; USE $large_db;
    CREATE TABLE t1 (id INT PRIMARY KEY, n INT NOT NULL, v VARCHAR(60) NOT NULL, KEY (n), KEY (v)) ENGINE=MyISAM;
    INSERT INTO t1 SELECT seq, seq * 7 % 1000, CONCAT('satir ', seq, ' ', MD5(seq)) FROM seq_1_to_$large_rows;"
  in_four_sessions large_tables
}

theirs() { echo "mariadb-check --defaults-file=$state/client.cnf $*"; }
ours() { echo "$cli --settings $state/ZRK-WIN32.INI --password-file $state/password $*"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
peak_kb() { /usr/bin/time -f %M -o "$state/rss" "$@" >/dev/null 2>&1 || true; cat "$state/rss"; }

# The median over all rounds of one column (2: wall time, 5: user, 6: system)
# of one command.
median_of() {
  awk -F, -v name="$2" -v col="$3" '$1 == name { print $col }' "$1"/round-*.csv | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

summary="$results/summary.txt"
{
  echo "zrktamir-cli against mariadb-check, $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "$(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at start; server $(admin -N -e 'SELECT VERSION()'); $(hyperfine --version)"
  echo "zrktamir-cli build type: ${build_type:-default}"
} >"$summary"

# rounds DIR ROUNDS NAME COMMAND [NAME COMMAND...]
#
# One warm-up round, then ROUNDS rounds in which hyperfine runs every command
# once, in turn: a machine shared with other work drifts over minutes, and
# interleaving spreads that drift over all commands instead of one. With
# PREPARE set, hyperfine runs that command before each timed run.
rounds() {
  local dir=$1 count=$2 r
  shift 2
  local -a args=()
  [ -n "${PREPARE:-}" ] && args+=(--prepare "$PREPARE")
  while [ $# -gt 0 ]; do
    args+=(-n "$1" "$2")
    shift 2
  done
  hyperfine --shell=none --runs 1 --style none "${args[@]}" >/dev/null
  for ((r = 1; r <= count; r++)); do
    hyperfine --shell=none --runs 1 --style none --export-csv "$dir/round-$r.csv" "${args[@]}" >/dev/null
  done
}

# row DIR NAME [BASELINE-NAME]: wall median, client CPU median, ratio to the baseline.
row() {
  local wall cpu base
  wall=$(median_of "$1" "$2" 2)
  cpu=$(awk -v u="$(median_of "$1" "$2" 5)" -v s="$(median_of "$1" "$2" 6)" 'BEGIN { print u + s }')
  if [ $# -eq 3 ]; then
    base=$(median_of "$1" "$3" 2)
    printf '%-42s %9.3f %12.3f %12s\n' "$2" "$wall" "$cpu" "$(ratio "$wall" "$base")"
  else
    printf '%-42s %9.3f %12.3f\n' "$2" "$wall" "$cpu"
  fi
}

# measure LABEL DATABASE TABLES ROUNDS
#
# The checks and the optimizes are timed as two separate groups, checks first:
# an OPTIMIZE closes and reopens each MyISAM table, which makes the CHECK
# that follows it about twice as slow, so within a group every command
# follows one of its own kind.
measure() {
  local label=$1 db=$2 tables=$3 count=$4 dir="$results/$1"
  rm -rf "$dir"
  mkdir -p "$dir/check" "$dir/optimize"
  echo "== $label: $tables tables, a warm-up round and $count measured rounds per group" >&2
  local -a all_in_1=()
  [ "$tables" -le "$all_in_1_max" ] &&
    all_in_1=("mariadb-check --all-in-1 --auto-repair" "$(theirs --all-in-1 --auto-repair "$db")")
  rounds "$dir/check" "$count" \
    "mariadb-check --auto-repair" "$(theirs --auto-repair "$db")" \
    "${all_in_1[@]}" \
    "zrktamir-cli check --yes" "$(ours --database "$db" check --yes)" \
    "zrktamir-cli check --yes --jobs 2" "$(ours --database "$db" check --yes --jobs 2)"
  rounds "$dir/optimize" "$count" \
    "mariadb-check --optimize" "$(theirs --optimize "$db")" \
    "zrktamir-cli optimize --yes --no-analyze" "$(ours --database "$db" optimize --yes --no-analyze)"
  {
    echo
    echo "## $label: $tables tables, medians of $count rounds (seconds)"
    printf '%-42s %9s %12s %12s\n' "command" "wall" "client CPU" "ours/theirs"
    row "$dir/check" "mariadb-check --auto-repair"
    row "$dir/check" "zrktamir-cli check --yes" "mariadb-check --auto-repair"
    row "$dir/check" "zrktamir-cli check --yes --jobs 2" "mariadb-check --auto-repair"
    if [ ${#all_in_1[@]} -gt 0 ]; then
      row "$dir/check" "mariadb-check --all-in-1 --auto-repair"
      printf '%-42s %34s\n' "  --jobs 2 against --all-in-1" \
        "$(ratio "$(median_of "$dir/check" "zrktamir-cli check --yes --jobs 2" 2)" "$(median_of "$dir/check" "mariadb-check --all-in-1 --auto-repair" 2)")"
    else
      echo "(mariadb-check --all-in-1 left out above $all_in_1_max tables: on this server it exits 2 at 10,000)"
    fi
    row "$dir/optimize" "mariadb-check --optimize"
    row "$dir/optimize" "zrktamir-cli optimize --yes --no-analyze" "mariadb-check --optimize"
    # shellcheck disable=SC2046 # the commands are split into words on purpose
    printf 'peak RSS (KiB): zrktamir-cli check %s, with --format json %s, with --jobs 2 %s; mariadb-check --auto-repair %s\n' \
      "$(peak_kb $(ours --database "$db" check --yes))" \
      "$(peak_kb $(ours --database "$db" check --yes --format json))" \
      "$(peak_kb $(ours --database "$db" check --yes --jobs 2))" \
      "$(peak_kb $(theirs --auto-repair "$db"))"
  } >>"$summary"
}

# The window's pass and the CLI's, each timed by itself from its start to its
# end (the window: from the click, without starting Qt and the window; the
# CLI: its JSON report's duration_s), in turn, COUNT times; the medians.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
cli_seconds() { $(ours --database "$1" "${@:2}" --format json) | sed -n 's/.*"duration_s": *\([0-9.e+-]*\).*/\1/p'; }
# Qt's notes on the offscreen platform go to a log of their own.
window_seconds() { "$window_pass" "$state/window.ini" "$1" "$2" 2>>"$results/window.log" | sed -n 's/^pass_s //p'; }
measure_window() {
  local db=$1 tables=$2 count=$3 dir="$results/window-$1" r
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "== the windows' passes on $tables tables, $count rounds" >&2
  window_seconds "$db" check >/dev/null # warm-up
  for ((r = 1; r <= count; r++)); do
    cli_seconds "$db" check --yes >>"$dir/cli-check"
    window_seconds "$db" check >>"$dir/window-check"
  done
  for ((r = 1; r <= count; r++)); do
    cli_seconds "$db" optimize --yes --no-analyze >>"$dir/cli-optimize"
    window_seconds "$db" optimize >>"$dir/window-optimize"
  done
  local cc wc co wo
  cc=$(median <"$dir/cli-check") wc=$(median <"$dir/window-check")
  co=$(median <"$dir/cli-optimize") wo=$(median <"$dir/window-optimize")
  {
    echo "the windows' passes against zrktamir-cli's, $tables tables, medians of $count rounds (seconds of the pass):"
    printf '  %-40s %9.3f %9.3f %8s\n' "check (Düzelt; check --yes)" "$wc" "$cc" "$(ratio "$wc" "$cc")"
    printf '  %-40s %9.3f %9.3f %8s\n' "optimize (no analyze; --no-analyze)" "$wo" "$co" "$(ratio "$wo" "$co")"
  } >>"$summary"
}

default_rounds() { if [ "$1" -le 500 ]; then echo 20; elif [ "$1" -le 5000 ]; then echo 15; else echo 5; fi; }

for n in $sizes; do
  echo "== creating $n small MyISAM tables" >&2
  create_small "small_$n" "$n"
  measure "small-$n" "small_$n" "$n" "${BENCH_ROUNDS:-$(default_rounds "$n")}"
  if [ "$window" = 1 ]; then measure_window "small_$n" "$n" "${BENCH_ROUNDS:-$(default_rounds "$n")}"; fi
done

if [ "$large_tables" -gt 0 ]; then
  echo "== creating $large_tables MyISAM tables of $large_rows rows" >&2
  create_large large
  measure "large-$large_tables" large "$large_tables" "${BENCH_ROUNDS:-3}"
fi

# An account that sees only the databases named PREFIX_*, with a client
# option file, a settings file and a password file for each tool.
account() {
  local prefix=$1
  admin -e "CREATE USER IF NOT EXISTS 'bench_$prefix'@'127.0.0.1' IDENTIFIED BY '$PASSWORD';
    GRANT ALL ON \`${prefix}\\_%\`.* TO 'bench_$prefix'@'127.0.0.1'"
  printf '[client]\nhost=127.0.0.1\nport=%s\nuser=bench_%s\npassword=%s\n' "$PORT" "$prefix" "$PASSWORD" >"$state/client-$prefix.cnf"
  printf '[SECURITY]\r\nDB_SERVER=127.0.0.1:%s\r\nUSERNAME=bench_%s\r\nDB_TYPE=mysql-5\r\n' "$PORT" "$prefix" >"$state/ZRK-$prefix.INI"
  chmod 600 "$state/client-$prefix.cnf" "$state/ZRK-$prefix.INI"
}
theirs_as() { local prefix=$1; shift; echo "mariadb-check --defaults-file=$state/client-$prefix.cnf $*"; }
ours_as() { local prefix=$1; shift; echo "$cli --settings $state/ZRK-$prefix.INI --password-file $state/password $*"; }

# measure_all_databases PREFIX DATABASES TABLES ROUNDS
measure_all_databases() {
  local prefix=$1 count=$2 tables=$3 rounds_count=$4 i dir="$results/all-databases-$1"
  echo "== creating $count databases of $tables small MyISAM tables" >&2
  for ((i = 1; i <= count; i++)); do create_small "${prefix}_$i" "$tables"; done
  account "$prefix"
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "== --all-databases: $count x $tables tables, $rounds_count rounds" >&2
  rounds "$dir" "$rounds_count" \
    "mariadb-check --all-databases --auto-repair" "$(theirs_as "$prefix" --all-databases --auto-repair)" \
    "mariadb-check --all-databases --all-in-1 --auto-repair" "$(theirs_as "$prefix" --all-databases --all-in-1 --auto-repair)" \
    "zrktamir-cli --all-databases check --yes" "$(ours_as "$prefix" --all-databases check --yes)" \
    "zrktamir-cli --all-databases check --yes --jobs 2" "$(ours_as "$prefix" --all-databases check --yes --jobs 2)"
  {
    echo
    echo "## --all-databases: $count databases of $tables tables, medians of $rounds_count rounds (seconds)"
    printf '%-42s %9s %12s %12s\n' "command" "wall" "client CPU" "ours/theirs"
    row "$dir" "mariadb-check --all-databases --auto-repair"
    row "$dir" "mariadb-check --all-databases --all-in-1 --auto-repair"
    row "$dir" "zrktamir-cli --all-databases check --yes" "mariadb-check --all-databases --auto-repair"
    row "$dir" "zrktamir-cli --all-databases check --yes --jobs 2" "mariadb-check --all-databases --all-in-1 --auto-repair"
    # shellcheck disable=SC2046 # the commands are split into words on purpose
    printf 'peak RSS (KiB): zrktamir-cli %s, with --jobs 2 %s; mariadb-check %s\n' \
      "$(peak_kb $(ours_as "$prefix" --all-databases check --yes))" \
      "$(peak_kb $(ours_as "$prefix" --all-databases check --yes --jobs 2))" \
      "$(peak_kb $(theirs_as "$prefix" --all-databases --auto-repair))"
  } >>"$summary"
}

# measure_changed TABLES CHANGED ROUNDS: every table checked once, then before
# each timed run CHANGED of them written to.
measure_changed() {
  local tables=$1 written=$2 count=$3 dir="$results/changed" i
  echo "== creating $tables small MyISAM tables for --changed" >&2
  create_small changed "$tables"
  # A check in a later second than the tables' last write, so that only the
  # tables written to afterwards count as changed.
  sleep 1.1
  mariadb-check --defaults-file="$state/client.cnf" changed >/dev/null
  awk -v n="$tables" -v k="$written" 'BEGIN {
    print "USE changed;"
    for (i = 1; i <= k; i++) printf "UPDATE t%d SET v = UUID() WHERE id = 1;\n", 1 + int((i - 1) * n / k)
  }' >"$state/changed.sql"
  printf '#!/bin/sh\nexec mariadb --no-defaults -uroot --socket=%s <%s\n' "$SOCKET" "$state/changed.sql" >"$state/change"
  chmod 700 "$state/change"
  rm -rf "$dir"
  mkdir -p "$dir"
  echo "== --changed: $written of $tables tables changed, $count rounds" >&2
  PREPARE="$state/change" rounds "$dir" "$count" \
    "mariadb-check --check-only-changed" "$(theirs --check-only-changed changed)" \
    "zrktamir-cli check --yes --changed" "$(ours --database changed check --yes --changed)"
  "$state/change"
  local sent
  sent=$($cli --settings "$state/ZRK-WIN32.INI" --password-file "$state/password" --database changed check --yes --changed --format json |
    grep -cE '"statement": ?"check table' || true)
  {
    echo
    echo "## --changed: $tables tables, $written changed since their last check, medians of $count rounds (seconds)"
    printf '%-42s %9s %12s %12s\n' "command" "wall" "client CPU" "ours/theirs"
    row "$dir" "mariadb-check --check-only-changed"
    row "$dir" "zrktamir-cli check --yes --changed" "mariadb-check --check-only-changed"
    echo "zrktamir-cli --changed sent $sent CHECK statements after $written tables were changed"
    # shellcheck disable=SC2046 # the commands are split into words on purpose
    printf 'peak RSS (KiB) of a whole check of the %s tables: zrktamir-cli %s, mariadb-check --auto-repair %s\n' "$tables" \
      "$(peak_kb $(ours --database changed check --yes))" "$(peak_kb $(theirs --auto-repair changed))"
  } >>"$summary"
}

if [ -n "$all_databases" ]; then
  # shellcheck disable=SC2086 # two numbers
  set -- $all_databases
  measure_all_databases many "$1" "$2" "${BENCH_ROUNDS:-10}"
fi

if [ -n "$changed" ]; then
  # shellcheck disable=SC2086 # two numbers
  set -- $changed
  measure_changed "$1" "$2" "${BENCH_ROUNDS:-5}"
fi

if [ "$huge" = 1 ]; then
  measure_all_databases huge 100 1000 1
fi

# measure_one_huge TABLES ROUNDS: one database of TABLES small tables. The
# server's floor: the same statements our default batches send, from the
# mariadb client (which does nothing with the rows).
measure_one_huge() {
  local tables=$1 count=$2 dir="$results/one-huge" db=one_huge
  if [ "$(admin -N -e "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '$db'")" = 0 ]; then
    echo "== creating one database of $tables small MyISAM tables" >&2
    create_small "$db" "$tables"
  fi
  awk -v n="$tables" -v b=200 'BEGIN {
    for (i = 1; i <= n; i += b) {
      s = "CHECK TABLE t" i
      for (j = i + 1; j < i + b && j <= n; j++) s = s ", t" j
      print s ";"
    }
  }' >"$state/floor.sql"
  printf '#!/bin/sh\nexec mariadb --defaults-file=%s %s <%s\n' "$state/client.cnf" "$db" "$state/floor.sql" >"$state/floor"
  chmod 700 "$state/floor"
  rm -rf "$dir"
  mkdir -p "$dir"
  local -a all_in_1=()
  if timeout 600 mariadb-check --defaults-file="$state/client.cnf" --all-in-1 --auto-repair "$db" >"$dir/all-in-1.out" 2>&1; then
    all_in_1=("mariadb-check --all-in-1 --auto-repair" "$(theirs --all-in-1 --auto-repair "$db")")
  fi
  echo "== one database of $tables tables, $count rounds" >&2
  rounds "$dir" "$count" \
    "mariadb-check --auto-repair" "$(theirs --auto-repair "$db")" \
    "${all_in_1[@]}" \
    "mariadb < the same batches of 200" "$state/floor" \
    "zrktamir-cli check --yes" "$(ours --database "$db" check --yes)" \
    "zrktamir-cli check --yes --jobs 2" "$(ours --database "$db" check --yes --jobs 2)" \
    "zrktamir-cli check --yes --batch 1" "$(ours --database "$db" check --yes --batch 1)"
  {
    echo
    echo "## one database of $tables tables, medians of $count interleaved rounds (seconds)"
    printf '%-42s %9s %12s %12s\n' "command" "wall" "client CPU" "ours/theirs"
    row "$dir" "mariadb-check --auto-repair"
    if [ ${#all_in_1[@]} -gt 0 ]; then
      row "$dir" "mariadb-check --all-in-1 --auto-repair"
    else
      echo "mariadb-check --all-in-1 --auto-repair could not run: $(tail -n 1 "$dir/all-in-1.out")"
    fi
    row "$dir" "mariadb < the same batches of 200" "mariadb-check --auto-repair"
    row "$dir" "zrktamir-cli check --yes" "mariadb-check --auto-repair"
    row "$dir" "zrktamir-cli check --yes --jobs 2" "mariadb-check --auto-repair"
    row "$dir" "zrktamir-cli check --yes --batch 1" "mariadb-check --auto-repair"
    printf '%-42s %34s\n' "  check --yes against the mariadb client" \
      "$(ratio "$(median_of "$dir" "zrktamir-cli check --yes" 2)" "$(median_of "$dir" "mariadb < the same batches of 200" 2)")"
    # shellcheck disable=SC2046 # the commands are split into words on purpose
    printf 'peak RSS (KiB): zrktamir-cli check %s, with --format json %s, with --jobs 2 %s; mariadb-check --auto-repair %s\n' \
      "$(peak_kb $(ours --database "$db" check --yes))" \
      "$(peak_kb $(ours --database "$db" check --yes --format json))" \
      "$(peak_kb $(ours --database "$db" check --yes --jobs 2))" \
      "$(peak_kb $(theirs --auto-repair "$db"))"
    if [ "$(admin -N -e "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = 'one_tenth'")" = 0 ]; then
      create_small one_tenth $((tables / 10))
    fi
    # shellcheck disable=SC2046 # the commands are split into words on purpose
    printf 'peak RSS (KiB) at %s tables: zrktamir-cli check %s, with --jobs 2 %s\n' $((tables / 10)) \
      "$(peak_kb $(ours --database one_tenth check --yes))" \
      "$(peak_kb $(ours --database one_tenth check --yes --jobs 2))"
  } >>"$summary"
}

if [ "$one_huge" = 1 ]; then
  measure_one_huge "$one_huge_tables" "${BENCH_ROUNDS:-2}"
fi

echo >&2
cat "$summary"
