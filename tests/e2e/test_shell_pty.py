#!/usr/bin/env python3
"""A real shell on the far side: Com1 is a pty that socat joins to /bin/sh (which echoes
through its own pty). The user types a printf command that writes an inverse top line and
a line of HZ text, built with Python's hz codec; the HZ bytes are typed as octal escapes,
so only the command's output holds the passage. The screen save must show that line in
its 7-bit form, exactly what the core makes of the bytes sh sent, and the screenshot its
Chinese characters drawn."""
import os
import unittest

from e2e import Session, check_drawn, wait_for

TEXT = "终端测试：你好，世界！汉字编码"
HZ = TEXT.encode("hz")
LINE = b"HZ: " + HZ + b" ok"


def octal(data):
    return "".join("\\%03o" % b if b in b"~{}" else chr(b) for b in data)


# Clear, an inverse line of 80 blanks on top, the HZ line on row 3, the prompt on row 5.
COMMAND = ("printf '\\033[2J\\033[1;1H\\033[7m%80s\\033[m\\033[3;1H" + octal(LINE) +
           "\\033[5;1H' ''")

INI = ("[Ports]\r\nCom1={com1}\r\n"
       "[Terminal Setting]\r\nModem Initial Sequence=\r\n")


def shell(session):
    link = session.path("shellpty")
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": session.path("home"),
           "PS1": "$ ", "TERM": "dumb", "LC_ALL": "C"}
    session.procs.start("socat", [
        "socat", "-r", session.path("sent-by-qilfen"), "-R", session.path("sent-to-qilfen"),
        "PTY,link=%s,raw,echo=0" % link, "EXEC:/bin/sh,pty,stderr,setsid,ctty"], env=env)
    wait_for("the shell's pty", lambda: os.path.exists(link))
    return link


class ShellPty(unittest.TestCase):

    def test_printf_of_hz_text(self):
        self.assertTrue(HZ.startswith(b"~{") and HZ.endswith(b"~}"), HZ)
        with Session(ini=INI, far_side=shell) as s:
            s.wait_received(b"$ ")
            self.assertEqual(s.sent(), b"", "no init string when it is empty")
            s.type(COMMAND)
            s.key("Return")
            s.wait_received(HZ)
            s.wait_received(b"\x1b[5;1H$ ")
            saved, state = s.save_matching_replay()
            self.assertEqual(saved[2], LINE)
            self.assertEqual(saved[4], b"$ ")
            check_drawn(self, s, state, least_characters=len(set(TEXT)))
            self.assertEqual(s.sent(), COMMAND.encode() + b"\r")


if __name__ == "__main__":
    unittest.main()
