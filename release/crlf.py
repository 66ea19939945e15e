#!/usr/bin/env python3
"""crlf.py IN OUT: IN with every line ended by CR LF, as DOS and Windows
editors show it."""
import sys

with open(sys.argv[1], 'rb') as f:
    lines = f.read().decode('utf-8').split('\n')
if lines and lines[-1] == '':
    lines.pop()
with open(sys.argv[2], 'wb') as f:
    f.write(''.join(line.rstrip('\r') + '\r\n' for line in lines).encode('utf-8'))
