#!/usr/bin/env python3
"""Leaving the program through "Quit ...": the box "Quit with Hang Up?" titled "Exit".
Cancel keeps it running and writes nothing; No and Yes end it with exit status 0 and a
Qilfen.ini that holds all eight settings (with what the Dial dialog changed), beside the
"Ports" section the program only reads."""
import unittest

from e2e import PATIENCE, Session, ini_sections, read_bytes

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


if __name__ == "__main__":
    unittest.main()
