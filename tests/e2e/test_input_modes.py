#!/usr/bin/env python3
"""Typing in the demo board's echo room in each input mode, switched from the "Input Mode"
menu and by the right mouse button: the same keys (letters, a space, a Chinese character,
Backspace, Left, Return) must reach the far side byte for byte as the mode encodes them,
the mode commands must send only what they send ("~{" for Auto HZ), and the echoed lines
must be on the screen as the core makes them of the bytes received."""
import unittest

from e2e import Session

OFF = b"A b\xd6\xd0\x7f\x1b[D\r"  # 中 is 0xD6 0xD0 in GB2312
HZ = b"#A!!#bVP\x08\x1b[D\r"
AUTO = HZ + b"~{"

# (what the user does, what that sends, what the typed keys send afterwards)
STEPS = [
    ("Off HZ from the menu", "o", b"", OFF),
    ("HZ on from the menu", "h", b"", HZ),
    ("Auto HZ from the menu", "a", b"~{", AUTO),
    ("HZ on while in Auto HZ: the ~{ after Return stays", "h", b"", AUTO),
    ("Auto HZ chosen again sends ~{ again", "a", b"~{", AUTO),
    ("right button in Auto HZ: Off HZ", "right", b"", OFF),
    ("right button in Off HZ: HZ on", "right", b"", HZ),
    ("right button in HZ on: Off HZ", "right", b"", OFF),
]


class InputModes(unittest.TestCase):

    def test_typed_bytes_in_each_mode(self):
        with Session() as s:
            s.enter_echo_room()
            s.wait_quiet()
            echoed = s.received()
            for what, switch, switch_sends, typed_sends in STEPS:
                with self.subTest(what):
                    before = len(s.sent())
                    if switch == "right":
                        s.right_click()
                    else:
                        s.input_mode(switch)
                    self.assertEqual(s.sent_since(before, len(switch_sends)), switch_sends)
                    s.focus_main()
                    s.type("A b中")
                    s.key("BackSpace", "Left", "Return")
                    self.assertEqual(s.sent_since(before, len(switch_sends + typed_sends)),
                                     switch_sends + typed_sends)
                    # The echo room sends it all back, with a LF after each CR.
                    echoed += (switch_sends + typed_sends).replace(b"\r", b"\r\n")
                    s.wait_received_all(echoed)
            # The echo of all of it, on the screen: Backspace and Left come back too, and
            # the terminal's BS/DEL blanks the cell it moves to.
            saved, _ = s.save_matching_replay()
            self.assertEqual(saved[7:16], [
                b"A b\xd6 ", b"#A!!#bV ", b"~{#A!!#bV ", b"~{#A!!#bV ", b"~{~{#A!!#bV ",
                b"~{A b\xd6 ", b"#A!!#bV ", b"A b\xd6 ", b""])

    def test_keys_go_out_after_a_click_on_the_status_bar(self):
        """The status bar's fields can be selected with the mouse; the keys stay with the
        terminal after a click on one and after a drag over one."""
        with Session() as s:
            s.enter_echo_room()
            s.wait_quiet()
            x, y, w, h = s.geometry(s.main)
            bar = y + h - 8
            for what, start, end in [("a click", x + 30, x + 30), ("a drag", x + 30, x + w // 2)]:
                with self.subTest(what):
                    s.xdo("mousemove", str(start), str(bar))
                    s.xdo("mousedown", "1")
                    s.xdo("mousemove", str(end), str(bar))
                    s.xdo("mouseup", "1")
                    before = len(s.sent())
                    s.type("ok")
                    self.assertEqual(s.sent_since(before, 2), b"ok")

    def test_a_menu_closed_with_escape_gives_the_keyboard_back(self):
        """Alt+C, Escape (no window manager to take the keyboard back), then a letter:
        the letter goes to the line; it opens no menu."""
        with Session() as s:
            s.wait_received(b"\r\nOK\r\n")
            popup = s.open_menu("c")
            s.key("Escape")
            s.wait_gone(popup)
            before = len(s.sent())
            windows = s.visible_windows()
            s.type("s")
            self.assertEqual(s.sent_since(before, 1), b"s")
            self.assertEqual(s.visible_windows(), windows, "a menu opened")


if __name__ == "__main__":
    unittest.main()
