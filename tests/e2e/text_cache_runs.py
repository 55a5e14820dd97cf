#!/usr/bin/env python3
"""The text cache as trawlet-find users meet it, with whole processes.

Over copies of the corpus documents: searches with the cache off, filling it
(two processes at once into one cache) and reading from it give the same found
files and the same failures; a touched or replaced document is read again; on a
full disk (file-size limit) the search still gives the same answer and says
once that the cache is off; --clear-text-cache empties it.

usage: text_cache_runs.py TRAWLET_FIND CORPUS
Exit 0 when all hold, 1 otherwise, 77 without the corpus.
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import time

find, corpus = sys.argv[1], sys.argv[2]
kinds = ["doc", "docx", "xls", "xlsx", "pdf", "broken", "txt"]
if not os.path.isdir(os.path.join(corpus, "docx")):
    print(f"SKIPPED: corpus not present at {corpus}")
    sys.exit(77)

work = tempfile.mkdtemp(prefix="trawlet-textcache-")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


try:
    tree = os.path.join(work, "文档 tree")
    for c in range(3):
        for kind in kinds:
            src = os.path.join(corpus, kind)
            dst = os.path.join(tree, f"copy{c}", kind)
            os.makedirs(dst)
            for name in sorted(os.listdir(src)):
                if os.path.isfile(os.path.join(src, name)):
                    shutil.copyfile(os.path.join(src, name), os.path.join(dst, name))
    runtime = os.path.join(work, "runtime")
    os.mkdir(runtime, 0o700)
    # Freshly written files are read but not kept: let the copies settle.
    time.sleep(2.5)

    def env_with(cache_home):
        return dict(os.environ, XDG_CACHE_HOME=cache_home, XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8")

    def answer(out):
        rows = []
        for line in out.splitlines():
            r = json.loads(line)
            r.pop("number", None)
            rows.append(json.dumps(r, sort_keys=True, ensure_ascii=False))
        return sorted(rows)

    terms = ["the,of", "的", "Lorem", "qzxv-absent-8817"]

    def search(cache_home, term, *extra, prefix=()):
        cmd = list(prefix) + [find, "--json", "-i", *extra, term, tree]
        return subprocess.Popen(cmd, env=env_with(cache_home), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def finish(p):
        out, err = p.communicate(timeout=600)
        return p.returncode, answer(out), err

    def entries(cache_home):
        root = os.path.join(cache_home, "trawlet", "text")
        found, temps = [], []
        for d, _, files in os.walk(root):
            for f in files:
                (temps if f.endswith(".tmp") else found).append(os.path.join(d, f))
        return found, temps

    off_home = os.path.join(work, "off")
    baseline = {t: finish(search(off_home, t, "--no-text-cache")) for t in terms}
    check(not os.path.exists(os.path.join(off_home, "trawlet")), "--no-text-cache writes nothing")
    check(any(len(baseline[t][1]) > 10 for t in terms), "the searches find files and report failures")

    # Two processes fill one cache at once, then a third reads from it.
    home = os.path.join(work, "shared")
    for t in terms:
        a, b = search(home, t), search(home, t)
        ra, rb = finish(a), finish(b)
        check(ra[:2] == baseline[t][:2] and rb[:2] == baseline[t][:2], f"two processes filling the cache, {t!r}: same answer as without it")
        warm = finish(search(home, t))
        check(warm[:2] == baseline[t][:2], f"from the cache, {t!r}: same answer as without it")
    kept, temps = entries(home)
    documents = sum(1 for d, _, fs in os.walk(tree) for f in fs if not f.endswith(".txt"))
    check(0 < len(kept) <= documents, f"{len(kept)} of {documents} documents kept (plain text never)")
    check(not temps, "no half-written entry left behind")
    mode = stat.S_IMODE(os.stat(os.path.join(home, "trawlet", "text")).st_mode)
    check(mode == 0o700, f"the cache folder is the user's alone ({oct(mode)})")

    # A touched document and one replaced by a rename are read again.
    victim = os.path.join(tree, "copy0", "docx", sorted(os.listdir(os.path.join(tree, "copy0", "docx")))[0])
    donor = os.path.join(tree, "copy0", "pdf", "gen_zh_sunzi_multipage.pdf")
    other = os.path.join(tree, "copy1", "doc", sorted(os.listdir(os.path.join(tree, "copy1", "doc")))[0])
    shutil.copyfile(donor, victim + ".new")
    os.replace(victim + ".new", victim)  # a .docx that is really a PDF now: a failure instead of its text
    os.utime(other)
    for t in terms:
        now_off = finish(search(off_home, t, "--no-text-cache"))
        now_on = finish(search(home, t))
        check(now_on[:2] == now_off[:2], f"after a replace and a touch, {t!r}: same answer as without the cache")
    check(any(victim in r for r in finish(search(home, terms[0]))[1]), "the replaced document's new outcome is given")

    # A full disk: as root, a real 64 KiB file system that fills up (ENOSPC). The
    # search answers as without the cache and says once that the cache is off. (A
    # file-size limit would also stop the workers' library copies: the in-process
    # tests use one instead.)
    t = terms[0]
    expected = finish(search(off_home, t, "--no-text-cache"))[:2]
    small = os.path.join(work, "small")
    os.mkdir(small)
    if os.geteuid() == 0 and subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", small]).returncode == 0:
        try:
            code, rows, err = finish(search(small, t))
            check((code, rows) == expected, "on a full file system: the same answer")
            check(err.count("文本缓存已关闭") == 1, "on a full file system: one note")
        finally:
            subprocess.run(["umount", small])
    else:
        print("(no small file system: not root or mount refused)")

    # --clear-text-cache alone empties the cache and searches nothing.
    r = subprocess.run([find, "--clear-text-cache"], env=env_with(home), capture_output=True, text=True)
    check(r.returncode == 0 and entries(home) == ([], []), "--clear-text-cache empties the cache")
finally:
    shutil.rmtree(work, ignore_errors=True)

print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
