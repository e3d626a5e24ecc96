#!/bin/sh
# Installs pelna the ways a sysop does and runs the installed program on a mail directory.
#   install_test.sh tree BUILD   cmake --install with DESTDIR and a prefix
#   install_test.sh deb BUILD    the Debian package from cpack: its fields, lintian, unpacked with dpkg -x
#   install_test.sh man BUILD    the built man pages: version, gzip, lint clean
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
  grep -q ',R50.SYSOP,echo,2,1,[0-9]*,[0-9]*$' "$work/stats.csv" || fail "unexpected pelna-stats output: $(cat "$work/stats.csv")"
  [ -f "$mail/netmail/2.msg" ] || fail "no report file"
  cmp -s "$mail/inbound/00001388.mo0" "$root/demo/inbound/00001388.mo0" || fail "bundle changed"
}

case $kind in
  tree)
    DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/pelna > /dev/null
    for f in bin/pelna bin/pelna-command bin/pelna-unpack bin/pelna-stats libexec/pelna/pelna-unpack-reader \
             share/doc/pelna/README.md share/doc/pelna/HISTORY-SCHEMA.md share/doc/pelna/PELNA.CFG share/doc/pelna/copyright share/doc/pelna/changelog.gz \
             bin/pelna-after-mail lib/systemd/system/pelna-after-mail.service lib/systemd/system/pelna-after-mail.timer; do
      [ -e "$work/dest/opt/pelna/$f" ] || fail "$f not installed"
    done
    for page in "$root"/man/*.1; do
      f=share/man/man1/$(basename "$page").gz
      [ -e "$work/dest/opt/pelna/$f" ] || fail "$f not installed"
    done
    conf="/etc/pelna/after-mail.conf /etc/logrotate.d/pelna"
    for f in $conf; do
      [ -e "$work/dest$f" ] || fail "$f not installed"
      echo '# edited' >> "$work/dest$f"
    done
    # A second install keeps the sysop's settings.
    DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/pelna > /dev/null
    for f in $conf; do
      tail -n 1 "$work/dest$f" | grep -qx '# edited' || fail "install replaced $f"
    done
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
    for f in /etc/pelna/after-mail.conf /etc/logrotate.d/pelna; do
      dpkg-deb --info "$deb" conffiles | grep -qx "$f" || fail "$f is no conffile"
    done
    # Debian's own checks of a package: no error, no warning.
    command -v lintian > /dev/null || fail "lintian is not installed (scripts/install-deps installs it)"
    lintian --fail-on error,warning "$deb" || fail "lintian found errors or warnings in the package"
    echo "$fields" | grep -q '^Depends: .*libarchive13' || fail "Depends lacks libarchive13"
    echo "$fields" | grep -q '^Depends: .*libsqlite3-0' || fail "Depends lacks libsqlite3-0"
    dpkg -x "$deb" "$work/root"
    # logrotate reads the package's settings of the log without a complaint.
    logrotate --debug --state "$work/logrotate.state" "$work/root/etc/logrotate.d/pelna" > "$work/logrotate.out" 2>&1 ||
      { cat "$work/logrotate.out"; fail "logrotate rejects /etc/logrotate.d/pelna"; }
    ! grep -qi 'error' "$work/logrotate.out" || { cat "$work/logrotate.out"; fail "logrotate: an error in /etc/logrotate.d/pelna"; }
    [ -x "$work/root/usr/bin/pelna-stats" ] || fail "pelna-stats not in the package"
    [ -x "$work/root/usr/libexec/pelna/pelna-unpack-reader" ] || fail "pelna-unpack-reader not in the package"
    run_installed "$work/root/usr/bin"
    ;;
  man)
    # The pages as the build makes them: with the project's version, and gzipped whole.
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"
    for source in "$root"/man/*.1; do
      page=$build/man/$(basename "$source")
      [ -f "$page" ] && [ -f "$page.gz" ] || fail "$page or $page.gz was not built"
      head -n 1 "$page" | grep -q "\"pelna $version\"" || fail "$page: not version $version: $(head -n 1 "$page")"
      ! grep -n '@[A-Z_]*@' "$page" || fail "$page: a placeholder left"
      zcat "$page.gz" | cmp -s - "$page" || fail "$page.gz is not $page"
      out=$(mandoc -T lint "$page" 2>&1) || true
      [ -z "$out" ] || fail "mandoc: $out"
      out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null) || true
      [ -z "$out" ] || fail "man: $out"
    done
    ;;
esac
echo "ok: $kind"
