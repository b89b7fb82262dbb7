#!/usr/bin/env python3
"""A session logged from the command line (--log FILE --log-timestamps) as a user reads
it afterwards: UTF-8 text, each row the board draws by cursor addressing on a line of its
own, its HZ passages as Chinese and no delimiters, a timestamp at each line start that
never goes back, and everything up to the far end hanging up (NO CARRIER) in the file."""
import datetime
import re
import unittest

from e2e import QILFEN, Session, read_bytes, wait_for

STAMPED = re.compile(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}) (.*)")
TITLE = b" ~{VPND5gWS2<8f@8~}  Qilfen HZ demo board"
CHOICE_1 = b"  1  ~{LFJ+A=JW~}           Two Tang poems"


class CaptureLog(unittest.TestCase):

    def test_logged_session_until_the_far_end_hangs_up(self):
        with Session(command=[QILFEN, "--log", "session.txt", "--log-timestamps"]) as s:
            log = s.path("session.txt")
            s.wait_received(b"\r\nOK\r\n")
            s.dial()
            s.wait_received(b"Enter: ")
            s.type("4")
            s.key("Return")
            s.wait_received(b"NO CARRIER")
            s.wait_quiet()
            wait_for("NO CARRIER in the log", lambda: b"NO CARRIER" in read_bytes(log))
            text = read_bytes(log).decode("utf-8")

        stamps, lines = [], []
        for line in text.split("\n")[:-1]:
            m = STAMPED.fullmatch(line)
            self.assertIsNotNone(m, "a line without its timestamp: %r" % line)
            stamps.append(datetime.datetime.fromisoformat(m.group(1)))
            lines.append(m.group(2))
        self.assertEqual(stamps, sorted(stamps), "timestamps go back")
        self.assertLess(stamps[0], stamps[-1])
        for hz in (TITLE, CHOICE_1):
            self.assertIn(hz.decode("hz").rstrip(" "), lines)
        self.assertFalse(any("~{" in l or "~}" in l for l in lines), lines)
        self.assertIn("NO CARRIER", lines)
        self.assertLess(lines.index(TITLE.decode("hz").rstrip(" ")), lines.index("NO CARRIER"))


if __name__ == "__main__":
    unittest.main()
