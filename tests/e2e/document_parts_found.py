#!/usr/bin/env python3
"""Every text a person sees outside the body of a corpus .docx or .xlsx (headers,
footers, footnotes, endnotes, comments, text boxes; workbook comments, threaded
comments and shapes) is found by trawlet-find. The parts are found here through
the package relationships with Python's own zip and XML modules, independently
of the program's readers; each paragraph (up to a few per part) is searched as
one expression on the file alone."""
import os, posixpath, re, shutil, subprocess, sys, tempfile, zipfile
import xml.etree.ElementTree as ET

from tally import Tally

find, corpus = sys.argv[1], sys.argv[2]
if not os.path.isdir(os.path.join(corpus, "docx")):
    print("corpus not present\n0 passed, 0 failed, 1 skipped")
    sys.exit(0)

W = "{http://schemas.openxmlformats.org/wordprocessingml/2006/main}"
MC = "{http://schemas.openxmlformats.org/markup-compatibility/2006}"
PER_PART = 6


def local(tag):
    return tag.rsplit("}", 1)[-1]


def part_name(z, name):
    """The stored spelling of a part name (names compare without letter case)."""
    lower = {n.lower(): n for n in z.namelist()}
    return lower.get(name.lower())


def relationships(z, source):
    folder, base = posixpath.split(source)
    rels = part_name(z, posixpath.join(folder, "_rels", base + ".rels"))
    out = []
    if not rels:
        return out
    for r in ET.fromstring(z.read(rels)):
        if r.get("TargetMode") == "External":
            continue
        target = r.get("Target", "")
        target = target[1:] if target.startswith("/") else posixpath.join(folder, target)
        name = part_name(z, posixpath.normpath(target))
        if name:
            out.append((r.get("Type", "").rsplit("/", 1)[-1], name))
    return out


def without_fallbacks(root):
    """Alternate content carries the same text twice; keep the first choice."""
    for parent in root.iter():
        for c in list(parent):
            if c.tag == MC + "Fallback":
                parent.remove(c)
    return root


def word_paragraphs(xml, inside=None):
    root = without_fallbacks(ET.fromstring(xml))
    scopes = list(root.iter(inside)) if inside else [root]
    out = []
    for scope in scopes:
        for note in scope.iter():
            if local(note.tag) in ("footnote", "endnote") and note.get(W + "type") in ("separator", "continuationSeparator"):
                note.clear()
        for p in scope.iter(W + "p"):
            if any(True for _ in p.iter(W + "txbxContent")):
                continue  # its text box paragraphs count on their own
            out.append("".join(t.text or "" for t in p.iter(W + "t")))
    return out


def rich_text(node):
    return "".join(t.text or "" for t in node.iter() if local(t.tag) == "t")


def docx_parts(z):
    main = next((t for ty, t in relationships(z, "") if ty == "officeDocument"), None)
    if not main:
        return
    yield "text boxes", word_paragraphs(z.read(main), W + "txbxContent")
    for ty, target in relationships(z, main):
        if ty in ("header", "footer", "footnotes", "endnotes", "comments"):
            yield target, word_paragraphs(z.read(target))


def xlsx_parts(z):
    book = next((t for ty, t in relationships(z, "") if ty == "officeDocument"), None)
    if not book:
        return
    for ty, sheet in relationships(z, book):
        if ty != "worksheet":
            continue
        rels = relationships(z, sheet)
        # Excel keeps a plain note (author "tc=" + thread id) beside each threaded
        # comment for older programs; the thread's own text stands for it.
        threads = set()
        for kind, target in rels:
            if kind == "threadedComment":
                threads |= {c.get("id") for c in ET.fromstring(z.read(target)) if local(c.tag) == "threadedComment"}
        for kind, target in rels:
            if kind == "comments":
                root = ET.fromstring(z.read(target))
                authors = [a.text or "" for a in root.iter() if local(a.tag) == "author"]
                texts = []
                for c in root.iter():
                    if local(c.tag) != "comment":
                        continue
                    a = int(c.get("authorId", "-1"))
                    if 0 <= a < len(authors) and authors[a].startswith("tc=") and authors[a][3:] in threads:
                        continue
                    texts += [rich_text(t) for t in c if local(t.tag) == "text"]
                yield target, texts
            elif kind == "threadedComment":
                yield target, [c.text or "" for c in ET.fromstring(z.read(target)).iter() if local(c.tag) == "text"]
            elif kind == "drawing":
                root = without_fallbacks(ET.fromstring(z.read(target)))
                yield target, [rich_text(p) for b in root.iter() if local(b.tag) == "txBody" for p in b if local(p.tag) == "p"]


def pattern(text):
    """The text as one expression, white space matching any run of blanks or line breaks."""
    words = text.split()
    return "\\s+".join("".join("\\x{%X}" % ord(c) if c == "，" else re.escape(c) for c in w) for w in words)


env = dict(os.environ, LANG="zh_CN.UTF-8", XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="trawlet-parts-"))
env.pop("LC_ALL", None)
tally = Tally()
for kind, walk in (("docx", docx_parts), ("xlsx", xlsx_parts)):
    folder = os.path.join(corpus, kind)
    for name in sorted(os.listdir(folder)):
        full = os.path.join(folder, name)
        if not zipfile.is_zipfile(full):
            continue  # encrypted packages are compound files
        with zipfile.ZipFile(full) as z:
            parts = list(walk(z))
        for part, paragraphs in parts:
            texts = []
            for p in paragraphs:
                p = " ".join(p.split())[:60].strip()
                if len(p.replace(" ", "")) >= 3 and p not in texts:
                    texts.append(p)
            for text in texts[:PER_PART]:
                args = [find, "-j", "1", "--name", "/" + name + "/", "--types", kind, "-e", pattern(text), folder]
                r = subprocess.run(args, capture_output=True, text=True, env=env, timeout=300)
                found = any(line.split("\t")[1] == full for line in r.stdout.splitlines() if line.count("\t") >= 4)
                tally.check(found, f"{kind}/{name} {part}: {text!r}\n  exit {r.returncode}; stderr: {r.stderr.strip()[:300]}")
tally.finish(env["XDG_RUNTIME_DIR"], at_least=15)
