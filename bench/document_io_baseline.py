#!/usr/bin/env python3
"""Baseline for the document I/O benchmark: Python's csv module on the same rows.

    document_io_baseline.py write <doc.brv> <out.tsv>   time csv.writer on the document's recipient rows
    document_io_baseline.py read <file.tsv> <rows>      time csv.reader into a list of rows

The rows are the document's recipient lines with the "/recip" key dropped,
so both sides carry the same 29 fields with the same UTF-8 text. Reading the
document to get the rows for "write" is not timed. Each command prints one
line of key=value pairs like the C++ driver: seconds, peak_kb, before_kb.
"""

import csv
import resource
import sys
import time


def peak_kb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss  # kilobytes on Linux


def recipient_rows(path):
    # The document ends its lines in CR; only recipient lines are compared.
    with open(path, "rb") as f:
        data = f.read()
    rows = []
    for line in data.split(b"\r"):
        if line.startswith(b"/recip\t"):
            rows.append(line.decode("utf-8").split("\t")[1:])
    return rows


def write(doc, out):
    rows = recipient_rows(doc)
    before = peak_kb()
    start = time.perf_counter()
    with open(out, "w", encoding="utf-8", newline="") as f:
        csv.writer(f, delimiter="\t", lineterminator="\n").writerows(rows)
    seconds = time.perf_counter() - start
    print(f"seconds={seconds:.6f} peak_kb={peak_kb()} before_kb={before} rows={len(rows)}")


def read(path, expected):
    before = peak_kb()
    start = time.perf_counter()
    with open(path, "r", encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f, delimiter="\t"))
    seconds = time.perf_counter() - start
    if len(rows) != expected:
        sys.exit(f"read {len(rows)} rows, expected {expected}")
    print(f"seconds={seconds:.6f} peak_kb={peak_kb()} before_kb={before} rows={len(rows)}")


def main(argv):
    if len(argv) == 4 and argv[1] == "write":
        write(argv[2], argv[3])
    elif len(argv) == 4 and argv[1] == "read":
        read(argv[2], int(argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
