#!/usr/bin/env python3
"""Writes the huge inputs of run.sh into a folder, one sub-folder each:
txt/big.txt (2 GiB of text), xlsx/million.xlsx (a million shared strings),
pdf/pages.pdf (10,000 pages), bomb/*.docx and xbomb/*.xlsx (zip bombs),
bigdocx/near-limit.docx (a 250 MB document part), bigdocx/formatted-200m.docx (200 MB of
markup around little text).
Every input but the bombs holds the word NEEDLE once, near its end.
ONLY=xlsx,bombs (names of the steps below) makes only those."""
import os
import struct
import subprocess
import sys
import zipfile
import zlib

GiB = 1 << 30


def make_txt(folder, size):
    path = os.path.join(folder, "big.txt")
    line = "lorem ipsum 中文文本 dolor sit amet, one line of plain text\n".encode()
    block = line * (4 * 1024 * 1024 // len(line))
    with open(path, "wb") as f:
        left = size
        while left > len(block):
            f.write(block)
            left -= len(block)
        f.write(block[:left])
        f.write(b"the NEEDLE at the very end\n")


def make_xlsx(folder, count):
    path = os.path.join(folder, "million.xlsx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        # The parts' types too: other readers (xlsx2csv) find the shared strings by them.
        ct = "application/vnd.openxmlformats-officedocument.spreadsheetml."
        z.writestr("[Content_Types].xml", '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="' + ct + 'sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="' + ct + 'worksheet+xml"/>'
                   '<Override PartName="/xl/sharedStrings.xml" ContentType="' + ct + 'sharedStrings+xml"/></Types>')
        z.writestr("_rels/.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr("xl/workbook.xml", '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
                   'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
                   '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>')
        with z.open("xl/sharedStrings.xml", "w") as f:
            f.write(('<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="%d" uniqueCount="%d">' % (count, count)).encode())
            parts = []
            for i in range(count):
                word = "NEEDLE" if i == count - 1 else "string"
                parts.append("<si><t>shared %s number %d</t></si>" % (word, i))
                if len(parts) == 10000:
                    f.write("".join(parts).encode())
                    parts = []
            f.write(("".join(parts) + "</sst>").encode())
        with z.open("xl/worksheets/sheet1.xml", "w") as f:
            f.write(b'<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
            parts = []
            for i in range(count):
                parts.append('<row r="%d"><c r="A%d" t="s"><v>%d</v></c></row>' % (i + 1, i + 1, i))
                if len(parts) == 10000:
                    f.write("".join(parts).encode())
                    parts = []
            f.write(("".join(parts) + "</sheetData></worksheet>").encode())


def make_pdf(folder, pages):
    path = os.path.join(folder, "pages.pdf")
    objs = {}
    n_fixed = 3
    kids = []
    for p in range(pages):
        page_id = n_fixed + 1 + 2 * p
        content_id = page_id + 1
        kids.append(page_id)
        word = "NEEDLE" if p == pages - 1 else "words"
        lines = ["BT /F1 11 Tf 14 TL 72 760 Td"]
        for k in range(40):
            lines.append("(Page %d line %d with some %s of running text on it) '" % (p + 1, k + 1, word))
        lines.append("ET")
        stream = "\n".join(lines).encode()
        objs[content_id] = b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream"
        objs[page_id] = ("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents %d 0 R >>" % content_id).encode()
    objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objs[2] = ("<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, " ".join("%d 0 R" % k for k in kids))).encode()
    objs[3] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
    total = max(objs)
    with open(path, "wb") as f:
        f.write(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        offsets = [0] * (total + 1)
        for i in range(1, total + 1):
            offsets[i] = f.tell()
            f.write(b"%d 0 obj\n" % i + objs[i] + b"\nendobj\n")
        xref = f.tell()
        f.write(b"xref\n0 %d\n0000000000 65535 f \n" % (total + 1))
        for i in range(1, total + 1):
            f.write(b"%010d 00000 n \n" % offsets[i])
        f.write(b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (total + 1, xref))


def write_big_entry(z, name, head, unit, tail, size):
    with z.open(name, "w", force_zip64=size >= (1 << 31) - (1 << 20)) as f:
        f.write(head)
        block = unit * (1024 * 1024 // len(unit))
        left = size
        while left > 0:
            f.write(block)
            left -= len(block)
        f.write(tail)


def make_bombs(folder, xfolder, size):
    # A few MB of deflate that really inflate to gigabytes, headers true. The
    # Word package stays below 2 GB so that it needs no zip64 records, which
    # the library's zip reader does not read.
    with zipfile.ZipFile(os.path.join(folder, "inflates-2g.docx"), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        write_big_entry(z, "word/document.xml", b'<?xml version="1.0"?><w:document><w:body>',
                        b"<w:p><w:r><w:t>bomb</w:t></w:r></w:p>", b"</w:body></w:document>", min(size, 2000000000))
    with zipfile.ZipFile(os.path.join(xfolder, "inflates-3g.xlsx"), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("xl/workbook.xml", '<workbook><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", '<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
        write_big_entry(z, "xl/worksheets/sheet1.xml", b"<worksheet><sheetData>",
                        b'<row><c t="inlineStr"><is><t>bomb</t></is></c></row>', b"</sheetData></worksheet>", size)
    # The same data with headers that understate it (100 MB): a reader that
    # trusts them must stop there.
    lie = os.path.join(folder, "understates-2g.docx")
    patch_size(os.path.join(folder, "inflates-2g.docx"), lie, b"word/document.xml", 100 << 20)
    patch_size(os.path.join(xfolder, "inflates-3g.xlsx"), os.path.join(xfolder, "understates-3g.xlsx"),
               b"xl/worksheets/sheet1.xml", 100 << 20)
    # Headers that claim 4 GB for a part of a few bytes.
    claim = 0xFFFFFFFE
    path = os.path.join(folder, "claims-4g.docx")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        z.writestr("word/document.xml", "<w:document><w:body><w:p><w:r><w:t>small</w:t></w:r></w:p></w:body></w:document>")
    patch_size(path, path, b"word/document.xml", claim)


def patch_size(src, dst, name, size):
    """Writes `size` as the entry's uncompressed size in its local and central
    headers (and in a zip64 extra field, where the headers point to one)."""
    data = bytearray(open(src, "rb").read())
    for sig, size_at, name_at in ((b"PK\x03\x04", 22, 30), (b"PK\x01\x02", 24, 46)):
        pos = 0
        while True:
            pos = data.find(sig, pos)
            if pos < 0:
                break
            if data[pos + name_at:pos + name_at + len(name)] == name:
                old = struct.unpack_from("<I", data, pos + size_at)[0]
                if old == 0xFFFFFFFF:  # the real sizes are in the zip64 extra field
                    name_len, extra_len = struct.unpack_from("<HH", data, pos + size_at + 4)
                    x = pos + name_at + name_len
                    end = x + extra_len
                    while x + 4 <= end:
                        tag, ln = struct.unpack_from("<HH", data, x)
                        if tag == 1:
                            struct.pack_into("<Q", data, x + 4, size)
                        x += 4 + ln
                else:
                    struct.pack_into("<I", data, pos + size_at, size)
            pos += 4
    open(dst, "wb").write(data)


def make_near_limit_docx(folder):
    # A real document part just under the 256 MB part limit: the most a DOCX
    # reader still reads.
    with zipfile.ZipFile(os.path.join(folder, "near-limit.docx"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        write_big_entry(z, "word/document.xml", b'<?xml version="1.0"?><w:document><w:body>',
                        b"<w:p><w:r><w:t>some text NEEDLE</w:t></w:r></w:p>", b"</w:body></w:document>", 250 << 20)


def make_formatted_docx(folder):
    # 200 MB of formatted paragraphs around short text that packs to a few
    # hundred KB: the markup dwarfs the text, as in a long table or a form.
    unit = (b'<w:p><w:pPr><w:spacing w:before="120" w:after="120"/><w:ind w:left="720"/></w:pPr><w:r><w:rPr>'
            b'<w:rFonts w:ascii="Arial" w:hAnsi="Arial" w:eastAsia="SimSun"/><w:b/><w:color w:val="1F497D"/>'
            b'<w:sz w:val="24"/></w:rPr><w:t>row</w:t></w:r></w:p>')
    with zipfile.ZipFile(os.path.join(folder, "formatted-200m.docx"), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr("[Content_Types].xml", "<Types/>")
        write_big_entry(z, "word/document.xml", b'<?xml version="1.0"?><w:document><w:body>', unit,
                        b"<w:p><w:r><w:t>NEEDLE</w:t></w:r></w:p></w:body></w:document>", 200 << 20)


def main():
    out = sys.argv[1]
    txt_size = int(sys.argv[2]) if len(sys.argv) > 2 else 2 * GiB
    bomb_size = int(sys.argv[3]) if len(sys.argv) > 3 else 3 * GiB
    for sub in ("txt", "xlsx", "pdf", "bomb", "xbomb", "bigdocx"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    steps = [
        ("txt", lambda: make_txt(os.path.join(out, "txt"), txt_size)),
        ("xlsx", lambda: make_xlsx(os.path.join(out, "xlsx"), 1000000)),
        ("pdf", lambda: make_pdf(os.path.join(out, "pdf"), 10000)),
        ("bombs", lambda: make_bombs(os.path.join(out, "bomb"), os.path.join(out, "xbomb"), bomb_size)),
        ("docx", lambda: make_near_limit_docx(os.path.join(out, "bigdocx"))),
        ("formatted", lambda: make_formatted_docx(os.path.join(out, "bigdocx"))),
    ]
    only = [n for n in os.environ.get("ONLY", "").split(",") if n]
    for name, step in steps:
        if only and name not in only:
            continue
        print("generating", name, file=sys.stderr, flush=True)
        step()


if __name__ == "__main__":
    main()
