#!/usr/bin/env python3
"""A call to the demo board as a user makes it: the init string at start, the modem's OK,
"Dial ..." with the number from Qilfen.ini, the board's menu and its poems. Each screen is
saved through "Screen save to File ..." and must hold exactly what the core makes of the
bytes the emulator sent, and a screenshot must show every Chinese character of it drawn:
ink in its two cells, the same picture for the same character, a different one for a
different character, never an empty box, and no ink where the line holds blanks."""
import unittest

from e2e import DEMO_NUMBER, Session, check_drawn


class DemoBoard(unittest.TestCase):

    def test_init_dial_menu_and_poems(self):
        with Session() as s:
            # At start: the init string, then the modem's answer on the screen.
            s.wait_sent("the init string", lambda sent: sent == b"ATZ\r")
            s.wait_received(b"\r\nOK\r\n")
            saved, _ = s.save_matching_replay()
            self.assertEqual(saved[:2], [b"ATZ", b"OK"])

            # "Dial ..." with the prefix and number from the settings, OK.
            s.dial()
            s.wait_sent("the dial", lambda sent: sent == b"ATZ\rATDT" + DEMO_NUMBER.encode() +
                        b"\r\n")
            s.wait_received(b"Enter: ")
            self.assertIn(b"ATDT555-0100\r\r\nCONNECT 2400\r\n", s.received(),
                          "the modem connects at the rate the terminal set (24 x 100)")
            saved, state = s.save_matching_replay()
            self.assertTrue(saved[0].startswith(b" ~{VPND5gWS2<8f@8~}  Qilfen HZ demo board"))
            self.assertEqual(saved[5], b"  1  ~{LFJ+A=JW~}           Two Tang poems")
            check_drawn(self, s, state)

            # Choice 1: the poems.
            s.type("1")
            s.key("Return")
            s.wait_received(b"Press Enter for the menu. ")
            saved, state = s.save_matching_replay()
            self.assertIn(b"Two Tang poems", saved[0])
            self.assertIn(b"Quiet Night Thought, Li Bai", saved[2])
            check_drawn(self, s, state)


if __name__ == "__main__":
    unittest.main()
