#!/usr/bin/env python3
"""trawlet-find run under the locales users have (LOCPATH gives the test
locales): size conditions typed with either decimal separator, and workbook
dates and money found as the user's spreadsheet shows them."""
import os, shutil, subprocess, sys, tempfile, time, zipfile

find, locpath = sys.argv[1], sys.argv[2]
work = tempfile.mkdtemp(prefix="trawlet-locale-")
failures = []


def run(locale, *args):
    # One text cache for every locale, as a user who switches locales has.
    env = dict(os.environ, LC_ALL=locale, LOCPATH=locpath, XDG_RUNTIME_DIR=os.path.join(work, "run"),
               XDG_CACHE_HOME=os.path.join(work, "cache"))
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    p = subprocess.run([find, "-j1", *args], env=env, capture_output=True, text=True, timeout=120)
    found = sorted(os.path.basename(line.split("\t")[1]) for line in p.stdout.splitlines() if "\t" in line)
    return p.returncode, found


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got}, expected {want}")


def xlsx(path, cells):
    """A one-sheet workbook; cells: (reference, value, number format id)."""
    ids = sorted({f for _, _, f in cells})
    xfs = "".join(f'<xf numFmtId="{i}"/>' for i in ids)
    row = "".join(f'<c r="{r}" s="{ids.index(f)}"><v>{v}</v></c>' for r, v, f in cells)
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rns = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    parts = {
        "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
        '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
        '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>',
        "_rels/.rels": f'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
        "xl/workbook.xml": f'<?xml version="1.0"?><workbook {ns} {rns}><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>',
        "xl/_rels/workbook.xml.rels": f'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
        f'<Relationship Id="rId2" Type="{rel}/styles" Target="styles.xml"/></Relationships>',
        "xl/styles.xml": f'<?xml version="1.0"?><styleSheet {ns}><cellXfs>{xfs}</cellXfs></styleSheet>',
        "xl/worksheets/sheet1.xml": f'<?xml version="1.0"?><worksheet {ns}><sheetData><row r="1">{row}</row></sheetData></worksheet>',
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


try:
    # Sizes: "1,5" and "1.5" KB both mean 1536 bytes, whatever the locale.
    sizes = os.path.join(work, "sizes")
    os.makedirs(sizes)
    for name, n in (("one.txt", 1024), ("two.txt", 2048)):
        with open(os.path.join(sizes, name), "w") as f:
            f.write("needle " + "x" * (n - 7))
    for locale in ("C", "zh_CN.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8"):
        for cond in (">1,5", ">1.5"):
            check(f"--size {cond} under {locale}", run(locale, "--size", cond, "needle", sizes), (0, ["two.txt"]))
        check(f"--size 1,5><1,9 under {locale}", run(locale, "--size", "0,5><1,5", "needle", sizes), (0, ["one.txt"]))

    # Workbooks: 2024-03-01 18:00 and 1234.5 under built-in formats 14, 22 and 7.
    books = os.path.join(work, "books")
    os.makedirs(books)
    xlsx(os.path.join(books, "sheet.xlsx"), [("A1", "45352.75", 14), ("B1", "45352.75", 22), ("C1", "1234.5", 7)])
    # Old enough for the text cache to keep (it skips files changed in the last
    # two seconds): the text read under one locale must not be what a search
    # under another finds.
    time.sleep(2.5)
    shown = {
        "C": ["3/1/2024", "3/1/2024 18:00", "$1,234.50"],
        "en_US.UTF-8": ["3/1/2024", "3/1/2024 18:00", "$1,234.50"],
        "zh_CN.UTF-8": ["2024/3/1", "2024/3/1 18:00", "¥1,234.50"],
        "de_DE.UTF-8": ["01.03.2024", "01.03.2024 18:00", "1.234,50 €"],
        "ru_RU.UTF-8": ["01.03.2024", "01.03.2024 18:00", "1\u00a0234,50 ₽"],
    }
    for locale, texts in shown.items():
        for text in texts:
            check(f'"{text}" under {locale}', run(locale, "--", f'"{text}"', books), (0, ["sheet.xlsx"]))
        # What another region shows is not in the text.
        other = "01.03.2024" if locale in ("C", "en_US.UTF-8", "zh_CN.UTF-8") else "3/1/2024"
        check(f'"{other}" under {locale}', run(locale, "--", other, books), (1, []))
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print("FAIL", f)
print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
