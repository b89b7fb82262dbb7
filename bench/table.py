#!/usr/bin/env python3
"""Builds the one table of figures from the benchmark outputs and prints it (Markdown).

Inputs: Google Benchmark JSON of the core and the paint programs (run with repetitions,
aggregates only: the medians are shown, the coefficient of variation is the spread), and
the JSON of bench/e2e.py. With --readme, the table and the machine it ran on replace the
section between the markers in that file.
"""
import argparse
import datetime
import json
import os
import platform
import re
import subprocess
import sys

FRAME_MS = 1000.0 / 60.0
BEGIN = "<!-- bench-table:begin -->"
END = "<!-- bench-table:end -->"


def load(path):
    if not path or not os.path.exists(path):
        return None
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, json.JSONDecodeError):
        return None


class Bench:
    """Median and spread of each benchmark of one Google Benchmark JSON output."""

    def __init__(self, data):
        self.median = {}
        self.cv = {}
        for b in (data or {}).get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            kind = b.get("aggregate_name")
            if kind == "median":
                self.median[b["run_name"]] = b
            elif kind == "cv":
                self.cv[b["run_name"]] = b
            elif b.get("run_type") == "iteration" and b["run_name"] not in self.median:
                self.median[b["run_name"]] = b

    def rate(self, name):  # MB/s
        b = self.median.get(name)
        return b["bytes_per_second"] / 1e6 if b and "bytes_per_second" in b else None

    def ms(self, name):
        b = self.median.get(name)
        if not b:
            return None
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        return b["real_time"] * scale

    def counter(self, name, key):
        b = self.median.get(name)
        return b.get(key) if b else None

    def spread(self, name):
        b = self.cv.get(name)
        return b["real_time"] if b else None


def fmt(value, digits=3):
    if value is None:
        return "n/a"
    if value == 0:
        return "0"
    if abs(value) >= 100:
        return f"{value:,.0f}"
    return f"{value:#.{digits}g}"


def ratio(a, b):
    if a is None or b is None:
        return "n/a"
    if b == 0:
        return "both 0" if a == 0 else "n/a"
    r = a / b
    if r < 0.01:
        return f"{r:.2g}"
    return f"{r:.2f}" if r < 10 else f"{r:.1f}"


def spread_text(*values):
    values = [v for v in values if v is not None]
    return f"±{max(values) * 100:.1f}%" if values else ""


def machine():
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    try:
        load = os.getloadavg()[0]
    except OSError:
        load = None
    stamp = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
    return {"nproc": len(os.sched_getaffinity(0)), "cpu": cpu, "date": stamp, "kernel": platform.release(),
            "load": load}


def versions():
    out = {}
    for pkg in ("libvterm0", "xterm", "libqt6widgets6", "xvfb"):
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True, text=True)
        if r.returncode == 0:
            out[pkg] = r.stdout.strip()
    return out


def build_rows(core, paint, e2e):
    rows = []  # measure, qilfen, peer, ratio, spread

    def add(measure, q, peer, r, spread=""):
        rows.append((measure, q, peer, r, spread))

    # 1. Core throughput against libvterm, MB/s of the stream as it arrives on the line.
    for key, label in (("plain", "plain text on the bottom row, CR LF (each LF scrolls)"),
                       ("bbs", "BBS screens with HZ text"),
                       ("long", "worst case: ESC [ + 200 digits/';' + letter, LF")):
        q, v = core.rate(f"BM_Qilfen/{key}"), core.rate(f"BM_Vterm/{key}")
        add(f"Core throughput, {label} (MB/s)", fmt(q), f"libvterm {fmt(v)}", ratio(q, v),
            spread_text(core.spread(f"BM_Qilfen/{key}"), core.spread(f"BM_Vterm/{key}")))
    conv = core.rate("BM_HzToUtf8")
    vbbs = core.rate("BM_Vterm/bbs")
    qbbs = core.rate("BM_Qilfen/bbs")
    both = 1 / (1 / vbbs + 1 / conv) if conv and vbbs else None
    add("Core throughput, BBS screens, libvterm with its HZ->UTF-8 conversion (MB/s)", fmt(qbbs),
        f"libvterm+conv {fmt(both)}", ratio(qbbs, both))
    add("HZ->UTF-8 conversion a libvterm terminal adds (ms per MB of HZ stream)", "not needed",
        f"libvterm {fmt(1000 / conv if conv else None)}", "",
        spread_text(core.spread("BM_HzToUtf8")))

    # 2. Display decoding.
    line = core.ms("BM_DecodeHzLine/1")
    add("DecodeHzLine, one 80-character HZ line (ns)", fmt(line * 1e6 if line else None), "", "",
        spread_text(core.spread("BM_DecodeHzLine/1")))
    screen = core.ms("BM_DecodeScreen")
    pairs = core.counter("BM_DecodeScreen", "pairs")
    add(f"DecodeHzLine + Gb2312ToUnicode, screen of 60 HZ lines ({fmt(pairs)} pairs) (ms)",
        fmt(screen), f"60 Hz frame {FRAME_MS:.1f}", ratio(screen, FRAME_MS),
        spread_text(core.spread("BM_DecodeScreen")))

    # 3. Painting through the window.
    if paint.median:
        rowsv = paint.counter("BM_RedrawScreen/present:0", "rows_visible")
        shown = f"{int(rowsv)} rows shown" if rowsv else ""
        for present, how in ((0, "into the retained image"), (1, "+ paint event")):
            name = f"BM_RedrawScreen/present:{present}"
            add(f"Paint: Redraw Screen, 60 HZ lines, {how}, {shown} (ms)", fmt(paint.ms(name)),
                f"60 Hz frame {FRAME_MS:.1f}", ratio(paint.ms(name), FRAME_MS),
                spread_text(paint.spread(name)))
        for present, how in ((0, "into the retained image"), (1, "+ paint event")):
            name = f"BM_RedrawAfterModeChange/present:{present}"
            if paint.ms(name) is None:
                continue
            add(f"Paint: input mode switched, Redraw Screen of 60 HZ lines that all change, {how} (ms)",
                fmt(paint.ms(name)), f"60 Hz frame {FRAME_MS:.1f}",
                ratio(paint.ms(name), FRAME_MS), spread_text(paint.spread(name)))
        for args, what in (("line:80", "80-char lines"), ("line:24", "24-char lines")):
            for present, how in ((0, "into the image"), (1, "+ paint event")):
                name = f"BM_PumpBatch/{args}/present:{present}"
                lf = paint.counter(name, "line_feeds")
                add(f"Paint: one 1024-byte batch of {what} on the bottom row "
                    f"({fmt(lf)} scrolls), {how} (ms)", fmt(paint.ms(name)),
                    f"60 Hz frame {FRAME_MS:.1f}", ratio(paint.ms(name), FRAME_MS),
                    spread_text(paint.spread(name)))
        for present, how in ((0, "into the image"), (1, "+ paint event")):
            name = f"BM_PumpBatchBbs/present:{present}"
            add(f"Paint: one 1024-byte batch of the BBS stream (screen erases), {how} (ms)",
                fmt(paint.ms(name)), f"60 Hz frame {FRAME_MS:.1f}",
                ratio(paint.ms(name), FRAME_MS), spread_text(paint.spread(name)))
    else:
        add("Paint (window benchmarks)", "not built", "", "")

    # 4. End to end and 5. idle.
    e = e2e or {}
    def get(*keys):
        node = e
        for k in keys:
            if not isinstance(node, dict) or k not in node:
                return None
            node = node[k]
        return node

    mb = (e.get("bytes") or 0) / 1e6
    q, x, c = get("qilfen", "rate"), get("xterm", "rate"), get("cat", "rate")
    sp = lambda k: get(k, "spread")
    to_mb = lambda v: v / 1e6 if v else None
    add(f"End to end: {mb:.2f} MB of the BBS stream through a pty, under Xvfb (MB/s)",
        fmt(to_mb(q)), f"xterm {fmt(to_mb(x))}", ratio(q, x), spread_text(sp("qilfen"), sp("xterm")))
    add("End to end: the same bytes, against the pty alone (cat > /dev/null) (MB/s)",
        fmt(to_mb(q)), f"cat {fmt(to_mb(c))}", ratio(q, c), spread_text(sp("qilfen"), sp("cat")))
    line_rate = 115200 / 10 / 1e6  # 8N1: ten bits a byte
    add("End to end: qilfen against a 115200-baud serial line (MB/s)", fmt(to_mb(q)),
        f"115200 baud {line_rate:.4f}", ratio(to_mb(q), line_rate))
    add("End to end: CPU of the terminal process (s per MB)", fmt(get("qilfen", "cpu_per_mb")),
        f"xterm {fmt(get('xterm', 'cpu_per_mb'))}",
        ratio(get("qilfen", "cpu_per_mb"), get("xterm", "cpu_per_mb")))
    add("End to end: CPU of the X server meanwhile (s per MB)",
        fmt(get("qilfen", "xvfb_cpu_per_mb")), f"xterm's {fmt(get('xterm', 'xvfb_cpu_per_mb'))}",
        ratio(get("qilfen", "xvfb_cpu_per_mb"), get("xterm", "xvfb_cpu_per_mb")))
    secs = e.get("idle_seconds", 10)
    ms = lambda v: v * 1000 if v is not None else None
    add(f"Idle: CPU over {secs:g} s, port open, nothing arriving (ms, in 10 ms ticks)",
        fmt(ms(get("idle_cpu_s", "qilfen_port"))), f"xterm {fmt(ms(get('idle_cpu_s', 'xterm')))}",
        ratio(get("idle_cpu_s", "qilfen_port"), get("idle_cpu_s", "xterm")))
    add(f"Idle: CPU over {secs:g} s, Com1 names no device (ms, in 10 ms ticks)",
        fmt(ms(get("idle_cpu_s", "qilfen_noport"))), "", "")
    kb = lambda v: v / 1024 if v else None
    add("Peak RSS (VmHWM) after start (MiB)", fmt(kb(get("rss_start_kb", "qilfen"))),
        f"xterm {fmt(kb(get('rss_start_kb', 'xterm')))}",
        ratio(get("rss_start_kb", "qilfen"), get("rss_start_kb", "xterm")))
    add(f"Peak RSS (VmHWM) after the {mb:.2f} MB streams (MiB)",
        fmt(kb(get("rss_after_kb", "qilfen"))), f"xterm {fmt(kb(get('rss_after_kb', 'xterm')))}",
        ratio(get("rss_after_kb", "qilfen"), get("rss_after_kb", "xterm")))
    return rows


def render(rows, info, core_data, e2e):
    lines = []
    lib = ((core_data or {}).get("context") or {}).get("library_build_type")
    v = info["versions"]
    m = info["machine"]
    load = f", 1-min load average {m['load']:.1f} (the build included)" if m.get("load") is not None else ""
    lines.append(f"Machine: nproc {m['nproc']}, {m['cpu']}, "
                 f"Linux {m['kernel']}{load}; {m['date']}.")
    lines.append(f"Peers: libvterm {v.get('libvterm0', '?')}, xterm {v.get('xterm', '?')}; "
                 f"Qt {v.get('libqt6widgets6', '?')}.")
    lines.append("")
    lines.append("| Measure | Qilfen | Peer | Qilfen ÷ peer | Spread |")
    lines.append("|---|---:|---:|---:|---:|")
    for r in rows:
        lines.append("| " + " | ".join(r) + " |")
    lines.append("")
    notes = ["Core and paint figures: medians of the repetitions; spread: the larger coefficient "
             "of variation of the two. End to end: medians of the runs; spread: (max - min) / "
             "median. MB = 10^6 bytes."]
    if lib == "debug":
        notes.append("Debian's Google Benchmark library reports itself as a debug build; that "
                     "concerns only the harness, the code measured is built Release.")
    if e2e and "error" in e2e:
        notes.append(f"End to end did not complete: {e2e['error']}")
    elif e2e:
        w = e2e.get("windows", {})
        qw, xw = w.get("qilfen", {}), w.get("xterm", {})
        notes.append(f"Windows: qilfen {qw.get('width', '?')}x{qw.get('height', '?')} px "
                     f"(80 columns, 25 rows), xterm {xw.get('width', '?')}x{xw.get('height', '?')} "
                     "px (80x25, Liberation Mono 12). xterm gets the same 7-bit bytes (it shows "
                     "HZ passages as ASCII).")
        shown = (e2e.get("qilfen") or {}).get("shown_after")
        ans = (e2e.get("xterm") or {}).get("answered_after")
        if shown is not None and ans is not None:
            notes.append(f"After the drain qilfen showed the end marker within {shown * 1000:.0f} ms "
                         f"(one screenshot); xterm answered ESC[6n within {ans * 1000:.1f} ms.")
    else:
        notes.append("End to end: not run (no qilfen binary or no Xvfb).")
    for n in notes:
        lines.append(n)
        lines.append("")
    return "\n".join(lines).rstrip() + "\n"


def update_readme(path, text):
    with open(path) as f:
        body = f.read()
    pattern = re.compile(re.escape(BEGIN) + ".*?" + re.escape(END), re.S)
    section = BEGIN + "\n" + text + END
    if pattern.search(body):
        body = pattern.sub(lambda _: section, body)
    else:
        body = body.rstrip() + "\n\n" + section + "\n"
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(body)
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--core")
    ap.add_argument("--paint")
    ap.add_argument("--e2e")
    ap.add_argument("--readme")
    args = ap.parse_args()
    core_data = load(args.core)
    e2e = load(args.e2e)
    rows = build_rows(Bench(core_data), Bench(load(args.paint)), e2e)
    info = {"machine": machine(), "versions": versions()}
    text = render(rows, info, core_data, e2e)
    sys.stdout.write(text)
    if args.readme:
        update_readme(args.readme, text)
        print(f"(table written to {args.readme})", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
