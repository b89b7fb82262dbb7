#!/usr/bin/env python3
"""End to end: the qilfen program beside other terminals on one Xvfb, fed through ptys.

Every terminal is timed until what it was sent is drawn on its screen. For every stream
(plain lines, BBS screens with HZ, a flood with every 10th line HZ, a board's article list
of Chinese among ASCII) the terminals take turns, round by round, each round in a rotated
order, so a noisy machine hurts them alike. Every run starts a fresh terminal on a fresh
pty pair and writes into the master:
  qilfen   opens the slave as its port "Com1" (a Qilfen.ini with a "Ports" section in a
           temporary folder) and gets the HZ stream itself;
  a peer   runs `sh -c 'stty raw -echo; cat SLAVE & exec cat >SLAVE'` and gets the UTF-8
           form of the stream (what it would show for the HZ text); what is typed into it
           comes back to the master;
  cat      reads the slave into /dev/null: what the pty itself can carry (timed to the drain);
  replay   qilfen-replay reads the stream from a file: the core alone, no pty, no window.
Each run: 256 KiB of the stream as a warm-up and the end marker (25 inverse rows), whose
one-pixel column through the middle of the window at rest is the target; the screen
cleared; then the stream and the marker, timed from the first byte written until a read of
that column (XGetImage of 1 x height pixels, again and again once the pty has drained)
shows the target. Rates count bytes of the HZ stream for everyone.
Keystroke to screen: an XTEST key press (what xdotool key sends) into the focused window;
the far end (this script) reads the key from the master and answers at once with a change
of the bottom row (inverse, then erased, in turn); timed until the column shows the row's
new state. Idle, and during a flood paced at --flood-rate of positioned lines on rows 1-20.
Start-up: from the exec to the first read of the window that shows the screen it then
keeps (four one-pixel columns and a one-pixel row); beside them an empty Qt Widgets window with the Chinese font
(qilfen-bench-floor), and every terminal's RSS once started.
Also: CPU (the scheduler's time of all threads) of the terminal and of the X server per MB, peak RSS (VmHWM) of
the terminal, and the CPU over some idle seconds of every terminal on a silent line.
Writes a JSON record to --out.
"""
import argparse
import errno
import fcntl
import hashlib
import json
import os
import random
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

try:
    from Xlib import X, display as xdisplay, error as xerror
    from Xlib.ext import xtest
except ImportError:  # reported by main()
    X = None

CLK_TCK = os.sysconf("SC_CLK_TCK")
WARMUP = 256 * 1024
STREAMS = ("plain", "bbs", "flood", "mixed")
PEERS = ("urxvt", "st", "alacritty", "kitty", "konsole", "qterminal", "xfce4-terminal", "xterm")
CJK = "WenQuanYi Micro Hei Mono"
MONO = "Liberation Mono"
POLL = 0.0005  # seconds between two reads of the column

def log(*parts):
    print("[e2e]", *parts, file=sys.stderr, flush=True)


class Failure(Exception):
    pass


# ---- /proc ----

def cpu_seconds(pid):
    """Time on a CPU of all the process's threads, from the scheduler (nanoseconds)."""
    total, found = 0, False
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                    total += int(f.read().split()[0])
                    found = True
            except (OSError, ValueError, IndexError):
                pass
    except OSError:
        pass
    return total / 1e9 if found else tick_seconds(pid)


def tick_seconds(pid):
    """utime + stime, in clock ticks."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return 0.0
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / CLK_TCK


def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def queued(fd):
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


# ---- processes ----

class Session:
    """Processes (each in its own process group), descriptors and folders; close() ends them."""

    def __init__(self):
        self.procs = []
        self.fds = []
        self.dirs = []

    def popen(self, args, **kw):
        p = subprocess.Popen(args, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    def stop(self, p):
        if p.poll() is None:
            for sig, wait in ((signal.SIGTERM, 3), (signal.SIGKILL, 5)):
                try:
                    os.killpg(p.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    p.wait(wait)
                    break
                except subprocess.TimeoutExpired:
                    pass
        else:  # the leader is gone; its group (a relay's cat) may not be
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        if p in self.procs:
            self.procs.remove(p)

    def pty(self):
        master, slave = os.openpty()
        tty.setraw(slave)
        self.fds += [master, slave]
        return master, slave, os.ttyname(slave)

    def close_fds(self, *fds):
        for fd in fds:
            if fd in self.fds:
                self.fds.remove(fd)
                os.close(fd)

    def tempdir(self):
        d = tempfile.mkdtemp(prefix="qilfen-bench-")
        self.dirs.append(d)
        return d

    def remove_dir(self, d):
        shutil.rmtree(d, ignore_errors=True)
        if d in self.dirs:
            self.dirs.remove(d)

    def close(self):
        for p in reversed(list(self.procs)):
            self.stop(p)
        for fd in self.fds:
            try:
                os.close(fd)
            except OSError:
                pass
        for d in self.dirs:
            shutil.rmtree(d, ignore_errors=True)


def start_xvfb(session):
    """An Xvfb on a display number it picks itself (-displayfd), so no other test's is taken."""
    rfd, wfd = os.pipe()
    p = session.popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1280x1024x24",
                       "-nolisten", "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                      pass_fds=(wfd,))
    os.close(wfd)
    got = b""
    deadline = time.monotonic() + 20
    while not got.endswith(b"\n") and time.monotonic() < deadline and p.poll() is None:
        r, _, _ = select.select([rfd], [], [], 0.5)
        if r:
            chunk = os.read(rfd, 64)
            if not chunk:
                break
            got += chunk
    os.close(rfd)
    if not got.strip().isdigit():
        session.stop(p)
        raise Failure("Xvfb did not start")
    return p, ":" + got.strip().decode()


def x_env(display, home=None):
    # Software GL for the terminals that draw with OpenGL (alacritty, kitty): Xvfb has no GPU.
    env = dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8", LANG="C.UTF-8",
               LIBGL_ALWAYS_SOFTWARE="1")
    for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR",
              "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER"):
        env.pop(k, None)
    if home:
        env["HOME"] = home
    return env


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
                got += os.read(fd, 4096)
            except OSError as e:
                if e.errno == errno.EIO:
                    raise Failure("the other end of the pty went away")
                raise
    return got


def search_window(display, args, timeout, proc):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise Failure(f"the program ended (exit {proc.returncode}) before its window came")
        r = subprocess.run(["xdotool", "search", "--onlyvisible"] + args, env=x_env(display),
                           capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return int(ids[-1])
        time.sleep(0.05)
    raise Failure(f"no window for {' '.join(args)}")


# ---- the screen ----

class Screen:
    """One connection to the X server: window pixels, key presses."""

    def __init__(self, name):
        self.d = xdisplay.Display(name)
        self.root = self.d.screen().root

    def window(self, wid):
        return self.d.create_resource_object("window", wid)

    def size(self, wid):
        g = self.window(wid).get_geometry()
        return g.width, g.height

    def image(self, wid, x=0, y=0, w=None, h=None):
        win = self.window(wid)
        if w is None or h is None:
            w, h = self.size(wid)
        try:
            return win.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data
        except xerror.XError as e:
            raise Failure(f"cannot read the window's pixels: {e}")

    @staticmethod
    def grey(data):
        # 32 bits a pixel, the fourth byte padding
        return (sum(data) - sum(data[3::4])) / (len(data) * 3 / 4) / 255

    def settle(self, wid, timeout=10.0):
        """The window's pixels once two reads 40 ms apart agree."""
        last = self.image(wid)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            time.sleep(0.04)
            now = self.image(wid)
            if now == last:
                return now
            last = now
        raise Failure("the window never came to rest")

    def mapped_toplevels(self):
        """Mapped children of the root of some size, by id."""
        out = set()
        for w in self.root.query_tree().children:
            try:
                if w.get_attributes().map_state != X.IsViewable:
                    continue
                g = w.get_geometry()
            except xerror.XError:
                continue
            if g.width >= 200 and g.height >= 100:
                out.add(w.id)
        return out

    def focus(self, wid):
        """Keyboard focus and pointer on the window, as a window manager would give them."""
        win = self.window(wid)
        w, h = self.size(wid)
        self.root.warp_pointer(0, 0)
        win.warp_pointer(w // 2, h // 2)
        win.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()

    def key(self, keycode):
        xtest.fake_input(self.d, X.KeyPress, keycode)
        xtest.fake_input(self.d, X.KeyRelease, keycode)
        self.d.flush()


class Column:
    """A one-pixel column through the middle of a window (4 bytes a pixel)."""

    def __init__(self, screen, wid):
        self.screen, self.wid = screen, wid
        w, self.h = screen.size(wid)
        self.x = w // 2

    def read(self):
        return self.screen.image(self.wid, self.x, 0, 1, self.h)

    def digest(self):
        return hashlib.blake2b(self.read(), digest_size=16).digest()

    def phases(self, reads=6):
        """What it shows at rest: every phase of a blinking caret."""
        out = set()
        for _ in range(reads):
            out.add(self.digest())
            time.sleep(0.06)
        return out


def marker(rows, every=1):
    """ESC[2J, then inverse blanks on every row (every=1) or every other row (every=2)."""
    out = b"\x1b[2J"
    for r in range(1, rows + 1, every):
        width = 80 if r < rows else 79  # no wrap pending at the bottom right
        out += b"\x1b[%d;1H\x1b[7m" % r + b" " * width + b"\x1b[m"
    return out


CLEAR = b"\x1b[2J\x1b[H"
ROW_ON = b"\x1b[25;1H\x1b[7m" + b" " * 79 + b"\x1b[m"  # the far end's answer to a key, in turn
ROW_OFF = b"\x1b[25;1H\x1b[K"


# ---- writing and waiting ----

def write_all(fd, data, stall=60):
    os.set_blocking(fd, False)
    try:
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
    finally:
        os.set_blocking(fd, True)


def wait_drained(probe, quiet=0.0, timeout=120):
    """The first of the zero polls of the pty's queue that lasted `quiet` seconds."""
    deadline = time.monotonic() + timeout
    first_zero = None
    while True:
        now = time.monotonic()
        if queued(probe) == 0:
            if first_zero is None:
                first_zero = now
            if now - first_zero >= quiet:
                return first_zero
        else:
            first_zero = None
        if now > deadline:
            raise Failure("the pty never drained")
        time.sleep(POLL)


def wait_column(column, targets, timeout=120):
    """The time of the first read of the column that shows one of targets (when its reply
    came: the pixels were there by then)."""
    deadline = time.monotonic() + timeout
    while True:
        data = column.read()
        now = time.monotonic()
        if hashlib.blake2b(data, digest_size=16).digest() in targets:
            return now
        if now > deadline:
            raise Failure("the end marker never showed in the column")
        time.sleep(POLL)


# ---- terminals ----

class Terminal:
    """One running terminal on a pty pair: write into master, the terminal reads the slave."""

    def __init__(self, session, screen, name, proc, wid, master, slave, folder, peer):
        self.session, self.screen, self.name = session, screen, name
        self.proc, self.wid, self.master, self.slave = proc, wid, master, slave
        self.folder, self.peer = folder, peer

    def feed(self, data):
        """Writes data; the time the pty drained. qilfen's own port must stay empty 20 ms:
        its reads come in turns with the window's work."""
        write_all(self.master, data)
        return wait_drained(self.slave, quiet=0.0 if self.peer else 0.02)

    def close(self):
        self.session.stop(self.proc)
        self.session.close_fds(self.master, self.slave)
        if self.folder:
            self.session.remove_dir(self.folder)


def qilfen_args(binary, folder, com1):
    with open(os.path.join(folder, "Qilfen.ini"), "w", newline="") as f:
        f.write(f"[Ports]\r\nCom1={com1}\r\n")
    return [binary]


def start_qilfen(session, screen, binary, display, errlog, com1=None):
    folder = session.tempdir()
    master = slave = None
    if com1 is None:
        master, slave, com1 = session.pty()
    proc = session.popen(qilfen_args(binary, folder, com1), cwd=folder,
                         env=x_env(display, folder), stdout=subprocess.DEVNULL, stderr=errlog)
    if master is not None:
        read_until(master, b"ATZ\r", 30)  # its modem init: the port is open and set up
    wid = search_window(display, ["--pid", str(proc.pid), "--name", "Qilfen"], 30, proc)
    return Terminal(session, screen, "qilfen", proc, wid, master, slave, folder, False)


def relay(slave_name):
    """The peer's child: the pty both ways, raw."""
    return f"stty raw -echo; cat '{slave_name}' & exec cat >'{slave_name}'"


def peer_command(name, child):
    sh = ["sh", "-c", child]
    if name == "urxvt":
        return ["urxvt", "-geometry", "80x25+0+0",
                "-fn", f"xft:{MONO}:pixelsize=16,xft:{CJK}:pixelsize=16", "-e"] + sh
    if name == "st":
        return ["st", "-g", "80x25+0+0", "-f", f"{MONO}:pixelsize=16", "-e"] + sh
    if name == "xterm":
        return ["xterm", "-geometry", "80x25+0+0", "-u8", "-fa", CJK, "-fs", "12", "-e"] + sh
    if name == "alacritty":
        return ["alacritty", "-o", "window.dimensions.columns=80", "-o",
                "window.dimensions.lines=25", "-o", f"font.normal.family={MONO}", "-o",
                "font.size=12", "-e"] + sh
    if name == "kitty":
        return ["kitty", "--config", "NONE", "-o", "initial_window_width=80c", "-o",
                "initial_window_height=25c", "-o", f"font_family={MONO}", "-o", "font_size=12",
                "-o", "cursor_blink_interval=0", "-o", "remember_window_size=no"] + sh
    if name == "konsole":  # its own process and window; 80x25 by resizing if need be
        return ["konsole", "--nofork", "--separate", "-p", "TerminalColumns=80", "-p",
                "TerminalRows=25", "-p", f"Font={MONO},12", "-e"] + sh
    if name == "xfce4-terminal":  # VTE (GTK 3)
        return ["xfce4-terminal", "--disable-server", "--geometry", "80x25+0+0",
                f"--font={MONO} 12", "-x"] + sh
    if name == "qterminal":  # its defaults; 80x25 is set by resizing the window
        return ["qterminal", "-e"] + sh
    raise ValueError(name)


def cell_size(path, timeout=5):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            with open(path) as f:
                parts = f.read().split()
            if len(parts) == 2:
                now = (int(parts[0]), int(parts[1]))
                if now == last and now[0] > 0:
                    return now
                last = now
        except (OSError, ValueError):
            pass
        time.sleep(0.06)
    return last


def find_peer_window(display, name, ready, proc):
    if name == "konsole":  # its title does not follow the child's
        return search_window(display, ["--pid", str(proc.pid), "--name", ""], 30, proc)
    return search_window(display, ["--name", ready], 30, proc)


def start_peer(session, screen, name, display, errlog):
    master, slave, slave_name = session.pty()
    folder = session.tempdir()
    go, size = os.path.join(folder, "go"), os.path.join(folder, "size")
    ready = f"qb-ready-{os.getpid()}-{len(session.dirs)}-{time.monotonic_ns()}"
    # Until told to go, the child reports the cell size; then it relays the pty.
    child = (f"printf '\\033]2;{ready}\\007'; "
             f"while [ ! -e '{go}' ]; do stty size >'{size}.t' && mv '{size}.t' '{size}'; sleep 0.03; done; "
             + relay(slave_name))
    proc = session.popen(peer_command(name, child), cwd=folder, env=x_env(display, folder),
                         stdout=subprocess.DEVNULL, stderr=errlog)
    term = Terminal(session, screen, name, proc, None, master, slave, folder, True)
    try:
        term.wid = find_peer_window(display, name, ready, proc)
        cells = cell_size(size)
        resized = False
        for _ in range(6):
            if cells == (25, 80):
                break
            if cells is None:
                raise Failure("no cell size reported")
            w, h = screen.size(term.wid)
            rows, cols = cells
            # one step by the average cell, then exact by single cells
            cw = max(1, round(w / cols)) if cols else 8
            ch = max(1, round(h / rows)) if rows else 16
            subprocess.run(["xdotool", "windowsize", str(term.wid), str(w + (80 - cols) * cw),
                            str(h + (25 - rows) * ch)], env=x_env(display))
            resized = True
            time.sleep(0.2)
            cells = cell_size(size)
        if cells != (25, 80):
            raise Failure(f"{name} has {cells} cells, not 25x80")
        if resized:
            time.sleep(1.5)  # the size it shows over the text while resized goes away
        open(go, "w").close()
        time.sleep(0.1)  # the relay starts
    except Exception:
        term.close()
        raise
    return term


def start_cat(session):
    master, slave, name = session.pty()
    proc = session.popen(["cat", name], stdout=subprocess.DEVNULL)
    return Terminal(session, None, "cat", proc, None, master, slave, None, False)


def start_terminal(session, screen, name, args, display, errlog):
    if name == "qilfen":
        return start_qilfen(session, screen, args.qilfen, display, errlog)
    if name == "qilfen-old":
        return start_qilfen(session, screen, args.qilfen_old, display, errlog)
    if name == "cat":
        return start_cat(session)
    return start_peer(session, screen, name, display, errlog)


# ---- one run of a stream ----

def one_run(term, streams, key, pids_x):
    """One timed run of stream `key` on a started terminal; a dict of its figures."""
    hz, shown = streams[key]["hz"], streams[key]["shown"]
    screen = term.screen
    run = {}
    targets = None
    if screen:
        # Warm-up; the marker at rest is the target; the cleared screen is what it changes.
        term.feed(shown[:WARMUP] + marker(25))
        marked = screen.settle(term.wid)
        column = Column(screen, term.wid)
        targets = column.phases()
        term.feed(CLEAR)
        before = screen.settle(term.wid)
        change = abs(Screen.grey(marked) - Screen.grey(before))
        run["marker_change"] = change
        if change < 0.2:
            raise Failure(f"the end marker does not show (grey changed by {change:.2f})")
        if column.digest() in targets:
            raise Failure("the cleared screen's column looks like the marker's")
    else:
        term.feed(shown[:WARMUP])

    pids = [term.proc.pid] + pids_x
    cpu0 = [cpu_seconds(p) for p in pids]
    t0 = time.monotonic()
    write_all(term.master, shown + (marker(25) if screen else b""))
    drained = wait_drained(term.slave)
    done = wait_column(column, targets) if screen else drained
    cpu1 = [cpu_seconds(p) for p in pids]
    run["seconds"] = done - t0
    run["rate"] = len(hz) / (done - t0)  # bytes of the HZ stream
    if screen:
        run["drain_to_screen"] = done - drained
    run["cpu"] = cpu1[0] - cpu0[0]
    if len(pids) > 1:
        run["xcpu"] = cpu1[1] - cpu0[1]
    run["rss_kb"] = status_kb(term.proc.pid, "VmHWM")
    run["rss_now_kb"] = status_kb(term.proc.pid, "VmRSS")
    if screen:
        screen.settle(term.wid)
        if not column.phases(3) & targets:
            raise Failure("the screen changed after it showed the end marker")
    return run


def replay_run(args, streams, key, folder):
    """The core alone: qilfen-replay reads the stream from a file."""
    path = os.path.join(folder, f"stream-{key}")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(streams[key]["hz"])
    with open(path, "rb") as f:
        t0 = time.monotonic()
        subprocess.run([args.replay], stdin=f, stdout=subprocess.DEVNULL, check=True)
        t1 = time.monotonic()
    return {"seconds": t1 - t0, "rate": len(streams[key]["hz"]) / (t1 - t0)}


def run_terminal(session, screen, name, streams, key, args, display, errlog, xpid, folder):
    if name == "replay":
        return replay_run(args, streams, key, folder)
    term = start_terminal(session, screen, name, args, display, errlog)
    try:
        return one_run(term, streams, key, [xpid])
    finally:
        term.close()


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def percentile(values, p):
    values = sorted(values)
    if not values:
        return None
    k = (len(values) - 1) * p
    lo = int(k)
    hi = min(lo + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def summarise(runs, nbytes):
    good = [r for r in runs if "error" not in r]
    out = {"runs": len(runs), "failed": [r["error"] for r in runs if "error" in r],
           "round_rates": [r.get("rate") for r in runs]}
    if not good:
        return out
    rates = [r["rate"] for r in good]
    mb = nbytes / 1e6
    out.update({"rates": rates, "rate": median(rates), "min": min(rates), "max": max(rates)})
    if "cpu" in good[0]:
        out.update({
            "cpu_per_mb": median(r["cpu"] for r in good) / mb,
            "xcpu_per_mb": median(r.get("xcpu") for r in good) / mb if "xcpu" in good[0] else None,
            "rss_kb": median(r["rss_kb"] for r in good),
            "rss_now_kb": median(r["rss_now_kb"] for r in good),
        })
    shown = [r["drain_to_screen"] for r in good if "drain_to_screen" in r]
    if shown:
        out["drain_to_screen"] = {"median": median(shown), "max": max(shown), "all": shown}
    return out
# ---- profile ----

def perf_report(path):
    """Shares of the samples: by process and library, and by function, where a library
    without symbols and the kernel count as one function each."""
    r = subprocess.run(["perf", "report", "-i", path, "--no-children", "--sort",
                        "comm,dso,symbol", "--stdio", "-g", "none"],
                       capture_output=True, text=True, timeout=120)
    by_dso, by_symbol = {}, {}
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) < 5 or line.lstrip().startswith("#") or not parts[0].endswith("%"):
            continue
        try:
            share = float(parts[0][:-1])
        except ValueError:
            continue
        rest = [p for p in parts[1:] if p != "-"]
        mark = next((i for i, p in enumerate(rest) if p in ("[.]", "[k]")), None)
        if mark is None or mark < 2:
            continue
        comm, dso, symbol = rest[0], " ".join(rest[1:mark]), " ".join(rest[mark + 1:])
        if dso.startswith("[kernel"):
            symbol = "(kernel)"
        elif symbol.startswith("0x"):
            symbol = "(no symbols)"
        by_dso[(comm, dso)] = by_dso.get((comm, dso), 0.0) + share
        by_symbol[(comm, dso, symbol)] = by_symbol.get((comm, dso, symbol), 0.0) + share
    top = lambda d, n: [[round(v, 2)] + list(k) for k, v in
                        sorted(d.items(), key=lambda kv: -kv[1])[:n]]
    return top(by_dso, 8), top(by_symbol, 12)


def profile(session, screen, args, display, errlog, streams, key, xpid, folder):
    """One more qilfen run of the stream under perf (qilfen and the X server sampled)."""
    s = streams[key]
    term = start_qilfen(session, screen, args.qilfen, display, errlog)
    path = os.path.join(folder, f"perf-{key}.data")
    try:
        term.feed(s["hz"][:WARMUP] + marker(25))
        screen.settle(term.wid)
        column = Column(screen, term.wid)
        targets = column.phases()
        term.feed(CLEAR)
        screen.settle(term.wid)
        perf = session.popen(["perf", "record", "-F", "1999", "-o", path, "-p",
                              f"{term.proc.pid},{xpid}"],
                             stdout=subprocess.DEVNULL, stderr=errlog)
        time.sleep(0.5)  # perf attaches
        t0 = time.monotonic()
        write_all(term.master, s["hz"] + marker(25))
        wait_drained(term.slave)
        done = wait_column(column, targets)
        perf.send_signal(signal.SIGINT)
        perf.wait(60)
        session.procs.remove(perf)
    finally:
        term.close()
    processes, symbols = perf_report(path)
    return {"rate": len(s["hz"]) / (done - t0), "processes": processes, "symbols": symbols}


# ---- idle ----

def idle_cpu(session, screen, args, display, errlog, seconds):
    """Every terminal on a silent line at once, plus qilfen whose port names no device."""
    terms = {}
    try:
        terms["qilfen"] = start_qilfen(session, screen, args.qilfen, display, errlog)
        terms["qilfen_noport"] = start_qilfen(session, screen, args.qilfen, display, errlog,
                                              com1="/nonexistent/qilfen-bench-tty")
        for name in args.peers:
            try:
                terms[name] = start_peer(session, screen, name, display, errlog)
            except (Failure, OSError, subprocess.SubprocessError, xerror.XError) as e:
                log(f"idle: {name} did not start: {e}")
        time.sleep(3)  # start-up work settles
        before = {k: (cpu_seconds(t.proc.pid), tick_seconds(t.proc.pid)) for k, t in terms.items()}
        time.sleep(seconds)
        idle = {k: cpu_seconds(t.proc.pid) - before[k][0] for k, t in terms.items()}
        ticks = {k: tick_seconds(t.proc.pid) - before[k][1] for k, t in terms.items()}
        rss = {k: status_kb(t.proc.pid, "VmHWM") for k, t in terms.items()}
        return idle, ticks, rss
    finally:
        for t in terms.values():
            t.close()



# ---- keystroke to screen ----

def flood_lines(stream):
    """Lines of the flood stream, each positioned on one of rows 1-20 (row 25 stays free)."""
    lines = [l for l in stream.split(b"\r\n") if l][:1000]
    return [b"\x1b[%d;1H" % (1 + i % 20) + l for i, l in enumerate(lines)]


class Keys:
    """Key presses into a focused terminal; the far end answers each with the bottom row's
    other state; each timed until the column shows it. Optionally a paced flood meanwhile."""

    def __init__(self, term, lines, flood_rate):
        self.term, self.screen = term, term.screen
        self.lines, self.flood_rate = lines, flood_rate
        self.pending = b""
        self.line = 0
        self.next_flood = None

    def calibrate(self):
        term, screen = self.term, self.screen
        term.feed(CLEAR)
        screen.settle(term.wid)
        self.column = Column(screen, term.wid)
        term.feed(ROW_ON)
        screen.settle(term.wid)
        on = self.column.read()
        term.feed(ROW_OFF)
        screen.settle(term.wid)
        off = self.column.read()
        diff = [i for i in range(0, len(off), 4) if off[i:i + 4] != on[i:i + 4]]
        if not diff:
            raise Failure("the bottom row does not cross the column")
        self.lo, self.hi = diff[0], diff[-1] + 4
        self.band = {True: on[self.lo:self.hi], False: off[self.lo:self.hi]}
        self.state = False
        screen.focus(term.wid)
        time.sleep(0.3)
        os.set_blocking(term.master, False)
        self.discard()

    def discard(self):
        try:
            while os.read(self.term.master, 4096):
                pass
        except BlockingIOError:
            pass

    def pump(self, flood):
        """Writes what the far end has to send: flood chunks as they fall due, and answers."""
        now = time.monotonic()
        if flood:
            if self.next_flood is None or self.next_flood < now - 0.1:
                self.next_flood = now  # behind by more than 100 ms: no catching up in a burst
            while self.next_flood <= now:
                chunk = b""
                while len(chunk) < 1024:
                    chunk += self.lines[self.line % len(self.lines)]
                    self.line += 1
                self.pending += chunk
                self.next_flood += len(chunk) / self.flood_rate
        if self.pending:
            try:
                n = os.write(self.term.master, self.pending)
                self.pending = self.pending[n:]
            except BlockingIOError:
                pass

    def run(self, count, flood, rng, keycode, timeout=10.0):
        lat, far = [], []
        end = time.monotonic() + (0.5 if flood else 0.0)
        while time.monotonic() < end:  # the flood gets going
            self.pump(flood)
            time.sleep(POLL)
        for _ in range(count):
            end = time.monotonic() + rng.uniform(0.03, 0.08)
            while time.monotonic() < end:
                self.pump(flood)
                self.discard()
                time.sleep(POLL)
            want = not self.state
            t0 = time.monotonic()
            self.screen.key(keycode)
            t_far = None
            while t_far is None:
                self.pump(flood)
                r, _, _ = select.select([self.term.master], [], [], POLL)
                if r:
                    try:
                        if b"x" in os.read(self.term.master, 4096):
                            t_far = time.monotonic()
                    except BlockingIOError:
                        pass
                if time.monotonic() - t0 > timeout:
                    raise Failure("the key never reached the far end")
            self.pending += ROW_ON if want else ROW_OFF
            while True:
                self.pump(flood)
                data = self.column.read()
                now = time.monotonic()
                if data[self.lo:self.hi] == self.band[want]:
                    break
                if now - t0 > timeout:
                    raise Failure("the answer to a key never showed")
                time.sleep(POLL)
            lat.append(now - t0)
            far.append(t_far - t0)
            self.state = want
        while self.pending:  # what the flood still owes goes out before the terminal ends
            self.pump(False)
            time.sleep(POLL)
        return {"latency": lat, "to_far_end": far}


def latency_run(session, screen, name, args, display, errlog, lines, rng, keycode):
    term = start_terminal(session, screen, name, args, display, errlog)
    try:
        keys = Keys(term, lines, args.flood_rate)
        keys.calibrate()
        out = {"idle": keys.run(args.keys, False, rng, keycode),
               "flood": keys.run(args.keys, True, rng, keycode)}
        os.set_blocking(term.master, True)
        return out
    finally:
        term.close()


def summarise_latency(runs):
    good = [r for r in runs if "error" not in r]
    out = {"runs": len(runs), "failed": [r["error"] for r in runs if "error" in r]}
    for mode in ("idle", "flood"):
        lat = [v for r in good for v in r[mode]["latency"]]
        far = [v for r in good for v in r[mode]["to_far_end"]]
        if lat:
            out[mode] = {"keys": len(lat), "median": median(lat), "p95": percentile(lat, 0.95),
                         "max": max(lat), "far_median": median(far),
                         "round_medians": [median(r[mode]["latency"]) for r in good]}
    return out


# ---- start-up ----

def probe(screen, wid):
    """One-pixel columns through the first cell and at a quarter, half and three quarters of
    the width, and a row through the middle: far quicker to read than the whole window, and
    no paint of a terminal's first screen misses all of them."""
    w, h = screen.size(wid)
    parts = [screen.image(wid, x, 0, 1, h) for x in (4, w // 4, w // 2, 3 * w // 4)]
    parts.append(screen.image(wid, 0, h // 2, w, 1))
    return b"".join(parts)


def startup_run(session, screen, name, args, display, errlog, watch=2.5):
    """From the exec to the first read of the probe that shows the screen it then keeps (its
    state over the last 1.2 s of `watch` seconds after the window was mapped, every phase of
    a blinking caret); RSS then."""
    folder = session.tempdir()
    master, slave, slave_name = session.pty()
    if name == "qilfen":
        argv = qilfen_args(args.qilfen, folder, slave_name)
    elif name == "floor":
        argv = [args.floor, str(args.floor_size[0]), str(args.floor_size[1])]
    else:
        argv = peer_command(name, relay(slave_name))
    before = screen.mapped_toplevels()
    proc = None
    try:
        t0 = time.monotonic()
        proc = session.popen(argv, cwd=folder, env=x_env(display, folder),
                             stdout=subprocess.DEVNULL, stderr=errlog)
        wid, mapped, samples = None, None, []
        while True:
            now = time.monotonic()
            if now - t0 > 30:
                raise Failure("no window within 30 s")
            if proc.poll() is not None:
                raise Failure(f"it ended (exit {proc.returncode})")
            if wid is None:
                new = screen.mapped_toplevels() - before
                if not new:
                    time.sleep(0.001)
                    continue
                wid = max(new, key=lambda w: screen.size(w)[0] * screen.size(w)[1])
                mapped = now - t0
            try:
                data = probe(screen, wid)
            except Failure:
                continue
            t = time.monotonic() - t0
            samples.append((t, hashlib.blake2b(data, digest_size=16).digest()))
            if t - mapped > watch:
                break
            time.sleep(0.001)
        final = {d for t, d in samples if t > samples[-1][0] - 1.2}
        first = next(t for t, d in samples if d in final)
        reads = [b - a for (a, _), (b, _) in zip(samples, samples[1:])]
        return {"first_screen": first, "mapped": mapped, "rss_kb": status_kb(proc.pid, "VmRSS"),
                "size": screen.size(wid), "read_ms": median(reads) * 1000 if reads else None}
    finally:
        if proc is not None:
            session.stop(proc)
        session.close_fds(master, slave)
        session.remove_dir(folder)


def summarise_startup(runs):
    good = [r for r in runs if "error" not in r]
    out = {"runs": len(runs), "failed": [r["error"] for r in runs if "error" in r]}
    if good:
        first = [r["first_screen"] for r in good]
        out.update({"first_screen": median(first), "min": min(first), "max": max(first),
                    "all": first, "mapped": median(r["mapped"] for r in good),
                    "rss_kb": median(r["rss_kb"] for r in good),
                    "read_ms": median(r["read_ms"] for r in good)})
    return out


# ---- main ----

def load_streams(tool, nbytes, keys):
    streams = {}
    for key in keys:
        hz = subprocess.run([tool, key, str(nbytes)], check=True, capture_output=True).stdout
        utf8 = subprocess.run([tool, key, str(nbytes), "utf8"], check=True,
                              capture_output=True).stdout
        streams[key] = {"hz": hz, "utf8": utf8}
    return streams


def probe_peer(session, screen, name, display, errlog):
    """Why a peer cannot be measured here, or None."""
    try:
        start_peer(session, screen, name, display, errlog).close()
        return None
    except (Failure, OSError, subprocess.SubprocessError, xerror.XError) as e:
        return str(e) or type(e).__name__


def rotated(names, rnd):
    k = rnd % len(names)
    return names[k:] + names[:k]


def loads():
    try:
        return os.getloadavg()[0]
    except OSError:
        return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qilfen", required=True)
    ap.add_argument("--qilfen-old", help="another qilfen binary, timed beside this one on the streams")
    ap.add_argument("--stream-tool", required=True)
    ap.add_argument("--replay", help="qilfen-replay: the core alone, as a limit")
    ap.add_argument("--floor", help="qilfen-bench-floor: the empty Qt window, for start-up and RSS")
    ap.add_argument("--out", required=True)
    ap.add_argument("--bytes", type=int, default=4 * 1024 * 1024)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--keys", type=int, default=25, help="key presses per run, idle and in a flood")
    ap.add_argument("--flood-rate", type=float, default=1e6,
                    help="bytes a second of the flood during the key presses")
    ap.add_argument("--idle-seconds", type=float, default=10.0)
    ap.add_argument("--streams", default=",".join(STREAMS))
    ap.add_argument("--peers", default=",".join(PEERS))
    ap.add_argument("--parts", default="idle,streams,latency,startup")
    ap.add_argument("--log", help="where the programs' stderr goes (default: discarded)")
    ap.add_argument("--profile", help="a folder for perf data: one more qilfen run per stream "
                    "under perf record, its report in the output")
    args = ap.parse_args()
    args.qilfen = os.path.abspath(args.qilfen)
    if args.qilfen_old:
        args.qilfen_old = os.path.abspath(args.qilfen_old)
    args.replay = os.path.abspath(args.replay) if args.replay else None
    args.floor = os.path.abspath(args.floor) if args.floor else None
    args.peers = [p for p in args.peers.split(",") if p]
    parts = set(args.parts.split(","))
    stream_keys = [k for k in args.streams.split(",") if k]
    result = {"bytes": args.bytes, "runs": args.runs, "idle_seconds": args.idle_seconds,
              "keys": args.keys, "flood_rate": args.flood_rate, "streams": {}, "load": []}
    if X is None:
        result["error"] = "python3-xlib is missing"
        with open(args.out, "w") as f:
            json.dump(result, f, indent=1)
        log(result["error"])
        return 1
    unavailable = {p: "not installed" for p in args.peers
                   if shutil.which(peer_command(p, "")[0]) is None}
    streams = load_streams(args.stream_tool, args.bytes, stream_keys)
    for key in streams:
        streams[key]["shown"] = None

    session = Session()
    errlog = open(args.log or os.devnull, "w")
    scratch = session.tempdir()

    def on_signal(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    try:
        xvfb, display = start_xvfb(session)
        screen = Screen(display)
        log("Xvfb on", display)
        result["load"].append(loads())
        for name in args.peers:
            if name not in unavailable:
                why = probe_peer(session, screen, name, display, errlog)
                if why:
                    unavailable[name] = why
        for name, why in unavailable.items():
            log(f"{name} cannot be measured here: {why}")
        result["unavailable"] = unavailable
        args.peers = [p for p in args.peers if p not in unavailable]

        if "idle" in parts:
            idle, ticks, rss = idle_cpu(session, screen, args, display, errlog, args.idle_seconds)
            result["idle_cpu_s"], result["idle_ticks_s"], result["rss_idle_kb"] = idle, ticks, rss
            log("idle CPU s over", args.idle_seconds, "s:", idle, "in ticks:", ticks)

        limits = ["cat"] + (["replay"] if args.replay else [])
        names = ["qilfen"] + (["qilfen-old"] if args.qilfen_old else []) + args.peers + limits
        for key in stream_keys if "streams" in parts else []:
            runs = {n: [] for n in names}
            for rnd in range(args.runs):
                result["load"].append(loads())
                for name in rotated(names, rnd):
                    s = streams[key]
                    s["shown"] = s["hz"] if name in ("qilfen", "qilfen-old", "cat", "replay") else s["utf8"]
                    try:
                        run = run_terminal(session, screen, name, streams, key, args, display,
                                           errlog, xvfb.pid, scratch)
                        log(f"{key} {rnd + 1} {name}: {run['rate'] / 1e6:.2f} MB/s"
                            + (f", on screen {run['drain_to_screen'] * 1000:.1f} ms after the drain"
                               if "drain_to_screen" in run else ""))
                    except (Failure, OSError, subprocess.SubprocessError, xerror.XError) as e:
                        run = {"error": str(e) or type(e).__name__}
                        log(f"{key} {rnd + 1} {name}: FAILED: {e}")
                    runs[name].append(run)
            result["streams"][key] = {
                "hz_bytes": len(streams[key]["hz"]), "utf8_bytes": len(streams[key]["utf8"]),
                "terminals": {n: summarise(runs[n], len(streams[key]["hz"])) for n in names}}
            if args.profile:
                if shutil.which("perf") is None:
                    result["profile_error"] = "perf is not installed"
                    continue
                try:
                    p = profile(session, screen, args, display, errlog, streams, key, xvfb.pid,
                                args.profile)
                    result.setdefault("profile", {})[key] = p
                    log(f"{key} qilfen under perf: {p['rate'] / 1e6:.2f} MB/s")
                except (Failure, OSError, subprocess.SubprocessError) as e:
                    result["profile_error"] = str(e)
                    log("profile failed:", e)

        terms = ["qilfen"] + args.peers
        if "latency" in parts:
            tool = args.stream_tool
            hz = subprocess.run([tool, "flood", "200000"], check=True, capture_output=True).stdout
            utf8 = subprocess.run([tool, "flood", "200000", "utf8"], check=True,
                                  capture_output=True).stdout
            lines = {"hz": flood_lines(hz), "utf8": flood_lines(utf8)}
            from Xlib import XK
            keycode = screen.d.keysym_to_keycode(XK.string_to_keysym("x"))
            rng = random.Random(23)
            runs = {n: [] for n in terms}
            for rnd in range(args.runs):
                result["load"].append(loads())
                for name in rotated(terms, rnd):
                    try:
                        r = latency_run(session, screen, name, args, display, errlog,
                                        lines["hz" if name == "qilfen" else "utf8"], rng, keycode)
                        log(f"keys {rnd + 1} {name}: median idle "
                            f"{median(r['idle']['latency']) * 1000:.2f} ms, in a flood "
                            f"{median(r['flood']['latency']) * 1000:.2f} ms")
                    except (Failure, OSError, subprocess.SubprocessError, xerror.XError) as e:
                        r = {"error": str(e) or type(e).__name__}
                        log(f"keys {rnd + 1} {name}: FAILED: {e}")
                    runs[name].append(r)
            result["latency"] = {n: summarise_latency(runs[n]) for n in terms}

        if "startup" in parts:
            first = startup_run(session, screen, "qilfen", args, display, errlog)  # not counted
            args.floor_size = first["size"]
            result["floor_size"] = first["size"]
            names = terms + (["floor"] if args.floor else [])
            runs = {n: [] for n in names}
            for rnd in range(args.runs):
                result["load"].append(loads())
                for name in rotated(names, rnd):
                    try:
                        r = startup_run(session, screen, name, args, display, errlog)
                        log(f"start {rnd + 1} {name}: {r['first_screen'] * 1000:.1f} ms, "
                            f"RSS {r['rss_kb'] / 1024:.1f} MiB")
                    except (Failure, OSError, subprocess.SubprocessError, xerror.XError) as e:
                        r = {"error": str(e) or type(e).__name__}
                        log(f"start {rnd + 1} {name}: FAILED: {e}")
                    runs[name].append(r)
            result["startup"] = {n: summarise_startup(runs[n]) for n in names}
        result["load"].append(loads())
    except (Exception, KeyboardInterrupt) as e:  # the figures so far are still written
        result["error"] = f"{type(e).__name__}: {e}"
        log("failed:", result["error"])
    finally:
        session.close()
        errlog.close()
    with open(args.out, "w") as f:
        json.dump(result, f, indent=1)
    return 1 if "error" in result else 0


if __name__ == "__main__":
    sys.exit(main())
