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
print("qilfen-replay OK")
