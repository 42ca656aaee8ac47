#!/usr/bin/env python3
"""Reads an .xlsx with nothing but zipfile and ElementTree and prints it as
JSON: for every sheet in order its name, the size of its XML part, every cell with its text, its stored
length (escapes included), its stored type and whether its font is bold, and
the column widths; the first sheet's rows and widths also at the top level.
Used by the export tests as a reader that shares no code with the writer.
ElementTree refuses a part that is not well-formed XML, and so does this."""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"


def column_index(ref):
    letters = re.match(r"[A-Z]+", ref).group(0)
    n = 0
    for ch in letters:
        n = n * 26 + ord(ch) - 64
    return n - 1


ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def raw_text_of(node):
    return "".join(t.text or "" for t in node.iter("{%s}t" % NS["m"]))


def text_of(node):
    # A string item is either <t> or rich-text runs <r><t>. Characters XML
    # cannot carry (CR, control characters) are stored as _xHHHH_, and a
    # literal "_x" as _x005F_x.
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), raw_text_of(node))


def read_sheet(z, sheet_path, shared, bold):
    sheet = ET.fromstring(z.read(sheet_path))
    rows = []
    for row in sheet.findall("m:sheetData/m:row", NS):
        r = int(row.get("r")) - 1
        while len(rows) <= r:
            rows.append([])
        cells = rows[r]
        for c in row.findall("m:c", NS):
            col = column_index(c.get("r"))
            while len(cells) <= col:
                cells.append(None)
            kind = c.get("t", "n")
            if kind == "s":
                value, stored = shared[int(c.find("m:v", NS).text)]
            elif kind == "inlineStr":
                node = c.find("m:is", NS)
                value, stored = text_of(node), len(raw_text_of(node))
            else:
                v = c.find("m:v", NS)
                value = v.text if v is not None else ""
                stored = len(value)
            cells[col] = {"text": value, "stored_length": stored, "type": kind, "bold": bold(c.get("s"))}
    widths = {}
    for col in sheet.findall("m:cols/m:col", NS):
        for i in range(int(col.get("min")), int(col.get("max")) + 1):
            widths[str(i - 1)] = float(col.get("width"))
    return rows, widths


def main(path):
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        workbook = ET.fromstring(z.read("xl/workbook.xml"))
        rels = ET.fromstring(z.read("xl/_rels/workbook.xml.rels"))
        targets = {rel.get("Id"): rel.get("Target") for rel in rels}
        shared = []
        if "xl/sharedStrings.xml" in names:
            sst = ET.fromstring(z.read("xl/sharedStrings.xml"))
            shared = [(text_of(si), len(raw_text_of(si))) for si in sst.findall("m:si", NS)]
        styles = ET.fromstring(z.read("xl/styles.xml"))
        fonts = styles.findall("m:fonts/m:font", NS)
        xfs = styles.findall("m:cellXfs/m:xf", NS)

        def bold(style):
            xf = xfs[int(style or 0)]
            font = fonts[int(xf.get("fontId", 0))]
            b = font.find("m:b", NS)
            return b is not None and b.get("val", "1") not in ("0", "false")

        sheets = []
        for sheet in workbook.findall("m:sheets/m:sheet", NS):
            target = targets[sheet.get(REL)]
            sheet_path = "xl/" + target.lstrip("/").replace("xl/", "", 1)
            rows, widths = read_sheet(z, sheet_path, shared, bold)
            sheets.append({"name": sheet.get("name"), "rows": rows, "widths": widths,
                           "xml_size": z.getinfo(sheet_path).file_size})
    first = sheets[0] if sheets else {"rows": [], "widths": {}}
    json.dump({"sheets": sheets, "rows": first["rows"], "widths": first["widths"]}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
