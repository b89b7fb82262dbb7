#!/usr/bin/env python3
"""End to end: the qilfen program beside other terminals on one Xvfb, fed through ptys.

For every stream (plain lines, BBS screens with HZ, a flood with every 10th line HZ) the
terminals take turns, round by round, each round in a rotated order, so a noisy machine
hurts them alike. Every run starts a fresh terminal on a fresh pty pair and writes into
the master:
  qilfen   opens the slave as its port "Com1" (a Qilfen.ini with a "Ports" section in a
           temporary folder) and gets the HZ stream itself;
  a peer   runs `sh -c 'stty raw -echo; exec cat SLAVE'` and gets the UTF-8 form of the
           stream (what it would show for the HZ text);
  cat      reads the slave into /dev/null: what the pty itself can carry.
Each run: 256 KiB of the stream as a warm-up (not timed; glyph and font caches fill), then
the stream and an end marker (25 inverse rows), timed from the first byte written. qilfen
is done when its pty has drained (FIONREAD 0 for 20 ms); a peer when its pty has drained
and an OSC 2 title written after the marker has reached the window (PropertyNotify, as
`xprop -spy` sees it). Rates count bytes of the HZ stream for everyone. The last screen
of every run must show the end marker (the window's pixels against the cleared screen
before the stream); a run that does not is reported failed and not counted.
After each timed run, a second short batch measures how long the screen takes to show the
state the last byte left: 512 KiB of the stream and another marker (every other row
inverse); from the moment the pty has drained, a one-pixel column of the window is read
again and again until it shows what it shows at rest.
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
    from Xlib import X, Xatom, display as xdisplay, error as xerror
except ImportError:  # reported by main()
    X = None

CLK_TCK = os.sysconf("SC_CLK_TCK")
WARMUP = 256 * 1024
LATENCY_BYTES = 512 * 1024
STREAMS = ("plain", "bbs", "flood")
PEERS = ("urxvt", "st", "qterminal", "xterm")
CJK = "WenQuanYi Micro Hei Mono"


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


def x_env(display, home=None):
    env = dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8", LANG="C.UTF-8")
    for k in ("QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"):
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
    """One connection to the X server: window pixels and title changes."""

    def __init__(self, name):
        self.d = xdisplay.Display(name)
        self.net_name = self.d.intern_atom("_NET_WM_NAME")
        self.titles = {}  # window id -> [(monotonic time, title)]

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

    def watch(self, wid):
        self.window(wid).change_attributes(event_mask=X.PropertyChangeMask)
        self.titles[wid] = []
        self.d.sync()

    def pump(self):
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type == X.PropertyNotify and e.window.id in self.titles and \
                    e.atom in (self.net_name, Xatom.WM_NAME):
                t = time.monotonic()
                try:
                    prop = e.window.get_full_property(e.atom, X.AnyPropertyType)
                except xerror.XError:
                    continue
                if prop is not None:
                    value = prop.value
                    if isinstance(value, bytes):
                        value = value.decode("utf-8", "replace")
                    self.titles[e.window.id].append((t, value))

    def title_time(self, wid, title):
        self.pump()
        for t, v in self.titles.get(wid, []):
            if v == title:
                return t
        return None

    def fileno(self):
        return self.d.fileno()


def osc_title(title):
    return b"\x1b]2;" + title.encode() + b"\x07"


def marker(rows, every=1):
    """ESC[2J, then inverse blanks on every row (every=1) or every other row (every=2)."""
    out = b"\x1b[2J"
    for r in range(1, rows + 1, every):
        width = 80 if r < rows else 79  # no wrap pending at the bottom right
        out += b"\x1b[%d;1H\x1b[7m" % r + b" " * width + b"\x1b[m"
    return out


CLEAR = b"\x1b[2J\x1b[H"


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


def wait_done(probe, screen=None, wid=None, title=None, quiet=0.0, timeout=120, sample=None):
    """Time the pty drained (first of the zero polls that lasted `quiet` seconds) and, with a
    title, the time it reached the window; the later of the two. sample(t) runs after each
    poll once the pty is empty."""
    deadline = time.monotonic() + timeout
    first_zero = None
    titled = None
    while True:
        now = time.monotonic()
        if queued(probe) == 0:
            if first_zero is None:
                first_zero = now
        else:
            first_zero = None
        if title is not None and titled is None:
            titled = screen.title_time(wid, title)
        if first_zero is not None and sample:
            sample(first_zero)
        drained = first_zero is not None and now - first_zero >= quiet
        if drained and (title is None or titled is not None):
            return first_zero if title is None else max(first_zero, titled)
        if now > deadline:
            raise Failure("the pty never drained" if not drained else "the end title never came")
        if title is not None and screen:
            select.select([screen.fileno()], [], [], 0.001)
        else:
            time.sleep(0.0005 if sample else 0.001)


# ---- terminals ----

class Terminal:
    """One running terminal on a pty pair: write into master, the terminal reads the slave."""

    def __init__(self, session, screen, name, proc, wid, master, slave, folder, peer):
        self.session, self.screen, self.name = session, screen, name
        self.proc, self.wid, self.master, self.slave = proc, wid, master, slave
        self.folder, self.peer = folder, peer
        self.serial = 0

    def end_title(self, what):
        self.serial += 1
        return f"qb-{what}-{self.proc.pid}-{self.serial}" if self.peer else None

    def feed(self, data, what, quiet=0.02, sample=None):
        """Writes data (and, for a peer, a title after it); returns (start, done) times."""
        title = self.end_title(what)
        if title:
            data = data + osc_title(title)
        t0 = time.monotonic()
        write_all(self.master, data)
        done = wait_done(self.slave, self.screen, self.wid, title,
                         quiet=0.0 if self.peer else quiet, sample=sample)
        return t0, done

    def close(self):
        self.session.stop(self.proc)
        self.session.close_fds(self.master, self.slave)
        if self.folder:
            self.session.remove_dir(self.folder)


def start_qilfen(session, screen, binary, display, errlog, com1=None):
    folder = session.tempdir()
    master = slave = None
    if com1 is None:
        master, slave, com1 = session.pty()
    with open(os.path.join(folder, "Qilfen.ini"), "w", newline="") as f:
        f.write(f"[Ports]\r\nCom1={com1}\r\n")
    proc = session.popen([binary], cwd=folder, env=x_env(display, folder),
                         stdout=subprocess.DEVNULL, stderr=errlog)
    if master is not None:
        read_until(master, b"ATZ\r", 30)  # its modem init: the port is open and set up
    wid = search_window(display, ["--pid", str(proc.pid), "--name", "Qilfen"], 30, proc)
    return Terminal(session, screen, "qilfen", proc, wid, master, slave, folder, False)


def peer_command(name, relay):
    sh = ["sh", "-c", relay]
    if name == "urxvt":
        return ["urxvt", "-geometry", "80x25+0+0",
                "-fn", f"xft:Liberation Mono:pixelsize=16,xft:{CJK}:pixelsize=16", "-e"] + sh
    if name == "st":
        return ["st", "-g", "80x25+0+0", "-f", "Liberation Mono:pixelsize=16", "-e"] + sh
    if name == "xterm":
        return ["xterm", "-geometry", "80x25+0+0", "-u8", "-fa", CJK, "-fs", "12", "-e"] + sh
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


def start_peer(session, screen, name, display, errlog):
    master, slave, slave_name = session.pty()
    folder = session.tempdir()
    go, size = os.path.join(folder, "go"), os.path.join(folder, "size")
    ready = f"qb-ready-{os.getpid()}-{len(session.dirs)}-{time.monotonic_ns()}"
    # Until told to go, the child reports the cell size; then it relays the pty.
    relay = (f"printf '\\033]2;{ready}\\007'; "
             f"while [ ! -e '{go}' ]; do stty size >'{size}.t' && mv '{size}.t' '{size}'; sleep 0.03; done; "
             f"stty raw -echo; exec cat '{slave_name}'")
    proc = session.popen(peer_command(name, relay), cwd=folder, env=x_env(display, folder),
                         stdout=subprocess.DEVNULL, stderr=errlog)
    term = Terminal(session, screen, name, proc, None, master, slave, folder, True)
    try:
        term.wid = search_window(display, ["--name", f"^{ready}$"], 30, proc)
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
        screen.watch(term.wid)
        open(go, "w").close()
    except Exception:
        term.close()
        raise
    return term


def start_cat(session):
    master, slave, name = session.pty()
    proc = session.popen(["cat", name], stdout=subprocess.DEVNULL)
    return Terminal(session, None, "cat", proc, None, master, slave, None, False)


# ---- one run ----

class Column:
    """A one-pixel column through the middle of a window, read again and again."""

    def __init__(self, screen, wid):
        self.screen, self.wid = screen, wid
        w, self.h = screen.size(wid)
        self.x = w // 2
        self.start = None
        self.samples = []  # (seconds since start, digest)

    def digest(self):
        return hashlib.blake2b(self.screen.image(self.wid, self.x, 0, 1, self.h),
                               digest_size=16).digest()

    def __call__(self, start):
        if self.start is None:
            self.start = start
        digest = self.digest()  # the time after the reply: the pixels were there by then
        self.samples.append((time.monotonic() - self.start, digest))


def shot(term, path):
    screen = term.screen
    screen.settle(term.wid)
    subprocess.run(["import", "-display", screen.d.get_display_name(), "-window", str(term.wid),
                    path], capture_output=True, timeout=30)


def one_run(term, streams, key, pids_x, shots=None):
    """One timed run of stream `key` on a started terminal; a dict of its figures. With
    shots, PNGs of the screen after the warm-up and at the end are written there."""
    hz, shown = streams[key]["hz"], streams[key]["shown"]
    screen = term.screen
    run = {}
    # Warm-up, then the cleared screen is what the end marker must change.
    if shots and screen:
        term.feed(shown[:WARMUP], "warm")
        shot(term, f"{shots}-warm.png")
        term.feed(CLEAR, "warm")
    else:
        term.feed(shown[:WARMUP] + CLEAR, "warm")
    before = screen.settle(term.wid) if screen else None

    data = shown + marker(25)
    pids = [term.proc.pid] + pids_x
    cpu0 = [cpu_seconds(p) for p in pids]
    t0, done = term.feed(data, "done")
    cpu1 = [cpu_seconds(p) for p in pids]
    run["seconds"] = done - t0
    run["rate"] = len(hz) / (done - t0)  # bytes of the HZ stream
    run["cpu"] = cpu1[0] - cpu0[0]
    if len(pids) > 1:
        run["xcpu"] = cpu1[1] - cpu0[1]
    run["rss_kb"] = status_kb(term.proc.pid, "VmHWM")
    if not screen:
        return run

    after = screen.settle(term.wid)
    if shots:
        shot(term, f"{shots}-end.png")
    change = abs(Screen.grey(after) - Screen.grey(before))
    run["marker_change"] = change
    if change < 0.3:
        raise Failure(f"the last screen does not show the end marker (grey changed by {change:.2f})")

    # How soon the screen shows the last batch's state once the pty has drained.
    term.feed(CLEAR, "clear")
    cleared = screen.settle(term.wid)
    column = Column(screen, term.wid)
    term.feed(shown[:LATENCY_BYTES] + marker(25, every=2), "latency", sample=column)
    # Keep reading for half a second past the drain: the picture may come later.
    while time.monotonic() - column.start < 0.5:
        column(column.start)
        time.sleep(0.0005)
    rest = screen.settle(term.wid)
    change = abs(Screen.grey(rest) - Screen.grey(cleared))
    if change < 0.12:
        raise Failure(f"the second marker never showed (grey changed by {change:.2f})")
    finals = set()
    for _ in range(12):  # a blinking caret: every phase it shows at rest
        finals.add(column.digest())
        time.sleep(0.06)
    hit = next((t for t, digest in column.samples if digest in finals), None)
    if hit is None:
        raise Failure("the column never showed its final state while it was watched")
    run["shown_after"] = hit
    run["samples"] = len(column.samples)
    return run


def run_terminal(session, screen, name, streams, key, args, display, errlog, xpid, shots=None):
    if name == "qilfen":
        term = start_qilfen(session, screen, args.qilfen, display, errlog)
    elif name == "cat":
        term = start_cat(session)
    else:
        term = start_peer(session, screen, name, display, errlog)
    try:
        return one_run(term, streams, key, [xpid], shots)
    finally:
        term.close()


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def summarise(runs, nbytes):
    good = [r for r in runs if "error" not in r]
    out = {"runs": len(runs), "failed": [r["error"] for r in runs if "error" in r]}
    if not good:
        return out
    rates = [r["rate"] for r in good]
    mb = nbytes / 1e6
    out.update({
        "rates": rates, "rate": median(rates),
        "spread": (max(rates) - min(rates)) / median(rates) if len(rates) > 1 else None,
        "cpu_per_mb": median(r["cpu"] for r in good) / mb,
        "xcpu_per_mb": median(r.get("xcpu") for r in good) / mb if "xcpu" in good[0] else None,
        "rss_kb": median(r["rss_kb"] for r in good),
    })
    shown = [r["shown_after"] for r in good if "shown_after" in r]
    if shown:
        out["shown_after"] = {"median": median(shown), "max": max(shown), "all": shown}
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
        term.feed(s["hz"][:WARMUP] + CLEAR, "warm")
        perf = session.popen(["perf", "record", "-F", "1999", "-o", path, "-p",
                              f"{term.proc.pid},{xpid}"],
                             stdout=subprocess.DEVNULL, stderr=errlog)
        time.sleep(0.5)  # perf attaches
        t0, done = term.feed(s["hz"] + marker(25), "done")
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
            terms[name] = start_peer(session, screen, name, display, errlog)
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


# ---- main ----

def load_streams(tool, nbytes):
    streams = {}
    for key in STREAMS:
        hz = subprocess.run([tool, key, str(nbytes)], check=True, capture_output=True).stdout
        utf8 = subprocess.run([tool, key, str(nbytes), "utf8"], check=True,
                              capture_output=True).stdout
        streams[key] = {"hz": hz, "utf8": utf8}
    return streams


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qilfen", required=True)
    ap.add_argument("--stream-tool", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--bytes", type=int, default=4 * 1024 * 1024)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--idle-seconds", type=float, default=10.0)
    ap.add_argument("--streams", default=",".join(STREAMS))
    ap.add_argument("--peers", default=",".join(PEERS))
    ap.add_argument("--log", help="where the programs' stderr goes (default: discarded)")
    ap.add_argument("--shots", help="a folder for screenshots of each terminal's first runs")
    ap.add_argument("--profile", help="a folder for perf data: one more qilfen run per stream "
                    "under perf record, its report in the output")
    args = ap.parse_args()
    args.qilfen = os.path.abspath(args.qilfen)
    args.peers = [p for p in args.peers.split(",") if p]
    result = {"bytes": args.bytes, "runs": args.runs, "idle_seconds": args.idle_seconds,
              "streams": {}}
    if X is None:
        result["error"] = "python3-xlib is missing"
        with open(args.out, "w") as f:
            json.dump(result, f, indent=1)
        log(result["error"])
        return 1
    missing = [p for p in args.peers if shutil.which(peer_command(p, "")[0]) is None]
    if missing:
        log("not installed, left out:", ", ".join(missing))
        result["missing"] = missing
        args.peers = [p for p in args.peers if p not in missing]

    streams = load_streams(args.stream_tool, args.bytes)
    for key in streams:
        streams[key]["shown"] = None

    session = Session()
    errlog = open(args.log or os.devnull, "w")

    def on_signal(signum, frame):
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGHUP, on_signal)
    try:
        xvfb, display = start_xvfb(session)
        screen = Screen(display)
        log("Xvfb on", display)

        idle, ticks, rss = idle_cpu(session, screen, args, display, errlog, args.idle_seconds)
        result["idle_cpu_s"], result["idle_ticks_s"], result["rss_idle_kb"] = idle, ticks, rss
        log("idle CPU s over", args.idle_seconds, "s:", idle, "in ticks:", ticks)

        names = ["qilfen"] + args.peers + ["cat"]
        for key in [k for k in args.streams.split(",") if k]:
            runs = {n: [] for n in names}
            for rnd in range(args.runs):
                order = names[rnd % len(names):] + names[:rnd % len(names)]
                for name in order:
                    s = streams[key]
                    s["shown"] = s["hz"] if name in ("qilfen", "cat") else s["utf8"]
                    try:
                        shots = (os.path.join(args.shots, f"{key}-{name}")
                                 if args.shots and rnd == 0 else None)
                        run = run_terminal(session, screen, name, streams, key, args, display,
                                           errlog, xvfb.pid, shots)
                        log(f"{key} {rnd + 1} {name}: {run['rate'] / 1e6:.2f} MB/s"
                            + (f", on screen {run['shown_after'] * 1000:.1f} ms after the drain"
                               if "shown_after" in run else ""))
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
