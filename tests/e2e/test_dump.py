#!/usr/bin/env python3
"""File dump of a 200 MB file (mostly holes, with islands of text lines) to a pty whose far
end reads slowly. While it runs, the Screen menu opens at once, again and again; the
resident memory stays within a few MB of what it was once the dump had begun (the file
dialog and the first menu keep memory of their own); the far end gets every byte
the dump sends, in order. A second dump, held by a far end that reads nothing, ends with
"Stop Dump" after the line it was sending. A sanitizer build keeps freed memory in
quarantine: there the memory figures are only shown."""
import os
import threading
import time
import unittest

from e2e import PATIENCE, PtyLine, Session, resident_kib, wait_for

INI = "[Ports]\r\nCom1={com1}\r\n"
SIZE = 200 << 20
EVERY = 4 << 20
MOST_MENU_LATENCY = 1.0  # seconds, generous: menus open within 100 ms on this machine
MOST_RSS_GROWTH_KIB = 8 * 1024


def sanitized(pid):
    with open("/proc/%d/maps" % pid) as f:
        return "libasan" in f.read()


def sparse_file(path):
    """Holes with islands of lines (some longer than 80 characters); what the dump sends."""
    expected = []
    with open(path, "wb") as f:
        f.truncate(SIZE)
        for at in range(EVERY, SIZE, EVERY):
            island = [b"\n"]
            expected.append(b"\r")  # the hole before it: a line that starts with NUL
            for n in range(100):
                text = b"%d:%d " % (at, n) + b"h" * (200 if n % 3 == 0 else 40)
                island.append(text + (b"\r\n" if n % 2 else b"\n"))
                expected.append(text + b"\r")
            f.seek(at)
            f.write(b"".join(island))
    expected.append(b"\r")  # the hole at the end, a last line without an end
    return b"".join(expected)


class Reader(threading.Thread):
    """The far end: reads a little at a time, or nothing while paused."""

    def __init__(self, fd, chunk, pause):
        super().__init__(daemon=True)
        self.fd, self.chunk, self.pause = fd, chunk, pause
        self.data = bytearray()
        self.lock = threading.Lock()
        self.reading = threading.Event()
        self.reading.set()
        self.halt = threading.Event()

    def run(self):
        while not self.halt.is_set():
            if not self.reading.wait(0.05):
                continue
            try:
                got = os.read(self.fd, self.chunk)
            except BlockingIOError:
                got = b""
            if got:
                with self.lock:
                    self.data += got
            time.sleep(self.pause)

    def size(self):
        with self.lock:
            return len(self.data)

    def bytes(self):
        with self.lock:
            return bytes(self.data)


class Dump(unittest.TestCase):

    def start_dump(self, s, path):
        dialog = s.dialog("s", "f", "File Open")
        s.type(path)
        s.key("Return")
        s.wait_gone(dialog)
        s.focus_main()

    def test_large_file_to_a_slow_line(self):
        with PtyLine() as pty, Session(ini=INI, far_side=pty.far_side) as s:
            pid = s.qilfen.pid
            pty.read_until(b"ATZ\r")
            path = s.path("big.txt")
            expected = sparse_file(path)
            reader = Reader(pty.master, 1024, 0.01)  # about 100 KB/s
            reader.start()
            try:
                idle = resident_kib(pid)
                self.start_dump(s, path)
                # The file dialog and the first menu leave memory of their own behind.
                popup = s.open_menu("s")
                s.key("Escape")
                s.wait_gone(popup)
                s.focus_main()
                before = resident_kib(pid)
                peak, latencies = before, []
                end = time.monotonic() + 120
                while reader.size() < len(expected) and time.monotonic() < end:
                    peak = max(peak, resident_kib(pid))
                    if len(latencies) < 5 and reader.size() > (len(latencies) + 1) * len(expected) // 8:
                        pressed = time.monotonic()
                        popup = s.open_menu("s")
                        latencies.append(time.monotonic() - pressed)
                        s.key("Escape")
                        s.wait_gone(popup)
                        s.focus_main()
                    time.sleep(0.05)
                peak = max(peak, resident_kib(pid))
                time.sleep(0.5)  # nothing more comes
                got = reader.bytes()
            finally:
                reader.halt.set()
                reader.join(PATIENCE)
                os.remove(path)  # kept artifacts would copy it without its holes
            print("resident %d KiB before the dump, %d KiB once it ran, %d KiB at most; "
                  "menu after %s s" %
                  (idle, before, peak, ", ".join("%.3f" % t for t in latencies)))
            self.assertEqual(len(got), len(expected))
            self.assertTrue(got == expected, "the far end got other bytes")
            self.assertEqual(len(latencies), 5)
            self.assertLess(max(latencies), MOST_MENU_LATENCY)
            if not sanitized(pid):
                self.assertLess(peak - before, MOST_RSS_GROWTH_KIB)
            self.assertIsNone(s.qilfen.poll())

    def test_stop_dump_ends_after_a_line(self):
        with PtyLine() as pty, Session(ini=INI, far_side=pty.far_side) as s:
            pty.read_until(b"ATZ\r")
            path = s.path("lines.txt")
            lines = [b"%06d " % n + b"s" * 300 for n in range(20000)]
            with open(path, "wb") as f:
                f.write(b"".join(line + b"\r\n" for line in lines))
            reader = Reader(pty.master, 4096, 0.001)
            reader.reading.clear()  # the line is held: nothing drains
            reader.start()
            try:
                self.start_dump(s, path)
                time.sleep(0.5)
                s.menu("s", "t")  # "Stop Dump"
                reader.reading.set()

                def quiet():
                    size = reader.size()
                    time.sleep(0.5)
                    return size > 0 and reader.size() == size

                wait_for("the far end to get the rest", quiet, timeout=30)
                got = reader.bytes()
            finally:
                reader.halt.set()
                reader.join(PATIENCE)
            sent = [line + b"\r" for line in lines]
            whole = b"".join(sent)
            self.assertTrue(got.endswith(b"\r"), got[-40:])
            self.assertLess(len(got), len(whole))
            self.assertEqual(got, whole[:len(got)])
            print("stopped after %d of %d lines" % (got.count(b"\r"), len(lines)))
            self.assertIsNone(s.qilfen.poll())


if __name__ == "__main__":
    unittest.main()
