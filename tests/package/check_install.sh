#!/usr/bin/env bash
# The packages on this machine, as an administrator uses them (root only):
# installed with apt, a changed settings file kept over a reinstall, the group
# and the modes; then the nightly run, as shipped, against a MariaDB server
# started as Debian's package starts it (its own configuration, the socket
# /run/mysqld/mysqld.sock, root by unix_socket, /etc/mysql/debian.cnf), seen
# through a mount namespace so that this machine's own server and data stay
# untouched; last, remove and purge, and /opt and /etc/opt as they were.
#
#   check_install.sh DEB_DIR
set -uo pipefail

debs=$1
skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" = 0 ] || skip "installs packages: needs root"
command -v apt-get >/dev/null || skip "apt-get not found"
command -v mariadbd >/dev/null || [ -x /usr/sbin/mariadbd ] || skip "mariadbd not found (package mariadb-server)"
unshare -m true 2>/dev/null || skip "no mount namespaces here"
command -v jq >/dev/null || skip "jq not found"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_equal() {  # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}
debs=$(cd "$debs" && pwd)
cli_deb=$(ls "$debs"/zrktamir-cli_*.deb | head -1)
gui_deb=$(ls "$debs"/zrktamir_*.deb | head -1)

apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600 "$@" >"$work/apt.log" 2>&1 \
    || { cat "$work/apt.log" >&2; fail "apt-get $*"; }
}
# apt knows no package it cannot install again: dpkg purges, waiting for its lock.
dpkg_purge() {
  local try
  for try in $(seq 1 120); do
    dpkg --purge "$@" >"$work/dpkg.log" 2>&1 && return 0
    grep -q 'lock' "$work/dpkg.log" || break
    sleep 5
  done
  cat "$work/dpkg.log" >&2
  fail "dpkg --purge $*"
}
purge_installed() {  # what an earlier run left, or this one
  local installed
  installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' zrktamir zrktamir-cli 2>/dev/null \
    | awk '$1 != "un" { print $NF }')
  [ -z "$installed" ] || dpkg_purge $installed
}
snapshot() {  # the shared folders that a purge must leave as they were
  for folder in /opt /etc/opt; do
    if [ -e "$folder" ]; then stat -c '%n %F %a %U %G' "$folder"; ls -A "$folder"; else echo "$folder absent"; fi
  done
}

work=$(mktemp -d)
backups_existed=false; [ -e /var/backups/zrktamir ] && backups_existed=true
group_existed=false; getent group zrktamir >/dev/null && group_existed=true
cleanup() {
  purge_installed
  $backups_existed || rm -rf /var/backups/zrktamir
  $group_existed || delgroup --quiet --system zrktamir >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# A package left by an earlier run that was cut short.
purge_installed
before=$(snapshot)

# --- Install, and reinstall over the administrator's change. ---
apt_get install --no-install-recommends "$cli_deb" "$gui_deb"
expect_equal "installed" "ii ii" "$(dpkg-query -W -f='${db:Status-Abbrev}' zrktamir-cli zrktamir | tr -s ' ' | xargs)"
expect_equal "Ayarlar" "/etc/zrktamir" "$(readlink /usr/lib/zrktamir/Ayarlar)"
getent group zrktamir >/dev/null || fail "no group zrktamir"
expect_equal "settings file" "660 root zrktamir" "$(stat -c '%a %U %G' /etc/zrktamir/ZRK-WIN32.INI)"
expect_equal "settings folder" "1770 root zrktamir" "$(stat -c '%a %U %G' /etc/zrktamir)"
expect_equal "backup folder" "750 root zrktamir" "$(stat -c '%a %U %G' /var/backups/zrktamir)"
expect_equal "state folder" "750 root root" "$(stat -c '%a %U %G' /var/lib/zrktamir)"
printf '[SECURITY]\r\nDB_NAME=changed\r\n' >/etc/zrktamir/ZRK-WIN32.INI.changed
cp /etc/zrktamir/ZRK-WIN32.INI "$work/shipped.ini"
cat /etc/zrktamir/ZRK-WIN32.INI.changed >/etc/zrktamir/ZRK-WIN32.INI
rm /etc/zrktamir/ZRK-WIN32.INI.changed
apt_get install --reinstall -o Dpkg::Options::=--force-confold "$cli_deb"
expect_equal "settings file after reinstall" "DB_NAME=changed" "$(tr -d '\r' </etc/zrktamir/ZRK-WIN32.INI | sed -n 2p)"
expect_equal "settings file mode after reinstall" "660 root zrktamir" "$(stat -c '%a %U %G' /etc/zrktamir/ZRK-WIN32.INI)"
cat "$work/shipped.ini" >/etc/zrktamir/ZRK-WIN32.INI
# A member of the group reads the settings; anyone else is told why not.
if id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
  output=$(setpriv --reuid=nobody --regid=65534 --clear-groups /usr/bin/zrktamir-cli test 2>&1)
  [[ "$output" == *"Ayar dosyası okunamadı: /usr/lib/zrktamir/Ayarlar/ZRK-WIN32.INI: Permission denied"* ]] \
    || fail "a user outside the group: [$output]"
  output=$(setpriv --reuid=nobody --regid=65534 --groups="$(getent group zrktamir | cut -d: -f3)" \
    /usr/bin/zrktamir-cli --host 127.0.0.1 --port 1 test 2>&1)
  [[ "$output" == *"Ayar dosyası okunamadı"* ]] && fail "a member of the group: [$output]"
  # A member writes the file in place, but cannot put a link in its place.
  member() { setpriv --reuid=nobody --regid=65534 --groups="$(getent group zrktamir | cut -d: -f3)" "$@"; }
  member sh -c 'cat /etc/zrktamir/ZRK-WIN32.INI >/etc/zrktamir/ZRK-WIN32.INI.tmp && cat /etc/zrktamir/ZRK-WIN32.INI.tmp >/etc/zrktamir/ZRK-WIN32.INI && rm /etc/zrktamir/ZRK-WIN32.INI.tmp' \
    || fail "a member of the group cannot write the settings file"
  member mv /etc/zrktamir/ZRK-WIN32.INI /etc/zrktamir/moved 2>/dev/null && fail "a member moved root's settings file"
  member rm -f /etc/zrktamir/ZRK-WIN32.INI 2>/dev/null
  [ -f /etc/zrktamir/ZRK-WIN32.INI ] || fail "a member removed root's settings file"
fi

# --- The nightly run against a server started as Debian's package starts it. ---
cat >"$work/nightly.sh" <<'NIGHTLY'
set -uo pipefail
work=$1
# This namespace's own /etc/mysql (Debian's configuration, no TCP), data
# folder and /run/mysqld.
cp -a /etc/mysql/. "$work/etc-mysql/"
printf '[mysqld]\nuser = mysql\nskip-networking\n' >"$work/etc-mysql/conf.d/zz-test.cnf"
[ -e "$work/etc-mysql/debian.cnf" ] || printf '[client]\nhost     = localhost\nuser     = root\n' >"$work/etc-mysql/debian.cnf"
mkdir -p /etc/mysql /var/lib/mysql /run/mysqld
mount --bind "$work/etc-mysql" /etc/mysql
mount --bind "$work/data" /var/lib/mysql
mount --bind "$work/run-mysqld" /run/mysqld
chown mysql:mysql /var/lib/mysql /run/mysqld
mariadb-install-db --user=mysql --skip-test-db >"$work/install-db.log" 2>&1 || { cat "$work/install-db.log"; exit 1; }
/usr/sbin/mariadbd --log-error="$work/server.log" </dev/null >/dev/null 2>&1 &
server=$!
for _ in $(seq 1 300); do
  mariadb-admin ping >/dev/null 2>&1 && break
  kill -0 "$server" 2>/dev/null || { cat "$work/server.log"; exit 1; }
  sleep 0.1
done
stop_server() { mariadb-admin shutdown >/dev/null 2>&1; wait "$server"; }
trap stop_server EXIT

mariadb <<SQL
CREATE DATABASE shop;
USE shop;
CREATE TABLE shop.orders (id INT PRIMARY KEY, amount INT, note VARCHAR(40)) ENGINE=MyISAM;
INSERT INTO shop.orders SELECT seq, seq * 7, CONCAT('order ', seq) FROM seq_1_to_5000;
CREATE DATABASE stock;
CREATE TABLE stock.items (id INT PRIMARY KEY) ENGINE=InnoDB;
INSERT INTO stock.items VALUES (1), (2);
FLUSH TABLES;
SQL
checksum=$(mariadb -N -e 'CHECKSUM TABLE shop.orders EXTENDED' | cut -f2)
# A crash lost the index file (the table closed first, as after a restart).
mariadb -e 'FLUSH TABLES shop.orders'
rm /var/lib/mysql/shop/orders.MYI
sha256sum </var/lib/mysql/shop/orders.MYD >"$work/data-before"

# The service's own command, environment as systemd gives it (no options file).
STATE_DIRECTORY=/var/lib/zrktamir /usr/lib/zrktamir/zrktamir-check >"$work/journal" 2>&1
echo "exit $?" >"$work/exit"
echo "$checksum $(mariadb -N -e 'SELECT COUNT(*) FROM shop.orders') $(mariadb -N -e 'CHECKSUM TABLE shop.orders EXTENDED' | cut -f2)" >"$work/after"
mariadb -N -e 'CHECK TABLE shop.orders' | cut -f3,4 >"$work/check-after"
# A healthy server, and again without debian.cnf (root over the socket).
STATE_DIRECTORY=/var/lib/zrktamir /usr/lib/zrktamir/zrktamir-check >"$work/journal-healthy" 2>&1
echo "exit $?" >>"$work/exit"
rm /etc/mysql/debian.cnf
/usr/lib/zrktamir/zrktamir-check >"$work/journal-socket" 2>&1
echo "exit $?" >>"$work/exit"
cp /var/lib/zrktamir/last-run.json "$work/report-healthy"
# A shutdown stops the run (SIGTERM) while it waits on a table another session holds.
mariadb -e 'LOCK TABLES stock.items WRITE; SELECT SLEEP(60)' >/dev/null 2>&1 &
holder=$!
/usr/lib/zrktamir/zrktamir-check >"$work/journal-stopped" 2>&1 &
run=$!
for _ in $(seq 1 300); do
  [ "$(mariadb -N -e "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'check table%items%'")" = 1 ] && break
  sleep 0.1
done
kill -TERM "$run"
wait "$run"
echo "$?" >"$work/exit-stopped"
cp /var/lib/zrktamir/last-run.json "$work/report-stopped"
kill "$holder" 2>/dev/null
mariadb -e "KILL (SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE '%SLEEP(60)%' LIMIT 1)" >/dev/null 2>&1 || true
NIGHTLY
mkdir -p "$work/etc-mysql" "$work/data" "$work/run-mysqld"
chown mysql:mysql "$work/data" "$work/run-mysqld"
unshare -m bash "$work/nightly.sh" "$work" || fail "the nightly run's server"
echo "--- journal of the repairing run:"; cat "$work/journal"
echo "--- journal of the healthy run:"; cat "$work/journal-healthy"
expect_equal "exit codes (damaged, healthy, without debian.cnf)" "exit 0 exit 0 exit 0" "$(xargs <"$work/exit")"
read -r checksum_before rows checksum_after <"$work/after"
expect_equal "rows after the repair" "5000" "$rows"
expect_equal "checksum after the repair" "$checksum_before" "$checksum_after"
expect_equal "CHECK TABLE after the repair" $'status\tOK' "$(cat "$work/check-after")"
# The journal: short lines, one per table that needed attention, and the summary.
expect_equal "journal lines" "2" "$(wc -l <"$work/journal")"
grep -q '^\[repaired\] shop\.orders: yedek: /var/backups/zrktamir/[0-9_-]*/shop' "$work/journal" || fail "journal: no line for shop.orders"
# Every database: Debian's own "mysql" too.
grep -qxE 'özet: check, 3 veritabanı, [0-9]+ tablo: ok [0-9]+, repaired 1, problem 0, damaged 0, not_checked 0; çıkış 0' \
  "$work/journal" || fail "journal: summary"
longest=$(awk '{ if (length($0) > n) n = length($0) } END { print n + 0 }' "$work/journal")
[ "$longest" -le 200 ] || fail "journal: a line of $longest characters"
grep -qxE 'özet: check, 3 veritabanı, ([0-9]+) tablo: ok \1, repaired 0, problem 0, damaged 0, not_checked 0; çıkış 0' \
  "$work/journal-healthy" || fail "journal of the healthy run"
expect_equal "journal of the run without debian.cnf" "$(cat "$work/journal-healthy")" "$(cat "$work/journal-socket")"
# SIGTERM: exit 143, which the unit counts as success; the report says interrupted.
expect_equal "exit on SIGTERM" "143" "$(cat "$work/exit-stopped")"
grep -q 'SuccessExitStatus=143' /lib/systemd/system/zrktamir-check.service || fail "143 fails the unit"
grep -qE '; kesildi; çıkış 143$' "$work/journal-stopped" || { cat "$work/journal-stopped"; fail "journal of the stopped run"; }
jq -e '.interrupted and .error == null and ([.passes[].tables[] | select(.outcome == "not_checked")] | length) == 1' \
  "$work/report-stopped" >/dev/null || fail "the stopped run's report does not say interrupted"

# The first run's copy, byte for byte, in the package's backup folder; the
# last run's whole report, complete, root only.
copy=$(ls -d /var/backups/zrktamir/*/shop 2>/dev/null | head -1)
[ -n "$copy" ] && [ -f "$copy/orders.frm" ] || fail "no copy of shop.orders under /var/backups/zrktamir"
[ -n "$copy" ] && expect_equal "copy of orders.MYD" "$(cat "$work/data-before")" "$(sha256sum <"$copy/orders.MYD")"
report=/var/lib/zrktamir/last-run.json
expect_equal "report mode" "600 root" "$(stat -c '%a %U' "$report")"
jq -e '.operation == "check" and .error == null and (.interrupted | not) and .database == null
       and .databases == ["mysql", "shop", "stock"] and .database_errors == []
       and ([.passes[].summary.tables] | add) == ([.passes[].tables[]] | length)
       and ([.passes[].summary.ok] | add) == ([.passes[].tables[]] | length)
       and ([.passes[] | select(.database == "shop") | .tables[].name] == ["orders"])' \
  "$work/report-healthy" >/dev/null || { cat "$work/report-healthy"; fail "the healthy run's report is not complete"; }

# --- Remove, then purge. ---
apt_get remove zrktamir zrktamir-cli
for kept in /etc/zrktamir/ZRK-WIN32.INI /etc/default/zrktamir-check "$report" "$copy/orders.MYD"; do
  [ -e "$kept" ] || fail "remove took $kept"
done
[ -e /usr/lib/zrktamir ] && fail "remove left /usr/lib/zrktamir"
# A file a member left in the settings folder keeps it from going; it is no
# longer the group's to write then.
if id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
  setpriv --reuid=nobody --regid=65534 --groups="$(getent group zrktamir | cut -d: -f3)" \
    touch /etc/zrktamir/left-by-a-member || fail "a member cannot write the settings folder"
fi
dpkg_purge zrktamir zrktamir-cli
if [ -e /etc/zrktamir/left-by-a-member ]; then
  expect_equal "settings folder after purge" "755 root root" "$(stat -c '%a %U %G' /etc/zrktamir)"
  rm -r /etc/zrktamir
fi
for gone in /etc/zrktamir /etc/default/zrktamir-check /var/lib/zrktamir /usr/lib/zrktamir; do
  [ -e "$gone" ] && fail "purge left $gone"
done
[ -f "$copy/orders.MYD" ] || fail "purge took the copies of tables"
expect_equal "statoverrides after purge" "" "$(dpkg-statoverride --list | grep zrktamir)"
expect_equal "/opt and /etc/opt" "$before" "$(snapshot)"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "install checks passed"
