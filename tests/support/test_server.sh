#!/usr/bin/env bash
# Starts or stops the throwaway MariaDB server that the database tests use.
#   test_server.sh start STATE_DIR   - new data folder in /tmp, 127.0.0.1, a free port
#   test_server.sh stop STATE_DIR    - shuts it down and removes its folder
# STATE_DIR/info holds what the tests need: PORT, SOCKET, DATADIR, USER, PASSWORD.
set -euo pipefail
action=${1:?start|stop}
state=${2:?state folder}

find_server() {
  for c in mariadbd mysqld /usr/sbin/mariadbd /usr/sbin/mysqld; do
    if command -v "$c" >/dev/null 2>&1; then command -v "$c"; return; fi
  done
  echo "mariadbd not found: install mariadb-server" >&2; exit 1
}

stop_server() {
  [ -f "$state/info" ] || return 0
  # shellcheck disable=SC1091
  . "$state/info"
  if [ -n "${PID:-}" ] && kill -0 "$PID" 2>/dev/null; then
    kill -TERM "$PID" 2>/dev/null || true
    for _ in $(seq 1 300); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$PID" 2>/dev/null || true
  fi
  [ -n "${ROOT:-}" ] && rm -rf "$ROOT"
  rm -f "$state/info"
}

case "$action" in
stop) stop_server; exit 0 ;;
start) ;;
*) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac

stop_server
mkdir -p "$state"
server=$(find_server)
root=$(mktemp -d /tmp/zrk-test-server.XXXXXX)
chmod 755 "$root"
user_opt=()
[ "$(id -u)" = 0 ] && user_opt=(--user=root)

mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$root/data" \
  --auth-root-authentication-method=normal --skip-test-db >"$root/install.log" 2>&1 \
  || { cat "$root/install.log" >&2; exit 1; }

for attempt in $(seq 1 20); do
  port=$(( 20000 + (RANDOM % 20000) ))
  "$server" --no-defaults "${user_opt[@]}" --datadir="$root/data" --socket="$root/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$root/mysqld.pid" \
    --log-error="$root/error.log" --skip-name-resolve --innodb-buffer-pool-size=32M \
    --innodb-log-file-size=16M --max-connections=200 --lock-wait-timeout=5 \
    </dev/null >"$root/stdout.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 300); do
    [ -S "$root/mysqld.sock" ] && mariadb-admin --no-defaults -uroot --socket="$root/mysqld.sock" ping >/dev/null 2>&1 && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null && [ -S "$root/mysqld.sock" ]; then break; fi
  wait "$pid" 2>/dev/null || true
  if ! grep -q "Bind on TCP/IP port" "$root/error.log" 2>/dev/null || [ "$attempt" = 20 ]; then
    cat "$root/error.log" >&2; rm -rf "$root"; exit 1
  fi
  : >"$root/error.log"
done

password="zrk-test-$(date +%s%N | sha256sum | cut -c1-16)"
mariadb --no-defaults -uroot --socket="$root/mysqld.sock" <<SQL
CREATE USER 'zrk'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'zrk'@'127.0.0.1' WITH GRANT OPTION;
CREATE USER 'zrk'@'localhost' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'zrk'@'localhost' WITH GRANT OPTION;
SQL

cat >"$state/info" <<INFO
ROOT=$root
PID=$pid
PORT=$port
SOCKET=$root/mysqld.sock
DATADIR=$root/data
USER=zrk
PASSWORD=$password
INFO
echo "test server: pid $pid, 127.0.0.1:$port, data $root/data"
