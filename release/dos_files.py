#!/usr/bin/env python3
"""dos_files.py SOURCE_DIR OUT_DIR: the DOS archive's text files.

VARNO.DOC is the manual page as plain text: code page 437, CR LF, at most
79 columns, so that TYPE and any DOS editor show it whole. FILE_ID.DIZ and
SAMPLE.TXT are copied as they are (both are CR LF in the tree)."""
import os
import shutil
import subprocess
import sys

WIDTH = 79

src, out = sys.argv[1], sys.argv[2]
page = subprocess.run(['groff', '-t', '-man', '-Tascii', '-P', '-c', '-P', '-b', '-P', '-u', '-rLL=78n',
                       os.path.join(src, 'varno.1')], check=True, capture_output=True).stdout.decode('ascii')
lines = [line.rstrip() for line in page.split('\n')]
while lines and not lines[-1]:
    lines.pop()
for n, line in enumerate(lines, 1):
    if len(line) > WIDTH:
        sys.exit(f'VARNO.DOC line {n} is {len(line)} columns: {line}')
with open(os.path.join(out, 'VARNO.DOC'), 'wb') as f:
    f.write(''.join(line + '\r\n' for line in lines).encode('cp437'))
shutil.copyfile(os.path.join(src, 'release', 'FILE_ID.DIZ'), os.path.join(out, 'FILE_ID.DIZ'))
shutil.copyfile(os.path.join(src, 'samples', 'answers.txt'), os.path.join(out, 'SAMPLE.TXT'))
