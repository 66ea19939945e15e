"""The fields of a mail-merge file as Python's csv reader gets them.

  cells.py rows FILE          prints each row of FILE (code page 437) as a list
  cells.py compare FILE SHEET compares them with the cells of SHEET, a sheet
                              saved as tab-separated UTF-8; prints each cell
                              that differs and fails if any does

A sheet has no row lengths: a cell beyond a row's last field must be empty.
"""
import csv
import sys


def rows(path, encoding, delimiter):
    with open(path, encoding=encoding, newline="") as f:
        return list(csv.reader(f, delimiter=delimiter))


def compare(fields, cells):
    differ = False
    for r in range(max(len(fields), len(cells))):
        row = fields[r] if r < len(fields) else []
        sheet = cells[r] if r < len(cells) else []
        for c in range(max(len(row), len(sheet))):
            field = row[c] if c < len(row) else ""
            cell = sheet[c] if c < len(sheet) else ""
            if field != cell:
                print(f"row {r + 1}, column {c + 1}: field {field!r}, cell {cell!r}")
                differ = True
    return not differ


def main():
    sys.stdout.reconfigure(encoding="utf-8")
    if sys.argv[1] == "rows":
        for row in rows(sys.argv[2], "cp437", ","):
            print(repr(row))
        return 0
    return 0 if compare(rows(sys.argv[2], "cp437", ","), rows(sys.argv[3], "utf-8", "\t")) else 1


if __name__ == "__main__":
    sys.exit(main())
