"""The qilfen program's command line, run as a user runs it: each row gives the words,
the environment (with or without a display) and what must come back: the exit code and
what stdout and stderr say. Rows that start the program run it on the offscreen platform,
look at what it did, and end it."""
import os
import signal
import subprocess
import sys
import tempfile
import time
import tty

QILFEN = os.path.abspath(sys.argv[1])
NO_DISPLAY = {"DISPLAY": None, "WAYLAND_DISPLAY": None, "QT_QPA_PLATFORM": None}
OFFSCREEN = {"QT_QPA_PLATFORM": "offscreen"}


def environment(changes):
    env = dict(os.environ)
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


def unused_x_display():
    for n in range(90, 200):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return ":%d" % n
    raise AssertionError("no free X display number")


# (words, environment, exit code, stdout starts with, stderr's first line starts with)
ENDS_AT_ONCE = [
    (["--help"], NO_DISPLAY, 0, "Usage: qilfen [--port ADDRESS] [--connect NAME] [--baud RATE]", None),
    (["--version"], NO_DISPLAY, 0, "qilfen 1.5", None),
    (["--baud", "9600", "--help"], NO_DISPLAY, 0, "Usage: qilfen", None),
    (["--bogus"], OFFSCREEN, 2, "", "qilfen: unknown option --bogus"),
    (["Com1"], OFFSCREEN, 2, "", "qilfen: unexpected argument Com1"),
    (["--baud"], OFFSCREEN, 2, "", "qilfen: --baud needs a value"),
    (["--baud", "115250"], OFFSCREEN, 2, "", "qilfen: --baud 115250: "),
    (["--baud=0"], OFFSCREEN, 2, "", "qilfen: --baud 0: "),
    (["--baud", "6553600"], OFFSCREEN, 2, "", "qilfen: --baud 6553600: "),
    (["--baud", "9k6"], OFFSCREEN, 2, "", "qilfen: --baud 9k6: "),
    (["--port", "Com5"], OFFSCREEN, 2, "", "qilfen: --port Com5: "),
    (["--port="], OFFSCREEN, 2, "", "qilfen: --port needs"),
    (["--settings"], OFFSCREEN, 2, "", "qilfen: --settings needs a value"),
    (["--help=yes"], OFFSCREEN, 2, "", "qilfen: --help takes no value"),
    (["--log"], OFFSCREEN, 2, "", "qilfen: --log needs a value"),
    (["--log="], OFFSCREEN, 2, "", "qilfen: --log needs a file"),
    (["--log", "a", "--log-raw", "b"], OFFSCREEN, 2, "", "qilfen: only one of --log"),
    (["--log-timestamps"], OFFSCREEN, 2, "", "qilfen: --log-timestamps goes with --log"),
    (["--log-raw", "a", "--log-timestamps"], OFFSCREEN, 2, "", "qilfen: --log-timestamps goes"),
    (["--bogus"], NO_DISPLAY, 2, "", "qilfen: unknown option --bogus"),
    ([], NO_DISPLAY, 1, "", "qilfen: no display"),
    (["--port", "Com2"], dict(NO_DISPLAY, QT_QPA_PLATFORM="xcb"), 1, "", "qilfen: no display"),
    ([], dict(NO_DISPLAY, DISPLAY=unused_x_display()), 1, "", "qilfen: no display"),
]


def check_ends_at_once():
    failures = []
    for words, env, code, out_start, err_start in ENDS_AT_ONCE:
        p = subprocess.run([QILFEN] + words, env=environment(env), capture_output=True,
                           text=True, timeout=20)
        row = " ".join(words) or "(none)"
        if p.returncode != code:
            failures.append("%s: exit %d, wanted %d (%s)" % (row, p.returncode, code, p.stderr))
        if not p.stdout.startswith(out_start) or (out_start == "" and p.stdout):
            failures.append("%s: stdout %r" % (row, p.stdout))
        if err_start is None:
            if p.stderr:
                failures.append("%s: stderr %r" % (row, p.stderr))
            continue
        lines = p.stderr.splitlines()
        if not lines or not lines[0].startswith(err_start):
            failures.append("%s: stderr %r" % (row, p.stderr))
        if code == 2 and (len(lines) < 2 or not lines[1].startswith("Usage: qilfen")):
            failures.append("%s: no usage after the error: %r" % (row, p.stderr))
        if code == 1 and len(lines) != 1:
            failures.append("%s: more than one line: %r" % (row, p.stderr))
    return failures


def started(words, env, cwd, look, patience=10):
    """Starts qilfen, waits until look() holds (or patience seconds), ends it; look's last
    answer and the exit code if it ended by itself."""
    p = subprocess.Popen([QILFEN] + words, env=environment(env), cwd=cwd,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         start_new_session=True)
    try:
        end = time.monotonic() + patience
        while not look() and time.monotonic() < end and p.poll() is None:
            time.sleep(0.05)
        return look(), p.poll()
    finally:
        if p.poll() is None:
            os.killpg(p.pid, signal.SIGKILL)
        p.wait(timeout=10)


def check_starts():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        config = os.path.join(tmp, "config")
        ini = os.path.join(config, "qilfen", "Qilfen.ini")
        # From the desktop: the folder of the user's settings is made.
        ok, ended = started(["--user-settings", "--port", "Com2", "--baud", "115200"],
                            dict(OFFSCREEN, XDG_CONFIG_HOME=config, HOME=tmp), tmp,
                            lambda: os.path.isdir(os.path.dirname(ini)))
        if not ok or ended is not None:
            failures.append("--user-settings: folder %s made: %s, ended with %s"
                            % (os.path.dirname(ini), ok, ended))
        # Good options start the program; it keeps running until it is ended.
        ok, ended = started(["--settings", "elsewhere.ini", "--port=/dev/null"], OFFSCREEN, tmp,
                            lambda: False, patience=1.5)
        if ended is not None:
            failures.append("good options: the program ended by itself with %s" % ended)
        # A log named on the command line is opened (made) at start, relative to the folder.
        for words in (["--log", "session.log", "--log-timestamps"], ["--log-raw=raw.log"]):
            name = words[0].partition("=")[2] or words[1]
            path = os.path.join(tmp, name)
            ok, ended = started(words + ["--port=/dev/null"], OFFSCREEN, tmp,
                                lambda: os.path.exists(path))
            if not ok or ended is not None:
                failures.append("%s: %s made: %s, ended with %s" % (" ".join(words), path, ok, ended))
        # Values that look like Qt's own options are Qilfen's file names: Qt never reads
        # them (it aborted on "-platform --log-timestamps" and mirrored for "-reverse").
        for words in (["--log", "-platform", "--log-timestamps"], ["--log-raw", "-reverse"]):
            path = os.path.join(tmp, words[1])
            ok, ended = started(words + ["--port=/dev/null"], OFFSCREEN, tmp,
                                lambda: os.path.exists(path))
            if not ok or ended is not None:
                failures.append("%s: %s made: %s, ended with %s" % (" ".join(words), path, ok, ended))
        # A log to a FIFO whose reader goes away (`head -n1 f & qilfen --log f`): the
        # program is not killed (SIGPIPE) and runs on, the far end still sending.
        fifo = os.path.join(tmp, "fifo")
        os.mkfifo(fifo)
        master, slave = os.openpty()
        tty.setraw(master)
        reader = subprocess.Popen(["head", "-n1", fifo], stdout=subprocess.PIPE)
        p = subprocess.Popen([QILFEN, "--log", fifo, "--port", os.ttyname(slave)],
                             env=environment(OFFSCREEN), cwd=tmp, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            end = time.monotonic() + 10
            while reader.poll() is None and p.poll() is None and time.monotonic() < end:
                os.write(master, b"line\r\n")
                time.sleep(0.05)
            for _ in range(20):
                os.write(master, b"after the reader\r\n")
                time.sleep(0.05)
            if reader.poll() is None or p.poll() is not None:
                failures.append("log to a FIFO whose reader left: reader %s, qilfen ended with %s"
                                % (reader.poll(), p.poll()))
        finally:
            if p.poll() is None:
                os.killpg(p.pid, signal.SIGKILL)
            p.wait(timeout=10)
            if reader.poll() is None:
                reader.kill()
            reader.wait(timeout=10)
            os.close(master)
            os.close(slave)
    return failures


def main():
    failures = check_ends_at_once() + check_starts()
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
