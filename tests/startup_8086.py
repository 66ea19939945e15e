"""The DOS build's start-up, from its entry point to the end of the
processor check, is 8086 code: an 8086, 8088 or 286 must reach the check
and its report, so no instruction before it may need a later processor.

Disassembles that stretch of VARNO.ELF in 16-bit mode and fails on a
32-bit operand or address prefix, an FS or GS prefix, or an opcode that
the 8086 does not have (the 0Fh two-byte opcodes, PUSHA and POPA, BOUND,
PUSH and IMUL of an immediate, INS and OUTS, shifts by an immediate count,
ENTER and LEAVE).

Usage: startup_8086.py VARNO.ELF [OBJDUMP NM]   (the binutils the build found)
"""
import re
import subprocess
import sys

PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3}  # segments, LOCK, REP: 8086 ones
NOT_8086 = {0x0F, 0xC0, 0xC1, 0xC8, 0xC9} | set(range(0x60, 0x70))  # 64h-67h: FS, GS, operand and address size


def symbol(nm, elf, name):
    for line in subprocess.run([nm, elf], capture_output=True, text=True, check=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[2] == name:
            return int(parts[0], 16)
    sys.exit(f'{name} not found in {elf}')


def main():
    elf = sys.argv[1]
    objdump, nm = sys.argv[2:4] if len(sys.argv) > 3 else ('objdump', 'nm')
    start, end = symbol(nm, elf, '_start'), symbol(nm, elf, 'dos16_processor_checked')
    listing = subprocess.run([objdump, '-d', '-m', 'i8086', '--start-address', str(start), '--stop-address',
                              str(end), elf], capture_output=True, text=True, check=True).stdout
    bad = []
    count = 0
    for line in listing.splitlines():
        m = re.match(r'^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t?(.*)$', line)
        if not m:
            continue
        count += 1
        code = [int(b, 16) for b in m.group(2).split()]
        i = 0
        while i < len(code) - 1 and code[i] in PREFIXES:
            i += 1
        if code[i] in NOT_8086 or re.search(r'%e[a-z]{2}', m.group(3)):
            bad.append(line.strip())
    if count == 0 or end <= start:
        sys.exit('no instructions found before the processor check')
    for line in bad:
        print(f'not 8086 code: {line}')
    print(f'{count} instructions from the entry point to the processor check, {len(bad)} not 8086 code')
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
