"""VARNO.EXE in DOSBox against the Linux build, byte for byte.

Every case runs in a directory of its own, all of them in one DOSBox
session: the console redirected to a file, the exit status written by
`if errorlevel` lines. The same case then runs with the Linux build in a
directory of its own; console, status and every file must be the same.
The cases of old DOS versions, which Linux has not, have what they must
leave written out instead.

A full host disk: where the test may mount one (as root), a tmpfs too
small for the mail-merge file is DOSBox's drive D:, and the run must stop
with "Disk full" at the address of the close, status 1, though DOSBox
reports its writes there as done; otherwise the case is skipped with a
message.

The README's nightly batch file (samples/NIGHTLY.BAT) runs as well, as a
user runs it: DOSBox's shell runs it as it stands, and the Linux side runs
its lines one by one with the Linux build (echo, the VARNO runs, IF
ERRORLEVEL and GOTO); the log and the files must be the same, and the
statuses those the batch is made to meet (converted, missing, stopped).

The rows of tests/dos_reads.py that hold on DOS run too, each held to the
console, status and files that the table gives for every build.

Usage: dosbox_cases.py VARNO.EXE LINUX-VARNO SAMPLES-DIR WORK-DIR
"""
import fcntl
import os
import pty
import random
import re
import shutil
import subprocess
import sys
import termios
import threading

import dos_reads
from dos_reads import lay_out

SAMPLE = None  # the bundled sample, read in main()


def entry(answers):
    return ''.join(f'A: answer {i}\r\n' for i in range(answers)) + '**********\r\n'


def big(answers):
    lines = b''.join(b'A: ' + bytes([97 + i % 26]) * 98 + b'\r\n' for i in range(answers))
    return b'**********\r\nFrom: BIG, 01-01-90 (00:00)\r\n' + lines + b'**********\r\n'


def answer_line(length):
    return b'*\r\nA: ' + b'b' * length + b'\r\n*\r\n'


def scrambled(seed, lines):
    """Entries of every kind and length, to work the string space's blocks."""
    pick = random.Random(seed)
    pieces = [b'**********\r\n', b'From: SOME ONE, 12-24-89 (23:59)\r\n', b'A: "quoted" answer\r\n',
              b'A:\r\n', b'  A:   spaced   \r\n', b'Q: a question\r\n', b'\r\n', b'A: lone\nlf\r\n']
    text = b''
    for _ in range(lines):
        kind = pick.randrange(len(pieces) + 2)
        if kind < len(pieces):
            text += pieces[kind]
        else:
            text += b'A: ' + bytes([97 + pick.randrange(26)]) * pick.randrange(1, 1500) + b'\r\n'
    return text


# name: (command-line words, files before the run: name -> bytes)
def cases():
    odd = (b'**********\r\nFrom: X, 01-01-90 (00:00)\r\nA: lone lf\nand on\r\nA: nul\0inside\r\n'
           b'A: cr only\rnext\r\nA:\r\n"A:" quoted first word\r\nA: "q" and ""\r\n**********\r\n'
           b'A: after\x1a gone\r\n')
    long_line = b'**********\r\nA: ' + b'l' * 3000 + b'\r\n**********\r\n'
    return {
        'SAMPLE': (['ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE}),
        'UPPER': (['-u', 'ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE}),
        'EXCLUDE': (['-x', 'ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE}),
        'APPEND': (['-a', 'ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE, 'OUT.MM': b'old\r\n\x1a'}),
        'OVERWRT': (['ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE, 'OUT.MM': b'old record\r\n'}),
        'ODD': (['ODD.TXT', 'OUT.MM'], {'ODD.TXT': odd}),
        'LONG': (['LONG.TXT', 'OUT.MM'], {'LONG.TXT': long_line}),
        'MANY': (['MANY.TXT', 'OUT.MM'], {'MANY.TXT': (entry(3) * 400).encode()}),
        'MISSING': (['NONE.TXT', 'OUT.MM'], {}),
        'USAGE': (['ONE.TXT'], {}),
        'BADNAME': (['ANSWERS.TXT', 'A*B.MM'], {'ANSWERS.TXT': SAMPLE}),
        'NULDEV': (['ANSWERS.TXT', 'NUL'], {'ANSWERS.TXT': SAMPLE}),
        'BADOPT': (['-q', 'ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE}),
        'SAMEFILE': (['-a', 'ANSWERS.TXT', 'ANSWERS.TXT'], {'ANSWERS.TXT': SAMPLE}),
        'NODIR': (['ANSWERS.TXT', 'NODIR\\OUT.MM'], {'ANSWERS.TXT': SAMPLE}),
        # Two separators in a row: refused before anything is touched.
        'EMPTY': (['ANSWERS.TXT', 'SUB\\\\..\\OUT.MM'], {'ANSWERS.TXT': SAMPLE, 'SUB\\OUT.MM': b'old\r\n'}),
        # The probe finds nothing by them either, where DOS would find a file.
        'EMPTYOLD': (['-a', 'ANSWERS.TXT', 'SUB\\\\..\\OUT.MM'], {'ANSWERS.TXT': SAMPLE, 'OUT.MM': b'old\r\n'}),
        'EMPTYIN': (['SUB\\\\..\\ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE, 'SUB\\ANSWERS.TXT': SAMPLE}),
        # A '..' drops what stands before it, a missing directory or a file.
        'DOTNODIR': (['NODIR\\..\\ANSWERS.TXT', 'NODIR\\..\\OUT.MM'], {'ANSWERS.TXT': SAMPLE}),
        'DOTFILE': (['ANSWERS.TXT', 'ANSWERS.TXT\\..\\OUT.MM'], {'ANSWERS.TXT': SAMPLE, 'OUT.MM': b'old\r\n'}),
        'LOWER': (['answers.txt', 'out.mm'], {'ANSWERS.TXT': SAMPLE}),
        'AANDO': (['-a', '-o', 'ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE}),
        'SCRAMBLE': (['MIXED.TXT', 'OUT.MM'], {'MIXED.TXT': scrambled(1, 3000)}),
        # The records on the console device, past the redirection.
        'CON': (['-a', 'ANSWERS.TXT', 'CON'], {'ANSWERS.TXT': SAMPLE}),
        # The limits: the longest record, answer line and other line, and one more.
        'RECORD': (['BIG.TXT', 'OUT.MM'], {'BIG.TXT': big(193) + big(194)}),
        'ANSLINE': (['LINE.TXT', 'OUT.MM'], {'LINE.TXT': answer_line(14711) + answer_line(14712)}),
        'OTHER': (['LINE.TXT', 'OUT.MM'], {'LINE.TXT': b'x ' * 14711 + b'\r\n' + b'y ' * 14712 + b'\r\n'}),
        # Free space split among long texts: every one of these is gathered
        # where the count says it fits, and the last stops where the count runs out.
        'QUOTED': (['LINE.TXT', 'OUT.MM'], {'LINE.TXT': b'"' + b'b' * 19500 + b'" tail\r\n'}),
        'PENDING': (['LINE.TXT', 'OUT.MM'],
                    {'LINE.TXT': b'A: hello\r\n*\r\nA: ' + b'b' * 8000 + b'\r\n' + b'x ' * 8700 + b'\r\n*\r\n'}),
        'SPLIT': (['LINE.TXT', 'OUT.MM'], {'LINE.TXT': b'A: ' + b'a' * 4052 + b'\r\n"' + b'q' * 9649 + b'" t\r\n"' +
                                           b'q' * 12323 + b'" t\r\n'}),
        'NOSPACE': (['LINE.TXT', 'OUT.MM'], {'LINE.TXT': b'A: ' + b'b' * 8000 + b'\r\nA: ' + b'c' * 13400 + b'\r\n*\r\n'}),
        # The longest record again, with both files' names long.
        'DEEP': (['ANSWERS1\\SUBDIRE2\\BIGGEST1.TXT', 'ANSWERS1\\SUBDIRE2\\MAILMRG1.MM'],
                 {'ANSWERS1\\SUBDIRE2\\BIGGEST1.TXT': big(193) + big(194)}),
    }


def status_file(status):
    return (''.join(f'{n}\r\n' for n in (1, 2) if status >= n) + 'end\r\n').encode()


# name: (DOS version, command-line words, files before, console, exit status):
# the files afterwards are those before, with SCREEN.TXT and STATUS.TXT.
def old_dos_cases():
    banner = ('\r\nVarno [v1.0a, 11-Oct-89] PCBoard 14.x Answer File To MailMerge File Utility\r\n'
              'Written by the Varno developers; free to use and to share, with no warranty.\r\n\r\n')
    return {
        # No message, and INT 20h, as DOS 1 has no 4Ch: no status either.
        'DOS1': ('1 0', ['ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE}, '', 0),
        'DOS200': ('2 0', ['ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE}, '\r\nRequires DOS 2.10 or later\r\n', 1),
        'DOS210': ('2 10', ['ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE}, None, 0),
        # Shared reading needs DOS 3.
        'DOS210S': ('2 10', ['-s', 'ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE},
                    banner + 'Reading from ANSWERS.TXT ...\r\n\r\n'
                    'Advanced feature unavailable in module VARNO10  at address 0003:0036\r\n', 1),
        'DOS330S': ('3 30', ['-s', 'ANSWERS.TXT', 'OUT.MM'], {'ANSWERS.TXT': SAMPLE}, None, 0),
    }


def results(case):
    """Every file the case left, by its path in the case; the console and status apart."""
    found = {}
    for top, _, files in os.walk(case):
        for file in files:
            path = os.path.join(top, file)
            with open(path, 'rb') as f:
                found[os.path.relpath(path, case).upper()] = f.read()
    return found


def same(name, dos, other, other_name, status):
    if dos == other:
        print(f'{name}: same (status {status})')
        return True
    differing = sorted(f for f in set(dos) | set(other) if dos.get(f) != other.get(f))
    print(f'{name}: differs in {", ".join(differing)}')
    for f in differing:
        print(f'  DOS    {f}: {dos.get(f)!r:.300}')
        print(f'  {other_name:6} {f}: {other.get(f)!r:.300}')
    return False


def run_linux(linux, words, case, console='SCREEN.TXT', mode='wb'):
    """The Linux build with the console redirected to SCREEN.TXT (or
    appended to another file), on a terminal of its own as DOS has one (CON
    is the terminal); what reaches the terminal is read and let go."""
    master, slave = pty.openpty()
    reader = threading.Thread(target=_drain, args=(master,))
    reader.start()
    try:
        with open(os.path.join(case, console), mode) as screen:
            return subprocess.run([linux] + words, cwd=case, stdout=screen, stdin=slave, stderr=slave,
                                  start_new_session=True,
                                  preexec_fn=lambda: fcntl.ioctl(slave, termios.TIOCSCTTY, 0)).returncode
    finally:
        os.close(slave)  # the terminal hangs up: the reader ends
        reader.join()
        os.close(master)


# The nightly batch file's case: the first script converts (onto an old
# mail-merge file), the second has no answer file, the third stops with
# "Out of string space" after its first record.
NIGHTLY_FILES = {'SCRIPT1.TXT': None, 'SCRIPT1.MM': b'old record\r\n', 'SCRIPT3.TXT': big(193) + big(194)}
NIGHTLY_STATUSES = [0, 1, 1]


def nightly_files(samples, exe):
    with open(os.path.join(samples, 'NIGHTLY.BAT'), 'rb') as f:
        batch = f.read()
    with open(exe, 'rb') as f:
        files = {'NIGHTLY.BAT': batch, 'VARNO.EXE': f.read()}
    files.update({name: SAMPLE if data is None else data for name, data in NIGHTLY_FILES.items()})
    return files


def run_batch_on_linux(linux, case):
    """NIGHTLY.BAT's lines as DOS runs them, VARNO being the Linux build;
    the statuses of its runs. A line of another kind fails the test."""
    with open(os.path.join(case, 'NIGHTLY.BAT'), 'rb') as f:
        lines = f.read().decode().split('\r\n')
    labels = {line[1:].strip().lower(): i for i, line in enumerate(lines) if line.startswith(':')}
    status, statuses, i = 0, [], 0
    while i < len(lines):
        line = lines[i].strip()
        i += 1
        low = line.lower()
        if not line or low.startswith(('rem ', '@echo off', ':')):
            continue
        if m := re.fullmatch(r'if errorlevel (\d+) goto (\w+)', low):
            if status >= int(m[1]):
                i = labels[m[2]]
        elif m := re.fullmatch(r'goto (\w+)', low):
            i = labels[m[1]]
        elif m := re.fullmatch(r'echo (.*?)(>>?) ?(\S+)', line):
            with open(os.path.join(case, m[3]), 'ab' if m[2] == '>>' else 'wb') as f:
                f.write(m[1].encode() + b'\r\n')
        elif m := re.fullmatch(r'varno (.*?) >> (\S+)', line, re.IGNORECASE):
            status = run_linux(linux, m[1].split(), case, m[2], 'ab')
            statuses.append(status)
        else:
            sys.exit(f'NIGHTLY.BAT: a line the test cannot run on Linux: {line}')
    return statuses


# The full disk: the input (about 100 KB of the sample) fits, and the
# records' 4 KB pages but the last, which DOSBox writes to the host only at
# the close, and loses there without a word.
FULL_INPUT_COPIES = 209
FULL_STOP = b'\r\nDisk full in module VARNO10  at address 0003:0068\r\n'  # the close of the three channels
PAGE = 4096


def mount_small_disk(where, input_size, records_size):
    """A tmpfs that holds the input and all the records' pages but the last, or None with the reason."""
    if os.geteuid() != 0:
        return None, 'not root'
    if records_size % PAGE == 0:
        return None, 'the records fill whole pages'
    pages = -(-input_size // PAGE) + records_size // PAGE
    os.makedirs(where, exist_ok=True)
    done = subprocess.run(['mount', '-t', 'tmpfs', '-o', f'size={pages * PAGE}', 'tmpfs', where],
                          capture_output=True, text=True, check=False)
    return (where, None) if done.returncode == 0 else (None, done.stderr.strip() or 'mount failed')


def _drain(fd):
    try:
        while os.read(fd, 4096):
            pass
    except OSError:
        pass


def make_roots(exe, work):
    """The case folders of DOSBox's C: (with VARNO.EXE), of the Linux runs,
    and the Linux runs' home, made anew under work."""
    shutil.rmtree(work, ignore_errors=True)
    roots = tuple(os.path.join(work, d) for d in ('dos', 'linux', 'home'))
    for d in roots:
        os.makedirs(d)
    shutil.copy(exe, os.path.join(roots[0], 'VARNO.EXE'))
    return roots


def dos_run(name, words):
    """The batch lines that run VARNO.EXE in the case's folder, its console
    in SCREEN.TXT and its status noted in STATUS.TXT."""
    return ([f'cd {name}', '..\\VARNO.EXE ' + ' '.join(words) + ' > SCREEN.TXT'] +
            [f'if errorlevel {n} echo {n}>> STATUS.TXT' for n in (1, 2)] + ['echo end>> STATUS.TXT', 'cd ..'])


def main():
    global SAMPLE
    exe, linux, samples, work = (os.path.abspath(a) for a in sys.argv[1:5])
    with open(os.path.join(samples, 'answers.txt'), 'rb') as f:
        SAMPLE = f.read()
    dos_root, linux_root, home = make_roots(exe, work)

    batch = []

    def run_in_dosbox(name, words):
        batch.extend(dos_run(name, words))

    for name, (words, files) in cases().items():
        lay_out(dos_root, name, files)
        lay_out(linux_root, name, files)
        run_in_dosbox(name, words)
    for name, (version, words, files, _, _) in old_dos_cases().items():
        lay_out(dos_root, name, files)
        batch.append(f'ver set {version}')
        run_in_dosbox(name, words)
        batch.append('ver set 5 0')
    # Names as DOS reads them: the table that every build runs.
    reads = {name: row for name, row in dos_reads.CASES.items() if row.on_dos}
    for name, row in reads.items():
        lay_out(dos_root, name, row.before)
        run_in_dosbox(name, [f'"{w}"' if ' ' in w else w for w in row.words])
    # Too little memory to load (DOSBox leaves 632 KB free, and 520 of them
    # taken leave less than the program needs to load): DOS refuses it,
    # nothing reaches the log, and the status is the one DOS leaves.
    lay_out(dos_root, 'LOWMEM', {'ANSWERS.TXT': SAMPLE})
    batch.append('loadfix -520 > NUL')
    run_in_dosbox('LOWMEM', ['ANSWERS.TXT', 'OUT.MM'])
    batch.append('loadfix -f > NUL')
    # The full disk's case on Linux first, on a disk with room: its records' size sizes the disk.
    full_input = SAMPLE * FULL_INPUT_COPIES
    full_case = os.path.join(linux_root, 'FULL')
    lay_out(linux_root, 'FULL', {'BIG.TXT': full_input})
    run_linux(linux, ['BIG.TXT', 'OUT.MM'], full_case)
    with open(os.path.join(full_case, 'SCREEN.TXT'), 'rb') as f:
        full_screen = f.read()
    full_disk, why = mount_small_disk(os.path.join(work, 'full'), len(full_input),
                                      os.path.getsize(os.path.join(full_case, 'OUT.MM')))
    if full_disk:
        with open(os.path.join(full_disk, 'BIG.TXT'), 'wb') as f:
            f.write(full_input)
        lay_out(dos_root, 'FULL', {})
        batch.extend([f'mount d "{full_disk}"', 'd:', 'c:\\VARNO.EXE BIG.TXT OUT.MM > c:\\FULL\\SCREEN.TXT'])
        batch.extend(f'if errorlevel {n} echo {n}>> c:\\FULL\\STATUS.TXT' for n in (1, 2))
        batch.extend(['echo end>> c:\\FULL\\STATUS.TXT', 'c:', 'mount -u d'])
    nightly = nightly_files(samples, exe)
    lay_out(dos_root, 'NIGHTLY', nightly)
    lay_out(linux_root, 'NIGHTLY', nightly)
    batch.extend(['cd NIGHTLY', 'call NIGHTLY.BAT', 'cd ..'])
    # A batch file of its own: DOSBox's autoexec holds a few kilobytes only.
    with open(os.path.join(dos_root, 'CASES.BAT'), 'wb') as f:
        f.write(('\r\n'.join(batch) + '\r\n').encode())
    conf = os.path.join(work, 'run.conf')
    with open(conf, 'w') as f:
        f.write('[cpu]\ncycles=max\n[autoexec]\n')
        f.write(f'mount c "{dos_root}"\nc:\ncall CASES.BAT\nexit\n')
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
    try:
        subprocess.run(['dosbox', '-conf', conf, '-noconsole', '-exit'], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300, check=False)
    finally:
        if full_disk:
            subprocess.run(['umount', full_disk], check=False)

    failed = 0
    for name, (words, files) in cases().items():
        case = os.path.join(linux_root, name)
        status = run_linux(linux, words, case)
        with open(os.path.join(case, 'STATUS.TXT'), 'wb') as f:
            f.write(status_file(status))
        failed += not same(name, results(os.path.join(dos_root, name)), results(case), 'Linux', status)
    for name, (version, words, files, console, status) in old_dos_cases().items():
        dos = results(os.path.join(dos_root, name))
        if console is None:  # runs as on Linux: the SAMPLE case says what it leaves
            expected = dict(results(os.path.join(linux_root, 'SAMPLE')), **{f: b for f, b in files.items()})
        else:
            expected = dict(files, **{'SCREEN.TXT': console.encode(), 'STATUS.TXT': status_file(status)})
        failed += not same(f'{name} (DOS {version})', dos, expected, 'wanted', status)
    for name, row in reads.items():
        wanted = {f.upper().replace('\\', os.sep): data for f, data in row.after.items()}  # DOS keeps no case
        wanted.update({'SCREEN.TXT': dos_reads.console(row), 'STATUS.TXT': status_file(dos_reads.status(row))})
        failed += not same(f'{name} (the names table)', results(os.path.join(dos_root, name)), wanted, 'wanted',
                           dos_reads.status(row))
    case = os.path.join(linux_root, 'NIGHTLY')
    statuses = run_batch_on_linux(linux, case)
    if statuses != NIGHTLY_STATUSES:
        print(f'NIGHTLY: the Linux runs ended with {statuses}, not {NIGHTLY_STATUSES}')
        failed += 1
    else:
        failed += not same('NIGHTLY (the batch file)', results(os.path.join(dos_root, 'NIGHTLY')), results(case),
                           'Linux', statuses)
    total = len(cases()) + len(old_dos_cases()) + len(reads) + 2
    failed += not same('LOWMEM (too little memory to load)', results(os.path.join(dos_root, 'LOWMEM')),
                       {'ANSWERS.TXT': SAMPLE, 'SCREEN.TXT': b'', 'STATUS.TXT': status_file(0)}, 'wanted', 0)
    if full_disk:
        # What the Linux build shows for the file on a disk with room, and the stop at the close after it.
        wanted = {'SCREEN.TXT': full_screen + FULL_STOP, 'STATUS.TXT': status_file(1)}
        failed += not same('FULL (a full host disk)', results(os.path.join(dos_root, 'FULL')), wanted, 'wanted', 1)
        total += 1
    else:
        print(f'FULL: skipped, no small disk to mount ({why})')
    print(f'{total - failed} passed, {failed} failed')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
