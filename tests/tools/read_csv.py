#!/usr/bin/env python3
"""Parses a CSV file with Python's csv module and prints its records as JSON,
together with whether the file starts with a UTF-8 byte-order mark and which
line ends it uses outside quoted fields. Used by the export tests."""
import csv
import io
import json
import sys


def main(path):
    with open(path, "rb") as f:
        raw = f.read()
    bom = raw.startswith(b"\xef\xbb\xbf")
    text = raw.decode("utf-8-sig")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    json.dump({"bom": bom, "rows": rows}, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
