#!/usr/bin/env python3
"""The release packages, unpacked and run as the README says.

    package_test.py deb PACKAGE.deb SOURCE_DIR
    package_test.py win PACKAGE.zip SOURCE_DIR [WINE_PREFIX]
    package_test.py dos PACKAGE.zip SOURCE_DIR     (the FreeDOS package beside it)

Each unpacks its package into a temporary directory, checks that it holds
exactly its files in their form, and runs the README's guide and recipes for
its system as they are printed, with the program it holds: the Debian
package's varno on Linux, the Windows one under wine in cmd when a prefix is
given, the DOS one in DOSBox. Each recipe runs with the sample beside the
answer files, names in both cases, and again with a file that stops the run.
The manuals are checked against the program: every message of the table of
stops, the alias form, the sample's name, the limits, what VARNO.EXE needs,
and the archive's one spelling. Status 1 with what differs.
"""
import os
import shlex
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stops  # noqa: E402  (the table of stops, doc/stops.txt)

faults = []
SRC = None  # the source tree, set in main()


def expect(ok, what):
    if not ok:
        faults.append(what)
    return ok


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def sample(src):
    return read(os.path.join(src, 'samples', 'answers.txt'))


def records(src, times=1):
    return times * read(os.path.join(src, 'samples', 'answers.mm'))


def readme(src):
    return read(os.path.join(src, 'README.md')).decode('utf-8')


def readme_block(src, intro):
    """The example that follows the README's paragraph (or bullet) beginning so."""
    lines = readme(src).split('\n')
    at = next(i for i, line in enumerate(lines) if line.lstrip('- ').startswith(intro))
    indent = len(lines[at]) - len(lines[at].lstrip('- ')) + 4
    at += 2
    block = []
    while at < len(lines) and (lines[at].startswith(' ' * indent) or lines[at] == ''):
        block.append(lines[at][indent:])
        at += 1
    while block and not block[-1]:
        block.pop()
    return block


def flat(text):
    return ' '.join(text.split())


def check_manual(name, text, dos=False):
    """A manual names every stop that its program can meet, in its own
    words: every message, and every address of a report with its texts."""
    statements, groups, messages = stops.parse(os.path.join(SRC, 'doc', 'stops.txt'))
    words = flat(text)
    for m in messages:
        expect(m['text'] in words, f'{name} lacks the message {m["text"]!r}')
    for group, addrs in stops.reported(statements, groups):
        met = not (dos and group in stops.HOST_ONLY)
        for a in addrs:
            expect((a in words) == met, f'{name}: the address {a} is {"missing" if met else "there"}')
        if met:
            for r in groups[group]['Reports'].split(', '):
                expect(r in words, f'{name} lacks the report {r!r}')
    never = [a for a, _, g in statements if groups[g]['Reports'] == 'none']
    expect(not any(a in words for a in never), f'{name} lists addresses that never report')


def block_in(name, text, block):
    """The README's recipe stands in the manual line for line."""
    lines = [line.strip() for line in text.split('\r\n')]
    want = [line.strip() for line in block]
    at = next((i for i in range(len(lines)) if lines[i:i + len(want)] == want), None)
    expect(at is not None, f'{name} does not hold the README\'s recipe beginning {block[:2]}')


def one_spelling(text, package, where):
    """Every mention of the package's archive is spelled as the build spells it."""
    stem, ext = os.path.splitext(os.path.basename(package))
    for found in re.findall(rf'(?i)\b{re.escape(stem)}{re.escape(ext)}\b', text):
        expect(found == os.path.basename(package), f'{where} names the archive {found}')


def limits(text):
    """The limits a manual states: the longest answer line, other line, line
    without a space and record."""
    words = flat(text)
    found = re.search(r'the longest answer line is ([\d,]+) characters.*? the longest other line ([\d,]+) '
                      r'characters.*? or ([\d,]+) when it has no space.*? the longest record ([\d,]+) characters',
                      words)
    return tuple(int(n.replace(',', '')) for n in found.groups()) if found else None


def record(length):
    """An entry whose record is length characters, of answers of 98."""
    count = (length - 27) // 101 - 1
    last = length - 27 - 101 * count
    lines = b''.join(b'A: ' + bytes([97 + i % 26]) * 98 + b'\r\n' for i in range(count)) + b'A: ' + b'z' * last
    return b'**********\r\nFrom: BIG, 01-01-90 (00:00)\r\n' + lines + b'\r\n**********\r\n'


def needs(exe):
    """What VARNO.EXE checks for at its start, from its own messages."""
    cpu = re.search(rb'Requires an 80(\d86) or later', exe)
    dos = re.search(rb'Requires DOS (\d+\.\d+) or later', exe)
    return cpu.group(1).decode(), dos.group(1).decode()


def load_size(exe):
    """The memory DOS allocates to load VARNO.EXE, by its MZ header: the
    256 bytes of the program segment prefix, the image in whole paragraphs
    and the paragraphs the header asks for beyond it."""
    last, pages, _, header, minimum = struct.unpack_from('<5H', exe, 2)
    image = pages * 512 - (512 - last if last else 0) - header * 16
    return 256 + -(-image // 16) * 16 + minimum * 16


# --- Linux ---------------------------------------------------------------

def deb(package, src):
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, 'root')
        subprocess.run(['dpkg-deb', '-x', package, root], check=True)
        files = sorted(os.path.relpath(os.path.join(top, f), root) for top, _, fs in os.walk(root) for f in fs)
        expect(files == ['usr/bin/varno', 'usr/share/doc/varno/README.md', 'usr/share/doc/varno/changelog.gz',
                         'usr/share/doc/varno/copyright', 'usr/share/doc/varno/examples/SAMPLE.ANS',
                         'usr/share/man/man1/varno.1.gz'], f'the package holds {files}')
        field = subprocess.run(['dpkg-deb', '-f', package, 'Package', 'Version', 'Depends'], check=True,
                               capture_output=True, text=True).stdout
        expect(re.search(r'^Package: varno$', field, re.M) and 'libc6' in field, f'the control fields: {field}')
        bin_dir = os.path.join(root, 'usr', 'bin')
        examples = os.path.join(root, 'usr', 'share', 'doc', 'varno', 'examples') + '/'
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ['PATH'], LC_ALL='C')

        def sh(lines, cwd):
            # The installed paths are those of the unpacked package.
            script = '\n'.join(lines).replace('/usr/share/doc/varno/examples/', examples) + '\n'
            return subprocess.run(['sh', '-c', script], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True)

        # The guide: apt from the package's folder (simulated: the machine is
        # not ours to change), then the sample and a long name.
        guide = readme_block(src, 'In the folder that holds the package')
        expect(guide[0] == f'sudo apt install ./{os.path.basename(package)}', f'the guide installs by {guide[0]}')
        apt = subprocess.run(['apt-get', '--simulate', 'install'] + guide[0].split()[3:],
                             cwd=os.path.dirname(package), capture_output=True, text=True)
        expect(apt.returncode == 0 and re.search(r'^Inst varno ', apt.stdout, re.M),
               f'{guide[0]} from the package\'s folder: {apt.stdout[-300:]} {apt.stderr}')
        # And a package of one's own build, from the top of the tree.
        own = re.search(r'`(sudo apt install (\./build/\S+))` from the top of the source tree', readme(src))
        if expect(own, 'the Linux guide does not install a package of one\'s own build'):
            built = os.path.join(src, own.group(2))
            if os.path.exists(built) and os.path.samefile(built, package):
                apt = subprocess.run(['apt-get', '--simulate', 'install', own.group(2)], cwd=src,
                                     capture_output=True, text=True)
                expect(apt.returncode == 0 and re.search(r'^Inst varno ', apt.stdout, re.M),
                       f'{own.group(1)} from the top of the tree: {apt.stdout[-300:]} {apt.stderr}')
            else:
                print(f'{own.group(2)} is not the package tested: "{own.group(1)}" is not run')
        work = os.path.join(tmp, 'guide')
        os.makedirs(work)
        shutil.copyfile(os.path.join(src, 'samples', 'answers.txt'), os.path.join(work, 'March 1990.txt'))
        done = sh(guide[1:], work)
        expect(done.returncode == 0, f'the Linux guide: status {done.returncode}, {done.stdout[-200:]!r}')
        for out in ('sample.mm', 'march.mm'):
            expect(os.path.exists(os.path.join(work, out)) and read(os.path.join(work, out)) == records(src),
                   f'the Linux guide did not write {out}')

        # The slips: a file with LF ends and one with a byte order mark,
        # made right by the README's commands.
        lf = sample(src).replace(b'\r\n', b'\n')
        utf8 = b'\xef\xbb\xbf' + sample(src).replace(b'Blue sky', 'Blue sky \u00dc'.encode('utf-8'))
        for intro, before, want in (('**Line ends.**', {'jan-lf.txt': lf, 'jan.txt': lf}, records(src)),
                                    ('**Code page 437, no byte order mark.**', {'jan-utf8.txt': utf8},
                                     records(src).replace(b'Blue sky', b'Blue sky \x9a'))):
            for line in readme_block(src, intro):
                if shutil.which(line.split()[0]) is None:
                    print(f'{line.split()[0]} is not installed: "{line}" is not run')
                    continue
                slip = tempfile.mkdtemp(dir=tmp)
                for name, data in before.items():
                    with open(os.path.join(slip, name), 'wb') as f:
                        f.write(data)
                done = sh([line, 'varno jan.txt jan.mm'], slip)
                expect(done.returncode == 0 and read(os.path.join(slip, 'jan.mm')) == want,
                       f'"{line}" did not make an answer file that converts')

        # The sh loop, with the sample beside the answer files, names in
        # both cases and a long one, and an old round's file.
        many = answer_folder(tmp, src, os.path.join(examples, 'SAMPLE.ANS'))
        loop = readme_block(src, 'With `sh` on Linux')
        done = sh(loop, many)
        expect(done.returncode == 0 and done.stdout == b'', f'the sh loop: {done.stdout!r} {done.stderr!r}')
        converts_many(many, src, 'callers.mm', 'varnoin.tmp')
        # A file that stops its run stops the loop, which says so.
        with open(os.path.join(many, 'zbad.Txt'), 'wb') as f:
            f.write(b'FROM: no comma\r\n')
        done = sh(loop, many)
        expect(done.stdout.startswith(b'zbad.Txt: status 1\n') and
               done.stdout.endswith(b'Illegal function call in module VARNO10  at address 0003:005B\r\n'),
               f'the sh loop with a bad file: {done.stdout!r}')
        converts_many(many, src, 'callers.mm', 'varnoin.tmp')

        # The page: shown by man, with the table of stops, and the alias it
        # gives is the one the program answers to.
        page = subprocess.run(['man', '--warnings', '-l', os.path.join(root, 'usr/share/man/man1/varno.1.gz')],
                              env=dict(os.environ, MANWIDTH='80', MAN_KEEP_FORMATTING='', LC_ALL='C'),
                              capture_output=True, text=True)
        expect(page.returncode == 0 and page.stderr == '', f'man -l: status {page.returncode}, {page.stderr}')
        for piece in ('VARNO(1)', 'DIAGNOSTICS', 'EXIT STATUS', 'SAMPLE.ANS'):
            expect(piece in page.stdout, f'man -l shows no {piece!r}')
        check_manual('varno.1', page.stdout)
        for name, text in (('varno.1', flat(page.stdout)), ('the README', readme(src))):
            alias = re.search(r'\(?`?(\w+)`? is `?([A-Z0-9]{1,7}~[A-Z0-9]{1,6})\b', text)
            if expect(alias, f'{name} gives no alias'):
                shown = os.path.join(tmp, 'alias')
                os.makedirs(os.path.join(shown, alias.group(1)))
                shutil.copy(os.path.join(examples, 'SAMPLE.ANS'), os.path.join(shown, alias.group(1)))
                done = sh([f'varno {alias.group(2)}/SAMPLE.ANS alias.mm'], shown)
                expect(done.returncode == 0 and read(os.path.join(shown, 'alias.mm')) == records(src),
                       f'{name}: {alias.group(2)} does not name {alias.group(1)}: {done.stdout[-120:]!r}')
                shutil.rmtree(shown)
        one_spelling(readme(src), package, 'the README')
    if shutil.which('lintian'):
        lint = subprocess.run(['lintian', '--fail-on', 'warning', package], capture_output=True, text=True)
        expect(lint.returncode == 0, f'lintian: {lint.stdout}')
    else:
        print('lintian is not installed: the package is not linted')


# What a recipe of many answer files into one leaves from three copies of
# the sample: three times its records (and not the sample's beside them),
# and no copy of an answer file.
def answer_folder(tmp, src, sample_ans):
    """A folder of answer files for the recipes: names in both cases and a
    long one, the package's sample beside them, and an old round's file."""
    many = os.path.join(tmp, 'many')
    os.makedirs(many)
    for name in ('jan.txt', 'FEB.TXT', 'March 1990.Txt'):
        shutil.copyfile(os.path.join(src, 'samples', 'answers.txt'), os.path.join(many, name))
    shutil.copy(sample_ans, many)
    with open(os.path.join(many, 'callers.mm'), 'wb') as f:
        f.write(b'a round before\r\n')
    return many


def converts_many(directory, src, target, leftover):
    path = os.path.join(directory, target)
    expect(os.path.exists(path) and read(path) == records(src, 3),
           f'the recipe of many files did not write {target} of three answer files in {directory}')
    expect(not os.path.exists(os.path.join(directory, leftover)), f'the recipe left {leftover}')


def is_crlf(data):
    return data.count(b'\n') == data.count(b'\r\n') and data.count(b'\r') == data.count(b'\r\n') and \
        data.endswith(b'\r\n')


def extra_fields(extra):
    ids, at = [], 0
    while at + 4 <= len(extra):
        field, size = struct.unpack_from('<HH', extra, at)
        ids.append(field)
        at += 4 + size
    return ids


def unpacked(package, tmp, names):
    with zipfile.ZipFile(package) as z:
        listed = sorted(i.filename for i in z.infolist())
        expect(listed == sorted(names), f'{os.path.basename(package)} holds {listed}')
        for i in z.infolist():
            # What every unzip of DOS and Windows reads: deflated or stored,
            # no zip64 field, names in the old code page.
            expect(i.compress_type in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED), f'{i.filename}: method')
            expect(not i.flag_bits & 0x800, f'{i.filename}: a UTF-8 name')
            expect(1 not in extra_fields(i.extra), f'{i.filename}: a zip64 field')
        z.extractall(tmp)


def plain_text(name, data, encoding):
    """A manual that TYPE, Notepad and a DOS editor show whole."""
    expect(is_crlf(data), f'{name} has a line end other than CR LF')
    text = data.decode(encoding, errors='replace')
    expect(all(len(line) <= 79 for line in text.split('\r\n')), f'{name} is wider than 79 columns')
    expect(not re.search('[\x00-\x09\x0b\x0c\x0e-\x1f\ufffd]', text), f'{name} holds control characters')
    expect('SAMPLE.ANS' in text, f'{name} does not name the sample SAMPLE.ANS')
    return text


# --- Windows -------------------------------------------------------------

def win(package, src, prefix=None):
    with tempfile.TemporaryDirectory() as tmp:
        files = os.path.join(tmp, 'files')
        unpacked(package, files, ['varno.exe', 'README.TXT', 'SAMPLE.ANS'])
        guide = plain_text('README.TXT', read(os.path.join(files, 'README.TXT')), 'ascii')
        expect(all(ord(c) < 128 for c in guide), 'README.TXT is not plain ASCII')
        expect('cmake' not in guide and '/usr/' not in guide and '##' not in guide,
               'README.TXT is not a Windows guide')
        check_manual('README.TXT', guide)
        block_in('README.TXT', guide, readme_block(src, 'In a `cmd` batch file'))
        expect(read(os.path.join(files, 'SAMPLE.ANS')) == sample(src), 'SAMPLE.ANS is not the sample')
        one_spelling(readme(src), package, 'the README')
        exe = read(os.path.join(files, 'varno.exe'))
        pe = struct.unpack_from('<I', exe, 0x3C)[0]
        symbols, count = struct.unpack_from('<II', exe, pe + 4 + 8)
        expect(exe[pe:pe + 4] == b'PE\0\0' and symbols == 0 and count == 0, 'varno.exe keeps its symbols')
        if not prefix:
            return
        # Unpacked where the guide says, C:\VARNO of the prefix, on the PATH.
        home = os.path.join(prefix, 'drive_c', 'VARNO')
        shutil.rmtree(home, ignore_errors=True)
        shutil.copytree(files, home)
        env = dict(os.environ, VARNO_WINEPREFIX=prefix, WINEPATH='C:\\VARNO')

        def cmd(lines, cwd, name):
            with open(os.path.join(cwd, name), 'wb') as f:
                f.write(''.join(line + '\r\n' for line in lines).encode())
            return subprocess.run([os.path.join(src, 'cmake', 'wine-run'), 'cmd.exe', '/c', name], cwd=cwd,
                                  env=env, stdin=subprocess.DEVNULL, capture_output=True)
        try:
            work = os.path.join(tmp, 'guide')
            os.makedirs(work)
            for name in ('March 1990.txt', 'survey-answers.txt'):
                shutil.copyfile(os.path.join(src, 'samples', 'answers.txt'), os.path.join(work, name))
            done = cmd(['@echo off'] + readme_block(src, 'Unpack `VARNO-1.0-WIN64.zip`'), work, 'GUIDE.BAT')
            for out in ('sample.mm', 'march.mm'):
                expect(os.path.exists(os.path.join(work, out)) and read(os.path.join(work, out)) == records(src),
                       f'the Windows guide did not write {out}: {done.stdout[-200:]!r}')
            expect(sorted(os.listdir(work)) == ['GUIDE.BAT', 'MAR1990.TXT', 'March 1990.txt', 'SURVEY.TXT',
                                                'march.mm', 'sample.mm'],
                   f'the Windows guide left {sorted(os.listdir(work))}')

            # ALL.BAT, with the sample beside the answer files and names in
            # both cases; then with a file that stops it.
            many = answer_folder(tmp, src, os.path.join(files, 'SAMPLE.ANS'))
            recipe = readme_block(src, 'In a `cmd` batch file')
            done = cmd(recipe, many, 'ALL.BAT')
            expect(done.returncode == 0 and done.stdout == b'All converted.\r\n', f'ALL.BAT: {done.stdout!r}')
            converts_many(many, src, 'callers.mm', 'varnoin.tmp')
            with open(os.path.join(many, 'BAD.TXT'), 'wb') as f:
                f.write(b'FROM: no comma\r\n')
            done = cmd(recipe, many, 'ALL.BAT')
            expect(done.returncode == 1 and done.stdout.startswith(b'BAD.TXT stopped the conversion:\r\n') and
                   done.stdout.endswith(b'Illegal function call in module VARNO10  at address 0003:005B\r\n'),
                   f'ALL.BAT with a bad file: status {done.returncode}, {done.stdout!r}')
        finally:
            shutil.rmtree(home, ignore_errors=True)


# --- DOS -----------------------------------------------------------------

def dosbox(args, cwd, home):
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
    try:
        done = subprocess.run(['dosbox'] + args, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=180, check=False)
        return done.returncode
    except subprocess.TimeoutExpired:
        return 'a timeout'


def write_files(directory, files):
    os.makedirs(directory, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(directory, name), 'wb') as f:
            f.write(data)


def batch(lines):
    return ''.join(line + '\r\n' for line in lines).encode()


def answer_line(length):
    return b'*\r\nA: ' + b'b' * length + b'\r\n*\r\n'


def dos(package, src):
    names = ['VARNO.EXE', 'VARNO.DOC', 'FILE_ID.DIZ', 'SAMPLE.ANS']
    freedos = os.path.join(os.path.dirname(package), 'VARNO.ZIP')
    with tempfile.TemporaryDirectory() as tmp:
        c = os.path.join(tmp, 'c')  # drive C:
        files = os.path.join(c, 'VARNO')
        unpacked(package, files, names)
        for name in names:
            expect(re.fullmatch(r'[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?', name), f'{name} is not an 8.3 name')
        exe = read(os.path.join(files, 'VARNO.EXE'))
        cpu, dos_version = needs(exe)
        diz = read(os.path.join(files, 'FILE_ID.DIZ'))
        lines = diz.split(b'\r\n')[:-1]
        expect(is_crlf(diz) and 1 <= len(lines) <= 10, f'FILE_ID.DIZ has {len(lines)} lines')
        for line in lines:
            expect(len(line) <= 45 and all(32 <= b < 127 for b in line), f'FILE_ID.DIZ line {line!r}')
        expect(f'{cpu} or later' in flat(diz.decode()) and f'DOS {dos_version} or later' in flat(diz.decode()),
               f'FILE_ID.DIZ does not say "{cpu} or later" and "DOS {dos_version} or later"')
        expect(f'needs a {cpu} or later and DOS {dos_version} or later' in readme(src),
               f'the README does not say what VARNO.EXE needs: a {cpu} and DOS {dos_version}')
        manual = plain_text('VARNO.DOC', read(os.path.join(files, 'VARNO.DOC')), 'cp437')
        expect(not re.search(r'VARNO\(1\)|\bhost\b|~|/usr/|README|varno \[', manual), 'VARNO.DOC is no DOS manual')
        expect(f'80{cpu} or later and DOS {dos_version} or later' in flat(manual),
               'VARNO.DOC does not say what VARNO.EXE needs')
        load = load_size(exe)
        expect(f'{-(-load // 1024)} KB ({load:,} bytes) of free conventional memory' in flat(manual),
               f'VARNO.DOC does not say that VARNO.EXE needs {load:,} bytes to load')
        check_manual('VARNO.DOC', manual, dos=True)
        block_in('VARNO.DOC', manual, readme_block(src, 'In a DOS batch file'))
        expect(read(os.path.join(files, 'SAMPLE.ANS')) == sample(src), 'SAMPLE.ANS is not the sample')
        for name in (os.path.basename(package), 'VARNO.ZIP'):
            one_spelling(readme(src), os.path.join(os.path.dirname(package), name), 'the README')
            one_spelling(manual, os.path.join(os.path.dirname(package), name), 'VARNO.DOC')

        # The FreeDOS package: its layout, its description, its program.
        fd = os.path.join(c, 'FD')
        unpacked(freedos, fd, ['APPINFO/VARNO.LSM', 'BIN/VARNO.EXE', 'DOC/VARNO/VARNO.DOC', 'DOC/VARNO/SAMPLE.ANS'])
        with zipfile.ZipFile(freedos) as z:
            expect(all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist()), 'VARNO.ZIP is not deflated')
        for name, same in (('BIN/VARNO.EXE', 'VARNO.EXE'), ('DOC/VARNO/VARNO.DOC', 'VARNO.DOC'),
                           ('DOC/VARNO/SAMPLE.ANS', 'SAMPLE.ANS')):
            expect(read(os.path.join(fd, name)) == read(os.path.join(files, same)), f'VARNO.ZIP: {name} differs')
        lsm = read(os.path.join(fd, 'APPINFO', 'VARNO.LSM'))
        fields = dict(re.findall(r'^([A-Za-z-]+):\s*(.*?)\r$', lsm.decode('ascii'), re.M))
        expect(is_crlf(lsm) and lsm.startswith(b'Begin3\r\n') and lsm.endswith(b'End\r\n'), 'VARNO.LSM is no LSM')
        for key in ('Title', 'Version', 'Entered-date', 'Description', 'Keywords', 'Author', 'Copying-policy',
                    'Platforms'):
            expect(fields.get(key), f'VARNO.LSM has no {key}')
        expect(fields.get('Version') == '1.0' and fields.get('Platforms') == 'DOS' and
               re.fullmatch(r'\d{4}-\d\d-\d\d', fields.get('Entered-date', '')), f'VARNO.LSM: {fields}')

        # One DOSBox session: the guide, the batch file of many answer
        # files (twice, the second time with a file that stops it), the
        # FreeDOS package's program and the manual's limits.
        write_files(os.path.join(c, 'BOARD'), {'GUIDE.BAT': batch(['@echo off', 'path C:\\VARNO'] +
                                                                   readme_block(src, 'Unpack `VARNO10.zip`'))})
        recipe = batch(readme_block(src, 'In a DOS batch file'))
        answers = {'jan.txt': sample(src), 'FEB.TXT': sample(src), 'Mar.Txt': sample(src),
                   'SAMPLE.ANS': sample(src), 'ALL.BAT': recipe}
        write_files(os.path.join(c, 'MANY'), answers)
        write_files(os.path.join(c, 'MANYBAD'), dict(answers, **{'Mar.Txt': b'FROM: no comma\r\n'}))
        stated = limits(manual)
        expect(stated and stated == limits(readme(src)), f'the limits of VARNO.DOC and of the README differ')
        answer, other, spaceless, longest = stated or (0, 0, 0, 0)
        cases = {'L1': (answer_line(answer), True), 'L2': (answer_line(answer + 1), False),
                 'L3': (b'x ' * (other // 2) + b'\r\n', True), 'L4': (b'y ' * (other // 2 + 1) + b'\r\n', False),
                 'L5': (b'n' * spaceless + b'\r\n', True), 'L6': (b'n' * (spaceless + 1) + b'\r\n', False),
                 'L7': (record(longest), True), 'L8': (record(longest + 1), False)}
        run = ['@echo off', 'path C:\\VARNO', 'cd \\BOARD', 'call GUIDE.BAT', 'cd \\MANY', 'call ALL.BAT', 'cd \\MANYBAD',
               'call ALL.BAT', 'cd \\FD', 'BIN\\VARNO.EXE DOC\\VARNO\\SAMPLE.ANS OUT.MM > SCREEN.TXT']
        for name, (data, _) in cases.items():
            # Short full names (C:\L1\L.TXT), as the limits are stated for.
            write_files(os.path.join(c, name), {'L.TXT': data})
            # DOSBox's shell makes the file of a redirection whether or not
            # the IF holds: each status has a line of its own.
            run += [f'cd \\{name}', 'C:\\VARNO\\VARNO.EXE L.TXT OUT.MM > SCREEN.TXT', f'if errorlevel 1 goto f{name}',
                    'echo 0> STATUS.TXT', f'goto n{name}', f':f{name}', 'echo 1> STATUS.TXT', f':n{name}']
        write_files(c, {'RUN.BAT': batch(run)})
        conf = os.path.join(tmp, 'run.conf')
        with open(conf, 'w') as f:
            f.write(f'[cpu]\ncycles=max\n[autoexec]\nmount c "{c}"\nc:\ncall RUN.BAT\nexit\n')
        home = os.path.join(tmp, 'home')
        os.makedirs(home)
        dosbox(['-conf', conf, '-noconsole', '-exit'], tmp, home)

        board = os.path.join(c, 'BOARD')
        expect(os.path.exists(os.path.join(board, 'SAMPLE.MM')) and read(os.path.join(board, 'SAMPLE.MM')) ==
               records(src), 'the DOS guide did not convert the sample')
        many = os.path.join(c, 'MANY')
        converts_many(many, src, 'CALLERS.MM', 'VARNOIN.TMP')
        log = os.path.join(many, 'VARNO.LOG')
        expect(os.path.exists(log) and read(log).count(b'Complete.\r\n') == 3, 'ALL.BAT: VARNO.LOG lacks three runs')
        bad = os.path.join(c, 'MANYBAD')
        # (DOSBox's shell sends nothing of a CALL to a file: the log and the
        # file say where it stopped.)
        expect(os.path.exists(os.path.join(bad, 'VARNO.LOG')) and read(os.path.join(bad, 'VARNO.LOG')).endswith(
                   b'Illegal function call in module VARNO10  at address 0003:005B\r\n')
               and read(os.path.join(bad, 'CALLERS.MM')) == records(src, 2),
               'ALL.BAT with a file that stops it did not stop there')
        expect(os.path.exists(os.path.join(fd, 'OUT.MM')) and read(os.path.join(fd, 'OUT.MM')) == records(src),
               'the FreeDOS package\'s BIN\\VARNO.EXE did not convert its sample')
        for name, (_, fits) in cases.items():
            status = os.path.join(c, name, 'STATUS.TXT')
            screen = read(os.path.join(c, name, 'SCREEN.TXT')) if os.path.exists(status) else b''
            expect(os.path.exists(status) and read(status) == (b'0\r\n' if fits else b'1\r\n') and
                   (b'Complete.' in screen) == fits and (b'Out of string space' in screen) != fits,
                   f'the limits of VARNO.DOC: {name} {"fits" if fits else "does not fit"}: {screen[-100:]!r}')

        # NIGHTLY.BAT unattended, by the README's dosbox.conf and command
        # line as printed, in ~/board: one script converts (its name in
        # lower case), one is missing, one stops.
        home = os.path.join(tmp, 'night')
        board = os.path.join(home, 'board')
        shutil.copytree(files, os.path.join(board, 'VARNO'))
        shutil.copy(os.path.join(src, 'samples', 'NIGHTLY.BAT'), board)
        write_files(board, {'script1.txt': sample(src), 'SCRIPT3.TXT': b'FROM: no comma\r\n'})
        write_files(home, {'dosbox.conf': '\n'.join(readme_block(src, 'A `dosbox.conf` that mounts')).encode() + b'\n'})
        line = readme_block(src, 'A nightly event converts')
        expect(len(line) == 1 and line[0].startswith('dosbox '), f'the README\'s DOSBox command line: {line}')
        status = dosbox(shlex.split(line[0])[1:], home, home)
        expect(status == 0, f'{line[0]} ended with {status}')
        log = read(os.path.join(board, 'VARNO.LOG')) if os.path.exists(os.path.join(board, 'VARNO.LOG')) else b''
        for note in (b'SCRIPT1: converted', b'SCRIPT2: FAILED', b'SCRIPT3: FAILED', b'Nightly conversion ended'):
            expect(note in log, f'NIGHTLY.BAT\'s log has no {note!r}: {log[-300:]!r}')
        expect(read(os.path.join(board, 'SCRIPT1.MM')) == records(src) if os.path.exists(
            os.path.join(board, 'SCRIPT1.MM')) else False, 'NIGHTLY.BAT did not convert script1.txt')


def main():
    global SRC
    kind, package, src = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    SRC = src
    {'deb': deb, 'win': win, 'dos': dos}[kind](package, src, *sys.argv[4:])
    for f in faults:
        print(f)
    print(f'{os.path.basename(package)}: {"failed" if faults else "passed"}')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
