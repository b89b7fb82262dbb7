#!/usr/bin/env python3
"""Leaving the program through "Quit ...": the box "Quit with Hang Up?" titled "Exit".
Cancel keeps it running and writes nothing; No and Yes end it with exit status 0 and a
Qilfen.ini that holds all eight settings (with what the Dial dialog changed), beside the
"Ports" section the program only reads."""
import os
import time
import unittest

from e2e import PATIENCE, PtyLine, Session, ini_sections, read_bytes

DEFAULTS = {
    "Terminal Setting": {"Comm Port": "1", "Baud": "24", "Parity": "n", "Stop Bits": "1",
                         "Data Bits": "8", "Modem Initial Sequence": "ATZ"},
    "Dialing": {"DialStart": "ATDT", "PhoneNumber": "555-0100"},
}


def quit_box(session):
    return session.dialog("c", "q", "Exit")


class Quit(unittest.TestCase):

    def check_settings(self, session, dialing):
        data = read_bytes(session.path("Qilfen.ini"))
        sections = ini_sections(data)
        self.assertEqual(sections["Terminal Setting"], DEFAULTS["Terminal Setting"])
        self.assertEqual(sections["Dialing"], dialing)
        self.assertEqual(sections["Ports"], {"Com1": session.path("modem")})
        self.assertNotIn(b"\n", data.replace(b"\r\n", b""), "the file keeps its CR LF")

    def test_cancel_then_no(self):
        with Session() as s:
            s.wait_received(b"\r\nOK\r\n")
            ini = read_bytes(s.path("Qilfen.ini"))
            box = quit_box(s)
            s.key("Escape")  # Cancel
            s.wait_gone(box)
            s.focus_main()
            # Still running, with the port: a command still reaches the modem.
            s.menu("c", "i")
            s.wait_sent("the init string again", lambda sent: sent == b"ATZ\rATZ\r")
            self.assertIsNone(s.qilfen.poll())
            self.assertEqual(read_bytes(s.path("Qilfen.ini")), ini, "Cancel writes nothing")

            quit_box(s)
            s.key("n")
            self.assertEqual(s.qilfen.wait(PATIENCE), 0)
            self.check_settings(s, DEFAULTS["Dialing"])

    def test_dial_changes_then_yes(self):
        with Session() as s:
            s.wait_received(b"\r\nOK\r\n")
            window = s.dialog("c", "d", "Dial")
            s.type("555-0123")  # the number field opens focused, its text selected
            s.key("shift+Tab")  # to the dial prefix, selected
            s.type("ATDP")
            s.key("alt+o")
            s.wait_gone(window)
            s.wait_sent("the dial", lambda sent: sent == b"ATZ\rATDP555-0123\r\n")
            s.wait_received(b"NO ANSWER\r\n")
            s.focus_main()
            quit_box(s)
            s.key("y")
            self.assertEqual(s.qilfen.wait(PATIENCE), 0)
            self.check_settings(s, {"DialStart": "ATDP", "PhoneNumber": "555-0123"})

    def test_quit_ends_soon_while_a_long_line_waits_for_a_stalled_line(self):
        """One 4 MB line dumped at 2400 baud to a far end that reads nothing: the quit
        box names the dump, and No ends the program within what the line holds queued
        (about a second of it) and a second, not after the line."""
        with PtyLine() as pty, Session(ini="[Ports]\r\nCom1={com1}\r\n",
                                       far_side=pty.far_side) as s:
            pty.read_until(b"ATZ\r")
            path = s.path("one-line.txt")
            with open(path, "wb") as f:
                f.write(b"x" * (4 << 20) + b"\n")
            dialog = s.dialog("s", "f", "File Open")
            s.type(path)
            s.key("Return")
            s.wait_gone(dialog)
            s.focus_main()
            time.sleep(1.0)  # the pty's own buffer fills; from here on the line stalls
            quit_box(s)
            s.key("n")
            asked = time.monotonic()
            try:
                code = s.qilfen.wait(15)
            finally:
                os.remove(path)
            took = time.monotonic() - asked
            print("ended %.2f s after the answer" % took)
            self.assertEqual(code, 0)
            self.assertLess(took, 5.0)


if __name__ == "__main__":
    unittest.main()
