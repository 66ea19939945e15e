#!/usr/bin/env python3
"""The table of every stop (doc/stops.txt) against the program's code.

    stops.py CXX SOURCE_DIR           check; status 1 with what differs
    stops.py CXX SOURCE_DIR --write   write the README's and varno.1's tables

    stops.py CXX SOURCE_DIR --unmoved write nothing; status 1 when a comment
                                      added to each reporting file changes
                                      what the compiler makes of it

A code address is the segment of a reporting file and the number that its
statement names, Address(0xNNNN), beside it in the source. The compiler's
own tree of each reporting file holds every such address, as Address
(number, segment): that is the list of addresses that a report can print,
and the table must hold each one, with a piece of its statement, and no
other. A statement of the program that names no address (it would take its
line, Where::current) fails here, as do two statements that name one
address, and a statement that is added until the table holds it.
"""
import os
import re
import subprocess
import sys
import tempfile

README_HEAD = "## When a run stops"
MAN_HEAD = ".SH DIAGNOSTICS"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def reporting_files(src):
    """The files by segment, as runtime/where.hpp numbers them."""
    line = re.search(r"kReportingFiles\[\] = \{([^}]*)\}", read(os.path.join(src, "runtime/where.hpp")))
    return re.findall(r'"([^"]+)"', line.group(1))


def error_texts(src):
    return set(re.findall(r'\{k\w+, "([^"]+)"\}', read(os.path.join(src, "runtime/errors.hpp"))))


def compile_tree(cxx, src, name, tmp):
    """The compiler's tree of one reporting file, as text."""
    dump = os.path.join(tmp, "tree")
    subprocess.run([cxx, "-std=c++20", "-I", src, "-fsyntax-only", "-fdump-tree-original=" + dump,
                    os.path.join(src, name)], check=True)
    return read(dump)


def code_of(line):
    return line.split("//")[0].strip()


def statement_start(lines, index):
    """The first line of the statement that lines[index] is part of: back
    to the line after the end of the statement before."""
    while index > 0 and not code_of(lines[index - 1]).endswith((";", "{", "}", ":")):
        index -= 1
    return index


def statement_text(lines, first):
    """The statement from its first line, without the address it names."""
    last = first
    while last + 1 < len(lines) and not code_of(lines[last]).endswith((";", "{", "}")):
        last += 1
    text = " ".join(code_of(line) for line in lines[first:last + 1])
    return re.sub(r"(, )?\bAddress\(0x[0-9A-F]{4}\)(, )?", lambda m: ", " if m.group(1) and m.group(2) else "", text)


def addresses(cxx, src):
    """Every code address of the program's statements, from the compiler,
    each at the statement that names it in the source."""
    found, faults = {}, []
    with tempfile.TemporaryDirectory() as tmp:
        for segment, name in enumerate(reporting_files(src), 1):
            compiled = set()
            tree = compile_tree(cxx, src, name, tmp)
            if re.search(r"Where::current \([1-9]", tree):
                faults.append(f"{name}: a statement names no address, so its line would be its address")
            for number, seg in re.findall(r"\bAddress \((\d+), (\d+)\)", tree):
                if int(seg) != segment:
                    faults.append(f"{name}: an address of segment {seg}, not {segment}")
                compiled.add(int(number))
            lines = read(os.path.join(src, name)).split("\n")
            written = {}
            for index, line in enumerate(lines):
                for number in re.findall(r"\bAddress\(0x([0-9A-F]{4})\)", code_of(line)):
                    written.setdefault(int(number, 16), set()).add(statement_start(lines, index))
            for number in sorted(compiled ^ written.keys()):
                faults.append(f"{name}: address {number:04X} is not written as Address(0x{number:04X}) "
                              "at one statement")
            for number, at in sorted(written.items()):
                if len(at) > 1:
                    lines_at = ", ".join(str(i + 1) for i in sorted(at))
                    faults.append(f"{name}: lines {lines_at} name one address, {number:04X}")
                first = min(at)
                found[f"{segment:04X}:{number:04X}"] = (name, first + 1, statement_text(lines, first))
    return found, faults


def unmoved(cxx, src):
    """What differs when a comment line stands before every line of each
    reporting file that ends a statement or opens a block: the compiled
    object of each file must stay the same, byte for byte."""
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        for name in reporting_files(src):
            text = read(os.path.join(src, name))
            noted = "".join(line + ("\n// a note that moves every line below it" if line.rstrip().endswith((";", "{"))
                                    else "") + "\n" for line in text.split("\n")[:-1])
            if noted == text:
                faults.append(f"{name}: no line to put a comment after")
            objects = []
            for label, body in (("as it is", text), ("with comments", noted)):
                top = os.path.join(tmp, label.replace(" ", "_"))
                os.makedirs(os.path.join(top, os.path.dirname(name)), exist_ok=True)
                with open(os.path.join(top, name), "w", encoding="utf-8") as f:
                    f.write(body)
                subprocess.run([cxx, "-std=c++20", "-O1", "-g0", "-I", os.path.abspath(src), "-c", name, "-o", "made.o"], cwd=top,
                               check=True)
                with open(os.path.join(top, "made.o"), "rb") as f:
                    objects.append(f.read())
            if objects[0] != objects[1]:
                faults.append(f"{name}: a comment added to it changes the program")
    return faults


def messages_in_code(src):
    """The messages that stop a run without an address: the program's
    ERROR: lines and usage, and the texts of start-up failures."""
    texts = []
    paths = [os.path.join(top, name)
             for d in ("front", "convert", "runtime", "dos")
             for top, _, names in os.walk(os.path.join(src, d))
             for name in names]
    for path in sorted(paths):
        text = read(path)
        texts += re.findall(r'PrintText\(ConsoleChannel, "(ERROR: [^"]*)"[,)]', text)
        texts += re.findall(r'PrintLine\(ConsoleChannel, "(ERROR: [^"]*)"[,)]', text)
        texts += re.findall(r'PrintLine\(ConsoleChannel, "  (VARNO [^"]*)"[,)]', text)
        texts += re.findall(r'StartUpFailure\("([^"]+)"\)', text)
        texts += re.findall(r'Put\("(Hit any key[^"]*)"\)', text)
        texts += re.findall(r'\.ascii\s+"\\r\\n(Requires [^"\\]*)\\r\\n"', text)
    return sorted(set(texts))


def parse(path):
    statements, groups, messages = [], {}, []
    entry = None
    for n, line in enumerate(read(path).split("\n"), 1):
        if not line.strip() or line.startswith("#"):
            continue
        m = re.fullmatch(r"([0-9A-F]{4}:[0-9A-F]{4}) (.+) (\w+)", line)
        if m:
            statements.append(m.groups())
        elif line.startswith("== "):
            entry = groups.setdefault(line[3:], {})
        elif line.startswith("-- "):
            entry = {"text": line[3:]}
            messages.append(entry)
        elif entry is not None and re.match(r"(Reports|Cause|Do|Status): ", line):
            key, value = line.split(": ", 1)
            entry[key] = value
        else:
            sys.exit(f"{path}:{n}: not a line of the table: {line}")
    return statements, groups, messages


def check(cxx, src, statements, groups, messages):
    code, faults = addresses(cxx, src)
    table = {a: (piece, group) for a, piece, group in statements}
    if len(table) != len(statements):
        faults.append("an address stands twice in the table")
    for a in sorted(code.keys() - table.keys()):
        name, line, text = code[a]
        faults.append(f"{a} ({name}:{line}) is not in the table: {text}")
    for a in sorted(table.keys() - code.keys()):
        faults.append(f"{a} is in the table but no statement stands there (it moved, or is gone)")
    for a in sorted(table.keys() & code.keys()):
        name, line, text = code[a]
        if table[a][0] not in text:
            faults.append(f"{a} ({name}:{line}) is not {table[a][0]!r} but: {text}")
    known = error_texts(src)
    for name, g in groups.items():
        if set(g) != {"Reports", "Cause", "Do"}:
            faults.append(f"group {name} needs Reports, Cause and Do")
        for r in g.get("Reports", "none").split(", "):
            if r != "none" and r not in known:
                faults.append(f"group {name}: {r!r} is not a text of runtime/errors.hpp")
    used = {group for _, _, group in statements}
    faults += [f"group {g} is not defined" for g in sorted(used - groups.keys())]
    faults += [f"group {g} has no statement" for g in sorted(groups.keys() - used)]
    for m in messages:
        if set(m) != {"text", "Status", "Cause", "Do"}:
            faults.append(f"message {m['text']!r} needs Status, Cause and Do")
    for text in messages_in_code(src):
        if not any(text in m["text"] for m in messages):
            faults.append(f"the message {text!r} of the code is not in the table")
    return faults


def cell(text):
    return text.replace("|", "\\|")


def sentence(text):
    return text[0].upper() + text[1:] if text[0].isalpha() else text


# The groups that VARNO.EXE never meets, left out of its manual: DOS's
# command tail holds 127 bytes.
HOST_ONLY = {"tail"}


def reported(statements, groups):
    """The addresses of each group that can stop a run with a report; the
    statements that never report are no address a user meets."""
    found = {}
    for a, _, g in statements:
        if groups[g]["Reports"] != "none":
            found.setdefault(g, []).append(a)
    return list(found.items())


def markdown(statements, groups, messages):
    out = [README_HEAD, "",
           "A run that cannot go on prints one of the messages below, or a report: an empty line (or the end of",
           "the row of dots), then `TEXT in module VARNO10  at address SSSS:OOOO`, and ends with status 1. The",
           "records written before it are in the mail-merge file. When the console is the screen, a report is",
           "followed by \"Hit any key to return to system\" and waits for a key.", "",
           "| Message | Status | Cause | What to do |", "|---|---|---|---|"]
    for m in messages:
        out.append(f"| \"{cell(m['text'])}\" | {m['Status']} | {cell(sentence(m['Cause']))} | {cell(sentence(m['Do']))} |")
    out += ["", "| Address | Report | Cause | What to do |", "|---|---|---|---|"]
    for name, addrs in reported(statements, groups):
        g = groups[name]
        reports = ", ".join(f"\"{r}\"" for r in g["Reports"].split(", "))
        out.append(f"| {', '.join(addrs)} | {reports} | {cell(sentence(g['Cause']))} | {cell(sentence(g['Do']))} |")
    out += ["", ""]
    return "\n".join(out)


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return text if not text.startswith((".", "'")) else "\\&" + text


def man(statements, groups, messages):
    """The manual's section; a group that VARNO.EXE never meets is left out
    where the page is rendered for DOS (the register dos set)."""
    out = [MAN_HEAD,
           "A run that cannot go on prints a message, or a report",
           ".RI \\(lq text \" in module VARNO10  at address \" SSSS:OOOO \\(rq",
           "and ends with status 1; the records written before it are in the file.",
           "Messages:"]
    for m in messages:
        out += [".TP", ".B " + roff('"' + m["text"].replace('"', '""') + '"'),
                roff(f"Status {m['Status']}. {sentence(m['Cause'])} {sentence(m['Do'])}")]
    out += [".PP", "Reports, by code address:"]
    for name, addrs in reported(statements, groups):
        g = groups[name]
        entry = [".TP", ".B " + roff(", ".join(addrs)), roff(f"{g['Reports']}. {sentence(g['Cause'])} {sentence(g['Do'])}")]
        out += [".if !\\n[dos] \\{\\"] + entry + [".\\}"] if name in HOST_ONLY else entry
    return "\n".join(out) + "\n"


def section(text, head, ends):
    """The span of the section that begins with head, to the next one."""
    start = text.find("\n" + head + "\n")
    if start < 0:
        return None
    start += 1
    end = min([i for i in (text.find(e, start + len(head)) for e in ends) if i >= 0] or [len(text)])
    return start, end + 1 if end < len(text) else end


def main():
    cxx, src = sys.argv[1], sys.argv[2]
    statements, groups, messages = parse(os.path.join(src, "doc/stops.txt"))
    docs = [("README.md", README_HEAD, ["\n## "], markdown(statements, groups, messages)),
            ("varno.1", MAN_HEAD, ["\n.SH "], man(statements, groups, messages))]
    if sys.argv[3:] == ["--unmoved"]:
        faults = unmoved(cxx, src)
        for f in faults:
            print(f)
        return 1 if faults else 0
    if sys.argv[3:] == ["--write"]:
        for name, head, ends, want in docs:
            path = os.path.join(src, name)
            text = read(path)
            span = section(text, head, ends)
            text = text[:span[0]] + want + text[span[1]:]
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return 0
    faults = check(cxx, src, statements, groups, messages)
    for name, head, ends, want in docs:
        text = read(os.path.join(src, name))
        span = section(text, head, ends)
        if span is None:
            faults.append(f"{name} has no section {head!r}")
        elif text[span[0]:span[1]] != want:
            faults.append(f"{name}'s section {head!r} is not what doc/stops.txt gives: "
                          "python3 tests/stops.py c++ . --write")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
