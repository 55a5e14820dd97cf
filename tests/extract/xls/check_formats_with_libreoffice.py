#!/usr/bin/env python3
"""Re-checks the number-format table of number_format_test.cpp against LibreOffice.

Builds one workbook per date system holding every (value, format code) row of the
table, converts it with `soffice --headless --convert-to csv` ("save cell contents
as shown") and prints each row whose expected text differs from LibreOffice's.

    python3 check_formats_with_libreoffice.py [path/to/number_format_test.cpp]
"""
import csv
import os
import re
import subprocess
import sys
import tempfile
import zipfile
from xml.sax.saxutils import escape

ROW = re.compile(r'^\s*\{(?P<value>[-+0-9.e]+), (?P<code>u"(?:[^"\\]|\\.)*"|builtinFormatCode\((?P<id>\d+)\)), '
                 r'(?P<shown>u"(?:[^"\\]|\\.)*"), (?P<d1904>true|false)\}')


def literal(text):
    body = text[2:-1]
    return re.sub(r'\\(.)', r'\1', body)


def workbook(path, rows, date1904):
    fmts, xfs, cells = [], ['<xf numFmtId="0"/>'], []
    for i, (value, code, builtin) in enumerate(rows, 1):
        if builtin is not None:
            fid = builtin
        else:
            if code not in fmts:
                fmts.append(code)
            fid = 164 + fmts.index(code)
        xfs.append(f'<xf numFmtId="{fid}" applyNumberFormat="1"/>')
        cells.append(f'<row r="{i}"><c r="A{i}" s="{len(xfs) - 1}"><v>{value!r}</v></c></row>')
    ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
    styles = (f'<styleSheet {ns}><numFmts count="{len(fmts)}">' +
              ''.join(f'<numFmt numFmtId="{164 + i}" formatCode="{escape(c, {chr(34): "&quot;"})}"/>'
                      for i, c in enumerate(fmts)) +
              '</numFmts><fonts count="1"><font/></fonts><fills count="1"><fill/></fills>'
              '<borders count="1"><border/></borders><cellStyleXfs count="1"><xf/></cellStyleXfs>'
              f'<cellXfs count="{len(xfs)}">{"".join(xfs)}</cellXfs></styleSheet>')
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('[Content_Types].xml',
                   '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                   '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                   '<Default Extension="xml" ContentType="application/xml"/>'
                   '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
                   '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
                   '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/></Types>')
        z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{rel}officeDocument" Target="xl/workbook.xml"/></Relationships>')
        z.writestr('xl/workbook.xml', f'<workbook {ns} xmlns:r="{rel[:-1]}">' +
                   ('<workbookPr date1904="1"/>' if date1904 else '') +
                   '<sheets><sheet name="F" sheetId="1" r:id="rId1"/></sheets></workbook>')
        z.writestr('xl/_rels/workbook.xml.rels',
                   '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
                   f'<Relationship Id="rId1" Type="{rel}worksheet" Target="worksheets/sheet1.xml"/>'
                   f'<Relationship Id="rId2" Type="{rel}styles" Target="styles.xml"/></Relationships>')
        z.writestr('xl/styles.xml', styles)
        z.writestr('xl/worksheets/sheet1.xml', f'<worksheet {ns}><sheetData>{"".join(cells)}</sheetData></worksheet>')


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), 'number_format_test.cpp')
    groups = {False: [], True: []}
    for line in open(source, encoding='utf-8'):
        m = ROW.match(line)
        if not m:
            continue
        code = None if m['id'] else literal(m['code'])
        groups[m['d1904'] == 'true'].append((float(m['value']), code, int(m['id']) if m['id'] else None,
                                             literal(m['shown'])))
    differ = 0
    with tempfile.TemporaryDirectory() as tmp:
        for date1904, rows in groups.items():
            if not rows:
                continue
            book = os.path.join(tmp, f'formats{1904 if date1904 else 1900}.xlsx')
            workbook(book, [(v, c, b) for v, c, b, _ in rows], date1904)
            subprocess.run(['soffice', '--headless', f'-env:UserInstallation=file://{tmp}/profile', '--convert-to',
                            'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true', '--outdir', tmp, book],
                           check=True, capture_output=True)
            shown = [r[0] if r else '' for r in csv.reader(open(book[:-5] + '.csv', encoding='utf-8'))]
            for (value, code, builtin, expected), got in zip(rows, shown + [''] * len(rows)):
                if got != expected:
                    differ += 1
                    print(f'{value!r} {code if builtin is None else "built-in %d" % builtin}: '
                          f'table {expected!r}, LibreOffice {got!r}')
    print(f'{sum(len(r) for r in groups.values())} rows, {differ} differ')
    return 1 if differ else 0


if __name__ == '__main__':
    sys.exit(main())
