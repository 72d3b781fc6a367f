#!/usr/bin/env bash
# The Debian packages as built by scripts/package (package_build): the files
# of each, their control data, lintian, the manual pages, the desktop entry,
# the systemd units and the hardening of the service.
#
#   check_package.sh DEB_DIR
set -uo pipefail

debs=$1
skip() { echo "SKIPPED: $*"; exit 77; }
command -v dpkg-deb >/dev/null || skip "dpkg-deb not found (package dpkg)"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_equal() {  # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

cli_deb=$(ls "$debs"/zrktamir-cli_*.deb 2>/dev/null | head -1)
gui_deb=$(ls "$debs"/zrktamir_*.deb 2>/dev/null | head -1)
[ -f "$cli_deb" ] && [ -f "$gui_deb" ] || { echo "FAIL: no packages in $debs (package_build)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- Every entry that is not a folder: type, mode, owner, link target. ---
# The settings file may hold a password: root only (the postinst adds the group).
entries() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $3 = $4 = $5 = ""; print }' | tr -s ' ' \
    | grep -v ' ./usr/share/doc/' | sort -k3
}
expect_equal "files of zrktamir-cli" "$(sort -k3 <<'LIST'
-rw------- root/root ./etc/zrktamir/ZRK-WIN32.INI
-rw-r--r-- root/root ./etc/default/zrktamir-check
-rw-r--r-- root/root ./lib/systemd/system/zrktamir-check.service
-rw-r--r-- root/root ./lib/systemd/system/zrktamir-check.timer
lrwxrwxrwx root/root ./usr/bin/zrktamir-cli -> ../lib/zrktamir/zrktamir-cli
lrwxrwxrwx root/root ./usr/lib/zrktamir/Ayarlar -> /etc/zrktamir
-rwxr-xr-x root/root ./usr/lib/zrktamir/zrktamir-check
-rwxr-xr-x root/root ./usr/lib/zrktamir/zrktamir-cli
-rw-r--r-- root/root ./usr/share/lintian/overrides/zrktamir-cli
-rw-r--r-- root/root ./usr/share/man/man1/zrktamir-cli.1.gz
LIST
)" "$(entries "$cli_deb")"
expect_equal "files of zrktamir" "$(sort -k3 <<'LIST'
lrwxrwxrwx root/root ./usr/bin/zrktamir -> ../lib/zrktamir/zrktamir
-rwxr-xr-x root/root ./usr/lib/zrktamir/zrktamir
-rw-r--r-- root/root ./usr/share/applications/zrktamir.desktop
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/zrktamir.svg
-rw-r--r-- root/root ./usr/share/man/man1/zrktamir.1.gz
LIST
)" "$(entries "$gui_deb")"
# No folder of the packages lies where dpkg could remove what others share.
for deb in "$cli_deb" "$gui_deb"; do
  shared=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -E '^\./(opt|etc/opt|var/opt|var/backups/zrktamir|var/lib/zrktamir)/?' || true)
  expect_equal "$(basename "$deb"): folders in /opt, /etc/opt, or of the administrator's data" "" "$shared"
done
expect_equal "README.Debian" "-rw-r--r--" \
  "$(dpkg-deb -c "$cli_deb" | awk '$6 ~ /^\.\/usr\/share\/doc\/zrktamir-cli\/README\.Debian(\.gz)?$/ { print $1 }')"

# --- Control data. ---
for deb in "$cli_deb" "$gui_deb"; do
  dpkg-deb -e "$deb" "$work/control-$(basename "$deb")"
done
cli_control=$work/control-$(basename "$cli_deb")
expect_equal "conffiles of zrktamir-cli" "$(printf '%s\n' /etc/default/zrktamir-check /etc/zrktamir/ZRK-WIN32.INI)" \
  "$(sort "$cli_control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$cli_control/$script" ] || fail "zrktamir-cli: $script missing or not executable"
  sh -n "$cli_control/$script" || fail "zrktamir-cli: $script: syntax"
done
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
gui_depends=$(dpkg-deb -f "$gui_deb" Depends)
echo "zrktamir-cli Depends: $cli_depends"
echo "zrktamir Depends: $gui_depends"
# A headless server: not one Qt or display library.
grep -qiE 'qt|libx|libgl|wayland|fontconfig' <<<"$cli_depends" && fail "zrktamir-cli depends on graphical libraries"
for library in "libc6 (>=" "libstdc++6 (>=" "libmariadb3 (>=" "adduser"; do
  [[ "$cli_depends" == *"$library"* ]] || fail "zrktamir-cli Depends lacks $library"
done
version=$(dpkg-deb -f "$cli_deb" Version)
for needed in "zrktamir-cli (= $version)" "libqt6widgets6 (>=" "libqt6core6 (>=" "qt6-qpa-plugins"; do
  [[ "$gui_depends" == *"$needed"* ]] || fail "zrktamir Depends lacks $needed"
done
for suggested in mariadb-server libsqlite3-0 libfbclient2 libsybdb5; do
  [[ "$(dpkg-deb -f "$cli_deb" Suggests)" == *"$suggested"* ]] || fail "zrktamir-cli Suggests lacks $suggested"
done

# --- lintian: nothing at all, pedantic included; overrides carry their reason. ---
if command -v lintian >/dev/null; then
  # Its only words on stderr here: that root runs it (CI's user).
  lintian --pedantic --fail-on none "$cli_deb" "$gui_deb" >"$work/lintian.log" 2>"$work/lintian.err"
  grep -v 'running with root privileges is not recommended' "$work/lintian.err" >>"$work/lintian.log"
  expect_equal "lintian --pedantic" "" "$(cat "$work/lintian.log")"
else
  fail "lintian not installed"
fi

# --- The unpacked trees. ---
root=$work/root
dpkg-deb -x "$cli_deb" "$root"
dpkg-deb -x "$gui_deb" "$root"
settings=$root/etc/zrktamir/ZRK-WIN32.INI
grep -q $'^\\[SECURITY\\]\r$' "$settings" || fail "settings file: no [SECURITY] line"
[ "$(grep -vc $'\r$' "$settings")" = 0 ] || fail "settings file: a line without CRLF"
LC_ALL=C grep -q '[^[:print:][:space:]]' "$settings" && fail "settings file: not plain ASCII"
grep -q $'^YEDEK_YOLU=/var/backups/zrktamir\r$' "$settings" || fail "settings file: YEDEK_YOLU is not the package's backup folder"

for page in "$root"/usr/share/man/man1/*.1.gz; do
  zcat "$page" | grep -q '^\.TH ' || fail "$page: no .TH"
  if command -v man >/dev/null; then
    warnings=$(zcat "$page" | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l - 2>&1 >/dev/null)
    expect_equal "$(basename "$page"): formatter warnings" "" "$warnings"
  fi
done

desktop=$root/usr/share/applications/zrktamir.desktop
command -v desktop-file-validate >/dev/null && { desktop-file-validate "$desktop" || fail "desktop entry not valid"; }
expect_equal "desktop Exec" "zrktamir" "$(sed -n 's/^Exec=//p' "$desktop")"
[ -e "$root/usr/bin/zrktamir" ] || fail "desktop Exec: /usr/bin/zrktamir does not resolve"

service=$root/lib/systemd/system/zrktamir-check.service
timer=$root/lib/systemd/system/zrktamir-check.timer
exec_start=$(sed -n 's/^ExecStart=//p' "$service")
expect_equal "service ExecStart" "/usr/lib/zrktamir/zrktamir-check" "$exec_start"
[ -x "$root$exec_start" ] || fail "ExecStart $exec_start not in the package"
grep -q '^\[Install\]' "$service" && fail "the service must only be started by its timer"
grep -qx 'SuccessExitStatus=143' "$service" || fail "a stop at shutdown (143) would fail the service"
for line in '^OnCalendar=' '^RandomizedDelaySec=' '^WantedBy=timers.target$'; do
  grep -q "$line" "$timer" || fail "timer lacks $line"
done
# The package starts nothing, and enables the timer again only where the
# administrator had enabled it (dh_installsystemd --no-enable --no-start).
grep -qE 'deb-systemd-invoke (start|restart)|systemctl .*(start|restart)' "$cli_control/postinst" \
  && fail "postinst starts a unit"
grep -B2 "deb-systemd-helper enable" "$cli_control/postinst" | grep -q 'was-enabled' \
  || fail "postinst enables the timer unasked"
if command -v systemd-analyze >/dev/null && [ -d /lib/systemd/system ]; then
  verify_root=$work/verify-root
  cp -a "$root" "$verify_root"
  cp -a /lib/systemd/system/. "$verify_root/lib/systemd/system/"
  cp -a "$root/lib/systemd/system/." "$verify_root/lib/systemd/system/"
  systemd-analyze verify --man=no --root="$verify_root" /lib/systemd/system/zrktamir-check.timer \
    /lib/systemd/system/zrktamir-check.service >"$work/verify.log" 2>&1 || fail "systemd-analyze verify"
  expect_equal "systemd-analyze verify" "" "$(cat "$work/verify.log")"
  # At most 4.0 ("OK"); systemd-analyze fails above the threshold.
  (cd "$root/lib/systemd/system" && systemd-analyze security --offline=true --threshold=40 --no-pager \
      zrktamir-check.service) >"$work/security.log" 2>&1 || { cat "$work/security.log"; fail "systemd-analyze security above 4.0"; }
  grep 'Overall exposure' "$work/security.log"
fi

# --- The timer's run: which server, which options, where the reports go. ---
mkdir -p "$work/app"
cp "$root/usr/lib/zrktamir/zrktamir-check" "$work/app/"
printf '#!/bin/sh\necho "$*"\n' >"$work/app/zrktamir-cli"
chmod 755 "$work/app/zrktamir-cli"
run_check() { env -u ZRKTAMIR_CHECK_OPTIONS STATE_DIRECTORY=/state ZRKTAMIR_METRICS_DIR=$work/absent "$@" "$work/app/zrktamir-check"; }
expect_equal "timer's run with options of the administrator" \
  "--database shop --database *.x --report-file /state/last-run.json check --yes --format summary" \
  "$(run_check ZRKTAMIR_CHECK_OPTIONS='--database shop --database *.x')"
mkdir "$work/metrics"
expect_equal "timer's run with a metrics folder" \
  "--database a --report-file /state/last-run.json --metrics-file $work/metrics/zrktamir.prom check --yes --format summary" \
  "$(run_check ZRKTAMIR_CHECK_OPTIONS='--database a' ZRKTAMIR_METRICS_DIR=$work/metrics)"
# Debian's way to the local server, with and without debian.cnf: seen through
# a mount namespace of its own, where /etc/mysql is a scratch folder.
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  export -f run_check
  export work
  mkdir "$work/etc-mysql"
  as_seen() {
    unshare -m bash -c 'mkdir -p /etc/mysql && mount --bind "$work/etc-mysql" /etc/mysql && run_check'
  }
  expect_equal "timer's run without /etc/mysql/debian.cnf" \
    "--protocol mysql-5 --socket /run/mysqld/mysqld.sock --user root --all-databases --report-file /state/last-run.json check --yes --format summary" \
    "$(as_seen)"
  touch "$work/etc-mysql/debian.cnf"
  expect_equal "timer's run with /etc/mysql/debian.cnf" \
    "--protocol mysql-5 --defaults-file /etc/mysql/debian.cnf --all-databases --report-file /state/last-run.json check --yes --format summary" \
    "$(as_seen)"
else
  echo "the default choice of server not tried: needs root and mount namespaces"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
