#!/bin/sh
# ReadmeSetup: the README's set-up blocks run as written, the way a sysop runs them on a
# fresh Debian 12, on a private copy of this system, so that nothing of the machine is
# touched: inside a private mount namespace an overlay over / (its changes on a tmpfs) is
# the root of a chroot, where every package the set-up needs (binkd, crashmail, the
# archivers, logrotate, pelna) is purged first; the README's own apt-get line must bring
# them back, from the build's .deb and Debian's archive. The uplink is a binkd on a private
# network namespace's loopback.
#   readme_setup_test.sh BUILD
#
# The blocks are the README's fenced blocks whose first line is a "# set-up: ..." or
# "; set-up: ..." comment:
#   as root ...         sh commands, run as root in a copy of the source tree's layout
#   file PATH           the whole text of the file PATH, marker line included
#   settings ...        NAME=value lines that /etc/pelna/after-mail.conf must hold
#   crontab of ftn      crontab lines; their commands run as ftn under cron's environment
# The uplink 2:5020/100 sends ZIP and ARJ bundles that its crashmail packed, under
# upper-case names, a nodelist and a file echo; the cron line polls it with the password
# from binkd.inc, binkd's exec line runs the mail pass, and then pelna's report must equal
# what crashmail tossed, the log must hold the passes, logrotate must turn the log over as
# ftn, and a pass with no new mail must change nothing.
#
# The phases, each started by the one before: "host" builds the package and the uplink's
# bundles with the machine's tools; "mounts" (in the mount namespace) lays the overlay;
# "chroot" purges, then follows the README; "net" (in the network namespace) polls and
# checks.
set -eu
me=ReadmeSetup
skip() { echo "SKIP: $me: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# What the README's set-up must install itself: purged before it runs.
purged="pelna binkd crashmail zip unzip arc arj nomarch unar logrotate"

phase=${PELNA_README_SETUP_PHASE:-host}
root=$(cd "$(dirname "$0")/.." && pwd)
script=$root/packaging/$(basename "$0")

if [ "$phase" = host ]; then
  build=$(cd "$1" && pwd)
  [ "$(id -u)" = 0 ] || skip "needs root for its private mount namespace (CI runs it as root)"
  for tool in unshare chroot setpriv ip apt-get cpack /usr/sbin/binkd /usr/bin/crashmail /usr/bin/crashwrite /usr/bin/zip /usr/bin/arj; do
    command -v "$tool" > /dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
  done
  unshare -m -n true 2> /dev/null || skip "mount and network namespaces are not available here"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
  # The package as `make package` leaves it in build/.
  mkdir -p "$work/src"
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/src/build" > "$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack"; }

# The README's set-up blocks, one file each.
mkdir -p "$work/blocks"
awk -v dir="$work/blocks" '
  /^```/ { if (inside) { inside = 0; keep = 0 } else { inside = 1; first = 1 }; next }
  inside && first { first = 0; if ($0 ~ /^[#;] set-up: /) { keep = 1; out = sprintf("%s/%02d", dir, ++n) } }
  inside && keep { print > out }
' "$root/README.md"
ls "$work/blocks" | grep -q . || fail "README.md has no set-up block"

# The uplink: a crashmail that packs for the point, and its binkd.
up=$work/uplink
mkdir -p "$up/in" "$up/outb" "$up/tmp" "$up/pkttmp" "$up/packets" "$up/gen" "$up/tin" \
  "$up/msg/netmail" "$up/msg/bad" "$up/msg/fido_es" "$up/msg/r50_sysop" "$up/files"
uplink_prefs() {  # crashmail's settings, packing for the point with $1
  cat > "$up/prefs" <<EOF
SYSOP "Uplink Sysop"
LOGFILE "$up/crashmail.log"
LOGLEVEL 3
STATSFILE "$up/crashmail.stats"
DUPEMODE IGNORE
INBOUND "$up/in"
OUTBOUND "$up/outb"
TEMPDIR "$up/tmp"
CREATEPKTDIR "$up/pkttmp"
PACKETDIR "$up/packets"
PACKER "ZIP" "/usr/bin/zip -j -q %a %f" "/usr/bin/unzip -j -o -q %a" "PK"
PACKER "ARJ" "/usr/bin/arj a -e -y %a %f" "/usr/bin/arj e -y %a" "\$60\$ea"
AKA 2:5020/100
NODE 2:5020/1 "" ""
NODE 2:5020/100.7 "$1" "" PACKNETMAIL
ROUTE "*:*/*.*" "2:5020/100.7" 2:5020/100
NETMAIL "NETMAIL" 2:5020/100 MSG "$up/msg/netmail"
AREA "BAD" 2:5020/100 MSG "$up/msg/bad"
AREA "FIDO.ES" 2:5020/100 MSG "$up/msg/fido_es"
EXPORT %2:5020/1 2:5020/100.7
AREA "R50.SYSOP" 2:5020/100 MSG "$up/msg/r50_sysop"
EXPORT %2:5020/1 2:5020/100.7
EOF
}
printf 'Hola, este es un mensaje de prueba.\nSegunda linea.\n' > "$up/text.txt"
write_mail() {  # a message to $2 in area $1 (netmail when empty), as a point of the uplink writes it
  if [ -n "$1" ]; then
    set -- "$2" TOADDR 2:5020/100 AREA "$1"
  else
    set -- "$2" TOADDR 2:5020/100.7 PKTTOADDR 2:5020/100
  fi
  to=$1
  shift
  crashwrite DIR "$up/gen" FROMADDR 2:5020/1 FROMNAME "Test Sender" TONAME "$to" SUBJECT prueba \
    TEXT "$up/text.txt" "$@" > /dev/null || fail "crashwrite"
}
pack_for_point() {  # tosses what the uplink's points wrote, packed with $1
  uplink_prefs "$1"
  crashmail SETTINGS "$up/prefs" TOSSDIR "$up/gen" NOSECURITY > "$up/toss.out" ||
    { cat "$up/toss.out"; fail "the uplink's crashmail"; }
}
for mail in "FIDO.ES:Jane Doe" "FIDO.ES:Bob" "R50.SYSOP:Jane Doe" ":Jane Doe" "FIDO.ES:jane doe" ":Otro"; do
  write_mail "${mail%%:*}" "${mail#*:}"
done
pack_for_point ZIP
for mail in "R50.SYSOP:Jane Doe" "R50.SYSOP:Bob" ":Jane Doe" "FIDO.ES:Jane Doe"; do
  write_mail "${mail%%:*}" "${mail#*:}"
done
pack_for_point ARJ
flo=$up/outb/139c0064.pnt/00000007.flo
[ "$(grep -c '^\^' "$flo")" = 2 ] || fail "the uplink packed no two bundles: $(cat "$flo")"
# A nodelist and a file echo go along with the mail.
printf ';A FidoNet Nodelist for Friday, December 25, 2026 -- Day number 359\r\n' > "$up/files/NODELIST.359"
(cd "$up/files" && zip -q NODELIST.Z59 NODELIST.359 && zip -q pelna12.zip NODELIST.359)
printf 'Area PELNA\r\nFile pelna12.zip\r\nOrigin 2:5020/100\r\nFrom 2:5020/100\r\nTo 2:5020/100.7\r\n' > "$up/files/1a2b3c4d.tic"
printf '%s\n' "$up/files/NODELIST.Z59" "$up/files/pelna12.zip" "$up/files/1a2b3c4d.tic" >> "$flo"
# Many uplinks send upper-case names: the mail bundles go as 0000ABCD.TH1, so that only the
# exec line's upper-case letters can start the pass.
for bundle in $(sed -n 's/^\^//p' "$flo"); do
  upper=$(dirname "$bundle")/$(basename "$bundle" | tr 'a-z' 'A-Z')
  mv "$bundle" "$upper"
  basename "$upper" >> "$work/bundles"
  sed -i "s|^^$bundle\$|^$upper|" "$flo"
done
[ "$(grep -c '^\^.*/[0-9A-F]\{8\}\.[A-Z][A-Z][0-9A-Z]$' "$flo")" = 2 ] || fail "no upper-case bundle names: $(cat "$flo")"
# For a second session: a bare packet of the uplink's to the point, under an upper-case name.
mkdir -p "$up/bare"
crashwrite DIR "$up/bare" FROMADDR 2:5020/100 FROMNAME "Uplink Sysop" TONAME "Jane Doe" TOADDR 2:5020/100.7 \
  PKTFROMADDR 2:5020/100 PKTTOADDR 2:5020/100.7 SUBJECT "paquete suelto" TEXT "$up/text.txt" > /dev/null || fail "crashwrite"
for pkt in "$up/bare"/*; do mv "$pkt" "$up/bare/$(basename "$pkt" | tr 'a-z' 'A-Z')"; done
ls "$up/bare" | grep -qx '[0-9A-F]\{8\}\.PKT' || fail "no bare packet of an upper-case name: $(ls "$up/bare")"
# The uplink's own binkd, whatever the purge does to the point's.
cp /usr/sbin/binkd "$up/binkd"
cat > "$up/binkd.cfg" <<EOF
domain fidonet $up/outb 2
address 2:5020/100@fidonet
sysname "uplink"
sysop "Uplink Sysop"
location "loopback"
nodeinfo 115200,TCP,BINKP
listen 127.0.0.1:24554
log $up/binkd.log
loglevel 4
conlog 0
inbound $up/in
inbound-nonsecure $up/in
temp-inbound $up/tin
node 2:5020/100.7@fidonet - secret
EOF

  status=0
  PELNA_README_SETUP_PHASE=mounts unshare -m --propagation private sh "$script" "$work" || status=$?
  exit "$status"
fi

if [ "$phase" = mounts ]; then
  work=$1
  ns=$work/ns
  mkdir -p "$ns"
  mount -t tmpfs tmpfs "$ns"
  mkdir -p "$ns/up" "$ns/work" "$ns/root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$ns/up,workdir=$ns/work" "$ns/root" ||
    skip "cannot lay an overlay over /"
  mount -t proc proc "$ns/root/proc"
  mount --rbind /dev "$ns/root/dev"
  mount --rbind /sys "$ns/root/sys"
  mount -t tmpfs tmpfs "$ns/root/run"
  mkdir -p "$ns/root/run/lock"
  # No service starts in the copy: a daemon installed there would run on the machine's network.
  printf '#!/bin/sh\nexit 101\n' > "$ns/root/usr/sbin/policy-rc.d"
  chmod 755 "$ns/root/usr/sbin/policy-rc.d"
  exec chroot "$ns/root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive PELNA_README_SETUP_PHASE=chroot sh "$script" "$work"
fi

if [ "$phase" = chroot ]; then
  work=$1
  # A fresh package set: none of what the set-up needs is there before the README's apt-get.
  # (pelna itself is in no archive apt knows, so dpkg purges it, when it is there.)
  dpkg --purge pelna > "$work/purge.out" 2>&1 && apt-get purge -y ${purged#pelna } >> "$work/purge.out" 2>&1 ||
    { cat "$work/purge.out"; fail "purging $purged"; }
  for p in $purged; do
    ! dpkg-query -W -f='${Status}\n' "$p" 2> /dev/null | grep -q ' installed$' || fail "$p is still installed after the purge"
  done
  for f in /usr/sbin/binkd /usr/bin/crashmail /usr/bin/unzip /usr/bin/zip /usr/bin/arj /usr/bin/arc /usr/sbin/logrotate /etc/binkd/binkd.cfg; do
    [ ! -e "$f" ] || fail "$f is still there after the purge"
  done

  # The README's blocks, in order; cron's lines are kept for the end.
  : > "$work/cron"
  kinds=""
  for block in "$work/blocks"/*; do
    marker=$(head -n 1 "$block" | sed 's/^[#;] set-up: //')
    echo "== set-up: $marker"
    case $marker in
      'as root'*)
        (cd "$work/src" && sh -eux "$block") > "$work/block.out" 2>&1 || { cat "$work/block.out"; fail "block '$marker'"; }
        kinds="$kinds root" ;;
      'file '/*)
        path=${marker#file }
        [ -d "$(dirname "$path")" ] || fail "the set-up made no directory for $path"
        cp "$block" "$path"
        kinds="$kinds file" ;;
      'settings'*)
        grep -v '^#' "$block" | while IFS= read -r line; do
          grep -qxF -- "$line" /etc/pelna/after-mail.conf || fail "/etc/pelna/after-mail.conf lacks: $line"
        done
        kinds="$kinds settings" ;;
      'crontab of ftn')
        grep -v '^#' "$block" | sed 's/^[^ ]*  *[^ ]*  *[^ ]*  *[^ ]*  *[^ ]*  *//' >> "$work/cron"
        kinds="$kinds cron" ;;
      *) fail "README.md: a set-up block of an unknown kind: $marker" ;;
    esac
  done
  for kind in root file settings cron; do
    echo "$kinds" | grep -qw "$kind" || fail "README.md has no set-up block of the kind '$kind'"
  done

  # What the package put in place.
  dpkg-query -W -f='${Status}\n' pelna | grep -qx 'install ok installed' || fail "pelna is not installed"
  for f in /usr/bin/pelna /usr/bin/pelna-after-mail /usr/share/doc/pelna/PELNA.CFG /etc/pelna/after-mail.conf \
           /etc/logrotate.d/pelna /usr/lib/systemd/system/pelna-after-mail.service \
           /usr/lib/systemd/system/pelna-after-mail.timer; do
    [ -e "$f" ] || fail "$f is not installed"
  done
  [ ! -e /etc/systemd/system/timers.target.wants/pelna-after-mail.timer ] || fail "the timer is enabled"
  if command -v systemd-analyze > /dev/null; then
    systemd-analyze verify /usr/lib/systemd/system/pelna-after-mail.timer > "$work/verify" 2>&1 ||
      { cat "$work/verify"; fail "systemd-analyze verify"; }
  fi
  # Every program the set-up's configuration names is there: the tosser and crashmail's packers.
  prefs=/var/spool/ftn/crashmail/crashmail.prefs
  tosser=$(sed -n 's/^TOSSER=\([^ ]*\).*/\1/p' /etc/pelna/after-mail.conf)
  for program in $tosser $(sed -n 's/^PACKER "[^"]*" "\([^ "]*\)[^"]*" "\([^ "]*\).*/\1 \2/p' "$prefs"); do
    [ -x "$program" ] || fail "$program, which the set-up's configuration calls, is not installed"
  done
  # Debian's binkd.cfg edited, not replaced; the password where only ftn reads it.
  cfg=/etc/binkd/binkd.cfg
  grep -qx 'include /etc/binkd/binkd.inc' "$cfg" || fail "$cfg lost its include of binkd.inc"
  grep -q '^pid-file ' "$cfg" || fail "$cfg lost its pid-file"
  ! grep -q 'secret' "$cfg" || fail "the password is in the world-readable $cfg"
  grep -q '^node 2:5020/100@fidonet .* secret$' /etc/binkd/binkd.inc || fail "the password is not in binkd.inc"
  [ "$(stat -c '%a %U' /etc/binkd/binkd.inc)" = "600 ftn" ] || fail "binkd.inc is $(stat -c '%a %U' /etc/binkd/binkd.inc), not 600 ftn"
  # Every directory of the mail pass belongs to ftn.
  find /var/spool/ftn -type d ! -user ftn > "$work/dirs"
  [ ! -s "$work/dirs" ] || fail "directories not ftn's: $(cat "$work/dirs")"

  PELNA_README_SETUP_PHASE=net unshare -n sh "$script" "$work"
  exit 0
fi

# The net phase.
work=$1
up=$work/uplink
prefs=/var/spool/ftn/crashmail/crashmail.prefs
ip link set lo up
echo "127.0.0.1 uplink.example.net" >> /etc/hosts
echo "nameserver 127.0.0.1" > /etc/resolv.conf
start_uplink() {
  "$up/binkd" "$up/binkd.cfg" < /dev/null > "$up/binkd.out" 2>&1 &
  uplink=$!
  trap 'kill "$uplink" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    ss -ltn | grep -q '127.0.0.1:24554 ' && break
    sleep 0.1
  done
  ss -ltn | grep -q "127.0.0.1:24554 " || fail "the uplink's binkd does not listen: $(ss -ltn; cat "$up/binkd.out" "$up/binkd.log")"
}
stop_uplink() {
  kill "$uplink"
  wait "$uplink" 2>/dev/null || true
}

as_ftn() {  # runs the shell command $1 as the user ftn, in cron's environment, with no terminal
  (cd /var/spool/ftn && setpriv --reuid=ftn --regid=ftn --init-groups \
    env -i PATH=/usr/bin:/bin SHELL=/bin/sh HOME=/var/spool/ftn LOGNAME=ftn USER=ftn \
    timeout 300 setsid /bin/sh -c "$1") < /dev/null
}

poll() {  # the cron lines, as cron runs them
  while IFS= read -r command; do
    echo "== cron, as ftn: $command"
    as_ftn "$command" > "$work/cron.out" 2>&1 || { cat "$work/cron.out"; fail "the cron line"; }
    # cron would mail whatever a clean poll prints.
    [ ! -s "$work/cron.out" ] || fail "the cron line printed: $(cat "$work/cron.out")"
  done < "$work/cron"
}

# The poll from cron: binkd's exec line runs the pass, the script after it a second one.
[ -s "$work/cron" ] || fail "no cron line"
start_uplink
poll
stop_uplink
grep -q 'pwd protected session' "$up/binkd.log" || fail "the session had no password: $(cat "$up/binkd.log")"
grep -E 'rcvd|pwd|exec|ERROR' /var/log/binkd/binkd || true
while IFS= read -r bundle; do
  grep -q "rcvd: $bundle " /var/log/binkd/binkd || fail "$bundle was not received: $(cat /var/log/binkd/binkd)"
done < "$work/bundles"

log=/var/log/binkd/pelna.log
[ -f "$log" ] || fail "no log $log; binkd's log: $(cat /var/log/binkd/binkd 2>/dev/null)"
cat "$log"
grep -qs "pelna-after-mail" /var/log/binkd/binkd || fail "binkd's exec line did not run; the cron line said: $(cat "$work/cron.out")"
stamp='[0-9]\{4\}-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9] pelna-after-mail\[[0-9]*\]:'
[ "$(grep -c "^$stamp start: " "$log")" = 2 ] || fail "the log does not hold two passes"
[ "$(grep -c "^$stamp end: exit status 0$" "$log")" = 2 ] || fail "a pass did not end with status 0"
[ "$(grep -c "^$stamp tosser: exit status 0$" "$log")" = 2 ] || fail "the tosser failed"
report=$(sed -n "s|^$stamp pelna: exit status 0, report ||p" "$log")
[ "$(echo "$report" | wc -l)" = 1 ] && [ -n "$report" ] || fail "not one report in the log"
[ "$(grep -c "^$stamp pelna: exit status 0, no report$" "$log")" = 1 ] || fail "the second pass found mail"
case $report in /var/spool/ftn/netmail/*.msg) ;; *) fail "the report is not in the netmail directory: $report" ;; esac
[ -f "$report" ] || fail "$report does not exist"
# Everything of the pass belongs to ftn, as binkd ran it.
for f in "$log" "$report" /var/spool/ftn/pelna/pelna.lck /var/spool/ftn/pelna-after-mail.lock; do
  [ "$(stat -c %U "$f")" = ftn ] || fail "$f belongs to $(stat -c %U "$f"), not to ftn"
done

# pelna's table against what crashmail tossed: messages and those to Jane Doe, by area.
to_jane() {  # the stored messages of directory $1 but the report, and how many are to Jane Doe
  all=0 jane=0
  for m in "$1"/*.msg; do
    [ -f "$m" ] && [ "$m" != "$report" ] || continue
    all=$((all + 1))
    [ "$(dd if="$m" bs=1 skip=36 count=36 2> /dev/null | tr '\000' '\n' | head -n 1)" = "Jane Doe" ] && jane=$((jane + 1))
  done
  echo "$all $jane"
}
rows=$(awk '/^-------------\+/ { if (++sep == 2) exit; next } sep == 1' "$report" | tr -d '\r' |
  sed 's/^\(.\{13\}\)- *\([0-9]*\) *- *\([0-9]*\) *$/\1|\2 \3/; s/ *|/|/')
echo "$rows"
set -- $(to_jane /var/spool/ftn/netmail)
want="NETMAIL (CO)|$(($1 + 1)) $(($2 + 1))"
for area in FIDO.ES:fido_es R50.SYSOP:r50_sysop; do
  want="$want
${area%%:*}|$(to_jane "/var/spool/ftn/msg/${area#*:}")"
done
[ "$(echo "$rows" | sort)" = "$(echo "$want" | sort)" ] || fail "pelna's table
$rows
differs from what crashmail tossed
$want"
[ "$(to_jane /var/spool/ftn/msg/bad)" = "0 0" ] || fail "crashmail put messages into BAD"
[ "$(to_jane /var/spool/ftn/msg/fido_es)" = "4 2" ] || fail "crashmail did not toss the uplink's FIDO.ES"

# The bundles are tossed; the nodelist and the file echo stay for their programs.
ls /var/spool/ftn/inb > "$work/inb"
[ "$(sort "$work/inb" | tr '\n' ' ')" = "1a2b3c4d.tic NODELIST.Z59 pelna12.zip " ] ||
  fail "the inbound holds: $(cat "$work/inb")"
! ls /var/spool/ftn/pelna | grep -qi '\.pkt$' || fail "packets left in pelna's directory"

# logrotate turns the log over as ftn: the old one kept beside it, a new one for the next pass.
logrotate --force --state "$work/logrotate.state" /etc/logrotate.d/pelna > "$work/logrotate.out" 2>&1 ||
  { cat "$work/logrotate.out"; fail "logrotate"; }
[ -s "$log.1" ] && [ "$(stat -c %U "$log.1")" = ftn ] || fail "logrotate kept no $log.1 of ftn's: $(ls -l /var/log/binkd)"
[ "$(stat -c '%a %U %G' "$log")" = "640 ftn ftn" ] || fail "the new log is $(stat -c '%a %U %G' "$log"), not 640 ftn ftn"

# One more pass, as systemd's service starts it: no new mail, nothing changes.
# The traffic history records every pass, one with no mail too: it is left out here.
snapshot() {
  find /var/spool/ftn -path /var/spool/ftn/crashmail -prune -o -type f ! -name 'history.sqlite*' -print | sort |
    while IFS= read -r f; do
      echo "$f $(md5sum < "$f")"
    done
}
snapshot > "$work/before"
lines=$(wc -l < "$log")
(cd / && setpriv --reuid=ftn --regid=ftn --init-groups env -i /usr/bin/pelna-after-mail) < /dev/null ||
  fail "the pass with no mail ended with status $?"
snapshot > "$work/after"
diff "$work/before" "$work/after" || fail "a pass with no new mail changed the files above"
tail -n +"$((lines + 1))" "$log" | grep -q "^$stamp pelna: exit status 0, no report$" || fail "the third pass is not logged"

# A second session brings only a bare packet of an upper-case name: the exec line's packet mask starts
# the pass for it, which counts its netmail and tosses it.
bare=$(ls "$up/bare")
mkdir -p "$up/outb/139c0064.pnt"
echo "^$up/bare/$bare" > "$up/outb/139c0064.pnt/00000007.flo"
lines=$(wc -l < "$log")
start_uplink
poll
stop_uplink
grep -q "rcvd: $bare " /var/log/binkd/binkd || fail "$bare was not received: $(cat /var/log/binkd/binkd)"
[ "$(grep -c "executing \`/usr/bin/pelna-after-mail'" /var/log/binkd/binkd)" = 2 ] ||
  fail "binkd's exec line did not run for $bare: $(cat /var/log/binkd/binkd)"
report=$(tail -n +"$((lines + 1))" "$log" | sed -n "s|^$stamp pelna: exit status 0, report ||p")
[ -n "$report" ] && [ -f "$report" ] || fail "no report for $bare: $(tail -n +"$((lines + 1))" "$log")"
tr -d '\r' < "$report" | grep -q '^NETMAIL (CO) - 2  *- 2$' || fail "the report of $bare: $(cat "$report")"
[ ! -e "/var/spool/ftn/inb/$bare" ] || fail "$bare was not tossed"
# The history of every pass above, as ftn reads it from the settings' HISTORY.
stats=$(cd / && setpriv --reuid=ftn --regid=ftn --init-groups env -i LANG=C.UTF-8 /usr/bin/pelna-stats < /dev/null) ||
  fail "pelna-stats as ftn ended with status $?"
echo "$stats"
echo "$stats" | grep -q '^FIDO\.ES  *4 ' || fail "pelna-stats does not show the 4 FIDO.ES messages tossed"
echo "$stats" | grep -q '^R50\.SYSOP  *[1-9]' || fail "pelna-stats does not show R50.SYSOP"

echo "ok: $me"
