"""Benchmark: varno against the I/O floor and the reference converters.

Generates answer files of about 10 MB and 100 MB (and 1 GB with --large),
runs every tool several times on each, checks that the awk reference writes
exactly what varno writes, and prints one table: tool, size, median
seconds, MB/s, ratio to the mawk reference and to cat, peak resident memory.
With --windows, varno.exe runs under wine too (a wine server kept up for
the runs), on each file and on an empty one, whose time is the start of a
run; it must write what varno writes, and a line after the table gives its
time less that start against the Linux build's.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time


def run(peak, command, stdout, made=None):
    """Runs a command; returns (seconds, peak resident memory in KiB).

    The command runs under the small peak helper: a child of this Python
    process would count Python's own memory in its peak. Every tool writes
    a new file, untimed: standard output is truncated before the clock
    starts, and `made`, the file a tool makes itself, is removed."""
    if made is not None and os.path.exists(made):
        os.remove(made)
    with open(stdout, 'wb') as out:
        start = time.perf_counter()
        done = subprocess.run([peak] + command, stdout=out, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(command)}")
    return seconds, int(done.stderr.decode().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--varno', required=True)
    parser.add_argument('--generate', required=True)
    parser.add_argument('--peak', required=True)
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--large', action='store_true', help='add the 1 GB file')
    parser.add_argument('--sizes', type=int, nargs='+', default=[10, 100], help='the files, in MB')
    parser.add_argument('--windows', help='varno.exe, to run under wine in the prefix of WINEPREFIX')
    args = parser.parse_args()

    here = os.path.dirname(os.path.abspath(__file__))
    awk_script = os.path.join(here, 'reference.awk')
    py_script = os.path.join(here, 'reference.py')
    os.makedirs(args.work, exist_ok=True)
    sizes = args.sizes + ([1000] if args.large else [])
    rows, against_linux = [], []
    empty = os.path.join(args.work, 'empty.txt')
    open(empty, 'wb').close()
    if args.windows:
        subprocess.run(['wineserver', '-p600'])  # already up: it stays
        subprocess.run(['wine', 'cmd.exe', '/c', 'exit'], check=True, stdout=subprocess.DEVNULL)
    for mb in sizes:
        source = os.path.join(args.work, f'a{mb}.txt')  # names varno takes: 8.3
        if not os.path.exists(source):
            subprocess.run([args.generate, str(mb), source], check=True)
        real_mb = os.path.getsize(source) / 1e6
        out = lambda name: os.path.join(args.work, f'{name}{mb}.out')
        tools = [
            ('cat (I/O floor)', ['cat', source], out('cat')),
            ('wc -l', ['wc', '-l', source], out('wc')),
            ('mawk reference', ['mawk', '-f', awk_script, source], out('mawk')),
        ]
        if shutil.which('gawk'):
            tools.append(('gawk reference', ['gawk', '-f', awk_script, source], out('gawk')))
        tools += [
            ('python reference', [sys.executable, py_script, source, out('python')], os.devnull, out('python')),
            ('varno, console on /dev/null', [args.varno, source, out('v')], os.devnull, out('v')),
            ('varno, console on a file', [args.varno, source, out('vf')], out('console'), out('vf')),
        ]
        if args.windows:
            tools += [
                ('varno.exe under wine, console on /dev/null', ['wine', args.windows, source, out('w')], os.devnull,
                 out('w')),
                ('varno.exe under wine, empty file (start)', ['wine', args.windows, empty, out('e')], os.devnull,
                 out('e')),
            ]
        # Round after round of every tool, so that a busy moment of the
        # machine falls on all of them alike.
        runs = args.runs if mb < 1000 else max(1, args.runs // 2)
        measured = {tool[0]: [] for tool in tools}
        for _ in range(runs):
            for name, command, *files in tools:
                measured[name].append(run(args.peak, command, *files))
        results = {name: (statistics.median(t for t, _ in m), max(p for _, p in m))
                   for name, m in measured.items()}
        for reference in ['mawk', 'gawk', 'python', 'w']:
            if os.path.exists(out(reference)):
                with open(out(reference), 'rb') as a, open(out('v'), 'rb') as b:
                    if a.read() != b.read():
                        sys.exit(f'{reference} reference and varno differ on {source}')
        if args.windows:
            start = results['varno.exe under wine, empty file (start)'][0]
            wine = results['varno.exe under wine, console on /dev/null'][0]
            linux = results['varno, console on /dev/null'][0]
            against_linux.append(f'{real_mb:.0f} MB: varno.exe under wine less its start, {wine - start:.3f} s, '
                                 f'is {(wine - start) / linux:.2f} times the Linux build\'s {linux:.3f} s')
        awk_seconds = results['mawk reference'][0]
        cat_seconds = results['cat (I/O floor)'][0]
        for name, (seconds, peak) in results.items():
            rates = [f'{real_mb / seconds:.0f}', f'{awk_seconds / seconds:.2f}', f'{cat_seconds / seconds:.3f}']
            if name.endswith('(start)'):
                rates = ['-'] * 3  # it converts nothing
            rows.append((name, f'{real_mb:.0f} MB', f'{seconds:.3f}', *rates, f'{peak / 1024:.1f} MB'))
        for f in os.listdir(args.work):
            if f.endswith(f'{mb}.out'):
                os.remove(os.path.join(args.work, f))

    header = ('tool', 'size', 'median s', 'MB/s', 'x mawk', 'x cat', 'peak RSS')
    print('| ' + ' | '.join(header) + ' |')
    print('|' + '---|' * len(header))
    for row in rows:
        print('| ' + ' | '.join(row) + ' |')
    for line in against_linux:
        print(line)


if __name__ == '__main__':
    main()
