"""VARNO.EXE against the Linux build on generated answer files near every limit.

Each case is an answer file made of a random prefix of ordinary entries and
then lines of one kind at a length near a limit of the string space: long
pending answers followed by long other lines, quoted first words, headers,
answer lines and other lines at their longest and one past, records at
their longest and one past, under no option, -u, -x or both. All of them
run in one DOSBox session, each in a directory of its own with the console
redirected and the exit status written by `if errorlevel` lines, and each
on the Linux build; the console, the status and every file must be the
same. Prints the seed (VARNO_CORPUS_SEED repeats it), the count of cases
and of differences.

Usage: dosbox_corpus.py VARNO.EXE LINUX-VARNO WORK-DIR [CASES]
"""
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox_cases  # noqa: E402  (the layout, the Linux runs and the comparison)

# The limits of the Linux build on these lines (the DOSBox batch's rows
# hold the same): the longest answer line, other line of words, quoted
# first word, and record of 98-byte answers.
ANSWER_LINE, OTHER_LINE, QUOTED_WORD, RECORD_ANSWERS = 14711, 14711, 19612, 193


def prefix(pick):
    """A few ordinary entries, of every line kind."""
    lines = []
    for _ in range(pick.randrange(4)):
        lines.append(b'From: SOME ONE, 12-24-89 (23:59)')
        for _ in range(pick.randrange(4)):
            lines.append(b'A: ' + bytes([97 + pick.randrange(26)]) * pick.randrange(0, 300))
        lines.append(pick.choice([b'Q: a question', b'', b'  A:  "spaced"  ', b'A: "q" and ""']))
        lines.append(b'*' * pick.randrange(1, 12))
    return lines


def near(pick, limit):
    """A length at the limit, a few below it, or one past it."""
    return limit - pick.choice([0, 0, 1, 2, 3, 50]) + pick.choice([0, 0, 0, 1])


def body(pick):
    """The lines of one kind near a limit; its name."""
    kind = pick.randrange(8)
    if kind == 0:  # a long pending answer, then a long other line with spaces
        pending = pick.choice([4000, 6000, 8000, pick.randrange(1, 12000)])
        other = pick.randrange(15000, 26000) // 2
        return [b'A: ' + b'b' * pending, b'x ' * other, b'*'], 'pending'
    if kind == 1:  # a quoted first word
        return [b'"' + b'q' * near(pick, QUOTED_WORD) + b'" tail'], 'quoted'
    if kind == 2:  # answers and quoted words of lengths that split the free space
        return ([b'A: ' + b'a' * pick.randrange(1000, 8000)] +
                [b'"' + b'q' * pick.randrange(5000, 14000) + b'" t' for _ in range(pick.randrange(1, 4))] +
                [b'*']), 'split'
    if kind == 3:  # the longest answer line, or one past
        return [b'*', b'A: ' + b'b' * near(pick, ANSWER_LINE), b'*'], 'answer'
    if kind == 4:  # the longest other line of words, or one past
        return [b'x ' * near(pick, OTHER_LINE)], 'other'
    if kind == 5:  # the longest record, or one past
        answers = RECORD_ANSWERS + pick.choice([-1, 0, 0, 1])
        return ([b'**********', b'From: BIG, 01-01-90 (00:00)'] +
                [b'A: ' + bytes([97 + i % 26]) * 98 for i in range(answers)] + [b'**********']), 'record'
    if kind == 6:  # a record near its longest, of answers across the read blocks' ends, after long texts
        lines = [b'"' + b'q' * pick.randrange(3000, 16000) + b'" t' for _ in range(pick.randrange(0, 3))]
        lines += [b'A: ' + b'c' * pick.randrange(3000, 9000)]
        lines += [b'A: ' + b'd' * pick.randrange(40, 500) for _ in range(pick.randrange(20, 90))]
        return lines + [b'*'], 'window'
    # a header with long fields, after a long answer
    name = b'N' * pick.randrange(1, 9000)
    return [b'A: ' + b'c' * pick.randrange(1, 9000), b'From: ' + name + b', 01-01-90 (00:00)', b'*'], 'header'


def generate(seed, count):
    pick = random.Random(seed)
    cases = {}
    for i in range(count):
        lines, kind = body(pick)
        text = b'\r\n'.join(prefix(pick) + lines) + b'\r\n'
        options = pick.choice([[], [], ['-u'], ['-x'], ['-ux']])
        cases[f'C{i:04d}'] = (options + ['IN.TXT', 'OUT.MM'], {'IN.TXT': text}, kind)
    return cases


def main():
    exe, linux, work = (os.path.abspath(a) for a in sys.argv[1:4])
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 300
    given = os.environ.get('VARNO_CORPUS_SEED')
    seed = int(given) if given else random.randrange(1 << 32)
    print(f'seed {seed} (VARNO_CORPUS_SEED={seed} repeats it)')
    cases = generate(seed, count)
    dos_root, linux_root, home = dosbox_cases.make_roots(exe, work)
    batch = []
    for name, (words, files, _) in cases.items():
        dosbox_cases.lay_out(dos_root, name, files)
        dosbox_cases.lay_out(linux_root, name, files)
        batch.extend(dosbox_cases.dos_run(name, words))
    with open(os.path.join(dos_root, 'CASES.BAT'), 'wb') as f:
        f.write(('\r\n'.join(batch) + '\r\n').encode())
    conf = os.path.join(work, 'run.conf')
    with open(conf, 'w') as f:
        f.write('[cpu]\ncycles=max\ncore=dynamic\n[autoexec]\n')
        f.write(f'mount c "{dos_root}"\nc:\ncall CASES.BAT\nexit\n')
    env = dict(os.environ, HOME=home, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
    subprocess.run(['dosbox', '-conf', conf, '-noconsole', '-exit'], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=600, check=False)

    differences = 0
    kinds = {}
    for name, (words, files, kind) in cases.items():
        case = os.path.join(linux_root, name)
        status = dosbox_cases.run_linux(linux, words, case)
        with open(os.path.join(case, 'STATUS.TXT'), 'wb') as f:
            f.write(dosbox_cases.status_file(status))
        dos, other = dosbox_cases.results(os.path.join(dos_root, name)), dosbox_cases.results(case)
        kinds.setdefault(kind, [0, 0])[0] += 1
        if dos != other:
            differences += 1
            kinds[kind][1] += 1
            if differences <= 5:
                dosbox_cases.same(f'{name} ({kind}, {" ".join(words)})', dos, other, 'Linux', status)
    print(', '.join(f'{kind} {n} ({d} differ)' for kind, (n, d) in sorted(kinds.items())))
    print(f'{len(cases)} cases, {differences} differences')
    return 1 if differences else 0


if __name__ == '__main__':
    sys.exit(main())
