#!/usr/bin/env bash
# Starts or stops the throwaway MariaDB server that the database tests use.
#   test_server.sh start STATE_DIR   - new data folder in /tmp, 127.0.0.1, a free port
#   test_server.sh stop STATE_DIR    - shuts it down and removes its folder
# STATE_DIR/info holds what the tests need: PORT, SOCKET, DATADIR, USER, PASSWORD,
# and for TLS the CA that signed the server's certificate (TLS_CA, for 127.0.0.1
# and localhost) and another CA that did not (TLS_OTHER_CA).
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

# A throwaway CA and a server certificate it signs; EC keys are made at once.
make_certificates() {
  local tls=$1 key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  mkdir -p "$tls"
  openssl req -x509 "${key[@]}" -days 2 -subj "/CN=zrk test CA" -keyout "$tls/ca.key" -out "$tls/ca.pem"
  openssl req -x509 "${key[@]}" -days 2 -subj "/CN=zrk other CA" -keyout "$tls/other-ca.key" -out "$tls/other-ca.pem"
  openssl req -new "${key[@]}" -subj "/CN=localhost" -keyout "$tls/server.key" -out "$tls/server.csr"
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$tls/server.ext"
  openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
    -extfile "$tls/server.ext" -out "$tls/server.pem"
}
make_certificates "$root/tls" >"$root/tls.log" 2>&1 || { cat "$root/tls.log" >&2; rm -rf "$root"; exit 1; }

mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$root/data" \
  --auth-root-authentication-method=normal --skip-test-db >"$root/install.log" 2>&1 \
  || { cat "$root/install.log" >&2; exit 1; }

for attempt in $(seq 1 20); do
  port=$(( 20000 + (RANDOM % 20000) ))
  "$server" --no-defaults "${user_opt[@]}" --datadir="$root/data" --socket="$root/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$root/mysqld.pid" \
    --log-error="$root/error.log" --skip-name-resolve --innodb-buffer-pool-size=32M \
    --innodb-log-file-size=16M --max-connections=200 --lock-wait-timeout=5 \
    --log-bin="$root/binlog" --server-id=1 \
    --ssl-ca="$root/tls/ca.pem" --ssl-cert="$root/tls/server.pem" --ssl-key="$root/tls/server.key" \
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
TLS_CA=$root/tls/ca.pem
TLS_OTHER_CA=$root/tls/other-ca.pem
INFO
echo "test server: pid $pid, 127.0.0.1:$port, data $root/data"
