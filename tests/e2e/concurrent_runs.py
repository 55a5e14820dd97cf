#!/usr/bin/env python3
"""Searches side by side, as a user with several windows or scripts runs them.

While a loop of other searches (one and five workers) runs beside them, every
search still finds all its files and reports the true searched count; pairs of
searches over ".docx" files that are really Word 97 files give exactly what
each gives alone. Afterwards nothing of any run is left in the temporary folder
but the workers' library copies, kept whole for the next runs.

usage: concurrent_runs.py TRAWLET_FIND CORPUS [RUNS] [PAIRS]
Prints the counts; exit 0 when no run lost anything, 1 otherwise, 77 without
the corpus.
"""
import atexit
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

from library_copies import leftovers

find, corpus = sys.argv[1], sys.argv[2]
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 40
pairs = int(sys.argv[4]) if len(sys.argv) > 4 else 30

doc_a = os.path.join(corpus, "doc", "mimetype_doc.doc")
phrase_a = "Simple doc from Libre Writer"
doc_b = os.path.join(corpus, "doc", "cloudcompare_rendering_pipeline.doc")
phrase_b = "CloudCompare 3D Rendering Pipeline"
if not (os.access(doc_a, os.R_OK) and os.access(doc_b, os.R_OK)):
    print(f"SKIPPED: corpus not present at {corpus}")
    sys.exit(77)

work = tempfile.mkdtemp(prefix="trawlet-concurrent-")
atexit.register(shutil.rmtree, work, True)
runtime = os.path.join(work, "runtime")
os.mkdir(runtime, 0o700)
env = dict(os.environ, XDG_RUNTIME_DIR=runtime, LC_ALL="C.UTF-8")


def tree(name, files):
    root = os.path.join(work, name)
    os.mkdir(root)
    for fname, source in files:
        path = os.path.join(root, fname)
        if source.startswith("text:"):
            with open(path, "w") as f:
                f.write(source[5:])
        else:
            shutil.copyfile(source, path)
    return root


# 12 Word files and 3 text files hold the phrase, 3 text files do not.
words = tree("words", [(f"w{i}.doc", doc_a) for i in range(12)] +
             [(f"t{i}.txt", "text:" + phrase_a) for i in range(3)] +
             [(f"n{i}.txt", "text:nothing here") for i in range(3)])
other = tree("other", [(f"o{i}.doc", doc_b) for i in range(5)] + [("o.txt", "text:x")])
mis_a = tree("mis_a", [(f"a{i}.docx", doc_a) for i in range(8)])
mis_b = tree("mis_b", [(f"b{i}.docx", doc_b) for i in range(8)])


def search(workers, phrase, folder):
    # Every run reads its documents: the kept texts would spare the library copies this exercises.
    p = subprocess.run([find, f"-j{workers}", "--no-text-cache", phrase, folder], env=env, capture_output=True, text=True)
    found = sorted(line.split("\t")[1] for line in p.stdout.splitlines() if line)
    m = re.search(r"找到 (\d+)  总 (\d+)  已搜索 (\d+)", p.stderr)
    summary = tuple(int(x) for x in m.groups()) if m else None
    return p.returncode, found, summary, p.stderr


stop = threading.Event()


def background():
    while not stop.is_set():
        for workers in (1, 5):
            search(workers, phrase_b, other)


bg = threading.Thread(target=background)
bg.start()
lost = wrong_count = 0
try:
    for i in range(runs):
        workers = 1 if i % 2 == 0 else 5
        rc, found, summary, err = search(workers, phrase_a, words)
        if rc != 0 or len(found) != 15:
            lost += 1
            print(f"run {i} (-j{workers}): exit {rc}, {len(found)} of 15 found\n{err}")
        elif summary != (15, 18, 18):
            wrong_count += 1
            print(f"run {i} (-j{workers}): summary {summary}, want found 15, total 18, searched 18")
finally:
    stop.set()
    bg.join()

# Each side of a pair alone, then the pairs at once.
alone = [search(5, phrase_a, mis_a)[:2], search(5, phrase_a, mis_b)[:2]]
sane = alone[0][0] == 0 and len(alone[0][1]) == 8 and alone[1] == (1, [])
if not sane:
    print(f"the searches alone give {alone}: want 8 files found in mis_a and none in mis_b")
differing = 0
for i in range(pairs):
    workers = 1 if i % 2 == 0 else 5
    results = [None, None]

    def side(k, folder):
        results[k] = search(workers, phrase_a, folder)[:2]

    threads = [threading.Thread(target=side, args=(0, mis_a)), threading.Thread(target=side, args=(1, mis_b))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if results != alone:
        differing += 1
        print(f"pair {i} (-j{workers}): {results[0][0]}/{len(results[0][1])} and {results[1][0]}/{len(results[1][1])} "
              f"files, alone {alone[0][0]}/{len(alone[0][1])} and {alone[1][0]}/{len(alone[1][1])}")

left = []
for dirpath, dirnames, filenames in os.walk(runtime):
    left += [os.path.relpath(os.path.join(dirpath, n), runtime) for n in filenames]
left = leftovers(left, runtime, find)
shutil.rmtree(work, ignore_errors=True)

print(f"{lost} of {runs} runs lost files; {wrong_count} reported a wrong searched count; "
      f"{differing} of {pairs} pairs differed from the runs alone; {len(left)} files left behind {left[:6]}")
sys.exit(0 if sane and lost == 0 and wrong_count == 0 and differing == 0 and not left else 1)
