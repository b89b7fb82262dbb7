"""What the end-to-end tests share: a session runs the real qilfen on an X server of its own
(Xvfb), with a Qilfen.ini in a temporary folder and the modem emulator (or any other pty)
on Com1, and drives it as a user would: real key presses (XTEST, through xdotool) on the
focused window, menus by their mnemonics, the file dialog by typing a path. What the
terminal sent is read from the emulator's --log, what it received from its --log-sent,
what it shows from a screen save and from screenshots of the root window.

Every wait polls with short sleeps up to a deadline; every process a session starts has a
process group of its own and is stopped, with its group, when the session ends, also when
a test fails; the temporary folder goes too.

The programs come from the environment: QILFEN, QILFEN_MODEM, QILFEN_REPLAY; and
FONTCONFIG_FILE, the tests' own fontconfig file, so that the fonts the machine has never
change what qilfen draws.
"""
import contextlib
import fcntl
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty

QILFEN = os.environ.get("QILFEN", "")
MODEM = os.environ.get("QILFEN_MODEM", "")
REPLAY = os.environ.get("QILFEN_REPLAY", "")
ARTIFACTS = os.environ.get("QILFEN_E2E_ARTIFACTS", "")
FONTS = os.environ.get("FONTCONFIG_FILE", "")

MAIN_TITLE = "Qilfen 1.5"
DEMO_NUMBER = "555-0100"
PATIENCE = 15.0  # seconds for any one condition
CALL = 10.0  # seconds for one xdotool or helper call


def wait_for(what, condition, timeout=PATIENCE, interval=0.03):
    """Polls condition() until it gives a true value, which is returned."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def cpu_seconds(pid):
    """User plus system time the process has used."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def resident_kib(pid):
    """The process's resident set (VmRSS) in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


def replay(data):
    """The screen state qilfen-replay gives for the bytes, as a dict."""
    out = subprocess.run([REPLAY], input=data, capture_output=True, timeout=CALL, check=True)
    return json.loads(out.stdout)


def replay_lines(data):
    """The 60 line texts the core makes of the bytes, as a screen save writes them."""
    return [bytes.fromhex(line["text"]) for line in replay(data)["lines"]]


def saved_lines(data):
    """A screen save's lines: each must end with CR LF."""
    assert data.endswith(b"\r\n"), data[-20:]
    return data[:-2].split(b"\r\n")


def ini_sections(data):
    """An INI file as {section: {key: value}} with the names as written."""
    sections, current = {}, None
    for raw in data.decode("latin-1").splitlines():
        line = raw.strip()
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1], {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key] = value
    return sections


def gb2312_pairs(decoded):
    """(column, pair) of every GB2312 character in a decoded line, as the view draws it."""
    pairs, c = [], 0
    while c < len(decoded):
        lead = decoded[c]
        if 0xA1 <= lead <= 0xF7 and c + 1 < len(decoded) and 0xA1 <= decoded[c + 1] <= 0xFE:
            pair = decoded[c:c + 2]
            try:
                pair.decode("gb2312")
                pairs.append((c, pair))
                c += 2
                continue
            except UnicodeDecodeError:
                pass
        c += 1
    return pairs


class Image:
    """An RGB screenshot."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @classmethod
    def from_ppm(cls, data):
        # P6, with comments allowed between the header fields.
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        assert fields[0] == b"P6" and fields[3] == b"255", fields
        width, height = int(fields[1]), int(fields[2])
        rgb = data[pos + 1:pos + 1 + width * height * 3]
        assert len(rgb) == width * height * 3
        return cls(width, height, rgb)

    def gray(self, x, y):
        i = (y * self.width + x) * 3
        r, g, b = self.rgb[i], self.rgb[i + 1], self.rgb[i + 2]
        return (r * 299 + g * 587 + b * 114) // 1000

    def dark(self, x, y, threshold=128):
        return self.gray(x, y) < threshold

    def block(self, x, y, w, h, threshold=128):
        """Ink of a rectangle as rows of booleans: pixels darker than the threshold."""
        return [[self.dark(x + i, y + j, threshold) for i in range(w)] for j in range(h)]


class TextGrid:
    """Where the terminal's cells are in a screenshot, measured from the image itself."""

    def __init__(self, left, top, char_width, line_height):
        self.left, self.top = left, top
        self.char_width, self.line_height = char_width, line_height

    def cell_block(self, image, index, column, cells=1, threshold=128):
        x = self.left + column * self.char_width
        y = self.top + index * self.line_height
        return image.block(x, y, cells * self.char_width, self.line_height, threshold)


def find_grid(image, window, inverse_columns):
    """The grid of a screen whose top line (index 0) is inverse from column 0 to
    inverse_columns: the bar's corner is the origin of the text, its height is the line
    height and its width is inverse_columns cells."""
    x0, y0, w, h = window
    for y in range(y0, y0 + h):
        run_start, run = None, 0
        for x in range(x0, x0 + w):
            if image.dark(x, y):
                if run == 0:
                    run_start = x
                run += 1
                if run >= 100:
                    break
            else:
                run = 0
        if run >= 100:
            break
    else:
        raise AssertionError("no inverse top line in the window")
    left, top = run_start, y
    height = 0
    while image.dark(left, top + height):  # column 0 of the bar is a blank: all ink
        height += 1
    width = 0
    for y in range(top, top + height):  # some row of the bar has no white text in it
        x = left
        while x < x0 + w and image.dark(x, y):
            x += 1
        width = max(width, x - left)
    assert left + width < x0 + w - 20, "the inverse line reaches the window's edge"
    assert width % inverse_columns == 0, "bar of %d px for %d columns" % (width, inverse_columns)
    return TextGrid(left, top, width // inverse_columns, height)


def ink_count(block):
    return sum(sum(row) for row in block)


def block_difference(a, b):
    return sum(pa != pb for ra, rb in zip(a, b) for pa, pb in zip(ra, rb))


def looks_like_tofu(block):
    """A hollow box, the picture of a missing glyph: the four sides of the ink's bounding
    box inked, nothing inside them (no character the tests show is drawn like that)."""
    points = [(x, y) for y, row in enumerate(block) for x, ink in enumerate(row) if ink]
    if not points:
        return False
    left, right = min(p[0] for p in points), max(p[0] for p in points)
    top, bottom = min(p[1] for p in points), max(p[1] for p in points)
    width, height = right - left + 1, bottom - top + 1
    if width < 3 or height < 5:
        return False
    sides = (sum(block[top][left:right + 1]), sum(block[bottom][left:right + 1]),
             sum(block[y][left] for y in range(top, bottom + 1)),
             sum(block[y][right] for y in range(top, bottom + 1)))
    if min(sides[:2]) < 0.8 * width or min(sides[2:]) < 0.8 * height:
        return False
    margin = 2 if width >= 7 and height >= 7 else 1  # sides drawn two pixels thick
    return not any(block[y][x] for y in range(top + margin, bottom - margin + 1)
                   for x in range(left + margin, right - margin + 1))


def check_drawn(test, session, state, least_characters=8):
    """The screenshot against the replayed state of the screen on show, whose top line is
    one inverse span from column 0 (Off HZ mode: the delimiters are drawn as blanks). Every
    Chinese character has ink in its two cells and is no empty box; one character has one
    picture, different ones differ; a blank cell has no ink, a printable one has some."""
    image = session.settled_screenshot()
    window = session.geometry(session.main)
    title_spans = state["lines"][0]["spans"]
    test.assertEqual(len(title_spans), 1, "the board's title bar is one inverse span")
    start, end = title_spans[0]
    test.assertEqual(start, 0)
    grid = find_grid(image, window, end)
    test.assertGreaterEqual(grid.char_width, 5)
    test.assertGreaterEqual(grid.line_height, 10)
    rows_on_view = (window[1] + window[3] - grid.top) // grid.line_height - 2
    cursor_index = state["cursor"]["row"] - 1
    cursor_column = state["cursor"]["column"]
    cell_pixels = grid.char_width * grid.line_height

    pictures = {}
    for index, hex_line in enumerate(state["decoded"]["replace"][1:rows_on_view], start=1):
        decoded = bytes.fromhex(hex_line)
        pairs = dict(gb2312_pairs(decoded))
        column = 0
        while column < 80:
            where = "line %d column %d" % (index, column)
            if column in pairs:
                block = grid.cell_block(image, index, column, 2)
                ink = ink_count(block)
                test.assertGreaterEqual(ink, 4, where + ": a Chinese character with no ink")
                test.assertLess(ink, cell_pixels, where + ": a Chinese character all ink")
                faint = grid.cell_block(image, index, column, 2, threshold=240)
                test.assertFalse(looks_like_tofu(faint), where + ": an empty box for a character")
                pictures.setdefault(pairs[column], []).append((where, block))
                column += 2
                continue
            # The caret: a bar under the cursor's cell (Off HZ) or at its left (HZ modes).
            near_caret = index - cursor_index in (0, 1) and abs(column - cursor_column) <= 1
            byte = decoded[column] if column < len(decoded) else 0x20
            if not near_caret:
                ink = ink_count(grid.cell_block(image, index, column))
                if byte == 0x20:
                    test.assertEqual(ink, 0, where + ": ink in a blank cell")
                elif 0x21 <= byte <= 0x7E:
                    test.assertGreater(ink, 0, where + ": %r not drawn" % chr(byte))
            column += 1

    test.assertGreaterEqual(len(pictures), least_characters, "Chinese characters on the screen")
    for pair, seen in pictures.items():
        first_where, first = seen[0]
        for where, block in seen[1:]:
            test.assertLessEqual(block_difference(first, block), cell_pixels // 25,
                                 "%s and %s: one character, two pictures" % (first_where, where))
    codes = sorted(pictures)
    for i, a in enumerate(codes):
        for b in codes[i + 1:]:
            block_a, block_b = pictures[a][0][1], pictures[b][0][1]
            # Small marks such as the ideographic comma and full stop differ in few pixels.
            least = max(3, min(ink_count(block_a), ink_count(block_b)) // 3)
            test.assertGreaterEqual(
                block_difference(block_a, block_b), least, "%s (%s) and %s (%s) look the same" %
                (pictures[a][0][0], a.decode("gb2312"), pictures[b][0][0], b.decode("gb2312")))


class Processes:
    """Started programs, each leading a process group, stopped with their groups."""

    def __init__(self, folder):
        self.folder = folder
        self.started = []

    def start(self, name, args, **kwargs):
        out = open(os.path.join(self.folder, name + ".out"), "wb")
        err = open(os.path.join(self.folder, name + ".err"), "wb")
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        try:
            p = subprocess.Popen(args, stdout=out, stderr=err, start_new_session=True, **kwargs)
        finally:
            out.close()
            err.close()
        self.started.append(p)
        return p

    @staticmethod
    def stop(p, grace=3.0):
        if p.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(p.pid, signal.SIGTERM)
            try:
                p.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        # Whatever is left of the group (the leader's children) goes as well.
        with contextlib.suppress(ProcessLookupError, PermissionError):
            os.killpg(p.pid, signal.SIGKILL)
        with contextlib.suppress(subprocess.TimeoutExpired):
            p.wait(grace)

    def stop_all(self):
        for p in reversed(self.started):
            self.stop(p)


class PtyLine:
    """A pty held by the test itself: qilfen gets the slave's path as Com1, the test writes
    and reads the master. The test keeps a slave descriptor too, so bytes written stay in
    the pty until qilfen reads them, and waiting() tells how many it has not read yet.
    As a context manager it closes what is still open at the end."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)  # bytes pass unchanged and are not echoed
        os.set_blocking(self.master, False)  # a write never waits beyond its deadline
        self.device = os.ttyname(self.slave)

    def far_side(self, session):
        return self.device

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close_master()
        self.close_slave()
        return False

    def close_master(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None

    def close_slave(self):
        if self.slave is not None:
            os.close(self.slave)
            self.slave = None

    def read_until(self, needle, timeout=PATIENCE):
        """Reads the master until needle has come; gives everything read."""
        data, end = b"", time.monotonic() + timeout
        while needle not in data:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise AssertionError("%r not written to the pty; came: %r" % (needle, data))
            with contextlib.suppress(BlockingIOError):
                data += os.read(self.master, 4096)
        return data

    def write_all(self, data, timeout=PATIENCE):
        end = time.monotonic() + timeout
        view = memoryview(data)
        while view:
            left = end - time.monotonic()
            if left <= 0 or not select.select([], [self.master], [], left)[1]:
                raise AssertionError("the pty took no more after %d bytes" %
                                     (len(data) - len(view)))
            with contextlib.suppress(BlockingIOError):
                view = view[os.write(self.master, view[:65536]):]

    def waiting(self):
        """Bytes written to the master that the slave side has not read (FIONREAD)."""
        return int.from_bytes(fcntl.ioctl(self.slave, termios.FIONREAD, b"\0" * 4), "little")


class Session:
    """One run of qilfen on its own display, in its own folder.

    ini: the text of Qilfen.ini; "{com1}" in it is replaced by the device on Com1.
    modem: extra options for qilfen-modem, which is started with --log and --log-sent.
    far_side: instead of the emulator, a function of the session that starts the other
    end of the line and gives the device for Com1 (writing the same two logs).
    command: what to start instead of qilfen itself (in the session's folder).
    """

    DEFAULT_INI = ("[Ports]\r\nCom1={com1}\r\n"
                   "[Dialing]\r\nPhoneNumber=" + DEMO_NUMBER + "\r\n")

    def __init__(self, ini=DEFAULT_INI, modem=(), far_side=None, command=None,
                 size=(1000, 640)):
        self.ini_text = ini
        self.command = command
        self.modem_args = modem
        self.far_side = far_side
        self.size = size
        self.folder = None
        self.procs = None
        self.display = None
        self.qilfen = None
        self.modem = None
        self.main = None
        self.env = None
        self.bound = set()  # characters given keys of their own
        self.clicks = 0

    # ---- start and stop ----

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix="qilfen-e2e-")
        self.procs = Processes(self.folder)
        try:
            self.start()
        except BaseException:
            self.close(failed=True)
            raise
        return self

    def __exit__(self, kind, value, tb):
        self.close(failed=kind is not None)
        return False

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self):
        if not os.path.isfile(FONTS):
            raise AssertionError("FONTCONFIG_FILE names no file (%r): the tests' fonts" % FONTS)
        home = self.path("home")
        runtime = self.path("runtime")
        os.mkdir(home)
        os.mkdir(runtime, 0o700)
        self.start_display()
        self.env = dict(os.environ, DISPLAY=self.display, HOME=home, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"), LC_ALL="C.UTF-8",
                        FONTCONFIG_FILE=FONTS)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        if self.far_side:
            com1 = self.far_side(self)
        else:
            com1 = self.path("modem")
            self.modem = self.procs.start(
                "modem", [MODEM, "--link", com1, "--log", self.path("sent-by-qilfen"),
                          "--log-sent", self.path("sent-to-qilfen"), *self.modem_args])
            wait_for("the modem's device",
                     lambda: read_bytes(self.path("modem.out")).startswith(b"qilfen-modem: "))
        if self.ini_text is not None:
            with open(self.path("Qilfen.ini"), "wb") as f:
                f.write(self.ini_text.replace("{com1}", com1 or "").encode("latin-1"))
        self.start_qilfen()

    def start_display(self):
        read_end, write_end = os.pipe()
        try:
            self.procs.start("xvfb", ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp",
                                      "-screen", "0", "1280x1024x24", "-noreset"],
                             pass_fds=(write_end,))
        finally:
            os.close(write_end)
        number = b""
        end = time.monotonic() + PATIENCE
        try:
            while not number.endswith(b"\n"):
                left = end - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise AssertionError("Xvfb gave no display number")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise AssertionError("Xvfb ended: %r" % read_bytes(self.path("xvfb.err")))
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()

    def start_qilfen(self):
        self.qilfen = self.procs.start("qilfen", self.command or [QILFEN], cwd=self.folder,
                                       env=self.env)
        self.main = self.wait_window(MAIN_TITLE)
        if self.size:
            self.xdo("windowsize", self.main, *map(str, self.size))
            wait_for("the window's new size", lambda: self.geometry(self.main)[2:] == self.size)
        self.focus_main()

    def close(self, failed=False):
        if failed or os.environ.get("QILFEN_E2E_KEEP"):
            self.keep_artifacts()
        if self.procs:
            self.procs.stop_all()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None

    def keep_artifacts(self):
        """What helps to see why a test failed (or what it saw, with QILFEN_E2E_KEEP set):
        the logs, the program's output and a screenshot, in QILFEN_E2E_ARTIFACTS, and the
        tail of qilfen's messages."""
        with contextlib.suppress(Exception):
            sys.stderr.write("qilfen said: %r\n" % read_bytes(self.path("qilfen.err"))[-2000:])
            sys.stderr.write("qilfen sent: %r\n" % read_bytes(self.path("sent-by-qilfen"))[-500:])
        if not ARTIFACTS or not self.folder:
            return
        with contextlib.suppress(Exception):
            os.makedirs(ARTIFACTS, exist_ok=True)
            test = os.environ.get("QILFEN_E2E_TEST", "session")
            target = tempfile.mkdtemp(prefix=test + time.strftime("-%H%M%S-"), dir=ARTIFACTS)
            # Links stay links: the devices they name must not be read.
            shutil.copytree(self.folder, target, symlinks=True, dirs_exist_ok=True,
                            ignore=shutil.ignore_patterns("home", "runtime"))
            if self.display:
                with open(os.path.join(target, "screen.ppm"), "wb") as f:
                    f.write(self.screenshot_ppm())
            sys.stderr.write("kept in %s\n" % target)

    # ---- X ----

    def run(self, args, input=None, check=True):
        return subprocess.run(args, input=input, capture_output=True, timeout=CALL, env=self.env,
                              check=check)

    def xdo(self, *args, check=True):
        return self.run(["xdotool", *args], check=check).stdout.decode().strip()

    def visible_windows(self):
        """Top-level windows that are mapped, by id."""
        out = self.run(["xdotool", "search", "--onlyvisible", "--name", ""], check=False)
        return set(out.stdout.decode().split())

    def wait_window(self, title):
        def find():
            out = self.run(["xdotool", "search", "--onlyvisible", "--name",
                            "^%s$" % re.escape(title)], check=False)
            ids = out.stdout.decode().split()
            return ids[-1] if ids else None

        return wait_for("a window titled %r" % title, find)

    def wait_gone(self, window):
        wait_for("window %s to go" % window, lambda: window not in self.visible_windows())

    def geometry(self, window):
        values = {}
        for line in self.xdo("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return (values["X"], values["Y"], values["WIDTH"], values["HEIGHT"])

    def focus(self, window):
        """Gives a window the keyboard focus as a window manager would (there is none)."""
        self.xdo("windowfocus", window)
        self.wait_focus(window)

    def focus_main(self):
        self.focus(self.main)

    def wait_focus(self, window):
        wait_for("the focus on %s" % window, lambda: self.xdo("getwindowfocus") == window)

    def key(self, *keys):
        self.xdo("key", "--delay", "20", *keys)

    def type(self, text):
        self.bind_keys(text)
        self.xdo("type", "--delay", "10", text)

    def bind_keys(self, text):
        """Gives each character beyond the keyboard map a key of its own for the session.
        xdotool would bind a spare key for a moment and take it back at once, and a busy
        program that reads the keymap late then finds nothing on the key."""
        wanted = [ch for ch in dict.fromkeys(text) if ord(ch) > 0x7E and ch not in self.bound]
        if not wanted:
            return
        table = self.run(["xmodmap", "-pke"]).stdout.decode().splitlines()
        free = [int(line.split()[1]) for line in table
                if line.startswith("keycode") and line.split("=", 1)[1].strip() == ""]
        free = [code for code in free if code > 8]
        assert len(free) >= len(wanted), "no free keys for %r" % wanted
        expressions = []
        for ch, code in zip(wanted, free):
            expressions += ["-e", "keycode %d = U%04X" % (code, ord(ch))]
            self.bound.add(ch)
        self.run(["xmodmap", *expressions])

    def screenshot_ppm(self):
        return self.run(["import", "-display", self.display, "-window", "root", "-depth", "8",
                         "ppm:-"]).stdout

    def screenshot(self):
        return Image.from_ppm(self.screenshot_ppm())

    def settled_screenshot(self, interval=0.1):
        """A screenshot once two in a row are the same: where a dialog has just gone, the
        program repaints a moment later (much later on a busy or sanitized build)."""
        last = [self.screenshot_ppm()]

        def same():
            time.sleep(interval)
            now = self.screenshot_ppm()
            unchanged, last[0] = now == last[0], now
            return unchanged

        wait_for("the screen to settle", same, interval=0)
        return Image.from_ppm(last[0])

    # ---- the program's menus and dialogs ----

    def open_menu(self, letter):
        """Alt+letter on the menu bar; gives the pop-up's window."""
        before = self.visible_windows()
        self.key("alt+" + letter)
        return wait_for("the %r menu to open" % letter,
                        lambda: next(iter(self.visible_windows() - before), None))

    def menu(self, letter, item):
        popup = self.open_menu(letter)
        self.key(item)
        self.wait_gone(popup)

    def dialog(self, letter, item, title):
        """Runs a menu command that opens a dialog and gives the dialog, focused."""
        self.menu(letter, item)
        window = self.wait_window(title)
        self.wait_focus(window)
        return window

    def dial(self, number=None):
        window = self.dialog("c", "d", "Dial")
        if number is not None:
            self.type(number)  # the number field opens focused, its text selected
        self.key("alt+o")
        self.wait_gone(window)
        self.focus_main()

    def enter_echo_room(self):
        """From the modem's first OK: dial the demo board and choose its echo room."""
        self.wait_received(b"\r\nOK\r\n")
        self.dial()
        self.wait_received(b"Enter: ")
        self.type("2")
        self.key("Return")
        self.wait_received(b"the menu.")  # the echo room's last line of help

    def save_screen(self, name="screen.txt"):
        """Screen save through the file dialog; gives the file's bytes."""
        target = self.path(name)
        with contextlib.suppress(FileNotFoundError):
            os.remove(target)
        window = self.dialog("s", "s", "File Save As")
        self.type(target)
        self.key("Return")
        self.wait_gone(window)
        data = wait_for("the screen save in " + target,
                        lambda: os.path.exists(target) and read_bytes(target))
        self.focus_main()
        return data

    def input_mode(self, item):
        self.menu("i", item)

    def right_click(self):
        """A right click on the terminal, each at another place: two presses at one place
        in quick succession are a double click."""
        x, y, w, h = self.geometry(self.main)
        self.clicks += 1
        self.xdo("mousemove", str(x + w // 2 + 40 * (self.clicks % 2)), str(y + h // 2))
        self.xdo("click", "3")

    # ---- the far side ----

    def sent(self):
        """Every byte qilfen has written to the line."""
        return read_bytes(self.path("sent-by-qilfen"))

    def received(self):
        """Every byte the line has carried to qilfen."""
        return read_bytes(self.path("sent-to-qilfen"))

    def wait_sent(self, what, condition):
        return wait_for(what, lambda: condition(self.sent()))

    def sent_since(self, offset, count, timeout=5.0):
        """What qilfen has sent after the first offset bytes, once there are count bytes
        of it (or when the time is up; then a short answer tells the test what came)."""
        with contextlib.suppress(AssertionError):
            wait_for("%d bytes sent" % count, lambda: len(self.sent()) >= offset + count, timeout)
        time.sleep(0.05)  # anything more than expected shows too
        return self.sent()[offset:]

    def wait_received_all(self, data):
        return wait_for("%r from the far side" % data[-40:], lambda: self.received() == data)

    def wait_for_count(self, needle, count):
        return wait_for("%r %d times from the far side" % (needle, count),
                        lambda: self.received().count(needle) >= count)

    def wait_received(self, needle):
        return wait_for("%r from the far side" % needle, lambda: needle in self.received())

    def wait_quiet(self, seconds=0.3):
        """Until the far side has sent nothing new for a while."""
        last = [self.received(), time.monotonic()]

        def quiet():
            now = self.received()
            if now != last[0]:
                last[0], last[1] = now, time.monotonic()
            return time.monotonic() - last[1] >= seconds

        wait_for("the far side to fall quiet", quiet)
        return last[0]

    def save_matching_replay(self):
        """A screen save that shows what the core makes of every byte received. The bytes
        may still be on their way through the pty: the save is tried again until it
        matches or the time is up. Gives the saved lines and the replayed state."""
        state = {}

        def matches():
            received = self.wait_quiet()
            state["replay"] = replay(received)
            state["saved"] = saved_lines(self.save_screen())
            expected = [bytes.fromhex(line["text"]) for line in state["replay"]["lines"]]
            return state["saved"] == expected

        try:
            wait_for("a screen save that matches the bytes received", matches, interval=0.2)
        except AssertionError:
            expected = [bytes.fromhex(line["text"]) for line in state["replay"]["lines"]]
            raise AssertionError("screen save differs from the bytes received:\n" + "\n".join(
                "%2d saved %r\n   replay %r" % (i, s, e)
                for i, (s, e) in enumerate(zip(state["saved"], expected)) if s != e))
        return state["saved"], state["replay"]
