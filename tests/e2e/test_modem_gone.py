#!/usr/bin/env python3
"""The line goes away in the middle of a call (the emulator is killed, as a USB adapter is
pulled): the program keeps running without using the processor, its menus and commands
still work, and it still ends normally."""
import os
import signal
import time
import unittest

from e2e import PATIENCE, Session, cpu_seconds, ini_sections, read_bytes

IDLE_SECONDS = 2.0
MOST_CPU = 0.05  # of one core


class ModemGone(unittest.TestCase):

    def test_killed_emulator_mid_call(self):
        with Session() as s:
            s.enter_echo_room()
            s.wait_quiet()

            os.kill(s.modem.pid, signal.SIGKILL)
            s.modem.wait(PATIENCE)
            pid = s.qilfen.pid
            before = cpu_seconds(pid)
            time.sleep(IDLE_SECONDS)  # the measurement itself, not a wait for something
            used = cpu_seconds(pid) - before
            self.assertLess(used, MOST_CPU * IDLE_SECONDS,
                            "%.2f s of CPU in %.0f s without a line" % (used, IDLE_SECONDS))
            self.assertIsNone(s.qilfen.poll())

            # Typing and a command that writes go nowhere, quietly.
            s.type("lost")
            s.key("Return")
            s.menu("c", "i")
            # A menu opens and closes.
            popup = s.open_menu("s")
            s.key("Escape")
            s.wait_gone(popup)
            s.focus_main()
            # The screen is as the call left it.
            saved, _ = s.save_matching_replay()
            self.assertIn(b"Everything you type comes back exactly as it is.", saved)
            self.assertIsNone(s.qilfen.poll())

            s.dialog("c", "q", "Exit")
            s.key("n")
            self.assertEqual(s.qilfen.wait(PATIENCE), 0)
            settings = ini_sections(read_bytes(s.path("Qilfen.ini")))
            self.assertEqual(len(settings["Terminal Setting"]) + len(settings["Dialing"]), 8)


if __name__ == "__main__":
    unittest.main()
