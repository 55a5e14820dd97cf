#!/usr/bin/env python3
"""trawlet-find over a tree of names people's disks hold, under several locales:
names that are not UTF-8, folders named in Chinese and Cyrillic, odd characters,
a path longer than PATH_MAX, links that lead nowhere, and (as a normal user) a
folder that cannot be read. Every file is either found or listed as failed, and
the exit status says when some could not be read.

usage: odd_names.py TRAWLET_FIND WORK_DIR CORPUS_DIR"""
import json
import re
import os
import shutil
import subprocess
import sys
import tempfile

find, work, corpus = sys.argv[1], sys.argv[2], sys.argv[3]
# A Word 97 document of the corpus and a phrase it holds.
DOC, DOC_PHRASE = "doc/cloudcompare_rendering_pipeline.doc", "CloudCompare 3D Rendering Pipeline"
LOCALES = ["zh_CN", "de_DE", "ru_RU"]
problems = []


def check(ok, what):
    if not ok:
        # The long path's folders are shown as one piece.
        what = re.sub(r"(L{200}/)+", "<deep>/", what)
        problems.append(what)
        print("FAIL:", what)


def build_locales():
    folder = os.path.join(work, "locales")
    os.makedirs(folder, exist_ok=True)
    for loc in LOCALES:
        target = os.path.join(folder, loc + ".UTF-8")
        if not os.path.isdir(target):
            r = subprocess.run(["localedef", "-i", loc, "-f", "UTF-8", target], capture_output=True)
            if not os.path.isdir(target):
                sys.exit(f"localedef {loc}.UTF-8 failed: {r.stderr.decode(errors='replace')}")
    return folder


def write(path, text=b"the needle is here\n"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text)


def make_deep(root, name, doc_link):
    """A file whose path is longer than the kernel takes at once: made level by
    level relative to the folder above."""
    level = b"L" * 200
    fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    path = root
    while len(path) < 4096 + 200:
        os.mkdir(level, dir_fd=fd)
        nfd = os.open(level, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = nfd
        path += b"/" + level
    f = os.open(name, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
    os.write(f, b"the needle is deep down\n")
    os.close(f)
    os.symlink(doc_link, b"deep.doc", dir_fd=fd)
    os.close(fd)
    return path + b"/" + name, path + b"/deep.doc"


def run(args, env, user=None):
    cmd = [find] + args
    if user:
        cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + cmd
    return subprocess.run(cmd, env=env, capture_output=True)


def json_rows(out):
    rows = [json.loads(line) for line in out.decode("utf-8").splitlines() if line.startswith("{")]
    # In JSON a byte that is not UTF-8 is the lone surrogate U+DC00 + byte.
    found = {r["path"].encode("utf-8", "surrogateescape") for r in rows if r["type"] == "found"}
    failed = {r["path"].encode("utf-8", "surrogateescape"): r for r in rows if r["type"] == "failed"}
    return found, failed


def main():
    locpath = build_locales()
    top = tempfile.mkdtemp(prefix="trawlet-odd-", dir=work).encode()
    os.chmod(top, 0o755)
    try:
        root = top + b"/tree"
        names = [
            b"caf\xe9.txt",                      # Latin-1
            b"dir\xff/inside.txt",               # a folder whose name is not UTF-8
            "中文目录/报告 2024.txt".encode(),
            "Документы/отчёт.txt".encode(),
            "odd ;'$`!&(x)[1]{2} #%.txt".encode(),
            b"- leading dash.txt",
        ]
        expected = {root + b"/" + n for n in names}
        for n in names:
            write(root + b"/" + n)
        write(root + b"/no match.txt", b"nothing to see\n")
        doc = os.path.join(corpus, DOC).encode()
        deep_txt, deep_doc = make_deep(root, "深处 файл\xe9.txt".encode("utf-8", "surrogateescape"), doc)
        expected.add(deep_txt)
        os.symlink(doc, root + b"/dir\xff/caf\xe9.doc")
        docs = {deep_doc, root + b"/dir\xff/caf\xe9.doc"}
        os.symlink(root + b"/missing.txt", root + b"/dangling.txt")
        os.symlink(root + b"/loop.txt", root + b"/loop.txt")
        links = {root + b"/dangling.txt", root + b"/loop.txt"}

        for loc in LOCALES:
            env = dict(os.environ, LOCPATH=locpath, LANG=loc + ".UTF-8", LC_ALL=loc + ".UTF-8")
            r = run(["--json", "needle", root], env)
            found, failed = json_rows(r.stdout)
            check(found == expected, f"{loc}: found {sorted(found ^ expected)} differ")
            check(set(failed) == links, f"{loc}: failed {sorted(failed)}")
            check(r.returncode == 2, f"{loc}: exit {r.returncode} with unreadable links, want 2")
            for p, row in failed.items():
                check(row["reason"] and row["detail"], f"{loc}: failure of {p} says why")

            # Word documents: the library opens them by the same names.
            r = run(["--json", "--types", "doc", DOC_PHRASE, root], env)
            found, failed = json_rows(r.stdout)
            check(found == docs and not failed, f"{loc}: documents {sorted(found ^ docs)}, failed {sorted(failed)}")

            # Tab-separated rows carry the names' own bytes.
            r = run(["needle", root], env)
            paths = {line.split(b"\t")[1] for line in r.stdout.splitlines() if b"\t" in line}
            check(paths == expected, f"{loc}: rows {sorted(paths ^ expected)} differ")

            # A folder given by bytes that are not UTF-8.
            r = run(["--json", "needle", root + b"/dir\xff"], env)
            found, _ = json_rows(r.stdout)
            check(found == {root + b"/dir\xff/inside.txt"}, f"{loc}: folder argument dir\\xff: {sorted(found)}")

            # A Cyrillic folder is left out however its letters are cased.
            for spelled in ["Документы", "документы", "ДОКУМЕНТЫ"]:
                r = run(["--json", "--exclude", root + b"/" + spelled.encode(), "needle", root], env)
                found, _ = json_rows(r.stdout)
                check(found == expected - {root + "/Документы/отчёт.txt".encode()},
                      f"{loc}: --exclude {spelled}: {sorted(found ^ expected)}")

        # A folder a normal user may not read is a failure, not an empty tree.
        locked = root + b"/locked"
        write(locked + b"/secret.txt")
        os.chmod(locked, 0o700)
        env = dict(os.environ, LOCPATH=locpath, LANG="zh_CN.UTF-8", LC_ALL="zh_CN.UTF-8")
        env.pop("XDG_RUNTIME_DIR", None)
        probe = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", find, "--help"],
                               capture_output=True)
        if probe.returncode != 0:
            print("SKIP (loudly): cannot run trawlet-find as user 65534:", probe.stderr.decode(errors="replace"))
        else:
            r = run(["--json", "needle", root], env, user=True)
            found, failed = json_rows(r.stdout)
            check(found == expected, f"as nobody: found {sorted(found ^ expected)} differ")
            check(locked + b"/" in failed, f"as nobody: locked folder not failed: {sorted(failed)}")
            if locked + b"/" in failed:
                check(failed[locked + b"/"]["reason"] == "无法读取文件夹。", "reason of the locked folder")
            check(r.returncode == 2, f"as nobody: exit {r.returncode}, want 2")
            # Nothing but a locked folder: not "nothing found" with 总 0.
            only = top + b"/only"
            write(only + b"/locked/secret.txt")
            os.chmod(only + b"/locked", 0o700)
            r = run(["needle", only], env, user=True)
            check(r.returncode == 2, f"as nobody, locked folder only: exit {r.returncode}")
            check("无法读取文件夹".encode() in r.stderr, f"as nobody, locked folder only: {r.stderr.decode(errors='replace')}")
    finally:
        subprocess.run(["rm", "-rf", top])
    if problems:
        print(f"{len(problems)} problem(s)")
        sys.exit(1)
    print("all odd names found or failed as expected")


main()
