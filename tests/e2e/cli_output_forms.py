#!/usr/bin/env python3
"""What trawlet-find prints and takes, as scripts and terminals meet it: date
ranges whose end is a whole day, dates the calendar lacks, JSON that parses
line by line (failures and the --failed list included) with ISO 8601 times,
failure lines that keep one line per file, an unreadable text file that says
why, --help and --version to a full disk, values given to options that take
none, and terms and output in a locale whose character set is GB18030.

usage: cli_output_forms.py TRAWLET_FIND LOCPATH
"""
import atexit
import calendar
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

find, locpath = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="trawlet-out-")
atexit.register(shutil.rmtree, work, True)
os.chmod(work, 0o755)
failures = []
# A fixed zone without daylight saving, given as a rule so no zone files are needed.
ZONE = "CST-8"


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def env_for(locale, **more):
    rt = os.path.join(work, "run")
    os.makedirs(rt, mode=0o700, exist_ok=True)
    env = dict(os.environ, LC_ALL=locale, LOCPATH=locpath, TZ=ZONE, XDG_RUNTIME_DIR=rt,
               XDG_CACHE_HOME=os.path.join(work, "cache"))
    env.update(more)
    return env


def run(args, locale="C.UTF-8", stdout=subprocess.PIPE, prefix=(), **more):
    """Bytes in, bytes out: arguments may be bytes of another character set."""
    return subprocess.run([*prefix, find, "-j1", *args], env=env_for(locale, **more), stdout=stdout,
                          stderr=subprocess.PIPE, timeout=120)


def names(stdout):
    return sorted(os.path.basename(line.split(b"\t")[1]).decode("utf-8", "surrogateescape")
                  for line in stdout.splitlines() if b"\t" in line)


def folder(name, files):
    root = os.path.join(work, name)
    os.mkdir(root)
    os.chmod(root, 0o755)
    for fname, content in files.items():
        with open(os.path.join(root, fname), "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())
    return root


def set_local_mtime(path, y, mo, d, h, mi, s):
    """Stamps a file at a wall-clock time of ZONE (UTC+8)."""
    stamp = calendar.timegm((y, mo, d, h, mi, s, 0, 0, 0)) - 8 * 3600
    os.utime(path, (stamp, stamp))


# ---- date ranges: an end date takes in its whole day; no such day is refused ----
dates = folder("dates", {"last-second.txt": "needle", "next-midnight.txt": "needle", "first.txt": "needle",
                         "noon.txt": "needle"})
set_local_mtime(os.path.join(dates, "last-second.txt"), 2024, 12, 31, 23, 59, 59)
set_local_mtime(os.path.join(dates, "next-midnight.txt"), 2025, 1, 1, 0, 0, 0)
set_local_mtime(os.path.join(dates, "first.txt"), 2024, 1, 1, 0, 0, 0)
set_local_mtime(os.path.join(dates, "noon.txt"), 2024, 6, 30, 12, 0, 30)
for cond, want in (("2024-01-01><2024-12-31", ["first.txt", "last-second.txt", "noon.txt"]),
                   ("<2024-12-31", ["first.txt", "last-second.txt", "noon.txt"]),
                   ("<2024-06-30", ["first.txt", "noon.txt"]),
                   ("<2024-06-30 12:00", ["first.txt"]),
                   ("2024-06-30 12:00><2024-06-30 12:01", ["noon.txt"]),
                   (">2025-01-01", ["next-midnight.txt"])):
    for locale in ("C.UTF-8", "zh_CN.UTF-8", "de_DE.UTF-8"):
        p = run(["--modified", cond, "needle", dates], locale)
        check(names(p.stdout) == want, f"--modified {cond} under {locale}: {names(p.stdout)}, expected {want}")
for cond in (">2024-02-30", "<2023-02-29", "2024-01-01><2024-04-31", ">2024-13-01", "<2024-12-31 24:00"):
    p = run(["--modified", cond, "needle", dates])
    err = p.stderr.decode()
    check(p.returncode == 2 and "日期条件格式错误" in err and cond in err and not p.stdout,
          f"--modified {cond} is refused with a message naming it (exit {p.returncode}) {err.strip()!r}")
# The locale's own form of a day that does not exist.
p = run(["--modified", ">30.02.2024", "needle", dates], "de_DE.UTF-8")
check(p.returncode == 2, f"--modified >30.02.2024 under de_DE is refused (exit {p.returncode})")

# ---- JSON: every line of standard output parses, failures and the list included ----
mixed = folder("mixed", {"found.txt": "needle here", "broken.docx": b"PK\x03\x04 not a package",
                         "also.txt": "needle"})
os.symlink(os.path.join(mixed, "missing-target"), os.path.join(mixed, "dangling.txt"))
set_local_mtime(os.path.join(mixed, "found.txt"), 2024, 12, 31, 23, 59, 59)
iso = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}[+-]\d{2}:\d{2}$")
for locale in ("C.UTF-8", "zh_CN.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8", "en_US.UTF-8"):
    p = run(["--json", "--failed", "--no-text-cache", "needle", mixed], locale)
    objs, bad = [], []
    for line in p.stdout.decode("utf-8", "surrogateescape").splitlines():
        try:
            objs.append(json.loads(line))
        except ValueError:
            bad.append(line)
    check(not bad, f"--json --failed under {locale}: every line of standard output is JSON {bad[:3]!r}")
    by_type = {}
    for o in objs:
        by_type.setdefault(o.get("type"), []).append(o)
    found = {os.path.basename(o["path"]): o for o in by_type.get("found", [])}
    check(sorted(found) == ["also.txt", "found.txt"], f"--json under {locale}: found {sorted(found)}")
    failed = sorted(os.path.basename(o["path"]) for o in by_type.get("failed", []))
    listed = sorted(os.path.basename(o["path"]) for o in by_type.get("failedList", []))
    check(failed == ["broken.docx", "dangling.txt"] and listed == failed,
          f"--json --failed under {locale}: failures {failed} and the list {listed} as JSON lines")
    if "found.txt" in found:
        f = found["found.txt"]
        check(f.get("modifiedIso") == "2024-12-31T23:59:59+08:00" and f.get("modified"),
              f"--json under {locale}: modifiedIso {f.get('modifiedIso')!r} beside the locale's {f.get('modified')!r}")
        check(f.get("createdIso") == "" or bool(iso.match(f.get("createdIso", "x"))),
              f"--json under {locale}: createdIso {f.get('createdIso')!r} is ISO 8601 or empty")
    check(p.returncode == 2, f"--json --failed under {locale}: exit 2 for unread files ({p.returncode})")
# The same instant west of Greenwich, half an hour off the hour.
p = run(["--json", "--name", "found.txt", "needle", mixed], "de_DE.UTF-8", TZ="XST+3:30")
isos = [json.loads(line).get("modifiedIso") for line in p.stdout.decode().splitlines()]
check(isos == ["2024-12-31T12:29:59-03:30"], f"--json under UTC-03:30: modifiedIso {isos}")

# ---- failure lines on standard error: one line each, the path quoted as in a row ----
odd = folder("odd", {"ok.txt": "needle"})
odd_link = os.path.join(odd, "line\nbreak|bar.txt")
os.symlink(os.path.join(odd, "nowhere"), odd_link)
bar_link = os.path.join(odd, "plain|bar.txt")
os.symlink(os.path.join(odd, "nowhere"), bar_link)
p = run(["needle", odd])
err = p.stderr.decode("utf-8", "surrogateescape").splitlines()
fails = [line for line in err if line.startswith("无法打开文件。|")]
want = {'"' + odd + '/line\\nbreak|bar.txt"', '"' + odd + '/plain|bar.txt"'}
check(len(fails) == 2 and {line.split("|", 2)[2] for line in fails} == want,
      f"failure lines keep one line each, the path quoted: {fails!r}")

# ---- an unreadable text file says why ----
secret = folder("secret", {"secret.txt": "needle"})
os.chmod(os.path.join(secret, "secret.txt"), 0)
setpriv = shutil.which("setpriv")
prefix = ()
if os.getuid() == 0:
    if setpriv:
        # The program and its library where the other user can run them.
        bin_copy = os.path.join(work, "bin")
        os.mkdir(bin_copy)
        os.chmod(bin_copy, 0o755)
        for name in ("trawlet-find", "libquillon.so"):
            if os.path.exists(os.path.join(os.path.dirname(find), name)):
                shutil.copy2(os.path.join(os.path.dirname(find), name), bin_copy)
        prefix = (setpriv, "--reuid=65534", "--regid=65534", "--clear-groups")
        find_as_nobody = os.path.join(bin_copy, "trawlet-find")
if os.getuid() == 0 and not setpriv:
    print("SKIPPED unreadable file: root reads everything and setpriv is missing")
else:
    if prefix:
        rt = os.path.join(work, "nobody-run")
        os.mkdir(rt, 0o700)
        os.chown(rt, 65534, 65534)
        p = subprocess.run([*prefix, find_as_nobody, "-j1", "needle", secret], env=env_for(
            "C.UTF-8", XDG_RUNTIME_DIR=rt, XDG_CACHE_HOME=rt), capture_output=True, timeout=120)
    else:
        p = run(["needle", secret])
    err = p.stderr.decode("utf-8", "surrogateescape")
    check(f"提示：文件打开错误。|没有访问权限|{secret}/secret.txt" in err.splitlines(),
          f"an unreadable .txt says why: {err.strip()!r}")

# ---- --help and --version to a full disk fail, saying so ----
for opt in ("--help", "--version"):
    with open("/dev/full", "wb") as full:
        p = run([opt], stdout=full)
    check(p.returncode == 2 and b"write error" in p.stderr, f"{opt} > /dev/full: exit {p.returncode} {p.stderr!r}")
    p = run([opt])
    check(p.returncode == 0 and p.stdout, f"{opt} to a pipe: exit {p.returncode}")

# ---- options that take no value refuse one ----
for arg in ("--json=x", "--failed=1", "--regex=yes", "--skip-hidden=no", "--help=x"):
    p = run([arg, "needle", odd])
    check(p.returncode == 2 and not p.stdout and arg.split("=")[0] in p.stderr.decode(),
          f"{arg} is refused (exit {p.returncode}) {p.stderr.decode().strip()!r}")

# ---- terms and output in the locale's character set ----
term = "合同编号"
gb = folder("gb", {"gbk.txt": term.encode("gb18030") + b" 42\n", "utf8.txt": term + " 42\n",
                   "other.txt": "nothing here\n"})
gb_name = "合同".encode("gb18030") + b".txt"  # a name in the locale's bytes
with open(os.path.join(gb.encode(), gb_name), "wb") as f:
    f.write(term.encode("gb18030"))
os.symlink(os.path.join(gb, "nowhere"), os.path.join(gb, "dangling.txt"))
if not os.path.exists(os.path.join(locpath, "zh_CN.GB18030", "LC_CTYPE")):
    print("SKIPPED GB18030: the test locale was not built")
else:
    p = run([term.encode("gb18030"), gb], "zh_CN.GB18030")
    rows = sorted(os.path.basename(line.split(b"\t")[1]) for line in p.stdout.splitlines() if b"\t" in line)
    check(rows == sorted([b"gbk.txt", b"utf8.txt", gb_name]),
          f"a GB18030 term under zh_CN.GB18030 finds the GBK, the UTF-8 file and the GB18030-named one: {rows}")
    check("找到 3".encode("gb18030") in p.stderr and "无法打开文件。".encode("gb18030") in p.stderr,
          f"the summary and failure reasons are written in GB18030: {p.stderr!r}")
    check(gb.encode() + b"/" + gb_name in p.stdout, "the name keeps its own bytes")
    p = run(["--json", term.encode("gb18030"), gb], "zh_CN.GB18030")
    check(all(json.loads(line.decode("utf-8", "surrogateescape")) for line in p.stdout.splitlines()) and
          p.stdout.count(b'"type":"found"') == 3, "JSON stays UTF-8 under GB18030")
    p = run(["--help"], "zh_CN.GB18030")
    check("用法".encode("gb18030") in p.stdout, "--help is written in GB18030")
    # UTF-8 locales are as before.
    p = run([term, gb], "zh_CN.UTF-8")
    check(names(p.stdout) == sorted(["gbk.txt", "utf8.txt", gb_name.decode("utf-8", "surrogateescape")]) and
          "找到 3".encode() in p.stderr, f"a UTF-8 term under zh_CN.UTF-8: {names(p.stdout)}")

print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
