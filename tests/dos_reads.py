"""Names read as DOS reads them: one table of cases, the same results on
every build.

DOS reads blanks at the end of a name or before its dot, and a trailing
dot, away before it looks the name up: "OUT.TXT " and "OUT .TXT" are
OUT.TXT, OUT. is OUT, SUB.\\OUT.MM is SUB\\OUT.MM. Each row runs in a
directory of its own and must leave exactly this console, exit status and
tree: no stray file under a name with a blank or a dot, the old file
written, a new one under the name typed without them.

Run here against one binary, directly or through a launcher (varno.exe
under wine):

    dos_reads.py BINARY [LAUNCHER]

tests/dosbox_cases.py runs the same rows with VARNO.EXE in DOSBox.
"""
import os
import subprocess
import sys
import tempfile

BANNER = ('\r\nVarno [v1.0a, 11-Oct-89] PCBoard 14.x Answer File To MailMerge File Utility\r\n'
          'Written by the Varno developers; free to use and to share, with no warranty.\r\n\r\n')
ENTRY = b'FROM: JOHN DOE, 10-11-89 (12:34)\r\nA: Blue\r\n****\r\n'
RECORD = b'"JOHN DOE","10-11-89","12:34","Blue"\r\n'
OLD = b'old\r\n'

# name (a DOS directory name): (words, files before, how the mail-merge
# file is announced, files after, True where the row holds on DOS too).
# Host names are lower case: the name typed must reach the entry as the
# host spells it. DOS has no long names (it cuts DOCUMENTS to DOCUMENT), so
# the last row is the hosts' alone.
CASES = {
    'APPBLANK': (['-a', 'in.txt', 'out.txt '], {'in.txt': ENTRY, 'out.txt': OLD}, 'Appending to',
               {'in.txt': ENTRY, 'out.txt': OLD + RECORD}, True),
    'NEWBLANK': (['-a', 'in.txt', 'new.mm '], {'in.txt': ENTRY}, 'Writing to',
                {'in.txt': ENTRY, 'new.mm': RECORD}, True),
    'ANSBLANK': (['in.txt ', 'out.mm'], {'in.txt': ENTRY}, 'Writing to', {'in.txt': ENTRY, 'out.mm': RECORD}, True),
    'BEFORDOT': (['in .txt', 'out .mm'], {'in.txt': ENTRY, 'out.mm': OLD}, 'Overwriting',
                 {'in.txt': ENTRY, 'out.mm': RECORD}, True),
    'TRAILDOT': (['in.', 'out.'], {'in': ENTRY, 'out': OLD}, 'Overwriting', {'in': ENTRY, 'out': RECORD}, True),
    'DIRDOT': (['-a', 'in.txt', 'sub.\\out.mm'], {'in.txt': ENTRY, 'sub\\out.mm': OLD}, 'Appending to',
               {'in.txt': ENTRY, 'sub\\out.mm': OLD + RECORD}, True),
    'DIRBLANK': (['sub \\in.txt', 'sub \\out.mm'], {'sub\\in.txt': ENTRY, 'sub\\out.mm': OLD}, 'Overwriting',
                 {'sub\\in.txt': ENTRY, 'sub\\out.mm': RECORD}, True),
    'LONGNAME': (['-a', 'in.txt', 'documents '], {'in.txt': ENTRY, 'documents': OLD}, 'Appending to',
                 {'in.txt': ENTRY, 'documents': OLD + RECORD}, False),
}


def console(words, announced):
    """The console of a row: the names as the program prints them, upper-cased."""
    names = [w for w in words if not w.startswith('-')]
    answer, mm = (n.upper() for n in names)
    return (BANNER + f'Reading from {answer} ...\r\n{announced} {mm} ...\r\n' + '.' * ENTRY.count(b'\r\n') +
            '\r\nComplete.\r\n').encode()


def lay_out(root, name, files):
    case = os.path.join(root, name)
    os.makedirs(case)
    for file, data in files.items():
        path = os.path.join(case, *file.split('\\'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as out:
            out.write(data)
    return case


def tree(case, leave=()):
    """Every file below a case by its DOS-style path, those in `leave` left out."""
    found = {}
    for top, _, files in os.walk(case):
        for file in files:
            path = os.path.join(top, file)
            rel = os.path.relpath(path, case).replace(os.sep, '\\')
            if rel not in leave:
                with open(path, 'rb') as f:
                    found[rel] = f.read()
    return found


def differences(name, got, wanted):
    """What a row got that it should not have, as lines; none when it holds."""
    lines = []
    for what in sorted(set(got) | set(wanted)):
        if got.get(what) != wanted.get(what):
            lines.append(f'{name}: {what}: got {got.get(what)!r:.600}, wanted {wanted.get(what)!r:.600}')
    return lines


def main():
    binary, launcher = os.path.abspath(sys.argv[1]), [os.path.abspath(a) for a in sys.argv[2:]]
    failed = []
    with tempfile.TemporaryDirectory() as root:
        for name, (words, before, announced, after, _) in CASES.items():
            case = lay_out(root, name, before)
            run = subprocess.run(launcher + [binary] + words, cwd=case, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            got = dict(tree(case), console=run.stdout, status=run.returncode)
            wanted = dict(after, console=console(words, announced), status=0)
            lines = differences(name, got, wanted)
            print('\n'.join(lines) if lines else f'{name}: as DOS reads it')
            failed += lines
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
