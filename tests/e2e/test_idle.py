#!/usr/bin/env python3
"""An idle line costs no processor time: qilfen on a pty that the test holds, with nothing
arriving, uses at most 5% of one core over 3 s (user plus system time from /proc); the
same once the far end of the pty has been closed, and the window still answers: a menu
opens and a screen save shows what came before."""
import time
import unittest

from e2e import PATIENCE, PtyLine, Session, cpu_seconds, saved_lines, wait_for

INI = "[Ports]\r\nCom1={com1}\r\n"
WINDOW = 3.0  # seconds measured
MOST_CPU = 0.05  # of one core
LINE = b"idle line check 0123456789"


def settle(pid, interval=0.25):
    """Until the process has used less than the limit over one interval (start-up, a dialog
    going away); the measurement itself comes after."""
    last = [cpu_seconds(pid), time.monotonic()]

    def quiet():
        time.sleep(interval)
        used, now = cpu_seconds(pid), time.monotonic()
        rate = (used - last[0]) / (now - last[1])
        last[:] = [used, now]
        return rate < MOST_CPU

    wait_for("qilfen to settle", quiet, timeout=PATIENCE, interval=0)


def cpu_share(pid):
    """Share of one core that the process uses over the window."""
    before, start = cpu_seconds(pid), time.monotonic()
    time.sleep(WINDOW)  # the measurement itself, not a wait for something
    return (cpu_seconds(pid) - before) / (time.monotonic() - start)


class Idle(unittest.TestCase):

    def test_open_then_far_end_closed(self):
        with PtyLine() as line, Session(ini=INI, far_side=line.far_side) as s:
            pid = s.qilfen.pid
            self.assertEqual(line.read_until(b"ATZ\r"), b"ATZ\r")
            # The port is open and read: a line sent shows on the screen.
            line.write_all(LINE + b"\r\n")
            wait_for("the line on the screen",
                     lambda: saved_lines(s.save_screen())[0] == LINE, interval=0.2)
            line.close_slave()  # qilfen's descriptor is the only one left

            settle(pid)
            share = cpu_share(pid)
            print("idle with the pty open: %.2f%% of one core" % (100 * share))
            self.assertLessEqual(share, MOST_CPU, "CPU while the line is idle")

            line.close_master()
            share = cpu_share(pid)
            print("idle after the far end closed: %.2f%% of one core" % (100 * share))
            self.assertLessEqual(share, MOST_CPU, "CPU after the far end closed")
            self.assertIsNone(s.qilfen.poll())

            popup = s.open_menu("s")
            s.key("Escape")
            s.wait_gone(popup)
            s.focus_main()
            saved = saved_lines(s.save_screen())
            self.assertEqual(len(saved), 60)
            self.assertEqual(saved[0], LINE)
            self.assertEqual(saved[1:], [b""] * 59)
            self.assertIsNone(s.qilfen.poll())


if __name__ == "__main__":
    unittest.main()
