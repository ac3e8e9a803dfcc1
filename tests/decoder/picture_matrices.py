#!/usr/bin/env python3
"""Moves the quantiser matrices of an MPEG-2 elementary stream from its sequence headers into
one quant matrix extension after the first picture's coding extension: every sequence header
then loads none, and the matrices hold from that picture on (until a sequence header ends
them).   picture_matrices.py IN.m2v OUT.m2v"""
import sys


def bits_of(data):
    return ''.join(f'{b:08b}' for b in data)


def bytes_of(bits):
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def start_codes(data):
    at = data.find(b'\x00\x00\x01')
    while at >= 0:
        yield at
        at = data.find(b'\x00\x00\x01', at + 3)


def main(source, target):
    data = open(source, 'rb').read()
    codes = list(start_codes(data)) + [len(data)]
    out, matrices, inserted, picture_seen = bytearray(), None, False, False
    for at, end in zip(codes, codes[1:]):
        unit = data[at:end]
        code = unit[3] if len(unit) > 3 else -1
        if code == 0xB3:
            bits = bits_of(unit[4:])
            head, rest = bits[:62], bits[62:]
            loaded = ''
            for _ in range(2):  # intra, then non-intra
                if rest[0] == '1':
                    loaded += rest[:513]
                    rest = rest[513:]
                else:
                    loaded += '0'
                    rest = rest[1:]
            matrices = matrices or loaded
            unit = unit[:4] + bytes_of(head + '00')
        out += unit
        if code == 0x00:
            picture_seen = True
        if code == 0xB5 and picture_seen and not inserted and unit[4] >> 4 == 8:
            out += b'\x00\x00\x01\xb5' + bytes_of('0011' + matrices + '00')
            inserted = True
    if not inserted or matrices is None or '1' not in matrices[:1] + matrices[-513:-512]:
        sys.exit('picture_matrices.py: no sequence matrices or no picture coding extension')
    open(target, 'wb').write(out)


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
