#!/usr/bin/env python3
"""Copy and paste as a user does them: in the demo board's echo room a Chinese line of the
board is selected by dragging the mouse over it, and a middle click pastes it back in
Auto HZ. What goes out must be the line's characters as HZ pairs (as typing them would
send), and the echo must show the same characters: dragging over the echoed line and
pasting it in Off HZ sends exactly the GB2312 bytes of the characters first selected."""
import unittest

from e2e import Session, find_grid, replay

HELP_LINE = b"~{Dc4r5DC?8vWV6<;aT-QyKM;X!#~}"  # the echo room's third line, index 2


class CopyPaste(unittest.TestCase):

    def drag_line(self, s, grid, index, columns=80):
        """Left button down at the line's first cell, up at its last: line-wise drag."""
        y = grid.top + index * grid.line_height + grid.line_height // 2
        x0 = grid.left + grid.char_width // 2
        x1 = grid.left + (columns - 1) * grid.char_width + grid.char_width // 2
        s.xdo("mousemove", str(x0), str(y))
        s.xdo("mousedown", "1")
        s.xdo("mousemove", str((x0 + x1) // 2), str(y))
        s.xdo("mousemove", str(x1), str(y))
        s.xdo("mouseup", "1")

    def middle_click(self, s, grid):
        s.xdo("mousemove", str(grid.left + 40 * grid.char_width),
              str(grid.top + 30 * grid.line_height))
        s.xdo("click", "2")

    def test_select_a_chinese_line_and_paste_it_back(self):
        text = HELP_LINE.decode("hz")
        with Session() as s:
            s.enter_echo_room()
            saved, state = s.save_matching_replay()
            self.assertEqual(saved[2], HELP_LINE)
            start, end = state["lines"][0]["spans"][0]
            grid = find_grid(s.settled_screenshot(), s.geometry(s.main), end)

            # The board's line, selected with the mouse, pasted in Auto HZ.
            self.drag_line(s, grid, 2)
            s.input_mode("a")
            before = len(s.sent())
            s.focus_main()
            self.middle_click(s, grid)
            pairs = bytes(b & 0x7F for b in text.encode("gb2312"))
            self.assertEqual(s.sent_since(before, len(pairs)), pairs)
            s.key("Return")
            self.assertEqual(s.sent_since(before, len(pairs) + 3), pairs + b"\r~{")

            # The echo: "~{" (sent when Auto HZ was chosen), the pairs, CR LF, "~{".
            echoed = s.wait_received(pairs + b"\r\n~{")
            lines = [bytes.fromhex(l["text"]) for l in replay(s.wait_quiet())["lines"]]
            index = lines.index(b"~{" + pairs)

            # The echoed line copies as the same characters: pasted in Off HZ, they go
            # out as their GB2312 bytes.
            self.drag_line(s, grid, index)
            s.input_mode("o")
            before = len(s.sent())
            s.focus_main()
            self.middle_click(s, grid)
            self.assertEqual(s.sent_since(before, len(text.encode("gb2312"))),
                             text.encode("gb2312"))
            self.assertTrue(echoed)


if __name__ == "__main__":
    unittest.main()
