#!/usr/bin/env python3
"""Lines beyond the local port, with the real qilfen: a telnet board written here (the
options a board asks for, the window's rows told at start and after a resize, IAC in the
received text), and a shell run by exec: on a pty (typing, the window size, its end)."""
import os
import queue
import socket
import struct
import subprocess
import threading
import time
import unittest

from e2e import PATIENCE, QILFEN, Session, read_bytes, wait_for

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA, NAWS = 0, 1, 3, 31
INI = "[Terminal Setting]\r\nModem Initial Sequence=\r\n"


class Board:
    """One telnet client on 127.0.0.1: asks for the window size and 8-bit text, keeps what
    comes, sends what it is given."""

    HELLO = bytes([IAC, DO, NAWS, IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, BINARY,
                   IAC, WILL, BINARY])

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(PATIENCE)
        self.port = self.listener.getsockname()[1]
        self.received = b""
        self.lock = threading.Lock()
        self.to_send = queue.Queue()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            call, _ = self.listener.accept()
        except OSError:
            return
        with call:
            call.settimeout(0.05)
            call.sendall(self.HELLO)
            while True:
                with_data = None
                try:
                    with_data = self.to_send.get_nowait()
                except queue.Empty:
                    pass
                if with_data is not None:
                    call.sendall(with_data)
                try:
                    data = call.recv(4096)
                    if not data:
                        return
                    with self.lock:
                        self.received += data
                except socket.timeout:
                    pass
                except OSError:
                    return

    def heard(self):
        with self.lock:
            return self.received

    def sizes(self):
        """Each NAWS the client sent, as (columns, rows)."""
        data, found, at = self.heard(), [], 0
        marker = bytes([IAC, SB, NAWS])
        while (at := data.find(marker, at)) >= 0:
            body = data[at + 3:at + 7]
            if len(body) == 4:
                found.append(struct.unpack(">HH", body))
            at += 3
        return found


class NetworkLines(unittest.TestCase):
    def test_telnet_board(self):
        board = Board()
        address = "telnet://127.0.0.1:%d" % board.port
        with Session(ini=INI, far_side=lambda s: "",
                     command=[QILFEN, address, "--log-raw", "raw.log"]) as s:
            hello = board.heard
            wait_for("the board's options answered",
                     lambda: bytes([IAC, WILL, NAWS]) in hello() and
                     bytes([IAC, DO, BINARY]) in hello() and bytes([IAC, WILL, BINARY]) in hello())
            first = wait_for("a window size", lambda: board.sizes())[0]
            self.assertEqual(first[0], 80)
            self.assertTrue(5 <= first[1] <= 60, first)
            s.xdo("windowsize", s.main, "1000", "900")
            bigger = wait_for("the size after a resize",
                              lambda: [size for size in board.sizes() if size[1] > first[1]])
            self.assertEqual(bigger[-1][0], 80)
            self.assertLessEqual(bigger[-1][1], 60)

            # IAC doubled by the board arrives as one 0xFF among 8-bit text.
            board.to_send.put(b"\xff\xff\xb0\xa1 board\r\n")
            wait_for("the text in the raw log",
                     lambda: b"\xff\xb0\xa1 board" in read_bytes(s.path("raw.log")))
            self.assertNotIn(b"\xff\xff", read_bytes(s.path("raw.log")))
            s.type("guest")
            s.key("Return")
            wait_for("the typed name", lambda: b"guest\r" in board.heard())

    def test_telnet_board_ansi(self):
        board = Board()
        address = "telnet://127.0.0.1:%d" % board.port
        with Session(ini=INI, far_side=lambda s: "",
                     command=[QILFEN, address, "--profile", "ansi"]) as s:
            first = wait_for("a window size", lambda: board.sizes())[-1]
            s.xdo("windowsize", s.main, "1250", "900")
            wider = wait_for("the size after a resize",
                             lambda: [size for size in board.sizes()
                                      if size[0] > first[0] and size[1] > first[1]])
            self.assertGreater(wider[-1][0], 80)  # the ANSI screen's own columns

    def test_demo_board_by_telnet(self):
        board_program = os.path.join(os.path.dirname(QILFEN), "tools", "modem", "qilfen-board")
        board = subprocess.Popen([board_program, "--port", "0"], stdout=subprocess.PIPE,
                                 start_new_session=True)
        try:
            line = board.stdout.readline().decode()
            self.assertTrue(line.startswith("qilfen-board: 127.0.0.1:"), line)
            address = "telnet://" + line.split(": ", 1)[1].strip()
            with Session(ini=INI, far_side=lambda s: "",
                         command=[QILFEN, address, "--log-raw", "raw.log"]) as s:
                wait_for("the board's menu",
                         lambda: b"Qilfen HZ demo board" in read_bytes(s.path("raw.log")))
                s.type("4")
                s.key("Return")
                wait_for("the board's goodbye",
                         lambda: b"Goodbye, come again!" in read_bytes(s.path("raw.log")))
        finally:
            board.terminate()
            board.wait(PATIENCE)
            board.stdout.close()

    def test_connection_written_back(self):
        connections = ("[shell]\r\nAddress=exec:/bin/sh\r\nBaud=96\r\n"
                       "[other]\r\nAddress=tcp://127.0.0.1:9\r\n")
        def far_side(session):
            with open(session.path("Qilfen-connections.ini"), "w") as f:
                f.write(connections)
            return ""

        with Session(ini=INI, far_side=far_side,
                     command=[QILFEN, "--connect", "shell", "--baud", "19200"]) as s:
            ini_before = read_bytes(s.path("Qilfen.ini"))
            s.key("ctrl+plus")  # a larger font: an option of this connection
            s.dialog("c", "q", "Exit")
            s.key("n")
            self.assertEqual(s.qilfen.wait(PATIENCE), 0)
            text = read_bytes(s.path("Qilfen-connections.ini")).decode()
            self.assertIn("Font Size=", text)
            self.assertIn("Baud=96", text)  # the command line's rate was for that run
            self.assertLess(text.index("[shell]"), text.index("[other]"))
            self.assertEqual(read_bytes(s.path("Qilfen.ini")), ini_before)

    def test_exec_shell(self):
        with Session(ini=INI, far_side=lambda s: "",
                     command=[QILFEN, "--port", "exec:/bin/sh"]) as s:
            time.sleep(0.5)  # the shell's prompt
            s.type("stty size > size.txt; echo $TERM > term.txt; exit")
            s.key("Return")
            size = wait_for("the shell's window size", lambda: read_bytes(s.path("size.txt")))
            rows, columns = map(int, size.split())
            self.assertEqual(columns, 80)
            self.assertTrue(5 <= rows <= 60, size)
            self.assertEqual(read_bytes(s.path("term.txt")), b"vt100\n")
            time.sleep(0.5)
            self.assertIsNone(s.qilfen.poll())  # the program's end is not Qilfen's


if __name__ == "__main__":
    unittest.main()
