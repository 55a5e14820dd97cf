#!/usr/bin/env python3
"""Generates the benchmark tree: text files in UTF-8 and GBK, nested folders."""
import os, random, sys

root = sys.argv[1]
files = int(sys.argv[2]) if len(sys.argv) > 2 else 4000
size = int(sys.argv[3]) if len(sys.argv) > 3 else 50_000
rnd = random.Random(42)
hanzi = [chr(c) for c in range(0x4E00, 0x4E00 + 3000)]
words = "the quick brown fox jumps over lazy dog search engine document text file folder".split()

def line():
    if rnd.random() < 0.5:
        return " ".join(rnd.choice(words) for _ in range(12))
    return "".join(rnd.choice(hanzi) for _ in range(30))

for i in range(files):
    d = os.path.join(root, f"d{i % 20}", f"e{i % 7}")
    os.makedirs(d, exist_ok=True)
    parts, total = [], 0
    while total < size:
        l = line()
        parts.append(l)
        total += len(l.encode("utf-8")) + 1
    if i % 50 == 0:
        parts.insert(len(parts) // 2, "needle 合同编号 HT-2024-0815 found here")
    text = "\n".join(parts) + "\n"
    if i % 2:
        data = text.encode("gbk", errors="replace")
    else:
        data = text.encode("utf-8")
    with open(os.path.join(d, f"f{i}.txt"), "wb") as f:
        f.write(data)
