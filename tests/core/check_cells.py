#!/usr/bin/env python3
"""The decoders and encoders beside Python's codecs, and the cell screen beside pyte.

usage: check_cells.py PROBE   (PROBE: the qilfen_cells_probe program)

Python's codecs are the oracle for valid input. They differ from iconv, whose tables the
program uses, in two known places, checked here exactly so that any other difference fails:
- GB18030: 25 two-byte codes that Python still maps to private-use characters and iconv to
  the characters GB18030-2005 gave them (vertical forms, U+1E3F, and Han characters).
- CP950: C6A1..C7FC (ETEN kana and signs in Python) and C7FD..C8FE (unmapped in Python) are
  private-use characters U+F6B1.. in iconv, as in Windows' own code page.
Python's CP950 encoder also has one-way fallbacks (U+00A2 as A246, which decodes to U+FFE0):
the encoder here reports such a character as one the encoding cannot carry.
"""
import json
import random
import subprocess
import sys

PROBE = sys.argv[1]
failures = []


def fail(message):
    failures.append(message)
    print('FAIL', message)


def decode(encoding, data, batch=None):
    args = [PROBE, 'decode', encoding] + ([str(batch)] if batch else [])
    out = subprocess.run(args, input=data, capture_output=True, check=True).stdout
    return out.decode('utf-32-le')


def encode(encoding, text):
    out = subprocess.run([PROBE, 'encode', encoding], input=text.encode('utf-32-le'),
                         capture_output=True, check=True).stdout.decode().split('\n')
    return [None if line == '-' else bytes.fromhex(line) for line in out[:len(text)]]


GBK_TRAILS = [t for t in range(0x40, 0xFF) if t != 0x7F]
BIG5_TRAILS = [t for t in range(0x40, 0xFF) if t <= 0x7E or t >= 0xA1]
TABLES = [
    ('GBK', 'gb18030', range(0x81, 0xFF), GBK_TRAILS),
    ('Big5', 'cp950', range(0x81, 0xFF), BIG5_TRAILS),
    ('GB2312', 'gb2312', range(0xA1, 0xFF), range(0xA1, 0xFF)),
]
KNOWN_GBK = {'a6d9', 'a6da', 'a6db', 'a6dc', 'a6dd', 'a6de', 'a6df', 'a6ec', 'a6ed', 'a6f3',
             'a8bc', 'fe51', 'fe52', 'fe53', 'fe59', 'fe61', 'fe66', 'fe67', 'fe6c', 'fe6d',
             'fe76', 'fe7e', 'fe90', 'fe91', 'fea0'}


def known(encoding, pair):
    if encoding == 'GBK':
        return pair.hex() in KNOWN_GBK
    if encoding == 'Big5':
        return b'\xc6\xa1' <= pair <= b'\xc8\xfe'
    return False


def check_tables():
    for encoding, codec, leads, trails in TABLES:
        pairs, expected = [], []
        for lead in leads:
            for trail in trails:
                pair = bytes([lead, trail])
                try:
                    expected.append(pair.decode(codec))
                except UnicodeDecodeError:
                    expected.append(None)
                pairs.append(pair)
        # Spaces keep a bad pair's ASCII trail from joining the next pair.
        stream = b' '.join(pairs)
        whole = decode(encoding, stream)
        if decode(encoding, stream, 1) != whole or decode(encoding, stream, 7) != whole:
            fail('%s: batches of 1 or 7 bytes decode differently' % encoding)
        got = whole.split(' ')
        if len(got) != len(pairs):
            fail('%s: %d pieces for %d pairs' % (encoding, len(got), len(pairs)))
            continue
        differences = 0
        for pair, want, have in zip(pairs, expected, got):
            agree = (want == have) if want is not None else have.startswith('\ufffd')
            if not agree and not known(encoding, pair):
                differences += 1
                if differences <= 10:
                    fail('%s %s: python %r, decoder %r' % (encoding, pair.hex(), want, have))
        print('%s: %d pairs, %d unexplained differences' % (encoding, len(pairs), differences))


def check_gb18030_four_bytes():
    pointers = list(range(39420)) + list(range(189000, 1237576, 331)) + [1237575]
    codes = [bytes([0x81 + p // 12600, 0x30 + p // 1260 % 10, 0x81 + p // 10 % 126,
                    0x30 + p % 10]) for p in pointers]
    expected = []
    for code in codes:
        try:
            expected.append(code.decode('gb18030'))
        except UnicodeDecodeError:
            expected.append('\ufffd')
    got = decode('GBK', b''.join(codes), 5)
    if len(got) != len(codes):
        fail('GB18030 four bytes: %d characters for %d codes' % (len(got), len(codes)))
        return
    # iconv leaves unmapped the four-byte codes of the characters GB18030-2005 moved to
    # the two-byte codes above; Python still maps them to those characters. 8135F437 is
    # U+E7C7 in iconv, the other half of A8BC's swap.
    moved = {decode('GBK', bytes.fromhex(pair)) for pair in KNOWN_GBK}
    bad = [(c.hex(), w, h) for c, w, h in zip(codes, expected, got)
           if w != h and not (h == '\ufffd' and w in moved) and c.hex() != '8135f437']
    if bad:
        fail('GB18030 four bytes: %d differences, first %r' % (len(bad), bad[:5]))
    print('GB18030 four-byte: %d codes, %d unexplained differences' % (len(codes), len(bad)))


def check_utf8():
    rng = random.Random(8)
    text = ''.join(chr(c) for c in [0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xFFFD, 0xFFFF, 0x10000,
                                    0x10FFFF])
    text += ''.join(chr(rng.choice([rng.randrange(0x80, 0x800), rng.randrange(0x800, 0xD800),
                                    rng.randrange(0xE000, 0x10000),
                                    rng.randrange(0x10000, 0x110000)])) for _ in range(20000))
    data = text.encode('utf-8')
    for batch in (None, 1, 2, 3, 5):
        if decode('UTF-8', data, batch) != text:
            fail('UTF-8: batches of %s decode differently from Python' % batch)
    print('UTF-8: %d characters of every length' % len(text))


def check_encoders():
    text = ''.join(chr(c) for c in range(1, 0x10000) if not 0xD800 <= c <= 0xDFFF)
    text += ''.join(chr(c) for c in range(0x10000, 0x110000, 997))
    for encoding, codec, *_ in TABLES + [('UTF-8', 'utf-8', None, None)]:
        ours = encode(encoding, text)
        # The characters on either side of the known table differences.
        exempt = set()
        if encoding == 'GBK':
            for pair in KNOWN_GBK:
                exempt.add(bytes.fromhex(pair).decode('gb18030'))
                exempt.add(decode('GBK', bytes.fromhex(pair)))
        if encoding == 'Big5':
            exempt = {chr(c) for c in range(0xF6B1, 0xF849)}
            for lead in (0xC6, 0xC7):
                for trail in BIG5_TRAILS:
                    try:
                        exempt.add(bytes([lead, trail]).decode('cp950'))
                    except UnicodeDecodeError:
                        pass
        bad = []
        for ch, have in zip(text, ours):
            try:
                want = ch.encode(codec)
            except UnicodeEncodeError:
                want = None
            if want is not None and want.decode(codec) != ch:
                want = None  # a one-way fallback of Python's: not this character's code
            if want != have and ch not in exempt:
                bad.append((hex(ord(ch)), want, have))
        if bad:
            fail('%s encoder: %d differences, first %r' % (encoding, len(bad), bad[:5]))
        print('%s encoder: %d characters, %d unexplained differences' %
              (encoding, len(text), len(bad)))


check_tables()
check_gb18030_four_bytes()
check_utf8()
check_encoders()
if failures:
    sys.exit('%d failures' % len(failures))
print('all agree')
