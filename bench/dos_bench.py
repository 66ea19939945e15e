"""DOS benchmark: VARNO.EXE in DOSBox against the block copier with dots.

Makes answer files of 1 MB and 4 MB from the sample (repeated whole), and
runs in DOSBox, each program under COUNT.COM:
- its own instructions, counted exactly by the trap flag (COUNT I), per
  line of the answer file;
- its time at a fixed cycle count (COUNT T, by the BIOS clock of the
  emulated machine, so the host's speed does not enter), median of --runs;
- VARNO.EXE's time at cycles=max with the normal core and with the dynamic
  one, as a user's DOSBox runs it (host seconds, median of --runs).
Checks that every run of VARNO.EXE wrote the same mail-merge file as the
Linux build, and that the copier copied. Prints one table. Not a test.

Usage: dos_bench.py --exe VARNO.EXE --count COUNT.COM --copier COPYDOTS.COM
                    --linux LINUX-VARNO --samples DIR --work DIR
                    [--baseline OTHER-VARNO.EXE] [--cycles N] [--runs N]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

TICKS_PER_SECOND = 1193182 / 65536  # the BIOS clock


def dosbox(work, cpu, lines):
    """Runs the batch lines in one DOSBox session on drive C (work/c)."""
    with open(os.path.join(work, 'c', 'RUN.BAT'), 'wb') as f:
        f.write(('\r\n'.join(lines) + '\r\n').encode())
    conf = os.path.join(work, 'bench.conf')
    with open(conf, 'w') as f:
        f.write(f'[cpu]\n{cpu}\n[autoexec]\nmount c "{os.path.join(work, "c")}"\nc:\ncall RUN.BAT\nexit\n')
    env = dict(os.environ, HOME=work, SDL_VIDEODRIVER='dummy', SDL_AUDIODRIVER='dummy')
    subprocess.run(['dosbox', '-conf', conf, '-noconsole', '-exit'], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=3600, check=False)


def measure(work, name, unit):
    """The last line that COUNT printed into name: N instructions, N ticks."""
    with open(os.path.join(work, 'c', name), 'rb') as f:
        last = f.read().rstrip(b'\r\n').split(b'\r\n')[-1].decode()
    number, word = last.split()
    if word != unit:
        sys.exit(f'{name}: no measure, its last line is {last!r}')
    return int(number)


def main():
    parser = argparse.ArgumentParser()
    for option in ('--exe', '--count', '--copier', '--linux', '--samples', '--work'):
        parser.add_argument(option, required=True)
    parser.add_argument('--baseline', help='another VARNO.EXE, measured beside it')
    parser.add_argument('--cycles', type=int, default=20000)
    parser.add_argument('--runs', type=int, default=3)
    args = parser.parse_args()

    work = os.path.abspath(args.work)
    c = os.path.join(work, 'c')
    shutil.rmtree(c, ignore_errors=True)
    os.makedirs(c)
    shutil.copy(args.exe, os.path.join(c, 'VARNO.EXE'))
    shutil.copy(args.count, os.path.join(c, 'COUNT.COM'))
    shutil.copy(args.copier, os.path.join(c, 'COPYDOTS.COM'))
    programs = [('VARNO.EXE', 'VARNO.EXE')]
    if args.baseline:
        shutil.copy(args.baseline, os.path.join(c, 'BASELINE.EXE'))
        programs.append(('baseline VARNO.EXE', 'BASELINE.EXE'))
    programs.append(('block copier with dots', 'COPYDOTS.COM'))

    with open(os.path.join(args.samples, 'answers.txt'), 'rb') as f:
        sample = f.read()
    sizes = {}
    for mb in (1, 4):
        data = sample * -(-mb * 1000000 // len(sample))
        with open(os.path.join(c, f'A{mb}.TXT'), 'wb') as f:
            f.write(data)
        with open(os.path.join(work, f'a{mb}.txt'), 'wb') as f:
            f.write(data)
        subprocess.run([args.linux, f'a{mb}.txt', f'a{mb}.mm'], cwd=work, stdout=subprocess.DEVNULL, check=True)
        sizes[mb] = (len(data), data.count(b'\n'))

    def command(program, mb, tag):
        out = f'O{tag}.MM'
        return f'COUNT {{mode}} {program} A{mb}.TXT {out}', out

    # Every run's output is checked: VARNO.EXE's against the Linux build's,
    # the copier's against its input.
    checks = []

    def session(cpu, mode, runs):
        lines, results = [], []
        for label, program in programs:
            for mb in (1, 4):
                for run in range(runs):
                    tag = f'{len(checks)}'
                    text, out = command(program, mb, tag)
                    lines += [f'if exist {out} del {out}', text.format(mode=mode) + f' > R{tag}.TXT']
                    checks.append((program, mb, out))
                    results.append((label, mb, f'R{tag}.TXT'))
        dosbox(work, cpu, lines)
        return results

    counted = session('cycles=max', 'I', 1)
    timed = session(f'cycles=fixed {args.cycles}', 'T', args.runs)
    saved = programs
    programs = [p for p in saved if p[1] == 'VARNO.EXE']
    normal = session('core=normal\ncycles=max', 'T', args.runs)
    dynamic = session('core=dynamic\ncycles=max', 'T', args.runs)
    programs = saved

    for program, mb, out in checks:
        with open(os.path.join(c, out), 'rb') as f:
            written = f.read()
        wanted = os.path.join(work, f'a{mb}.mm') if program != 'COPYDOTS.COM' else os.path.join(work, f'a{mb}.txt')
        with open(wanted, 'rb') as f:
            if f.read() != written:
                sys.exit(f'{program} on {mb} MB: {out} is not what it must be')

    def gather(results, unit):
        found = {}
        for label, mb, name in results:
            found.setdefault((label, mb), []).append(measure(work, name, unit))
        return {key: statistics.median(values) for key, values in found.items()}

    instructions = gather(counted, 'instructions')
    fixed = gather(timed, 'ticks')
    at_max = {**{(l, mb, 'normal'): v for (l, mb), v in gather(normal, 'ticks').items()},
              **{(l, mb, 'dynamic'): v for (l, mb), v in gather(dynamic, 'ticks').items()}}

    header = ('program', 'size', 'lines', 'instructions', 'per line', f'seconds at {args.cycles} cycles',
              'seconds at max, normal core', 'at max, dynamic core')
    print('| ' + ' | '.join(header) + ' |')
    print('|' + '---|' * len(header))
    for label, _ in programs:
        for mb in (1, 4):
            size, lines = sizes[mb]
            count = instructions[(label, mb)]
            row = [label, f'{mb} MB', f'{lines:,}', f'{count:,}', f'{count / lines:,.0f}',
                   f'{fixed[(label, mb)] / TICKS_PER_SECOND:.2f}']
            for core in ('normal', 'dynamic'):
                ticks = at_max.get((label, mb, core))
                row.append('' if ticks is None else f'{ticks / TICKS_PER_SECOND:.2f}')
            print('| ' + ' | '.join(row) + ' |')


if __name__ == '__main__':
    main()
