#!/usr/bin/env python3
"""A board on the network, reached through the emulator's phone book ("--dial
555-0199=127.0.0.1:PORT"): the call's CONNECT stays on the screen, the host's HZ greeting
comes after it, what the user types reaches the host byte for byte; the host hanging up
shows as NO CARRIER, and the user can end the call with the escape "+++" and ATH."""
import contextlib
import queue
import socket
import threading
import time
import unittest

from e2e import PATIENCE, Session

NUMBER = "555-0199"
GUARD = 1.1  # seconds: the emulator's escape guard time (S12=50) and a little
GREETING = "欢迎光临".encode("hz") + b" telnet board\r\n"


class Host:
    """One call on 127.0.0.1: greets, hands what arrives to a queue, sends what it is
    given, and hangs up when told to."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(PATIENCE)
        self.port = self.listener.getsockname()[1]
        self.arrived = queue.Queue()
        self.to_send = queue.Queue()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            call, _ = self.listener.accept()
        except OSError:
            return
        with call:
            call.settimeout(0.05)
            call.sendall(GREETING)
            while True:
                try:
                    data = self.to_send.get_nowait()
                    if data is None:
                        return
                    call.sendall(data)
                except queue.Empty:
                    pass
                try:
                    data = call.recv(4096)
                    if not data:
                        return
                    self.arrived.put(data)
                except socket.timeout:
                    pass
                except OSError:
                    return

    def received(self, count):
        data = b""
        while len(data) < count:
            data += self.arrived.get(timeout=PATIENCE)
        return data

    def close(self):
        self.to_send.put(None)
        self.thread.join(PATIENCE)
        self.listener.close()


class TcpHost(unittest.TestCase):

    @contextlib.contextmanager
    def call(self, host):
        """A session that has dialled the host, seen its greeting and said hello."""
        ini = "[Ports]\r\nCom1={com1}\r\n[Dialing]\r\nPhoneNumber=" + NUMBER + "\r\n"
        with Session(ini=ini, modem=("--dial", "%s=127.0.0.1:%d" % (NUMBER, host.port))) as s:
            s.wait_received(b"\r\nOK\r\n")
            s.dial()
            s.wait_received(GREETING)
            self.assertIn(b"\r\nCONNECT 2400\r\n", s.received())
            s.type("hello")
            s.key("Return")
            self.assertEqual(host.received(6), b"hello\r")
            yield s

    def test_the_host_hangs_up(self):
        host = Host()
        try:
            with self.call(host) as s:
                host.to_send.put(b"bye\r\n")
                host.close()
                s.wait_received(b"NO CARRIER\r\n")
                saved, _ = s.save_matching_replay()
                text = b"\n".join(saved)
                for shown in (b"CONNECT 2400", GREETING[:-2], b"bye", b"NO CARRIER"):
                    self.assertIn(shown, text)
                self.assertLess(text.index(b"CONNECT 2400"), text.index(GREETING[:-2]))
                self.assertEqual(s.sent(), b"ATZ\rATDT" + NUMBER.encode() + b"\r\nhello\r")
        finally:
            host.close()

    def test_the_user_escapes_and_hangs_up(self):
        host = Host()
        try:
            with self.call(host) as s:
                time.sleep(GUARD)  # the silence before the escape is part of it
                s.type("+++")
                s.wait_for_count(b"\r\nOK\r\n", 2)
                s.type("ATH")
                s.key("Return")
                s.wait_for_count(b"\r\nOK\r\n", 3)
                host.thread.join(PATIENCE)
                self.assertFalse(host.thread.is_alive(), "the host saw the call end")
                self.assertTrue(host.arrived.empty(), "the escape is not passed on")
        finally:
            host.close()

if __name__ == "__main__":
    unittest.main()
