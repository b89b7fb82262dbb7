#!/usr/bin/env python3
"""Runs qilfen-replay on small inputs and checks the JSON it prints."""
import json
import subprocess
import sys

tool = sys.argv[1]


def replay(data):
    out = subprocess.run([tool], input=data, capture_output=True, timeout=30, check=True)
    return json.loads(out.stdout)


def check(cond, what):
    if not cond:
        sys.exit("FAIL: " + what)


# Text, an HZ passage, inverse video, a bell, and an open span left on a line.
state = replay(b"ab~{VPND~}cd\r\n\x1b[7mxy\x1b[m\a\r\n\x1b[7mz")
lines = state["lines"]
check(len(lines) == 60, "60 lines")
check(len(state["decoded"]["replace"]) == 60 and len(state["decoded"]["keep"]) == 60,
      "60 decoded lines each way")
check(lines[0] == {"text": b"ab~{VPND~}cd".hex(), "spans": []}, "line 0: " + str(lines[0]))
check(lines[1] == {"text": "7879", "spans": [[0, 2]]}, "closed span on line 1")
check(lines[2] == {"text": "7a", "spans": [[0, -1]]}, "open span on line 2")
check(state["decoded"]["replace"][0] == "61622020d6d0cec420206364", "decoded, replaced")
check(state["decoded"]["keep"][0] == "61627e7bd6d0cec47e7d6364", "decoded, kept")
check(state["decoded"]["keep"][1] == "7879", "plain line decodes to itself")
check(state["decoded"]["replace"][3] == "", "empty line")
check(state["cursor"] == {"column": 1, "row": 3}, "cursor " + str(state["cursor"]))
check(state["autoWrap"] is False, "auto-wrap off")
check(state["events"] == {"scrollUp": 0, "repaintErased": 0, "cursorIntoView": 23, "beep": 1},
      "events " + str(state["events"]))

# A line feed on the bottom row drops the top line and scrolls once.
state = replay(b"top\x1b[60;1H\r\n")
check(all(line["text"] != b"top".hex() for line in state["lines"]), "top line dropped")
check(state["cursor"] == {"column": 0, "row": 60}, "cursor on the bottom row")
check(state["events"]["scrollUp"] == 1, "one scroll")

# An odd passage runs over its end delimiter; the decoded copy keeps the line's length.
state = replay(b"~{VP ND~}")
check(state["decoded"]["replace"][0] == "2020d6d0a0cec4fe7d", "odd passage")

state = replay(b"\x1b[7hhello\x1b[2J\x1b[5;10H\x1b[7m")
check(state["autoWrap"] is True, "auto-wrap on")
check(all(line["text"] == "" for line in state["lines"]), "screen erased")
check(state["lines"][4]["spans"] == [[9, -1]], "open span on row 5")
check(state["cursor"] == {"column": 9, "row": 5}, "cursor after H")
check(state["events"] == {"scrollUp": 0, "repaintErased": 1, "cursorIntoView": 9, "beep": 0},
      "events " + str(state["events"]))

empty = replay(b"")
check(empty["cursor"] == {"column": 0, "row": 1}, "fresh cursor")
check(empty["events"]["cursorIntoView"] == 0, "no calls for no input")

bad = subprocess.run([tool, "extra"], capture_output=True, timeout=30)
check(bad.returncode == 2 and bad.stderr and not bad.stdout, "an argument is refused with 2")

# The ANSI profile.
def ansi(data, *args):
    out = subprocess.run([tool, "--profile", "ansi", *args], input=data, capture_output=True,
                         timeout=30, check=True)
    return json.loads(out.stdout)


state = ansi(b"line1\r\nline2\x1bMx\x1b[1;4;33;48;5;200m\xe4\xb8\xad\x1b[0;38:2::1:2:3mz"
             b"\x1b[c\x1b[6n", "--encoding", "utf8", "--size", "20X10")
check(state["size"] == [20, 10] and len(state["lines"]) == 10, "size and ten lines")
check(state["lines"][0]["text"] == "line1x\u4e2dz", "row 0: " + state["lines"][0]["text"])
cells = state["lines"][0]["cells"]
check(cells[5] == [5, "x", 1, -1, -1, ""], "a plain cell is listed: " + str(cells[5]))
check(cells[6] == [6, "\u4e2d", 2, 3, 200, "bu"], "the wide cell, once: " + str(cells[6]))
check(cells[7] == [8, "z", 1, 16777216 + 65536 + 2 * 256 + 3, -1, ""], "direct colour")
check(state["lines"][1] == {"text": "line2", "cells": [[i, c, 1, -1, -1, ""]
                                                       for i, c in enumerate("line2")]}, "row 1")
check(all(line == {"text": "", "cells": []} for line in state["lines"][2:]), "blank rows")
check(state["replies"] == (b"\x1b[?62;22c" + b"\x1b[1;10R").hex(), "replies " + state["replies"])
check(state["cursor"] == {"row": 0, "column": 9, "pendingWrap": False}, str(state["cursor"]))

# GB2312 by default, with HZ; the wrap pending after the last column; reverse and blank
# cells with a colour are listed.
state = ansi(b"~{VP~}\x1b[7m" + b"a" * 78 + b"\x1b[0;44m\x1b[2;1H\x1b[K")
check(state["size"] == [80, 24] and len(state["lines"]) == 24, "80x24 by default")
check(state["lines"][0]["text"] == "\u4e2d" + "a" * 78, "HZ row")
check(state["lines"][0]["cells"][1] == [2, "a", 1, -1, -1, "r"], "reverse flag")
check(state["lines"][1]["cells"] == [[c, " ", 1, -1, 4, ""] for c in range(80)], "erased blue")
check(state["cursor"] == {"row": 1, "column": 0, "pendingWrap": False}, str(state["cursor"]))
state = ansi(b"a" * 80)
check(state["cursor"] == {"row": 0, "column": 79, "pendingWrap": True}, "pending wrap")
state = ansi(b"\xa4\xa4\xa4\xe5", "--encoding", "BIG5")
check(state["lines"][0]["text"] == "\u4e2d\u6587", "Big5")

for args in (["--profile", "vt52"], ["--encoding", "utf-8"], ["--profile", "ansi", "--size", "5x5"],
             ["--profile", "ansi", "--encoding", "latin1"], ["--profile"]):
    bad = subprocess.run([tool, *args], capture_output=True, timeout=30)
    check(bad.returncode == 2 and bad.stderr and not bad.stdout, "refused: " + str(args))
# --profile classic (any case) is the default output, byte for byte.
data = b"ab~{VPND~}cd\r\n\x1b[7mxy\x1b[m\a"
plain = subprocess.run([tool], input=data, capture_output=True, timeout=30).stdout
classic = subprocess.run([tool, "--profile", "Classic"], input=data, capture_output=True,
                         timeout=30).stdout
check(plain == classic and plain, "classic is the default")
print("qilfen-replay OK")
