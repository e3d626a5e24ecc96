#!/usr/bin/env python3
"""Runs two builds of pelna on the same random mail directories and compares what a sysop
sees: the screen, the exit status, standard error, every report (its date masked) and the
files left. Reports may differ only where --allow-opus says (bytes 176-183, the Opus zone
and point fields, checked against the configured point number).

usage: compare_binaries.py BEFORE_BIN_DIR AFTER_BIN_DIR [--count N] [--seed S] [--allow-opus]
Each BIN_DIR holds pelna, pelna-command and pelna-unpack."""

import argparse
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

AREAS = ["R50.SYSOP", "TEST.ONE", "SU.GENERAL", "N5020.LOCAL", "FIDOTEST"]
USERS = ["Jane Doe", "Sysop", "jane doe", "Juan de la Cierva y Codorniu Sanche", "Otro"]


def packed_message(rnd, to, area):
    m = struct.pack("<7H", 2, 1, 100, 5020, 5020, 0, 0)
    m += b"07 Mar 95  14:05:09\0"
    text = (b"AREA:" + area.encode() + b"\r" if area else b"") + b"hola " * rnd.randint(0, 40) + b"\r"
    return m + to.encode() + b"\0Sender\0Re\0" + text + b"\0"


def packet(rnd):
    messages = b""
    for _ in range(rnd.randint(0, 12)):
        area = rnd.choice(AREAS + [""] * 2)
        messages += packed_message(rnd, rnd.choice(USERS), area)
    p = b"H" * 58 + messages + b"\0\0"
    damage = rnd.random()
    if damage < 0.05:
        p = p[: rnd.randint(0, len(p))]
    elif damage < 0.08:
        p = bytes(rnd.randint(0, 255) for _ in range(rnd.randint(0, 300)))
    return p


def bundle(rnd, names):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", rnd.choice([zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])) as z:
        for name in names:
            z.writestr(name, packet(rnd))
    data = out.getvalue()
    if rnd.random() < 0.05:
        data = data[: rnd.randint(0, len(data))]
    return data


def config(rnd, netmail, inbound):
    values = [
        rnd.choice(["5020", "2", "-1", "abc", "40000", "5O20", " 50 "]),
        rnd.choice(["100", "200", "12", "2.5", "&H10"]),
        rnd.choice(["0", "7", "", "300", "-2", "40000", "abc", "32767", " 3"]),
        rnd.choice(USERS + ["Jane Doe ", ""]),
        netmail,
        inbound,
        rnd.choice(["pelna-unpack", "pelna-unpack", "true", "false"]),
    ]
    if rnd.random() < 0.05:
        del values[rnd.randrange(len(values))]
    end = rnd.choice([b"\r\n", b"\r\n", b"\n", b"\r"])
    text = b"".join(v.encode() + end for v in values)
    if rnd.random() < 0.1:
        text = b"' a comment\r\n" + text
    if rnd.random() < 0.03:
        text = text.replace(b"\r\n", b"\x1a\r\n", 1)
    return text


def make_mail_directory(rnd, root):
    os.makedirs(root)
    netmail = rnd.choice(["netmail/", "netmail/", "NETMAIL/", "mail/net/", "nomail/"])
    inbound = rnd.choice(["inbound/", "inbound/", "IN/"])
    with open(os.path.join(root, "PELNA.CFG"), "wb") as f:
        f.write(config(rnd, netmail, inbound))
    nm = os.path.join(root, netmail.lower() if rnd.random() < 0.5 else netmail)
    if netmail != "nomail/":
        os.makedirs(nm, exist_ok=True)
        for n in rnd.sample(range(1, 30), rnd.randint(0, 4)):
            with open(os.path.join(nm, "%d.%s" % (n, rnd.choice(["msg", "MSG"]))), "wb") as f:
                f.write(b"~" * rnd.randint(0, 300))
    inb = os.path.join(root, inbound)
    os.makedirs(inb, exist_ok=True)
    for i in range(rnd.randint(0, 5)):
        name = "%08x.%s%d" % (rnd.randrange(1 << 32), rnd.choice(["su", "mo", "TH", "we"]), rnd.randint(0, 9))
        inner = ["%08x.%s" % (rnd.randrange(1 << 32), rnd.choice(["pkt", "PKT"])) for _ in range(rnd.randint(1, 4))]
        with open(os.path.join(inb, name), "wb") as f:
            f.write(bundle(rnd, inner) if rnd.random() < 0.9 else b"not an archive")
    for i in range(rnd.randint(0, 6)):
        name = "%08x.%s" % (rnd.randrange(1 << 32), rnd.choice(["pkt", "PKT", "Pkt"]))
        with open(os.path.join(root, name), "wb") as f:
            f.write(packet(rnd))
    if rnd.random() < 0.1:
        with open(os.path.join(root, "PELNA.TMP"), "wb") as f:
            f.write(b"old")


def run(bin_dir, root):
    env = dict(os.environ)
    env["PATH"] = bin_dir + ":" + env.get("PATH", "/usr/bin:/bin")
    env.pop("COMSPEC", None)
    env["PELNA_LOCK_WAIT"] = "5"
    r = subprocess.run([os.path.join(bin_dir, "pelna")], cwd=root, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=120)
    files = {}
    for d, _, names in os.walk(root):
        for n in names:
            p = os.path.join(d, n)
            with open(p, "rb") as f:
                files[os.path.relpath(p, root)] = f.read()
    return r.returncode, r.stdout, r.stderr, files


def is_report(name, data):
    return name.lower().endswith(".msg") and len(data) >= 163 and data[:9] == b"PELNA (V "


def journal_masked(data):
    """The unpacker's journal and records with each bundle's key (inode, sizes, times) masked."""
    return b"\n".join(line.split(b"\t")[0] + b"\t#" if b"\t" in line else line for line in data.split(b"\n"))


def masked(data):
    return data[:144] + b"#" * 19 + data[163:]


def opus_fields_agree(report):
    """Zones 0, both points alike and, where TOPT holds plain digits of 16 bits, that number."""
    zones, dest, orig = report[176:180], report[180:182], report[182:184]
    if zones != b"\0\0\0\0" or dest != orig:
        return False
    point = struct.unpack("<h", dest)[0]
    kludge = report[190:].split(b"\r", 1)[0]
    if not kludge.startswith(b"\x01TOPT "):
        return False
    text = kludge[6:]
    if text.isdigit() and int(text) <= 32767:
        return point == int(text)
    return point >= 0


def main():
    a = argparse.ArgumentParser()
    a.add_argument("before")
    a.add_argument("after")
    a.add_argument("--count", type=int, default=300)
    a.add_argument("--seed", type=int, default=1)
    a.add_argument("--allow-opus", action="store_true")
    args = a.parse_args()
    rnd = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="pelna-guard-")
    differences = 0
    opus_changed = 0
    reports = 0
    statuses = {}
    try:
        for i in range(args.count):
            source = os.path.join(work, "source")
            root = os.path.join(work, "mail")
            shutil.rmtree(source, ignore_errors=True)
            make_mail_directory(rnd, source)
            results = []
            for bin_dir in (args.before, args.after):
                shutil.rmtree(root, ignore_errors=True)
                shutil.copytree(source, root, symlinks=True)
                results.append(run(os.path.abspath(bin_dir), root))
            (s1, o1, e1, f1), (s2, o2, e2, f2) = results
            statuses[s1] = statuses.get(s1, 0) + 1
            problems = []
            if s1 != s2:
                problems.append("exit status %d then %d" % (s1, s2))
            if o1 != o2:
                problems.append("screen differs:\n%r\n%r" % (o1, o2))
            if e1 != e2:
                problems.append("standard error differs:\n%r\n%r" % (e1, e2))
            if sorted(f1) != sorted(f2):
                problems.append("files left differ:\n%s\n%s" % (sorted(f1), sorted(f2)))
            for name in sorted(set(f1) & set(f2)):
                b1, b2 = f1[name], f2[name]
                if is_report(name, b1) and is_report(name, b2):
                    reports += 1
                    b1, b2 = masked(b1), masked(b2)
                    if args.allow_opus and b1[176:184] != b2[176:184]:
                        opus_changed += 1
                        if b1[176:184] != b"       \0" or not opus_fields_agree(b2):
                            problems.append("%s: bytes 176-183 %r then %r" % (name, b1[176:184], b2[176:184]))
                        b1, b2 = b1[:176] + b1[184:], b2[:176] + b2[184:]
                base = os.path.basename(name).lower()
                if base.startswith("pelna.j"):
                    b1, b2 = journal_masked(b1), journal_masked(b2)
                elif base == "pelna.cnt":  # one bundle key a line
                    b1, b2 = (b"\n".join(b"#" if line else b"" for line in b.split(b"\n")) for b in (b1, b2))
                if b1 != b2:
                    problems.append("%s differs" % name)
            if problems:
                differences += 1
                kept = os.path.join(work, "differs-%d" % i)
                shutil.copytree(source, kept, symlinks=True)
                print("mail directory %d (kept as %s):\n  %s" % (i, kept, "\n  ".join(problems)))
        print("%d mail directories, %d reports compared (%d with the Opus fields changed), exit statuses %s: %d differ"
              % (args.count, reports, opus_changed, dict(sorted(statuses.items())), differences))
    finally:
        if differences == 0:
            shutil.rmtree(work, ignore_errors=True)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
