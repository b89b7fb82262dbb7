#!/usr/bin/env python3
"""A user points Com1 at another device in the Configuration dialog and picks a rate none
of the four buttons offers: the rate typed into "Other" selects it, the pty path is typed
into "Device", Ok. The port then runs on that device at 115200 (tcgetattr on the pty), the
status bar shows the same as it does when the program starts on those settings, and Quit
keeps the device and the rate in Qilfen.ini."""
import termios
import unittest

from e2e import PATIENCE, PtyLine, Session, ini_sections, read_bytes, wait_for

INI = "[Ports]\r\nCom1={com1}\r\n[Terminal Setting]\r\nBaud=24\r\n"
STATUS_BAR = 22  # pixels at the bottom of the window that the status bar takes at least

# Tab stops of the dialog from its first one ("1200"): the rate field of "Other" is the
# fifth after it, the "Device" box the eleventh after that.
TABS_TO_RATE = 5
TABS_RATE_TO_DEVICE = 11


def speed(fd):
    attrs = termios.tcgetattr(fd)
    return attrs[4], attrs[5]


def status_bar(session):
    image = session.settled_screenshot()
    x, y, w, h = session.geometry(session.main)
    start = ((y + h - STATUS_BAR) * image.width + x) * 3
    return b"".join(image.rgb[start + row * image.width * 3:start + row * image.width * 3 + w * 3]
                    for row in range(STATUS_BAR))


class ConfigureDevice(unittest.TestCase):

    def test_typed_device_and_other_rate(self):
        with PtyLine() as first, PtyLine() as target, \
                Session(ini=INI, far_side=first.far_side) as s:
            wait_for("the first pty at 2400", lambda: speed(first.slave) ==
                     (termios.B2400, termios.B2400))
            before = status_bar(s)

            # Configure is the menu's first item, active as the menu opens from the keyboard.
            window = s.dialog("c", "Return", "Configuration")
            s.key(*["Tab"] * TABS_TO_RATE)
            s.type("115200")
            s.key(*["Tab"] * TABS_RATE_TO_DEVICE, "ctrl+a")
            s.type(target.device)
            s.key("alt+k")
            s.wait_gone(window)
            s.focus_main()

            wait_for("the new device at 115200", lambda: speed(target.slave) ==
                     (termios.B115200, termios.B115200))
            configured = status_bar(s)
            self.assertNotEqual(configured, before, "the status bar did not change")
            # What the user types now goes to the new device.
            s.type("hello")
            target.read_until(b"hello")

            s.dialog("c", "q", "Exit")
            s.key("n")
            self.assertEqual(s.qilfen.wait(PATIENCE), 0)
            settings = ini_sections(read_bytes(s.path("Qilfen.ini")))
            self.assertEqual(settings["Ports"]["Com1"], target.device)
            self.assertEqual(settings["Terminal Setting"]["Baud"], "1152")

            # Started again on what was kept: the same line, the same status bar.
            s.start_qilfen()
            wait_for("the device at 115200 after the restart", lambda: speed(target.slave) ==
                     (termios.B115200, termios.B115200))
            wait_for("the status bar of a start on those settings",
                     lambda: status_bar(s) == configured)


if __name__ == "__main__":
    unittest.main()
