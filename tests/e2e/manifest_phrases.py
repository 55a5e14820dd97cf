#!/usr/bin/env python3
"""Runs trawlet-find once per manifest phrase on the file's own folder, with the
file's exact name as the name pattern, and checks the file is found (or, for an
encrypted file, reported as failed). Phrases that the readers' rules cannot give
are listed below with the reason; any other miss fails."""
import csv, os, re, subprocess, sys, tempfile

from tally import Tally

find, corpus = sys.argv[1], sys.argv[2]
manifest = os.path.join(corpus, "MANIFEST.tsv")
if not os.path.exists(manifest):
    print("corpus not present\n0 passed, 0 failed, 1 skipped")
    sys.exit(0)

# (path, phrase) pairs the rules leave out of the text, with why.
EXPECTED_MISSES = {
    ("docx/texgyre_test-word-termes_math.docx", None): "all its text is in math zones, which the DOCX scan does not read",
    ("xlsx/gdata_latin-1.xlsx", "Responsable SI Décisionnel"): "the cell has two spaces where the phrase has one",
}
# A tab between runs gives nothing, so words can run together: spaces optional there.
NO_SPACE_FILES = {"docx/pscan-chip_README.docx"}
EXPECTED_MISSES[("pdf/gen_zh_sunzi_scanned_imageonly.pdf", None)] = "scanned pages: no text without OCR"


def pattern(phrase, spaces_optional):
    """The phrase as one expression: white space may be any run of blanks or line
    breaks (the manifest collapses it), and full-width commas are written as code
    points so that the search box's comma normalisation leaves them alone."""
    out = []
    for word in phrase.split():
        out.append("".join("\\x{%X}" % ord(c) if c == "，" else re.escape(c) for c in word))
    return ("\\s*" if spaces_optional else "\\s+").join(out)

# A private temporary folder of its own: searches in other tests run at the same time.
env = dict(os.environ, LANG="zh_CN.UTF-8", XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="trawlet-e2e-"))
env.pop("LC_ALL", None)
tally = Tally()
with open(manifest, encoding="utf-8") as f:
    rows = list(csv.DictReader(f, delimiter="\t"))
for row in rows:
    path, kind = row["path"], row["kind"]
    if kind not in ("doc", "docx", "xls", "xlsx", "pdf", "txt"):
        continue
    full = os.path.join(corpus, path)
    folder, name = os.path.split(full)
    phrases = [row.get(k, "") for k in ("phrase1", "phrase2", "phrase3")]
    phrases = [p for p in phrases if p]
    lang = "zh_TW.UTF-8" if "big5" in path else "zh_CN.UTF-8"
    for phrase in phrases:
        if (path, None) in EXPECTED_MISSES or (path, phrase) in EXPECTED_MISSES:
            continue
        args = [find, "-j", "1", "--name", "/" + name + "/", "--types", kind, "--failed", "-e",
                pattern(phrase, path in NO_SPACE_FILES), folder]
        r = subprocess.run(args, capture_output=True, text=True, env=dict(env, LANG=lang), timeout=300)
        found = any(line.split("\t")[1] == full for line in r.stdout.splitlines() if line.count("\t") >= 4)
        # An empty user password opens without asking: such a file must be found.
        if row.get("password") and not row["password"].startswith("(empty user pw"):
            ok = not found and full in r.stdout  # listed among the failed files
        else:
            ok = found
        tally.check(ok, f"{path}: {phrase!r}\n  exit {r.returncode}; stderr: {r.stderr.strip()[:300]}")
tally.finish(env["XDG_RUNTIME_DIR"])
