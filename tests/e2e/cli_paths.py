#!/usr/bin/env python3
"""trawlet-find with paths as people type them: relative ones (with and without
the file-list cache), excluded folders spelled any way or by a bare name, files
and names holding ";" as arguments, a path that is not there, hidden folders, a
folder that may be listed but not entered, and a cache build stopped by a signal.

usage: cli_paths.py TRAWLET_FIND
"""
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

find = sys.argv[1]
work = os.path.realpath(tempfile.mkdtemp(prefix="trawlet-paths-"))
os.chmod(work, 0o755)
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def write(rel, content=b"needle\n", mode=None):
    path = os.path.join(work, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    if mode is not None:
        os.chmod(path, mode)
    return path


def env():
    return dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")


def run(args, exe=find, user=None):
    cmd = [exe] + args
    if user:
        cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + cmd
    return subprocess.run(cmd, cwd=work, env=env(), capture_output=True, timeout=120)


def rows(p, kind):
    out = []
    for line in p.stdout.decode("utf-8", "surrogateescape").splitlines():
        if line.startswith("{"):
            r = json.loads(line)
            if r.get("type") == kind:
                out.append(r["path"])
    return out


def found(p):
    return set(rows(p, "found"))


def a(rel):
    return os.path.join(work, rel)


# A portable copy keeps CacheFiles.lst beside itself.
portable = os.path.join(work, "portable")
os.mkdir(portable)
pfind = os.path.join(portable, "trawlet-find")
shutil.copy2(find, pfind)
for lib in ("libquillon.so", "libtrawlet-pdfengine.so"):  # a search needs its library beside it
    if os.path.exists(os.path.join(os.path.dirname(find), lib)):
        shutil.copy2(os.path.join(os.path.dirname(find), lib), portable)
cache_file = os.path.join(portable, "CacheFiles.lst")


def cache_bytes(paths):
    """A list file as the program writes it: length, then the zlib-packed text."""
    text = ("\ufeff" + "".join(p + "\r\n" for p in sorted(paths))).encode("utf-8")
    return struct.pack("<I", len(text)) + zlib.compress(text)


try:
    everything = [
        write("t/a.txt"),
        write("t/node/in.txt"),
        write("t/node/deeper/in.txt"),
        write("t/keep/node/nested.txt"),
        write("t/.hid/in.txt"),
        write("t/.hid/sub/deep.txt"),
        write("t/.ro.txt", mode=0o444),
        write("t/no.txt", b"nothing\n"),
    ]
    in_t = {p for p in everything if not p.endswith("no.txt")}

    # ---- relative paths: the walk and the cache give the same absolute paths ----
    with open(cache_file, "wb") as f:
        f.write(cache_bytes(everything))
    for spelled in ["t", "./t", "t/", "t/.", "t/keep/.."]:
        p = run(["--json", "needle", spelled], exe=pfind)
        check(found(p) == in_t, f"walk of {spelled!r}: {sorted(found(p) ^ in_t)}")
        p = run(["--json", "--use-cache", "needle", spelled], exe=pfind)
        check(found(p) == in_t, f"cache of {spelled!r}: {sorted(found(p) ^ in_t)} (exit {p.returncode})")

    # ---- --exclude: every spelling of a folder, and a bare name ----
    top_node = {a("t/node/in.txt"), a("t/node/deeper/in.txt")}
    any_node = top_node | {a("t/keep/node/nested.txt")}
    for root, excl, gone in [
        ("./t", a("t/node"), top_node),
        ("./t", "./t/node", top_node),
        ("./t", "t/node", top_node),
        ("t", "t/node/", top_node),
        (a("t"), "t//keep/../node", top_node),
        ("t", "node", any_node),
    ]:
        for cache in ([], ["--use-cache"]):
            p = run(["--json"] + cache + ["--exclude", excl, "needle", root], exe=pfind)
            want = in_t - gone
            check(found(p) == want, f"{' '.join(cache)} {root} --exclude {excl}: {sorted(found(p) ^ want)}")

    # ---- --skip-hidden: hidden files whatever else they are, hidden folders with all they hold ----
    hidden = {a("t/.hid/in.txt"), a("t/.hid/sub/deep.txt"), a("t/.ro.txt")}
    for cache in ([], ["--use-cache"]):
        p = run(["--json", "--skip-hidden"] + cache + ["needle", "t"], exe=pfind)
        check(found(p) == in_t - hidden, f"--skip-hidden {' '.join(cache)}: {sorted(found(p) ^ (in_t - hidden))}")

    # ---- each argument is one path: a file, a name with ";" ----
    write("x;y/s.txt")
    write("notes", b"the needle, no extension\n")
    p = run(["--json", "needle", "x;y"])
    check(found(p) == {a("x;y/s.txt")}, f"folder x;y taken whole: {sorted(found(p))}, {p.stderr[-200:]!r}")
    p = run(["--json", "needle", "x;y/s.txt", "notes", "t/a.txt"])
    want = {a("x;y/s.txt"), a("notes"), a("t/a.txt")}
    check(found(p) == want and p.returncode == 0, f"files as arguments: {sorted(found(p) ^ want)}, exit {p.returncode}")
    p = run(["needle", "t", "nowhere;else"])
    err = p.stderr.decode("utf-8", "replace")
    check(p.returncode == 2 and "文件或文件夹不存在" in err and "nowhere;else" in err,
          f"a missing path is named: exit {p.returncode}, {err.strip()!r}")

    # ---- a folder that may be listed but not entered ----
    write("listonly/secret.txt")
    os.chmod(a("listonly"), 0o744)  # others: r--
    probe = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", find, "--help"],
                           capture_output=True)
    if probe.returncode != 0:
        print("SKIP (loudly): cannot run trawlet-find as user 65534:", probe.stderr.decode(errors="replace"))
    else:
        p = run(["--json", "needle", "listonly"], user=True)
        failed = rows(p, "failed")
        check(failed == [a("listonly/secret.txt")], f"r-- folder: the entry fails, not . and ..: {failed}")

    # ---- a cache build stops at a signal, keeps the old list, exits 130 ----
    old = cache_bytes(everything)
    for sig in (signal.SIGTERM, signal.SIGINT):
        with open(cache_file, "wb") as f:
            f.write(old)
        proc = subprocess.Popen([pfind, "--build-cache", "fast"], cwd=work, env=env(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        line = proc.stderr.readline()  # the first volume is being scanned
        time.sleep(0.3)
        if proc.poll() is not None:
            print(f"SKIP (loudly): the build ended before {sig.name} could be sent")
            continue
        started = time.monotonic()
        proc.send_signal(sig)
        try:
            out, err = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, err = proc.communicate()
        took = time.monotonic() - started
        check(proc.returncode == 130, f"{sig.name} during --build-cache: exit {proc.returncode} "
              f"after {took:.1f} s ({line!r})")
        with open(cache_file, "rb") as f:
            check(f.read() == old, f"{sig.name} during --build-cache: the old list is kept")
        check("原来的列表不变".encode() in err, f"{sig.name} during --build-cache says so: {err[-200:]!r}")
finally:
    subprocess.run(["chmod", "-R", "u+rwX", work])
    shutil.rmtree(work, True)

if failures:
    print(f"{len(failures)} failure(s)")
    sys.exit(1)
print("all paths taken as meant")
