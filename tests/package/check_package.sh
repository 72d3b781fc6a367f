#!/usr/bin/env bash
# The Debian package, as an administrator gets it: built from this build tree
# with CPack (or the file named by ZRK_DEB, e.g. from scripts/package),
# unpacked into a scratch root and its layout checked; then installed,
# reinstalled over a changed settings file, removed and purged with dpkg in
# another scratch root (as root only).
#
#   check_package.sh BUILD_DIR WITH_GUI(ON|OFF)
set -uo pipefail

build=$1
with_gui=$2
skip() { echo "SKIPPED: $*"; exit 77; }
command -v dpkg-deb >/dev/null || skip "dpkg-deb not found (package dpkg)"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
expect_equal() {  # what, expected, actual
  [ "$2" = "$3" ] || fail "$1: expected [$2], got [$3]"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

deb=${ZRK_DEB:-}
if [ -z "$deb" ]; then
  command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps not found (package dpkg-dev)"
  cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
  deb=$(ls "$work"/cpack/*.deb)
fi
echo "package: $deb"

# --- Every entry that is not a folder: type and mode, owner, link target. ---
# The settings file may hold a password: root only.
expected=$(cat <<LIST
-rw------- root/root ./etc/opt/zrktamir/ZRK-WIN32.INI
-rw-r--r-- root/root ./lib/systemd/system/zrktamir-check.service
-rw-r--r-- root/root ./lib/systemd/system/zrktamir-check.timer
lrwxrwxrwx root/root ./opt/zrktamir/bin/Ayarlar -> /etc/opt/zrktamir
-rwxr-xr-x root/root ./opt/zrktamir/bin/zrktamir-check
-rwxr-xr-x root/root ./opt/zrktamir/bin/zrktamir-cli
lrwxrwxrwx root/root ./usr/bin/zrktamir-cli -> /opt/zrktamir/bin/zrktamir-cli
-rw-r--r-- root/root ./usr/share/man/man1/zrktamir-cli.1.gz
LIST
)
if [ "$with_gui" = ON ]; then
  expected+=$'\n'$(cat <<LIST
-rwxr-xr-x root/root ./opt/zrktamir/bin/zrktamir
lrwxrwxrwx root/root ./usr/bin/zrktamir -> /opt/zrktamir/bin/zrktamir
-rw-r--r-- root/root ./usr/share/applications/zrktamir.desktop
-rw-r--r-- root/root ./usr/share/icons/hicolor/scalable/apps/zrktamir.svg
-rw-r--r-- root/root ./usr/share/man/man1/zrktamir.1.gz
LIST
)
fi
actual=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { $3 = $4 = $5 = ""; print }' | tr -s ' ' | sort -k3)
expected=$(printf '%s\n' "$expected" | sort -k3)
expect_equal "files of the package" "$expected" "$actual"
folder_modes=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { print $1, $2 }' | sort -u)
expect_equal "folders" "drwxr-xr-x root/root" "$folder_modes"

# --- Control: conffiles, maintainer scripts, computed dependencies. ---
dpkg-deb -e "$deb" "$work/control"
expect_equal conffiles "/etc/opt/zrktamir/ZRK-WIN32.INI" "$(cat "$work/control/conffiles")"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "$script missing or not executable"
  sh -n "$work/control/$script" || fail "$script: syntax"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
needed=("libc6 (>=" "libstdc++6 (>=" "libmariadb3 (>=")
[ "$with_gui" = ON ] && needed+=("libqt6widgets6 (>=" "libqt6core6 (>=" "qt6-qpa-plugins")
for library in "${needed[@]}"; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library"
done

# --- The unpacked tree. ---
root=$work/root
dpkg-deb -x "$deb" "$root"

settings=$root/etc/opt/zrktamir/ZRK-WIN32.INI
grep -q $'^\\[SECURITY\\]\r$' "$settings" || fail "settings file: no [SECURITY] line"
[ "$(grep -vc $'\r$' "$settings")" = 0 ] || fail "settings file: a line without CRLF"
LC_ALL=C grep -q '[^[:print:][:space:]]' "$settings" && fail "settings file: not plain ASCII"

for page in "$root"/usr/share/man/man1/*.1.gz; do
  gzip -t "$page" || fail "$page: not gzip"
  zcat "$page" | grep -q '^\.TH ' || fail "$page: no .TH"
  if command -v man >/dev/null; then
    warnings=$(zcat "$page" | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l - 2>&1 >/dev/null)
    expect_equal "$(basename "$page"): formatter warnings" "" "$warnings"
  fi
done

service=$root/lib/systemd/system/zrktamir-check.service
timer=$root/lib/systemd/system/zrktamir-check.timer
exec_start=$(sed -n 's/^ExecStart=//p' "$service")
expect_equal "service ExecStart" "/opt/zrktamir/bin/zrktamir-check" "$exec_start"
[ -x "$root$exec_start" ] || fail "ExecStart $exec_start not in the package"
grep -q '^\[Install\]' "$service" && fail "the service must only be started by its timer"
for line in '^OnCalendar=' '^RandomizedDelaySec=' '^WantedBy=timers.target$'; do
  grep -q "$line" "$timer" || fail "timer lacks $line"
done
for unit in "$service" "$timer"; do
  page=$(sed -n 's/^Documentation=man:\([^(]*\)(1)$/\1/p' "$unit")
  [ -f "$root/usr/share/man/man1/$page.1.gz" ] || fail "$(basename "$unit"): documentation page [$page] not shipped"
done
# systemd checks the units in a root of their own that also has this
# system's units (the targets they name); any remark counts as a fault.
if command -v systemd-analyze >/dev/null && [ -d /lib/systemd/system ]; then
  verify_root=$work/verify-root
  cp -a "$root" "$verify_root"
  cp -a /lib/systemd/system/. "$verify_root/lib/systemd/system/"
  cp -a "$root/lib/systemd/system/." "$verify_root/lib/systemd/system/"
  systemd-analyze verify --man=no --root="$verify_root" /lib/systemd/system/zrktamir-check.timer \
    /lib/systemd/system/zrktamir-check.service >"$work/verify.log" 2>&1 || fail "systemd-analyze verify"
  expect_equal "systemd-analyze verify" "" "$(cat "$work/verify.log")"
fi

if [ "$with_gui" = ON ]; then
  desktop=$root/usr/share/applications/zrktamir.desktop
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop entry not valid"
  fi
  expect_equal "desktop Exec" "zrktamir" "$(sed -n 's/^Exec=//p' "$desktop")"
  expect_equal "desktop Icon" "zrktamir" "$(sed -n 's/^Icon=//p' "$desktop")"
fi

# --- The timer's run: metrics only where the collector's folder exists. ---
mkdir -p "$work/app"
cp "$root/opt/zrktamir/bin/zrktamir-check" "$work/app/"
printf '#!/bin/sh\necho "$*"\n' >"$work/app/zrktamir-cli"
chmod 755 "$work/app/zrktamir-cli"
expect_equal "timer's run without a metrics folder" \
  "--defaults-file /etc/mysql/debian.cnf check --yes --format json" \
  "$(ZRKTAMIR_METRICS_DIR=$work/absent "$work/app/zrktamir-check" --defaults-file /etc/mysql/debian.cnf)"
mkdir "$work/metrics"
expect_equal "timer's run with a metrics folder" \
  "--metrics-file $work/metrics/zrktamir.prom check --yes --format json" \
  "$(ZRKTAMIR_METRICS_DIR=$work/metrics "$work/app/zrktamir-check")"

# --- dpkg: install, reinstall, remove, purge in a scratch root. ---
if [ "$(id -u)" != 0 ]; then
  echo "dpkg install/remove/purge not tried: needs root"
else
  target=$work/target
  mkdir -p "$target/var/lib/dpkg/info" "$target/var/lib/dpkg/updates"
  touch "$target/var/lib/dpkg/status" "$target/var/lib/dpkg/available"
  dpkg_in_target() {
    dpkg --root="$target" --log=/dev/null --force-script-chrootless --force-depends "$@" \
      >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg $*"; }
  }
  # Files outside dpkg's own database, folders left out.
  files_in_target() { (cd "$target" && find . -path ./var/lib/dpkg -prune -o ! -type d -print | sort); }

  dpkg_in_target -i "$deb"
  [ -L "$target/opt/zrktamir/bin/Ayarlar" ] || fail "installed: Ayarlar is not a link"
  # An administrator's change survives the next install of the package.
  printf '[SECURITY]\r\nDB_NAME=changed\r\n' >"$target/etc/opt/zrktamir/ZRK-WIN32.INI"
  dpkg_in_target -i "$deb"
  expect_equal "settings file after reinstall" "DB_NAME=changed" \
    "$(tr -d '\r' <"$target/etc/opt/zrktamir/ZRK-WIN32.INI" | sed -n 2p)"
  expect_equal "settings file mode" "600" "$(stat -c %a "$target/etc/opt/zrktamir/ZRK-WIN32.INI")"

  mkdir -p "$target/var/lib/prometheus/node-exporter"
  echo 'zrktamir_run_exit_code 0' >"$target/var/lib/prometheus/node-exporter/zrktamir.prom"
  dpkg_in_target -r zrktamir
  expect_equal "files left by remove" "./etc/opt/zrktamir/ZRK-WIN32.INI" "$(files_in_target)"
  dpkg_in_target -P zrktamir
  expect_equal "files left by purge" "" "$(files_in_target)"
  [ -e "$target/etc/opt/zrktamir" ] && fail "purge left /etc/opt/zrktamir"
  [ -e "$target/opt/zrktamir" ] && fail "purge left /opt/zrktamir"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package checks passed"
