#!/bin/sh
# ReadmeSetup: the README's set-up blocks run as written, the way a sysop runs them on
# Debian, inside private mount and network namespaces, so that nothing of the machine is
# touched: /etc, /usr and /var get a tmpfs overlay each, the package is installed from the
# build's .deb with apt-get, and the uplink is a binkd on the namespace's own loopback.
#   readme_setup_test.sh BUILD
#
# The blocks are the README's fenced blocks whose first line is a "# set-up: ..." or
# "; set-up: ..." comment:
#   as root ...         sh commands, run as root in a copy of the source tree's layout
#   file PATH           the whole text of the file PATH, marker line included
#   settings ...        NAME=value lines that /etc/pelna/after-mail.conf must hold
#   crontab of ftn      crontab lines; their commands run as ftn under cron's environment
# The uplink 2:5020/100 sends ZIP and ARJ bundles that its crashmail packed, a nodelist and
# a file echo; the cron line polls it, binkd's exec line runs the mail pass, and then pelna's
# report must equal what crashmail tossed, the log must hold the passes, and a pass with no
# new mail must change nothing.
set -eu
me=ReadmeSetup
skip() { echo "SKIP: $me: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${PELNA_README_SETUP_INSIDE:-}" != 1 ]; then
  build=$(cd "$1" && pwd)
  root=$(cd "$(dirname "$0")/.." && pwd)
  [ "$(id -u)" = 0 ] || skip "needs root for its private mount namespace (CI runs it as root)"
  for tool in unshare setpriv ip apt-get cpack /usr/sbin/binkd /usr/bin/crashmail /usr/bin/crashwrite /usr/bin/zip /usr/bin/arj; do
    command -v "$tool" > /dev/null || skip "$tool is not installed (scripts/install-deps installs it)"
  done
  id ftn > /dev/null 2>&1 || skip "there is no user ftn (Debian's binkd package makes it)"
  unshare -m -n true 2> /dev/null || skip "mount and network namespaces are not available here"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  chmod 755 "$work"
  # The package as `make package` leaves it in build/.
  mkdir -p "$work/src"
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/src/build" > "$work/cpack.log" 2>&1) ||
    { cat "$work/cpack.log"; fail "cpack"; }
  status=0
  PELNA_README_SETUP_INSIDE=1 unshare -m -n --propagation private sh "$0" "$root" "$work" || status=$?
  exit "$status"
fi

root=$1
work=$2
ns=$work/ns
mkdir -p "$ns"
mount -t tmpfs tmpfs "$ns"
for dir in /etc /usr /var; do
  name=$(echo "$dir" | tr -d /)
  mkdir -p "$ns/$name.up" "$ns/$name.work"
  mount -t overlay overlay -o "lowerdir=$dir,upperdir=$ns/$name.up,workdir=$ns/$name.work" "$dir" ||
    skip "cannot lay an overlay over $dir"
done
ip link set lo up
echo "127.0.0.1 uplink.example.net" >> /etc/hosts
echo "nameserver 127.0.0.1" > /etc/resolv.conf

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
/usr/sbin/binkd "$up/binkd.cfg" < /dev/null > "$up/binkd.out" 2>&1 &
uplink=$!
trap 'kill "$uplink" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  ss -ltn | grep -q '127.0.0.1:24554 ' && break
  sleep 0.1
done
ss -ltn | grep -q "127.0.0.1:24554 " || fail "the uplink's binkd does not listen: $(ss -ltn; cat "$up/binkd.out" "$up/binkd.log")"

# The README's blocks, in order; cron's lines are kept for the end.
as_ftn() {  # runs the shell command $1 as the user ftn, in cron's environment, with no terminal
  (cd /var/spool/ftn && setpriv --reuid=ftn --regid=ftn --init-groups \
    env -i PATH=/usr/bin:/bin SHELL=/bin/sh HOME=/var/spool/ftn LOGNAME=ftn USER=ftn \
    timeout 300 setsid /bin/sh -c "$1") < /dev/null
}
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
      mkdir -p "$(dirname "$path")"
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
         /lib/systemd/system/pelna-after-mail.service /lib/systemd/system/pelna-after-mail.timer; do
  [ -e "$f" ] || fail "$f is not installed"
done
[ ! -e /etc/systemd/system/timers.target.wants/pelna-after-mail.timer ] || fail "the timer is enabled"
if command -v systemd-analyze > /dev/null; then
  systemd-analyze verify /lib/systemd/system/pelna-after-mail.timer > "$work/verify" 2>&1 ||
    { cat "$work/verify"; fail "systemd-analyze verify"; }
fi

# The poll from cron: binkd's exec line runs the pass, the script after it a second one.
[ -s "$work/cron" ] || fail "no cron line"
while IFS= read -r command; do
  echo "== cron, as ftn: $command"
  as_ftn "$command" > "$work/cron.out" 2>&1 || { cat "$work/cron.out"; fail "the cron line"; }
done < "$work/cron"
kill "$uplink"
wait "$uplink" 2>/dev/null || true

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

# One more pass, as systemd's service starts it: no new mail, nothing changes.
snapshot() {
  find /var/spool/ftn -path /var/spool/ftn/crashmail -prune -o -type f -print | sort | while IFS= read -r f; do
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
echo "ok: $me"
