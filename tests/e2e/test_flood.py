#!/usr/bin/env python3
"""A flood on the line: 20 MiB written into the pty as fast as it takes them, lines of 80
characters that each start with a running counter, some with inverse video and an HZ
passage. Meanwhile the user saves the screen: the menu and the file dialog come up within
the same second, and the save shows consecutive lines. At the end the screen holds exactly
what qilfen-replay makes of all the bytes (nothing lost, nothing out of order), and the
resident memory stayed bounded: below 200 MB and no larger after 20 MiB than after 5 MiB,
give or take a little. A sanitizer build is several times slower and keeps freed memory in
quarantine: there the flood is 4 MiB and the memory figures are only shown."""
import json
import os
import select
import subprocess
import threading
import time
import unittest

from e2e import (PATIENCE, REPLAY, PtyLine, Session, read_bytes, resident_kib, saved_lines,
                 wait_for)

INI = "[Ports]\r\nCom1={com1}\r\n"
MIB = 1 << 20
TOTAL = 20 * MIB
SANITIZED_TOTAL = 4 * MIB
COMMAND_AT = 1 * MIB  # written before the user's command
EARLY_AT = 5 * MIB  # the first memory figure compared
FLOOD_DEADLINE = 100.0  # seconds for all of it
MOST_LATENCY = 1.0  # key press to dialog, seconds
MOST_RSS_KIB = 200 * 1000
RSS_SLACK_KIB = 8 * 1024  # far less than the 15 MiB sent in between

ESC = b"\x1b"
FILLER = bytes(c for c in range(0x21, 0x7F) if c != ord("~"))
HZ_TEXT = "洪水测试".encode("gb2312")  # drawn as HZ; the screen keeps the 7-bit bytes
HZ_SEVEN = bytes(b & 0x7F for b in HZ_TEXT)


def fill(n, length):
    start = n % len(FILLER)
    return (FILLER * 2)[start:start + length]


def line(n):
    """The bytes sent for line n and the text the screen keeps of them (80 characters)."""
    head = b"%08d " % n
    if n % 97 == 0:
        middle = b"inverse ~{" + HZ_SEVEN + b"~} "
        text = head + middle + fill(n, 80 - len(head) - len(middle))
        sent = head + ESC + b"[7m" + middle[:7] + ESC + b"[m" + middle[7:] + text[len(
            head) + len(middle):]
    else:
        text = head + fill(n, 80 - len(head))
        sent = text
    assert len(text) == 80
    return sent + b"\r\n", text


def sanitized(pid):
    """Whether the process runs with AddressSanitizer."""
    with open("/proc/%d/maps" % pid) as f:
        return "libasan" in f.read()


def stream(total):
    sent, texts = [], []
    size = 0
    while size < total:
        data, text = line(len(texts))
        sent.append(data)
        texts.append(text)
        size += len(data)
    return b"".join(sent), texts


class Writer(threading.Thread):
    """Writes the bytes into the pty master as fast as it takes them."""

    def __init__(self, fd, data):
        super().__init__(daemon=True)
        self.fd, self.data = fd, data
        self.written = 0
        self.finished = None
        self.error = None
        self.halt = threading.Event()

    def run(self):
        view = memoryview(self.data)
        try:
            while self.written < len(self.data) and not self.halt.is_set():
                if not select.select([], [self.fd], [], 0.1)[1]:
                    continue
                try:
                    self.written += os.write(self.fd, view[self.written:self.written + 65536])
                except BlockingIOError:
                    pass
            self.finished = time.monotonic()
        except OSError as error:
            self.error = error


class Flood(unittest.TestCase):

    def check_consecutive(self, saved, texts):
        """A screen in the middle of the flood: 59 whole lines in order, then the start of
        the next one (the cursor's line)."""
        self.assertEqual(len(saved), 60)
        last = int(saved[58][:8])
        self.assertGreaterEqual(last, 58)
        for index in range(59):
            self.assertEqual(saved[index], texts[last - 58 + index], "line %d" % index)
        self.assertTrue(texts[last + 1].startswith(saved[59]), saved[59])

    def test_flood_with_a_command(self):
        with PtyLine() as pty, Session(ini=INI, far_side=pty.far_side) as s:
            pid = s.qilfen.pid
            checked_memory = not sanitized(pid)
            data, texts = stream(TOTAL if checked_memory else SANITIZED_TOTAL)
            pty.read_until(b"ATZ\r")
            writer = Writer(pty.master, data)
            started = time.monotonic()
            writer.start()
            try:
                wait_for("%d bytes taken" % COMMAND_AT, lambda: writer.written >= COMMAND_AT)

                # "&Screen save to File ..." while the bytes pour in.
                target = s.path("middle.txt")
                before = s.visible_windows()
                pressed = time.monotonic()
                s.key("alt+s")
                popup = wait_for("the Screen menu",
                                 lambda: next(iter(s.visible_windows() - before), None))
                menu_latency = time.monotonic() - pressed
                pressed = time.monotonic()
                s.key("s")
                dialog = s.wait_window("File Save As")
                dialog_latency = time.monotonic() - pressed
                s.wait_gone(popup)
                s.wait_focus(dialog)
                s.type(target)
                s.key("Return")
                s.wait_gone(dialog)
                middle = wait_for("the save in the middle", lambda: read_bytes(target))
                s.focus_main()
                command_time = time.monotonic() - pressed + menu_latency
                print("menu after %.3f s, dialog after %.3f s more" %
                      (menu_latency, dialog_latency))
                self.assertLess(menu_latency + dialog_latency, MOST_LATENCY,
                                "the command waited for the flood")
                self.check_consecutive(saved_lines(middle), texts)

                samples = []  # (bytes written, resident KiB)
                deadline = started + FLOOD_DEADLINE
                while writer.is_alive():
                    samples.append((writer.written, resident_kib(pid)))
                    if time.monotonic() > deadline:
                        self.fail("only %.1f MiB taken in %.0f s" %
                                  (writer.written / MIB, FLOOD_DEADLINE))
                    writer.join(0.1)
            finally:
                writer.halt.set()
                writer.join(PATIENCE)
            self.assertIsNone(writer.error)
            self.assertEqual(writer.written, len(data))
            seconds = writer.finished - started - command_time
            print("%.1f MiB taken in %.1f s (without the command): %.2f MiB/s" %
                  (len(data) / MIB, seconds, len(data) / MIB / seconds))

            wait_for("qilfen to read the rest", lambda: pty.waiting() == 0)
            samples.append((writer.written, resident_kib(pid)))
            early = next((kib for written, kib in samples if written >= EARLY_AT), None)
            late = samples[-1][1]
            peak = max(kib for _, kib in samples)
            print("resident: %s KiB at 5 MiB, %d KiB at the end, %d KiB at most" %
                  (early, late, peak))
            if checked_memory:
                self.assertLess(peak, MOST_RSS_KIB)
                self.assertLess(late - early, RSS_SLACK_KIB, "memory grows with what is sent")

            out = subprocess.run([REPLAY], input=data, capture_output=True, timeout=60,
                                 check=True)
            expected = [bytes.fromhex(row["text"]) for row in json.loads(out.stdout)["lines"]]
            self.assertEqual(expected[:59], texts[-59:], "the replay and the stream agree")
            self.assertEqual(expected[59], b"")
            state = {}

            def matches():
                state["saved"] = saved_lines(s.save_screen())
                return state["saved"] == expected

            try:
                wait_for("a screen save of all the bytes", matches, interval=0.2)
            except AssertionError:
                self.assertEqual(state["saved"], expected)
            self.assertIsNone(s.qilfen.poll())


if __name__ == "__main__":
    unittest.main()
