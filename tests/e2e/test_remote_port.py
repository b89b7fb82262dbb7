#!/usr/bin/env python3
"""A serial port on another machine, as ser2net serves it over RFC 2217: Debian's ser2net
on a free loopback port with a pty made here as its device. qilfen opened with
"--port rfc2217://127.0.0.1:PORT --baud 115200" sets the far pty to 115200, every byte
value passes both ways, and a rate chosen in Configure reaches the pty."""
import shutil
import socket
import termios
import time
import unittest

from e2e import PATIENCE, QILFEN, PtyLine, Session, read_bytes, wait_for

INI = "[Terminal Setting]\r\nModem Initial Sequence=\r\nBaud=96\r\n"
TABS_TO_RATE = 5  # from the dialog's first tab stop to the rate field of "Other"
TABS_RATE_TO_DEVICE = 11  # from there to the "Device" box


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def speed(fd):
    attrs = termios.tcgetattr(fd)
    return attrs[4], attrs[5]


def answers(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


@unittest.skipUnless(shutil.which("ser2net"), "ser2net is not installed")
class RemotePort(unittest.TestCase):
    def serve(self, pty, port):
        def far_side(session):
            config = session.path("ser2net.yaml")
            with open(config, "w") as f:
                f.write("%%YAML 1.1\n---\nconnection: &line\n"
                        "  accepter: telnet(rfc2217),tcp,127.0.0.1,%d\n"
                        "  connector: serialdev,%s,9600n81,local\n" % (port, pty.device))
            session.procs.start("ser2net", ["ser2net", "-n", "-d", "-u", "-c", config,
                                            "-P", session.path("ser2net.pid")])
            wait_for("ser2net's port", lambda: answers(port))
            return ""
        return far_side

    def test_address_typed_in_configure(self):
        port = free_port()
        with PtyLine() as pty, Session(ini=INI, far_side=self.serve(pty, port),
                                       command=[QILFEN, "--port", "exec:true"]) as s:
            window = s.dialog("c", "Return", "Configuration")
            s.key(*["Tab"] * TABS_TO_RATE, "ctrl+a")
            s.type("115200")
            s.key(*["Tab"] * TABS_RATE_TO_DEVICE, "ctrl+a")
            s.type("rfc2217://127.0.0.1:%d" % port)
            s.key("alt+k")
            s.wait_gone(window)
            wait_for("the far pty at 115200",
                     lambda: speed(pty.slave) == (termios.B115200, termios.B115200))
            s.focus_main()
            s.type("typed")
            pty.read_until(b"typed")

    def test_rfc2217_through_ser2net(self):
        port = free_port()
        with PtyLine() as pty:
            far_side = self.serve(pty, port)
            address = "rfc2217://127.0.0.1:%d" % port
            command = [QILFEN, "--port", address, "--baud", "115200", "--log-raw", "raw.log"]
            with Session(ini=INI, far_side=far_side, command=command) as s:
                wait_for("the far pty at 115200",
                         lambda: speed(pty.slave) == (termios.B115200, termios.B115200))
                every = bytes(range(256))
                pty.write_all(every)
                wait_for("every byte received",
                         lambda: every in read_bytes(s.path("raw.log")))
                s.type("hello")
                pty.read_until(b"hello")

                window = s.dialog("c", "Return", "Configuration")
                s.key(*["Tab"] * TABS_TO_RATE, "ctrl+a")
                s.type("57600")
                s.key("alt+k")
                s.wait_gone(window)
                wait_for("the far pty at 57600",
                         lambda: speed(pty.slave) == (termios.B57600, termios.B57600))
                s.focus_main()
                s.type("again")
                pty.read_until(b"again")


if __name__ == "__main__":
    unittest.main()
