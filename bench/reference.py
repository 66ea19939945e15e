"""The reference converter in Python: the same records as varno for files
whose first words carry no double quote (as the generator writes them)."""
import sys


def q(s):
    return b'"' + s.replace(b'"', b'""') + b'"'


def main(source, target):
    with open(source, 'rb') as f, open(target, 'wb') as out:
        record = []
        for raw in f.read().split(b'\r\n'):
            line = raw.strip(b' ')
            if record and line and line.strip(b'*') == b'':
                out.write(b','.join(record) + b'\r\n')
                record = []
                continue
            word = line.split(b' ', 1)[0].upper()
            if word == b'FROM:':
                k = line.find(b',') + 1
                p = line.find(b'(') + 1
                time = line[p:p + 5] if p else line[:5]
                record += [q(line[6:k - 1]), q(line[k + 1:k + 9]), q(time)]
            elif word == b'A:':
                record.append(q(line[2:].strip(b' ')))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
