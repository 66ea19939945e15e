#!/usr/bin/env python3
"""manuals.py dos SOURCE_DIR VARNO.EXE OUT_DIR    VARNO.DOC, FILE_ID.DIZ
   manuals.py win SOURCE_DIR OUT_DIR              README.TXT

Every manual is varno.1 rendered for its system (the registers dos and win
choose its parts), as plain text with CR LF ends and at most 79 columns, so
that TYPE, Notepad and any DOS editor show it whole: code page 437 for DOS,
ASCII alone for Windows, which every code page shows alike. What VARNO.EXE
needs (the processor, the DOS version) is read from the messages it stops
with, so that the manual and FILE_ID.DIZ say what the program checks, and
the memory it needs to load from its own header, as DOS reckons it."""
import os
import re
import struct
import subprocess
import sys

WIDTH = 79


def load_bytes(data):
    """What DOS gives a program it loads from an MZ header: the program
    segment prefix, the load image and the least memory the header asks for
    beyond it, in paragraphs of 16 bytes."""
    last, pages, _, header, minimum = struct.unpack_from('<5H', data, 2)
    image = pages * 512 - (512 - last if last else 0) - header * 16
    return 256 + (image + 15) // 16 * 16 + minimum * 16


def needs(exe):
    with open(exe, 'rb') as f:
        data = f.read()
    cpu = re.search(rb'Requires an 80(\d86) or later', data)
    dos = re.search(rb'Requires DOS (\d+\.\d+) or later', data)
    if not cpu or not dos or data[:2] != b'MZ':
        sys.exit(f'{exe} holds no message of what it needs')
    load = load_bytes(data)
    return {'cpu': cpu.group(1).decode(), 'dosver': dos.group(1).decode(),
            'load': f'{-(-load // 1024)} KB ({load:,} bytes)'}


def render(src, register, strings, encoding):
    args = ['groff', '-t', '-man', '-Tascii', '-P', '-c', '-P', '-b', '-P', '-u', '-rLL=78n', '-rHY=0', f'-r{register}=1']
    args += [f'-d{name}={value}' for name, value in strings.items()]
    page = subprocess.run(args + [os.path.join(src, 'varno.1')], check=True, capture_output=True).stdout
    lines = [line.rstrip() for line in page.decode('ascii').split('\n')]
    # The man page's running header and footer are not a manual's.
    while lines and not lines[-1]:
        lines.pop()
    if lines and lines[0].startswith('VARNO(1)'):
        lines.pop(0)
    if lines and lines[-1].endswith('VARNO(1)'):
        lines.pop()
    while lines and not lines[0]:
        lines.pop(0)
    while lines and not lines[-1]:
        lines.pop()
    for n, line in enumerate(lines, 1):
        if len(line) > WIDTH:
            sys.exit(f'{register} manual line {n} is {len(line)} columns: {line}')
    return ''.join(line + '\r\n' for line in lines).encode(encoding)


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def main():
    kind, src = sys.argv[1], sys.argv[2]
    if kind == 'dos':
        exe, out = sys.argv[3], sys.argv[4]
        facts = needs(exe)
        write(os.path.join(out, 'VARNO.DOC'), render(src, 'dos', facts, 'cp437'))
        with open(os.path.join(src, 'release', 'FILE_ID.DIZ'), encoding='ascii') as f:
            diz = f.read().format(**facts)
        write(os.path.join(out, 'FILE_ID.DIZ'), diz.replace('\n', '\r\n').encode('ascii'))
    else:
        write(os.path.join(sys.argv[3], 'README.TXT'), render(src, 'win', {}, 'ascii'))


if __name__ == '__main__':
    main()
