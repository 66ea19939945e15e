#!/usr/bin/env python3
"""freedos.py SOURCE_DIR STAGED_DIR VERSION OUT.zip

The FreeDOS package: a zip of 8.3 names, Deflate-compressed, laid out as
FreeDOS's package manager installs it: APPINFO\\VARNO.LSM (the package's
description), BIN\\VARNO.EXE, and the manual and the sample in DOC\\VARNO.
STAGED_DIR holds VARNO.EXE, VARNO.DOC and SAMPLE.ANS as the DOS archive
has them. The package's date is the release's, from release/changelog."""
import email.utils
import os
import re
import sys
import zipfile

src, staged, version, out = sys.argv[1:5]
with open(os.path.join(src, 'release', 'changelog'), encoding='utf-8') as f:
    stamp = email.utils.parsedate_to_datetime(re.search(r'^ -- .*>  (.+)$', f.read(), re.M).group(1))
lsm = '\r\n'.join([
    'Begin3',
    'Title:          Varno',
    f'Version:        {version}',
    f'Entered-date:   {stamp:%Y-%m-%d}',
    'Description:    Convert a script answer file into a mail-merge data file',
    'Keywords:       bbs, answer file, mail merge, convert',
    'Author:         the Varno developers',
    'Maintained-by:  the Varno developers',
    'Platforms:      DOS',
    'Copying-policy: Free to use and to share, with no warranty',
    'End', '']).encode('ascii')
files = [('APPINFO/VARNO.LSM', lsm)]
for name, inside in (('VARNO.EXE', 'BIN/VARNO.EXE'), ('VARNO.DOC', 'DOC/VARNO/VARNO.DOC'),
                     ('SAMPLE.ANS', 'DOC/VARNO/SAMPLE.ANS')):
    with open(os.path.join(staged, name), 'rb') as f:
        files.append((inside, f.read()))
with zipfile.ZipFile(out + '.new', 'w') as z:
    for name, data in files:
        info = zipfile.ZipInfo(name, date_time=stamp.timetuple()[:6])
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0  # DOS: no Unix modes
        z.writestr(info, data)
os.replace(out + '.new', out)
