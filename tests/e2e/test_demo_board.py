#!/usr/bin/env python3
"""A call to the demo board as a user makes it: the init string at start, the modem's OK,
"Dial ..." with the number from Qilfen.ini, the board's menu and its poems. Each screen is
saved through "Screen save to File ..." and must hold exactly what the core makes of the
bytes the emulator sent, and a screenshot must show every Chinese character of it drawn:
ink in its two cells, the same picture for the same character, a different one for a
different character, never an empty box, and no ink where the line holds blanks."""
import unittest

from e2e import (DEMO_NUMBER, Session, block_difference, find_grid, gb2312_pairs, ink_count,
                 looks_like_tofu)


def check_drawn(test, session, state):
    """The screenshot against the replayed state of the screen on show (Off HZ mode: the
    delimiters are drawn as blanks)."""
    image = session.screenshot()
    window = session.geometry(session.main)
    title_spans = state["lines"][0]["spans"]
    test.assertEqual(len(title_spans), 1, "the board's title bar is one inverse span")
    start, end = title_spans[0]
    test.assertEqual(start, 0)
    grid = find_grid(image, window, end)
    test.assertGreaterEqual(grid.char_width, 5)
    test.assertGreaterEqual(grid.line_height, 10)
    rows_on_view = (window[1] + window[3] - grid.top) // grid.line_height - 2
    cursor_index = state["cursor"]["row"] - 1
    cursor_column = state["cursor"]["column"]
    cell_pixels = grid.char_width * grid.line_height

    pictures = {}
    for index, hex_line in enumerate(state["decoded"]["replace"][1:rows_on_view], start=1):
        decoded = bytes.fromhex(hex_line)
        pairs = dict(gb2312_pairs(decoded))
        column = 0
        while column < 80:
            where = "line %d column %d" % (index, column)
            if column in pairs:
                block = grid.cell_block(image, index, column, 2)
                ink = ink_count(block)
                test.assertGreaterEqual(ink, 4, where + ": a Chinese character with no ink")
                test.assertLess(ink, cell_pixels, where + ": a Chinese character all ink")
                faint = grid.cell_block(image, index, column, 2, threshold=240)
                test.assertFalse(looks_like_tofu(faint), where + ": an empty box for a character")
                pictures.setdefault(pairs[column], []).append((where, block))
                column += 2
                continue
            # The caret: a bar under the cursor's cell (Off HZ) or at its left (HZ modes).
            near_caret = index - cursor_index in (0, 1) and abs(column - cursor_column) <= 1
            byte = decoded[column] if column < len(decoded) else 0x20
            if not near_caret:
                ink = ink_count(grid.cell_block(image, index, column))
                if byte == 0x20:
                    test.assertEqual(ink, 0, where + ": ink in a blank cell")
                elif 0x21 <= byte <= 0x7E:
                    test.assertGreater(ink, 0, where + ": %r not drawn" % chr(byte))
            column += 1

    test.assertGreaterEqual(len(pictures), 8, "Chinese characters on the screen")
    for pair, seen in pictures.items():
        first_where, first = seen[0]
        for where, block in seen[1:]:
            test.assertLessEqual(block_difference(first, block), cell_pixels // 25,
                                 "%s and %s: one character, two pictures" % (first_where, where))
    codes = sorted(pictures)
    for i, a in enumerate(codes):
        for b in codes[i + 1:]:
            block_a, block_b = pictures[a][0][1], pictures[b][0][1]
            # Small marks such as the ideographic comma and full stop differ in few pixels.
            least = max(3, min(ink_count(block_a), ink_count(block_b)) // 3)
            test.assertGreaterEqual(
                block_difference(block_a, block_b), least, "%s (%s) and %s (%s) look the same" %
                (pictures[a][0][0], a.decode("gb2312"), pictures[b][0][0], b.decode("gb2312")))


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
