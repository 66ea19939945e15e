#!/usr/bin/env python3
"""The release packages, unpacked and run.

    package_test.py deb PACKAGE.deb SOURCE_DIR
    package_test.py win PACKAGE.zip SOURCE_DIR [WINE_PREFIX]
    package_test.py dos PACKAGE.zip SOURCE_DIR

Each unpacks its package into a temporary directory, checks that it holds
exactly its files in their form, and converts the sample with the program
it holds: the Debian package's varno on Linux (and its page through man -l),
the Windows one under wine when a prefix is given, the DOS one in DOSBox.
Status 1 with what differs.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

faults = []


def expect(ok, what):
    if not ok:
        faults.append(what)
    return ok


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def converts_sample(run, directory, src, answers, records):
    """run(words) in directory converts the sample to the tree's records."""
    shutil.copyfile(os.path.join(src, 'samples', 'answers.txt'), os.path.join(directory, answers))
    status, console = run([answers, records])
    expect(status == 0, f'the sample ends with status {status}')
    expect(console.endswith(b'Complete.\r\n'), f'the console ends otherwise: {console[-80:]!r}')
    target = os.path.join(directory, records)
    expect(os.path.exists(target) and read(target) == read(os.path.join(src, 'samples', 'answers.mm')),
           'the sample\'s records are not those of samples/answers.mm')


def readme_block(src, intro):
    """The example that follows the README's paragraph beginning so."""
    lines = read(os.path.join(src, 'README.md')).decode('utf-8').split('\n')
    at = next(i for i, line in enumerate(lines) if line.startswith(intro)) + 2
    block = []
    while at < len(lines) and (lines[at].startswith('    ') or lines[at] == ''):
        block.append(lines[at][4:])
        at += 1
    while block and not block[-1]:
        block.pop()
    return block


# What the README's example of many answer files into one leaves from
# three copies of the sample (two of them under long names where the system
# has them): three times its records, and no copy of an answer file.
def converts_many(directory, src, records, leftover):
    target = os.path.join(directory, records)
    expect(os.path.exists(target) and read(target) == 3 * read(os.path.join(src, 'samples', 'answers.mm')),
           f'the README\'s example of many files did not write {records} of three samples')
    expect(not os.path.exists(os.path.join(directory, leftover)), f'the example left {leftover}')


def deb(package, src):
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, 'root')
        subprocess.run(['dpkg-deb', '-x', package, root], check=True)
        files = sorted(os.path.relpath(os.path.join(top, f), root) for top, _, fs in os.walk(root) for f in fs)
        expect(files == ['usr/bin/varno', 'usr/share/doc/varno/README.md', 'usr/share/doc/varno/changelog.gz',
                         'usr/share/doc/varno/copyright', 'usr/share/doc/varno/examples/answers.txt',
                         'usr/share/man/man1/varno.1.gz'], f'the package holds {files}')
        field = subprocess.run(['dpkg-deb', '-f', package, 'Package', 'Version', 'Depends'], check=True,
                               capture_output=True, text=True).stdout
        expect(re.search(r'^Package: varno$', field, re.M) and 'libc6' in field, f'the control fields: {field}')
        work = os.path.join(tmp, 'work')
        os.makedirs(work)

        def run(words):
            done = subprocess.run([os.path.join(root, 'usr/bin/varno')] + words, cwd=work,
                                  stdin=subprocess.DEVNULL, capture_output=True)
            return done.returncode, done.stdout

        converts_sample(run, work, src, 'answers.txt', 'answers.mm')
        many = os.path.join(tmp, 'many')
        os.makedirs(many)
        names = ['jan.txt', 'March 1990.txt', 'survey-answers.txt']
        for name in names:
            shutil.copyfile(os.path.join(src, 'samples', 'answers.txt'), os.path.join(many, name))
        with open(os.path.join(many, 'callers.mm'), 'wb') as f:
            f.write(b'a round before\r\n')  # the example deletes it first
        loop = '\n'.join(readme_block(src, 'With `sh` on Linux:')) + '\n'
        done = subprocess.run(['sh', '-c', loop], cwd=many, capture_output=True,
                              env=dict(os.environ, PATH=os.path.join(root, 'usr/bin') + os.pathsep + os.environ['PATH']))
        expect(done.returncode == 0 and done.stdout == b'', f'the sh example: {done.stdout!r} {done.stderr!r}')
        converts_many(many, src, 'callers.mm', 'varnoin.tmp')
        page = subprocess.run(['man', '--warnings', '-l', os.path.join(root, 'usr/share/man/man1/varno.1.gz')],
                              env=dict(os.environ, MANWIDTH='80', MAN_KEEP_FORMATTING=''),
                              capture_output=True, text=True)
        expect(page.returncode == 0 and page.stderr == '', f'man -l: status {page.returncode}, {page.stderr}')
        for piece in ('VARNO(1)', 'DIAGNOSTICS', 'Illegal function call', '0003:005B', 'EXIT STATUS'):
            expect(piece in page.stdout, f'man -l shows no {piece!r}')
    if shutil.which('lintian'):
        lint = subprocess.run(['lintian', '--fail-on', 'warning', package], capture_output=True, text=True)
        expect(lint.returncode == 0, f'lintian: {lint.stdout}')
    else:
        print('lintian is not installed: the package is not linted')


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
        expect(listed == sorted(names), f'the archive holds {listed}')
        for i in z.infolist():
            # What every unzip of DOS and Windows reads: deflated or stored,
            # no zip64 field, names in the old code page.
            expect(i.compress_type in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED), f'{i.filename}: method')
            expect(not i.flag_bits & 0x800, f'{i.filename}: a UTF-8 name')
            expect(1 not in extra_fields(i.extra), f'{i.filename}: a zip64 field')
        z.extractall(tmp)


def win(package, src, prefix=None):
    with tempfile.TemporaryDirectory() as tmp:
        unpacked(package, tmp, ['varno.exe', 'README.TXT', 'answers.txt'])
        readme = read(os.path.join(tmp, 'README.TXT'))
        expect(is_crlf(readme), 'README.TXT has a line end other than CR LF')
        expect(readme.replace(b'\r\n', b'\n') == read(os.path.join(src, 'README.md')),
               'README.TXT is not the README')
        exe = read(os.path.join(tmp, 'varno.exe'))
        pe = struct.unpack_from('<I', exe, 0x3C)[0]
        symbols, count = struct.unpack_from('<II', exe, pe + 4 + 8)
        expect(exe[pe:pe + 4] == b'PE\0\0' and symbols == 0 and count == 0, 'varno.exe keeps its symbols')
        print(f'varno.exe: {len(exe):,} bytes')
        if prefix:
            work = os.path.join(tmp, 'work')
            os.makedirs(work)
            shutil.copy(os.path.join(tmp, 'varno.exe'), work)

            def run(words):
                done = subprocess.run([os.path.join(src, 'cmake', 'wine-run'), 'varno.exe'] + words, cwd=work,
                                      env=dict(os.environ, VARNO_WINEPREFIX=prefix), stdin=subprocess.DEVNULL,
                                      capture_output=True)
                return done.returncode, done.stdout

            converts_sample(run, work, src, 'answers.txt', 'answers.mm')
            for name in ['jan.txt', 'March 1990.txt', 'survey-answers.txt']:
                shutil.copyfile(os.path.join(src, 'samples', 'answers.txt'), os.path.join(work, name))
            os.remove(os.path.join(work, 'answers.txt'))
            with open(os.path.join(work, 'callers.mm'), 'wb') as f:
                f.write(b'a round before\r\n')
            with open(os.path.join(work, 'ALL.BAT'), 'wb') as f:
                f.write(''.join(line + '\r\n' for line in readme_block(src, 'In a `cmd` batch file')).encode())
            done = subprocess.run([os.path.join(src, 'cmake', 'wine-run'), 'cmd.exe', '/c', 'ALL.BAT'], cwd=work,
                                  env=dict(os.environ, VARNO_WINEPREFIX=prefix), stdin=subprocess.DEVNULL,
                                  capture_output=True)
            expect(done.returncode == 0 and done.stdout == b'All converted.\r\n', f'ALL.BAT: {done.stdout!r}')
            converts_many(work, src, 'callers.mm', 'varnoin.tmp')
            # A file that stops its run stops the batch file, which says so.
            with open(os.path.join(work, 'bad.txt'), 'wb') as f:
                f.write(b'FROM: no comma\r\n')
            done = subprocess.run([os.path.join(src, 'cmake', 'wine-run'), 'cmd.exe', '/c', 'ALL.BAT'], cwd=work,
                                  env=dict(os.environ, VARNO_WINEPREFIX=prefix), stdin=subprocess.DEVNULL,
                                  capture_output=True)
            expect(done.returncode == 1 and done.stdout.startswith(b'bad.txt stopped the conversion:\r\n') and
                   done.stdout.endswith(b'Illegal function call in module VARNO10  at address 0003:005B\r\n'),
                   f'ALL.BAT with a bad file: status {done.returncode}, {done.stdout!r}')


def dos(package, src):
    names = ['VARNO.EXE', 'VARNO.DOC', 'FILE_ID.DIZ', 'SAMPLE.TXT']
    with tempfile.TemporaryDirectory() as tmp:
        files = os.path.join(tmp, 'files')
        os.makedirs(files)
        unpacked(package, files, names)
        for name in names:
            expect(re.fullmatch(r'[A-Z0-9_]{1,8}(\.[A-Z0-9_]{1,3})?', name), f'{name} is not an 8.3 name')
        diz = read(os.path.join(files, 'FILE_ID.DIZ'))
        lines = diz.split(b'\r\n')[:-1]
        expect(is_crlf(diz) and 1 <= len(lines) <= 10, f'FILE_ID.DIZ has {len(lines)} lines')
        for line in lines:
            expect(len(line) <= 45 and all(32 <= b < 127 for b in line), f'FILE_ID.DIZ line {line!r}')
        doc = read(os.path.join(files, 'VARNO.DOC'))
        expect(is_crlf(doc), 'VARNO.DOC has a line end other than CR LF')
        text = doc.decode('cp437')
        expect(all(len(line) <= 79 for line in text.split('\r\n')), 'VARNO.DOC is wider than 79 columns')
        expect('Illegal function call' in text and '0003:005B' in text, 'VARNO.DOC lacks its table of stops')
        expect(not re.search('[\x00-\x09\x0b\x0c\x0e-\x1f]', text), 'VARNO.DOC holds control characters')

        # In DOSBox, as a user who unpacked it runs it, from a batch file.
        with open(os.path.join(files, 'RUN.BAT'), 'wb') as f:
            # DOSBox's shell makes the file of a redirection whether or not
            # the IF holds: the status is what was written into it.
            f.write(b'VARNO.EXE SAMPLE.TXT SAMPLE.MM > SCREEN.TXT\r\n'
                    b'if errorlevel 1 echo 1>> STATUS.TXT\r\necho end>> STATUS.TXT\r\n')
        # And the README's batch file of many answer files, in a directory
        # of its own.
        many = os.path.join(files, 'MANY')
        os.makedirs(many)
        for name in ('JAN.TXT', 'FEB.TXT', 'MAR.TXT'):
            shutil.copyfile(os.path.join(src, 'samples', 'answers.txt'), os.path.join(many, name))
        shutil.copy(os.path.join(files, 'VARNO.EXE'), many)
        with open(os.path.join(many, 'ALL.BAT'), 'wb') as f:
            f.write(''.join(line + '\r\n' for line in readme_block(src, 'In a DOS batch file')).encode())
        conf = os.path.join(tmp, 'run.conf')
        with open(conf, 'w') as f:
            f.write(f'[cpu]\ncycles=max\n[autoexec]\nmount c "{files}"\nc:\ncall RUN.BAT\n'
                    'cd MANY\ncall ALL.BAT\nexit\n')
        home = os.path.join(tmp, 'home')
        os.makedirs(home)
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
        subprocess.run(['dosbox', '-conf', conf, '-noconsole', '-exit'], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=False)
        status = os.path.join(files, 'STATUS.TXT')
        expect(os.path.exists(status) and read(status) == b'end\r\n', 'VARNO.EXE in DOSBox: not status 0')
        screen = os.path.join(files, 'SCREEN.TXT')
        expect(os.path.exists(screen) and read(screen).endswith(b'Complete.\r\n'), 'DOSBox\'s console: no Complete.')
        out = os.path.join(files, 'SAMPLE.MM')
        expect(os.path.exists(out) and read(out) == read(os.path.join(src, 'samples', 'answers.mm')),
               'VARNO.EXE in DOSBox did not write the sample\'s records')
        converts_many(many, src, 'CALLERS.MM', 'VARNOIN.TMP')
        log = os.path.join(many, 'VARNO.LOG')
        expect(os.path.exists(log) and read(log).count(b'Complete.\r\n') == 3, 'ALL.BAT: VARNO.LOG lacks three runs')


def main():
    kind, package, src = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    {'deb': deb, 'win': win, 'dos': dos}[kind](package, src, *sys.argv[4:])
    for f in faults:
        print(f)
    print(f'{os.path.basename(package)}: {"failed" if faults else "passed"}')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
