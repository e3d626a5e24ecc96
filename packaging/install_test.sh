#!/bin/sh
# Installs pelna the ways a sysop does and runs the installed program on a mail directory.
#   install_test.sh tree BUILD   cmake --install with DESTDIR and a prefix
#   install_test.sh deb BUILD    the Debian package from cpack, unpacked with dpkg -x
#   install_test.sh man BUILD    the man pages lint clean
set -eu
kind=$1
build=$(cd "$2" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs the installed pelna (with its own pelna-command and pelna-unpack) on a mail
# directory holding one ZIP bundle of the demo, and checks the report.
run_installed() {
  bin=$1
  [ -x "$bin/pelna" ] && [ -x "$bin/pelna-command" ] && [ -x "$bin/pelna-unpack" ] || fail "programs missing in $bin"
  mail="$work/mail"
  mkdir -p "$mail/inbound" "$mail/netmail"
  cp "$root/demo/inbound/00001388.mo0" "$mail/inbound/"
  printf '5020\r\n200\r\n0\r\nJane Doe\r\nnetmail/\r\ninbound/\r\n%s\r\n' "$bin/pelna-unpack" > "$mail/PELNA.CFG"
  (cd "$mail" && env -u COMSPEC PELNA_HISTORY="$work/history.sqlite" "$bin/pelna" < /dev/null > "$work/screen.txt") ||
    fail "pelna exited $?"
  [ "$(sqlite3 "$work/history.sqlite" "SELECT received FROM area WHERE tag = CAST('R50.SYSOP' AS BLOB)")" = 2 ] ||
    fail "the pass is not in the history"
  grep -q '^R50.SYSOP    - 2                  - 1' "$work/screen.txt" || fail "unexpected report: $(cat "$work/screen.txt")"
  # The installed pelna-stats reads the pass back.
  PELNA_HISTORY="$work/history.sqlite" "$bin/pelna-stats" --days 1 --csv > "$work/stats.csv" || fail "pelna-stats exited $?"
  grep -q ',R50.SYSOP,echo,2,1$' "$work/stats.csv" || fail "unexpected pelna-stats output: $(cat "$work/stats.csv")"
  [ -f "$mail/netmail/2.msg" ] || fail "no report file"
  cmp -s "$mail/inbound/00001388.mo0" "$root/demo/inbound/00001388.mo0" || fail "bundle changed"
}

case $kind in
  tree)
    DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/pelna > /dev/null
    for f in bin/pelna bin/pelna-command bin/pelna-unpack bin/pelna-stats share/man/man1/pelna.1 share/man/man1/pelna-command.1 \
             share/man/man1/pelna-unpack.1 share/man/man1/pelna-stats.1 \
             share/doc/pelna/README.md share/doc/pelna/HISTORY-SCHEMA.md share/doc/pelna/PELNA.CFG bin/pelna-after-mail share/man/man1/pelna-after-mail.1 \
             lib/systemd/system/pelna-after-mail.service lib/systemd/system/pelna-after-mail.timer; do
      [ -e "$work/dest/opt/pelna/$f" ] || fail "$f not installed"
    done
    [ -e "$work/dest/etc/pelna/after-mail.conf" ] || fail "/etc/pelna/after-mail.conf not installed"
    # A second install keeps the sysop's settings.
    echo '# edited' >> "$work/dest/etc/pelna/after-mail.conf"
    DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/pelna > /dev/null
    tail -n 1 "$work/dest/etc/pelna/after-mail.conf" | grep -qx '# edited' || fail "install replaced the settings"
    run_installed "$work/dest/opt/pelna/bin"
    ;;
  deb)
    command -v dpkg-shlibdeps > /dev/null || fail "dpkg-dev is not installed (scripts/install-deps installs it)"
    (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" > "$work/cpack.log") ||
      { cat "$work/cpack.log"; fail "cpack"; }
    deb=$(ls "$work"/pkg/pelna_*.deb)
    fields=$(dpkg-deb -f "$deb" Package Section Depends)
    echo "$fields"
    echo "$fields" | grep -q '^Package: pelna$' || fail "package name"
    echo "$fields" | grep -q '^Section: comm$' || fail "section"
    echo "$fields" | grep -q '^Depends: .*libc6' || fail "Depends not computed"
    dpkg-deb --info "$deb" conffiles | grep -qx /etc/pelna/after-mail.conf || fail "the settings are no conffile"
    echo "$fields" | grep -q '^Depends: .*libarchive13' || fail "Depends lacks libarchive13"
    echo "$fields" | grep -q '^Depends: .*libsqlite3-0' || fail "Depends lacks libsqlite3-0"
    dpkg -x "$deb" "$work/root"
    [ -x "$work/root/usr/bin/pelna-stats" ] || fail "pelna-stats not in the package"
    run_installed "$work/root/usr/bin"
    ;;
  man)
    for page in pelna.1 pelna-command.1 pelna-unpack.1 pelna-after-mail.1 pelna-stats.1; do
      out=$(mandoc -T lint "$root/man/$page" 2>&1) || true
      [ -z "$out" ] || fail "mandoc: $out"
      out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/man/$page" 2>&1 > /dev/null) || true
      [ -z "$out" ] || fail "man: $out"
    done
    ;;
esac
echo "ok: $kind"
