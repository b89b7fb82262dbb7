#!/usr/bin/env python3
"""Replays the fuzz seeds and regression inputs (as received bytes) and a set of generated
streams through qilfen-replay and compares a digest of each output with the one recorded
in data/replay_golden.txt, so that a change of speed changes no observable result.

  replay_golden.py <qilfen-replay> [--update]
"""
import hashlib
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
golden_path = os.path.join(here, "data", "replay_golden.txt")
tool = sys.argv[1]
update = "--update" in sys.argv[2:]

PIECES = [b"\x1b", b"[", b";", b"\r", b"\n", b"\r\n", b"\t", b"\x08", b"\x7f", b"~{", b"~}",
          b"\x1b[7m", b"\x1b[m", b"\x1b[K", b"\x1b[J", b"\x1b[2J", b"\x1b[7h", b"\x1b[7l",
          b"\x1bM", b"\x00", b"\x07", b"\x1b[60;1H"]


def generated(seed, size, erase):
    """A mix of text runs, sequences and controls from a fixed linear congruential generator."""
    state = seed * 2654435761 % 2**32 or 1
    def next_int(n):
        nonlocal state
        state = (state * 1103515245 + 12345) % 2**31
        return (state >> 8) % n
    out = bytearray()
    pieces = PIECES if erase else [p for p in PIECES if b"J" not in p]
    while len(out) < size:
        kind = next_int(20)
        if kind < 9:
            out += bytes(32 + next_int(95) for _ in range(1 + next_int(120)))
        elif kind < 11:
            out += b"\x1b[" + str(next_int(100 if next_int(4) else 100000)).encode()
            if next_int(2):
                out += b";" + str(next_int(99)).encode()
            letters = b"ABCDHfJKhlmqz?" if erase else b"ABCDHfKhlmqz?"
            out += bytes([letters[next_int(len(letters))]])
        elif kind < 12:
            out += bytes(128 + next_int(128) for _ in range(1 + next_int(90)))
        elif kind < 13:
            out += bytes([next_int(256)]) * (1 + next_int(3))
        else:
            out += pieces[next_int(len(pieces))]
    return bytes(out)


def inputs():
    for folder in [kind + "/" + target for kind in ("corpus", "regressions")
                   for target in ("interpreter", "hz_decode", "ini", "dump_reader")]:
        path = os.path.join(root, "tests", "fuzz", folder)
        for name in sorted(os.listdir(path)):
            if not name.startswith("."):
                with open(os.path.join(path, name), "rb") as f:
                    yield folder + "/" + name, f.read()
    for seed in range(12):
        yield "generated/%02d" % seed, generated(seed, 40000, erase=seed % 3 == 0)


def digest(data):
    out = subprocess.run([tool], input=data, capture_output=True, timeout=60, check=True).stdout
    return hashlib.sha256(out).hexdigest()


got = {name: digest(data) for name, data in inputs()}
if update:
    with open(golden_path, "w") as f:
        for name in sorted(got):
            f.write("%s %s\n" % (got[name], name))
    print("wrote %d digests to %s" % (len(got), golden_path))
    sys.exit(0)

want = {}
with open(golden_path) as f:
    for row in f:
        value, name = row.split()
        want[name] = value
failed = [name for name in sorted(want) if got.get(name) != want[name]]
for name in failed:
    print("FAIL: %s: %s" % (name, "missing" if name not in got else "output differs"))
unrecorded = sorted(set(got) - set(want))
if unrecorded:
    print("not recorded yet (run with --update after checking them): " + ", ".join(unrecorded))
print("%d of %d replays as recorded" % (len(want) - len(failed), len(want)))
sys.exit(1 if failed else 0)
