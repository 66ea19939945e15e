"""Names read as DOS reads them: one table of cases, the same results on
every build.

DOS reads blanks at the end of a name or before its dot, and a trailing
dot, away before it looks the name up: "OUT.TXT " and "OUT .TXT" are
OUT.TXT, OUT. is OUT, SUB.\\OUT.MM is SUB\\OUT.MM. Each row runs in a
directory of its own and must leave exactly this console, exit status and
tree: no stray file under a name with a blank or a dot, the old file
written, a new one under the name typed without them, and the answer file
never replaced under a second spelling of its name.

Run here against one binary, directly or through a launcher (varno.exe
under wine):

    dos_reads.py BINARY [LAUNCHER]

tests/dosbox_cases.py runs the same rows with VARNO.EXE in DOSBox.
"""
import collections
import os
import subprocess
import sys
import tempfile

BANNER = ('\r\nVarno [v1.0a, 11-Oct-89] PCBoard 14.x Answer File To MailMerge File Utility\r\n'
          'Written by the Varno developers; free to use and to share, with no warranty.\r\n\r\n')
ENTRY = b'FROM: JOHN DOE, 10-11-89 (12:34)\r\nA: Blue\r\n****\r\n'
RECORD = b'"JOHN DOE","10-11-89","12:34","Blue"\r\n'
OLD = b'old\r\n'

# A row: the words, the files before (host names are lower case: the name
# typed must reach the entry as the host spells it), how the mail-merge
# file is announced, the files after, whether it holds on DOS too (DOS has
# no long names: it cuts DOCUMENTS to DOCUMENT), and the report that stops
# the run, if any.
Row = collections.namedtuple('Row', 'words before announced after on_dos stop', defaults=(True, None))

CASES = {  # by a DOS directory name
    'APPBLANK': Row(['-a', 'in.txt', 'out.txt '], {'in.txt': ENTRY, 'out.txt': OLD}, 'Appending to',
                    {'in.txt': ENTRY, 'out.txt': OLD + RECORD}),
    'NEWBLANK': Row(['-a', 'in.txt', 'new.mm '], {'in.txt': ENTRY}, 'Writing to', {'in.txt': ENTRY, 'new.mm': RECORD}),
    'ANSBLANK': Row(['in.txt ', 'out.mm'], {'in.txt': ENTRY}, 'Writing to', {'in.txt': ENTRY, 'out.mm': RECORD}),
    'BEFORDOT': Row(['in .txt', 'out .mm'], {'in.txt': ENTRY, 'out.mm': OLD}, 'Overwriting',
                    {'in.txt': ENTRY, 'out.mm': RECORD}),
    'TRAILDOT': Row(['in.', 'out.'], {'in': ENTRY, 'out': OLD}, 'Overwriting', {'in': ENTRY, 'out': RECORD}),
    'DIRDOT': Row(['-a', 'in.txt', 'sub.\\out.mm'], {'in.txt': ENTRY, 'sub\\out.mm': OLD}, 'Appending to',
                  {'in.txt': ENTRY, 'sub\\out.mm': OLD + RECORD}),
    'DIRBLANK': Row(['sub \\in.txt', 'sub \\out.mm'], {'sub\\in.txt': ENTRY, 'sub\\out.mm': OLD}, 'Overwriting',
                    {'sub\\in.txt': ENTRY, 'sub\\out.mm': RECORD}),
    # The answer file under two spellings that DOS reads as one: never replaced.
    'SAMEREAD': Row(['in.txt ', 'in .txt'], {'in.txt': ENTRY}, 'Overwriting', {'in.txt': ENTRY},
                    stop='File already open in module VARNO10  at address 0003:0043'),
    'LONGNAME': Row(['-a', 'in.txt', 'documents '], {'in.txt': ENTRY, 'documents': OLD}, 'Appending to',
                    {'in.txt': ENTRY, 'documents': OLD + RECORD}, on_dos=False),
    # Shortened, the name ends in blanks before the dot that the rules put in
    # (REPORT  .202), which DOS reads away: it still reaches its own entry.
    'LONGBLNK': Row(['-a', 'in.txt', 'report  2024'], {'in.txt': ENTRY, 'report  2024': OLD}, 'Appending to',
                    {'in.txt': ENTRY, 'report  2024': OLD + RECORD}, on_dos=False),
}


def console(row):
    """The console of a row: the names as the program prints them, upper-cased."""
    answer, mm = (w.upper() for w in row.words if not w.startswith('-'))
    head = BANNER + f'Reading from {answer} ...\r\n{row.announced} {mm} ...\r\n'
    if row.stop:
        return (head + f'\r\n{row.stop}\r\n').encode()
    return (head + '.' * ENTRY.count(b'\r\n') + '\r\nComplete.\r\n').encode()


def status(row):
    return 1 if row.stop else 0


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
        for name, row in CASES.items():
            case = lay_out(root, name, row.before)
            run = subprocess.run(launcher + [binary] + row.words, cwd=case, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            got = dict(tree(case), console=run.stdout, status=run.returncode)
            wanted = dict(row.after, console=console(row), status=status(row))
            lines = differences(name, got, wanted)
            print('\n'.join(lines) if lines else f'{name}: as DOS reads it')
            failed += lines
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
