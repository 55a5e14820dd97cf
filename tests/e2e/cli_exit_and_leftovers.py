#!/usr/bin/env python3
"""trawlet-find as a script uses it: rows it can split, exit statuses it can
trust (a failed write, a stop, a closed pipe) and nothing left in the temporary
folder, whatever way a run ends; the private folder of a user whose usual name
another user took.

usage: cli_exit_and_leftovers.py TRAWLET_FIND CORPUS
"""
import atexit
import fcntl
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from library_copies import leftovers

find, corpus = sys.argv[1], sys.argv[2]
word_doc = os.path.join(corpus, "doc", "mimetype_doc.doc")
word_phrase = "Simple doc from Libre Writer"

work = tempfile.mkdtemp(prefix="trawlet-cli-")
atexit.register(shutil.rmtree, work, True)
os.chmod(work, 0o755)
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def fresh_runtime(name):
    d = os.path.join(work, name)
    os.mkdir(d, 0o700)
    return d


def private_entries(runtime):
    """Everything below the private folders in a runtime folder."""
    found = []
    for dirpath, dirnames, filenames in os.walk(runtime):
        for n in dirnames + filenames:
            found.append(os.path.relpath(os.path.join(dirpath, n), runtime))
    return sorted(e for e in found if os.sep in e)


def tree(name, files):
    root = os.path.join(work, name)
    os.mkdir(root)
    for fname, content in files.items():
        path = os.path.join(root, fname)
        if isinstance(content, bytes):
            with open(path, "wb") as f:
                f.write(content)
        else:
            shutil.copyfile(content, path)
    return root


def env_for(runtime):
    return dict(os.environ, XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8")


def run(args, runtime, **kw):
    return subprocess.run([find] + args, env=env_for(runtime), capture_output=True, **kw)


# ---- rows a script can split: paths with control characters are quoted ----
odd = tree("odd", {
    "tab\tname.txt": b"needle",
    "line\nbreak.txt": b"needle",
    "cr\rname.txt": b"needle",
    '"quoted.txt': b"needle",
    'mixed\t"q\\.txt': b"needle",
    "back\\slash.txt": b"needle",
    "plain.txt": b"needle",
})
rt = fresh_runtime("rows")
p = run(["-j1", "needle", odd], rt, text=True)
rows = p.stdout.splitlines()
check(p.returncode == 0 and len(rows) == 7, f"seven rows for seven files (exit {p.returncode}, {len(rows)} rows)")
check(all(len(r.split("\t")) == 5 for r in rows), "every row has five tab-separated fields")
paths = sorted(r.split("\t")[1] for r in rows if len(r.split("\t")) == 5)
want = sorted([
    f'"{odd}/tab\\tname.txt"',
    f'"{odd}/line\\nbreak.txt"',
    f'"{odd}/cr\\rname.txt"',
    f'{odd}/"quoted.txt',
    f'"{odd}/mixed\\t\\"q\\\\.txt"',
    f"{odd}/back\\slash.txt",
    f"{odd}/plain.txt",
])
check(paths == want, f"paths quoted and escaped only where needed: {paths}")

# ---- exit statuses ----
texts = tree("texts", {f"f{i}.txt": b"needle" for i in range(30)})
word = tree("word", {"w.doc": word_doc, "t.txt": b"needle"}) if os.access(word_doc, os.R_OK) else None

cases = []  # (what, how the run is made, expected exit status, text expected on stderr or None)


def to_dev_full(rt):
    with open("/dev/full", "w") as full:
        return subprocess.run([find, "-j1", "needle", texts], env=env_for(rt), stdout=full, stderr=subprocess.PIPE, text=True)


def to_closed_pipe(rt):
    r, w = os.pipe()
    os.close(r)
    try:
        return subprocess.run([find, "-j5", "needle", texts], env=env_for(rt), stdout=w, stderr=subprocess.PIPE, text=True)
    finally:
        os.close(w)


def input_error(rt):
    return subprocess.run([find, "needle"], env=env_for(rt), capture_output=True, text=True)


def writing_blocked(proc):
    """One of the run's threads waits to write to its full standard output."""
    for wchan in glob.glob(f"/proc/{proc.pid}/task/*/wchan"):
        try:
            if "pipe_write" in open(wchan).read():
                return True
        except OSError:
            pass
    return False


def blocked_run(rt, folder, workers, wait_for):
    """A run whose first row cannot be written yet: its standard output is a full pipe.
    wait_for: the term, and what shows the run has got as far as it should (given the run)."""
    r, w = os.pipe()
    os.set_blocking(w, False)
    try:
        while True:
            os.write(w, b"x" * 4096)
    except BlockingIOError:
        pass
    os.set_blocking(w, True)
    proc = subprocess.Popen([find, f"-j{workers}", wait_for[0], folder], env=env_for(rt), stdout=w,
                            stderr=subprocess.PIPE, text=True)
    os.close(w)
    while not wait_for[1](proc) and proc.poll() is None:
        time.sleep(0.01)
    return proc, r


def drain(r):
    with os.fdopen(r, "rb") as f:
        f.read()


def stopped_by(sig):
    def make(rt):
        proc, r = blocked_run(rt, texts, 1, ("needle", writing_blocked))
        proc.send_signal(sig)
        drain(r)  # the row is written, then the run sees the stop
        err = proc.stderr.read()
        proc.wait()
        return subprocess.CompletedProcess(proc.args, proc.returncode, "", err)
    return make


cases += [
    ("write error (/dev/full)", to_dev_full, 2, "写入标准输出失败"),
    ("closed pipe (| head -1)", to_closed_pipe, 2, None),
    ("input error", input_error, 2, "路径"),
    ("stopped by SIGINT", stopped_by(signal.SIGINT), 130, "找到 "),
    ("stopped by SIGTERM", stopped_by(signal.SIGTERM), 130, "找到 "),
]
for what, make, status, text in cases:
    rt = fresh_runtime("case-" + re.sub(r"\W+", "-", what))
    p = make(rt)
    check(p.returncode == status, f"{what}: exit {p.returncode}, want {status}")
    if text:
        check(text in p.stderr, f"{what}: stderr has {text!r}: {p.stderr.strip()[-200:]!r}")
    left = leftovers(private_entries(rt), rt, find)
    check(not left, f"{what}: nothing left in the temporary folder {left}")

# ---- a killed run's leftovers go with the next run; dead folders go, live ones stay ----
if word:
    rt = fresh_runtime("killed")
    # Held at the row once its library copy is in place.
    proc, r = blocked_run(rt, word, 1, (word_phrase, lambda p: writing_blocked(p) and any(
        "tmpdll" in e and ".part" not in e for e in private_entries(rt))))
    proc.kill()
    proc.wait()
    os.close(r)
    check(any("tmpdll" in e for e in private_entries(rt)), "a killed run leaves its library copy behind")
    private = os.path.join(rt, f"trawlet-{os.getuid()}")
    planted = {
        "p999999998-deadxx/lock": False,      # its owner has ended: the lock is free
        f"p{os.getpid()}-reused/lock": False,  # a reused PID, but nobody holds the lock
        "n999999997-newxxx/x": False,         # killed while making its folder
        "tmpdll3.so.part999999996": False,    # an earlier version's cut-off copy
        "p1-livexx/lock": True,               # held by a living owner
    }
    held = None
    for name, live in planted.items():
        path = os.path.join(private, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").close()
        if live:
            held = open(path)
            fcntl.flock(held, fcntl.LOCK_EX)
    p = run(["-j1", word_phrase, word], rt, text=True)
    check(p.returncode == 0 and len(p.stdout.splitlines()) == 1, f"the next run finds the Word file (exit {p.returncode})")
    left = leftovers(private_entries(rt), rt, find)
    check(left == ["trawlet-%d/p1-livexx" % os.getuid(), "trawlet-%d/p1-livexx/lock" % os.getuid()],
          f"the next run removed what ended processes left, not the living one's: {left}")
    held.close()
else:
    print(f"SKIPPED killed-run case: no corpus at {corpus}")

# ---- killed while the office suite reads a .wps: the work copy of the user's document goes with the next run ----
fake_bin = os.path.join(work, "fake-office")
os.mkdir(fake_bin)
marker = os.path.join(work, "office-started")
with open(os.path.join(fake_bin, "soffice"), "w") as f:
    f.write(f"#!/bin/sh\necho $$ > {marker}.tmp && mv {marker}.tmp {marker}\nexec sleep 300\n")
os.chmod(os.path.join(fake_bin, "soffice"), 0o755)
wps = tree("wps", {"letter.wps": b"needle in a document the office suite reads"})
rt = fresh_runtime("wps-runtime")
env = dict(env_for(rt), PATH=fake_bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"))
proc = subprocess.Popen([find, "-j1", "needle", wps], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
while not os.path.exists(marker) and proc.poll() is None:
    time.sleep(0.01)
copies = [e for e in private_entries(rt) if e.endswith(".wps")]
proc.kill()
proc.wait()
if os.path.exists(marker):
    os.kill(int(open(marker).read()), signal.SIGKILL)
check(bool(copies), f"the office suite was reading a work copy of the document {copies}")
run(["-j1", "needle", texts], rt)
left = [e for e in private_entries(rt) if e.endswith(".wps") or re.search(r"/([pn]\d+-|office-\d)", e)]
check(not left, f"the next run removed the killed run's work copy: {left}")

# ---- the usual private folder name taken by another user ----
setpriv = shutil.which("setpriv")
if os.getuid() != 0 or not setpriv:
    print("SKIPPED taken-name case: needs root and setpriv to act as two users")
else:
    shared = os.path.join(work, "shared-tmp")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    blocker = os.path.join(shared, "trawlet-65534")
    os.mkdir(blocker, 0o700)  # root's, in the name nobody would use
    folder = word or texts
    phrase = word_phrase if word else "needle"
    # The program and its library beside it, where the other user can run them
    # wherever the build folder lies.
    bin_copy = os.path.join(work, "bin")
    os.mkdir(bin_copy)
    os.chmod(bin_copy, 0o755)
    for name in ("trawlet-find", "libquillon.so"):
        shutil.copy2(os.path.join(os.path.dirname(find), name), bin_copy)
    env = {k: v for k, v in os.environ.items() if k != "XDG_RUNTIME_DIR"}
    env.update(TMPDIR=shared, LC_ALL="C.UTF-8")
    p = subprocess.run([setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                        os.path.join(bin_copy, "trawlet-find"), "-j5", phrase, folder],
                       env=env, capture_output=True, text=True)
    check(p.returncode == 0 and len(p.stdout.splitlines()) >= 1,
          f"another user's folder of the usual name: still searched (exit {p.returncode}) {p.stderr.strip()[-200:]!r}")
    check(sorted(os.listdir(shared)) == ["trawlet-65534"], f"its fresh private folder is removed at exit: {os.listdir(shared)}")

shutil.rmtree(work, ignore_errors=True)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
