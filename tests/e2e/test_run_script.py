#!/usr/bin/env python3
"""scripts/run.sh, which `make run` starts, on a build folder of its own: without a display
it says so and fails, starting nothing; with one it starts the emulator, points Com1 and
the phone number of the run folder's Qilfen.ini at it (keeping everything else in the
file), runs qilfen there, and stops the emulator when the window closes."""
import os
import shutil
import subprocess
import tempfile
import unittest

from e2e import MODEM, PATIENCE, QILFEN, Session, ini_sections, read_bytes, wait_for

RUN_SH = os.path.join(os.environ.get("QILFEN_SOURCE", ""), "scripts", "run.sh")

USER_INI = (b"[Terminal Setting]\nBaud=96\nModem Initial Sequence=ATZ\n\n"
            b"[Dialing]\nPhoneNumber=123\n\n[Other]\nKey=kept value\n")


def fake_build(folder):
    """A build folder with the two programs where the build puts them."""
    build = os.path.join(folder, "build")
    os.makedirs(os.path.join(build, "tools", "modem"))
    os.symlink(QILFEN, os.path.join(build, "qilfen"))
    os.symlink(MODEM, os.path.join(build, "tools", "modem", "qilfen-modem"))
    return build


class RunScript(unittest.TestCase):

    def test_without_a_display(self):
        folder = tempfile.mkdtemp(prefix="qilfen-e2e-")
        try:
            build = fake_build(folder)
            env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
            done = subprocess.run(["bash", RUN_SH, build], env=env, capture_output=True,
                                  timeout=PATIENCE)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn(b"DISPLAY is not set", done.stderr)
            self.assertFalse(os.path.exists(os.path.join(build, "run")), "nothing started")
        finally:
            shutil.rmtree(folder, ignore_errors=True)

    def test_demo_call_and_close(self):
        folder = tempfile.mkdtemp(prefix="qilfen-e2e-")
        try:
            build = fake_build(folder)
            run = os.path.join(build, "run")
            os.mkdir(run)
            ini_path = os.path.join(run, "Qilfen.ini")
            with open(ini_path, "wb") as f:
                f.write(USER_INI)
            link = os.path.join(run, "modem")
            with Session(ini=None, far_side=lambda s: None, command=["bash", RUN_SH, build]) as s:
                data = read_bytes(ini_path)
                self.assertNotIn(b"\r", data, "the file keeps its own line ends")
                settings = ini_sections(data)
                self.assertEqual(settings["Ports"], {"Com1": link})
                self.assertEqual(settings["Dialing"], {"PhoneNumber": "555-0100"})
                self.assertEqual(settings["Terminal Setting"],
                                 {"Baud": "96", "Modem Initial Sequence": "ATZ"})
                self.assertEqual(settings["Other"], {"Key": "kept value"})
                self.assertTrue(os.path.islink(link))

                s.dial()
                wait_for("the demo board on the screen",
                         lambda: b"Qilfen HZ demo board" in s.save_screen().split(b"\r\n")[0],
                         interval=0.2)

                s.dialog("c", "q", "Exit")
                s.key("n")
                self.assertEqual(s.qilfen.wait(PATIENCE), 0, "run.sh ends with qilfen")
                self.assertFalse(os.path.lexists(link), "the emulator stopped (its link went)")
                settings = ini_sections(read_bytes(ini_path))
                self.assertEqual(settings["Other"], {"Key": "kept value"})
                self.assertEqual(settings["Ports"], {"Com1": link})
                self.assertEqual(len(settings["Terminal Setting"]) + len(settings["Dialing"]), 8)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
