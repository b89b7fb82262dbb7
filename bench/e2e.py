#!/usr/bin/env python3
"""End-to-end throughput and idle cost of the qilfen program beside xterm and a plain reader.

Everything runs under its own Xvfb. Each consumer reads one pty while this script writes
the BBS-like stream into the other end:
  qilfen  opens the pty's slave as its port "Com1" (a Qilfen.ini with a "Ports" section in
          a temporary folder); the script writes into the master.
  xterm   is given the pty's master with -S (its slave mode) and renders what comes out of
          it; the script writes into the slave. Same font face and size, same 80x25 rows.
  cat     reads the slave into /dev/null: what the pty itself can carry.
Throughput (after one short warm-up run each): from the first byte written until the consumer has read everything: all
writes done and the pty's queue towards the consumer empty (FIONREAD on the reading side
0 at three polls 1 ms apart). At most the consumer's own read buffer (qilfen: 1024 bytes)
is then still unprocessed. The stream ends with a marker (25 inverse rows); after the
drain the script checks that qilfen and xterm show it, and that xterm answers a cursor
position request, so no run counts bytes that were dropped.
Idle: CPU time (utime + stime) of qilfen with the port open and nothing arriving, of
qilfen whose Com1 names no device, and of an idle xterm, over the same seconds.
Peak RSS: VmHWM after start and after the streams.
Writes a JSON record of the figures to the path given with --out.
"""
import argparse
import errno
import fcntl
import json
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

CLK_TCK = os.sysconf("SC_CLK_TCK")
FONT = ["-fa", "Liberation Mono", "-fs", "12"]


def log(*parts):
    print("[e2e]", *parts, file=sys.stderr, flush=True)


class Failure(Exception):
    pass


# ---- /proc ----

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def queued(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


# ---- processes ----

class Session:
    """Processes, descriptors and folders this run made; all released by close()."""

    def __init__(self):
        self.procs = []
        self.fds = []
        self.dirs = []

    def popen(self, args, **kw):
        p = subprocess.Popen(args, **kw)
        self.procs.append(p)
        return p

    def stop(self, p):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    def pty(self):
        master, slave = os.openpty()
        tty.setraw(slave)
        self.fds += [master, slave]
        return master, slave, os.ttyname(slave)

    def tempdir(self):
        d = tempfile.mkdtemp(prefix="qilfen-bench-")
        self.dirs.append(d)
        return d

    def close(self):
        for p in reversed(self.procs):
            self.stop(p)
        for fd in self.fds:
            try:
                os.close(fd)
            except OSError:
                pass
        for d in self.dirs:
            shutil.rmtree(d, ignore_errors=True)


def start_xvfb(session):
    for n in range(91, 400):
        if os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            continue
        p = session.popen(["Xvfb", f":{n}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and p.poll() is None:
            if os.path.exists(f"/tmp/.X11-unix/X{n}"):
                ok = subprocess.run(["xdpyinfo", "-display", f":{n}"], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL).returncode == 0
                if ok:
                    return p, f":{n}"
            time.sleep(0.05)
        session.stop(p)  # someone else took the display, or it did not come up
    raise Failure("no free X display")


def read_until(fd, needle, timeout):
    got = b""
    deadline = time.monotonic() + timeout
    while needle not in got:
        left = deadline - time.monotonic()
        if left <= 0:
            raise Failure(f"timed out waiting for {needle!r} (got {got[-80:]!r})")
        r, _, _ = select.select([fd], [], [], left)
        if r:
            try:
                chunk = os.read(fd, 4096)
            except OSError as e:
                if e.errno == errno.EIO:
                    raise Failure("the other end of the pty went away")
                raise
            got += chunk
    return got


def x_env(display):
    env = dict(os.environ, DISPLAY=display)
    env.pop("QT_QPA_PLATFORM", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def find_window(display, pid, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", "Qilfen"],
                           env=x_env(display), capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return ids[-1]
        time.sleep(0.1)
    raise Failure("the qilfen window did not appear")


def start_qilfen(session, binary, display, com1, errlog):
    folder = session.tempdir()
    with open(os.path.join(folder, "Qilfen.ini"), "w", newline="") as f:
        f.write(f"[Ports]\r\nCom1={com1}\r\n")
    return session.popen([binary], cwd=folder, env=x_env(display), stdout=subprocess.DEVNULL,
                         stderr=errlog)


def start_xterm(session, display, geometry, errlog):
    master, slave, name = session.pty()
    p = session.popen(["xterm", "-geometry", geometry] + FONT + [f"-S{name}/{master}"],
                      pass_fds=(master,), env=x_env(display), stdout=subprocess.DEVNULL,
                      stderr=errlog)
    # xterm's first words on the line are its window id.
    line = read_until(slave, b"\n", 30)
    wid = "0x" + line.strip().split(b"\n")[-1].decode()
    return p, master, slave, wid


# ---- the screen ----

def window_size(display, wid):
    r = subprocess.run(["xwininfo", "-display", display, "-id", wid], capture_output=True, text=True)
    size = {}
    for line in r.stdout.splitlines():
        key, _, value = line.strip().partition(":")
        if key in ("Width", "Height", "Absolute upper-left X", "Absolute upper-left Y"):
            size[key.split()[-1].lower()] = int(value)
    return size


def screen_mean(display, wid):
    r = subprocess.run(["import", "-display", display, "-window", wid, "-colorspace", "Gray",
                        "-format", "%[fx:mean]", "info:"], capture_output=True, text=True,
                       timeout=30)
    try:
        return float(r.stdout.strip())
    except ValueError:
        raise Failure(f"cannot read the window {wid}: {r.stderr.strip()}")


def wait_screen(display, wid, dark, timeout=20):
    """Seconds until the window is mostly dark (dark) or mostly light (not dark)."""
    start = time.monotonic()
    while True:
        mean = screen_mean(display, wid)
        if (mean < 0.5) == dark:
            return time.monotonic() - start
        if time.monotonic() - start > timeout:
            raise Failure(f"the window never showed the {'end marker' if dark else 'cleared screen'}"
                          f" (grey mean {mean:.2f})")
        time.sleep(0.05)


def end_marker(rows=25):
    out = b"\x1b[2J"
    for r in range(1, rows + 1):
        out += b"\x1b[%d;1H\x1b[7m" % r + b" " * 80 + b"\x1b[m"
    return out


# ---- one stream run ----

def write_all(fd, data, stall=60):
    os.set_blocking(fd, False)
    view = memoryview(data)
    off = 0
    while off < len(view):
        _, w, _ = select.select([], [fd], [], stall)
        if not w:
            raise Failure(f"the consumer stopped reading ({off} of {len(data)} bytes taken)")
        try:
            off += os.write(fd, view[off:off + 65536])
        except BlockingIOError:
            pass
    os.set_blocking(fd, True)


def wait_drained(probe, timeout=60):
    deadline = time.monotonic() + timeout
    zeros = 0
    first = None
    while zeros < 3:
        if queued(probe) == 0:
            if zeros == 0:
                first = time.monotonic()
            zeros += 1
        else:
            zeros = 0
        if time.monotonic() > deadline:
            raise Failure("the pty never drained")
        time.sleep(0.001)
    return first


def stream_run(data, write_fd, probe_fd, pids):
    cpu0 = [cpu_seconds(p) for p in pids]
    t0 = time.monotonic()
    write_all(write_fd, data)
    t_end = wait_drained(probe_fd)
    cpu1 = [cpu_seconds(p) for p in pids]
    seconds = t_end - t0
    return {"seconds": seconds, "rate": len(data) / seconds,
            "cpu": [b - a for a, b in zip(cpu0, cpu1)]}


def summarise(runs, nbytes):
    rates = [r["rate"] for r in runs]
    mb = nbytes / 1e6
    out = {"rates": rates, "rate": statistics.median(rates),
           "spread": ((max(rates) - min(rates)) / statistics.median(rates)
                      if len(rates) > 1 else None),
           "cpu_per_mb": statistics.median(r["cpu"][0] for r in runs) / mb}
    if len(runs[0]["cpu"]) > 1:
        out["xvfb_cpu_per_mb"] = statistics.median(r["cpu"][1] for r in runs) / mb
    for key in ("shown_after", "answered_after"):
        if key in runs[0]:
            out[key] = max(r[key] for r in runs)
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qilfen", required=True)
    ap.add_argument("--stream-tool", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--bytes", type=int, default=4 * 1024 * 1024)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--idle-seconds", type=float, default=10.0)
    ap.add_argument("--log", help="where the programs' stderr goes (default: discarded)")
    args = ap.parse_args()
    args.qilfen = os.path.abspath(args.qilfen)

    stream = subprocess.run([args.stream_tool, "bbs", str(args.bytes)], check=True,
                            capture_output=True).stdout
    data = stream + end_marker()
    warmup = stream[:256 * 1024] + end_marker()  # fills glyph and font caches; not counted
    result = {"bytes": len(data), "runs": args.runs, "idle_seconds": args.idle_seconds}

    session = Session()
    errlog = open(args.log or os.devnull, "w")

    def on_signal(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    try:
        xvfb, display = start_xvfb(session)
        log("Xvfb on", display)

        # Three programs at once for the idle figures: qilfen with an open port that stays
        # silent, qilfen whose port names no device, and xterm on a silent pty.
        qmaster, qslave, qname = session.pty()
        qilfen = start_qilfen(session, args.qilfen, display, qname, errlog)
        read_until(qmaster, b"ATZ\r", 30)  # its modem init: the port is open and set up
        qwin = find_window(display, qilfen.pid)
        lonely = start_qilfen(session, args.qilfen, display, "/nonexistent/qilfen-bench-tty", errlog)
        find_window(display, lonely.pid)
        xterm, xmaster, xslave, xwin = start_xterm(session, display, "80x25+0+540", errlog)
        time.sleep(3)  # start-up work settles
        result["windows"] = {"qilfen": window_size(display, qwin), "xterm": window_size(display, xwin)}
        result["rss_start_kb"] = {"qilfen": status_kb(qilfen.pid, "VmHWM"),
                                  "xterm": status_kb(xterm.pid, "VmHWM")}
        idle_pids = {"qilfen_port": qilfen.pid, "qilfen_noport": lonely.pid, "xterm": xterm.pid}
        before = {k: cpu_seconds(p) for k, p in idle_pids.items()}
        time.sleep(args.idle_seconds)
        result["idle_cpu_s"] = {k: cpu_seconds(p) - before[k] for k, p in idle_pids.items()}
        session.stop(lonely)
        log("idle CPU s over", args.idle_seconds, "s:", result["idle_cpu_s"])

        # qilfen: the script writes into the master, qilfen reads the slave.
        runs = []
        stream_run(warmup, qmaster, qslave, [qilfen.pid])
        for i in range(args.runs):
            os.write(qmaster, b"\x1b[2J")
            wait_screen(display, qwin, dark=False)
            run = stream_run(data, qmaster, qslave, [qilfen.pid, xvfb.pid])
            run["shown_after"] = wait_screen(display, qwin, dark=True)
            runs.append(run)
            log(f"qilfen run {i + 1}: {run['rate'] / 1e6:.3f} MB/s, marker shown "
                f"{run['shown_after'] * 1000:.0f} ms after the drain")
        result["qilfen"] = summarise(runs, len(data))
        result["rss_after_kb"] = {"qilfen": status_kb(qilfen.pid, "VmHWM")}
        session.stop(qilfen)

        # xterm: the script writes into the slave, xterm reads the master.
        runs = []
        stream_run(warmup, xslave, xmaster, [xterm.pid])
        for i in range(args.runs):
            os.write(xslave, b"\x1b[2J")
            wait_screen(display, xwin, dark=False)
            run = stream_run(data, xslave, xmaster, [xterm.pid, xvfb.pid])
            t = time.monotonic()
            os.write(xslave, b"\x1b[6n")
            read_until(xslave, b"R", 30)  # the report comes after everything before it
            run["answered_after"] = time.monotonic() - t
            run["shown_after"] = wait_screen(display, xwin, dark=True)
            runs.append(run)
            log(f"xterm run {i + 1}: {run['rate'] / 1e6:.3f} MB/s")
        result["xterm"] = summarise(runs, len(data))
        result["rss_after_kb"]["xterm"] = status_kb(xterm.pid, "VmHWM")
        session.stop(xterm)

        # The pty alone: cat into /dev/null.
        runs = []
        for i in range(args.runs):
            cmaster, cslave, cname = session.pty()
            cat = session.popen(["cat", cname], stdout=subprocess.DEVNULL)
            time.sleep(0.2)
            run = stream_run(data, cmaster, cslave, [cat.pid])
            runs.append(run)
            session.stop(cat)
            log(f"cat run {i + 1}: {run['rate'] / 1e6:.1f} MB/s")
        result["cat"] = summarise(runs, len(data))
    except (Failure, OSError, subprocess.SubprocessError) as e:
        result["error"] = str(e)
        log("failed:", e)
    finally:
        session.close()
        errlog.close()
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)
    return 1 if "error" in result else 0


if __name__ == "__main__":
    sys.exit(main())
