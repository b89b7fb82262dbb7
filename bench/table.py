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
    for pkg in ("libvterm0", "xterm", "rxvt-unicode", "stterm", "alacritty", "kitty", "konsole",
                "qterminal", "xfce4-terminal", "libvte-2.91-0", "libqt6widgets6", "libgl1-mesa-dri",
                "xvfb"):
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True, text=True)
        if r.returncode == 0:
            out[pkg] = r.stdout.strip()
    return out


def text_rows(text, add):
    if not text.median:
        return
    for name, what in (("LogFlood/Text", "as text"), ("LogFlood/TextWithTimestamps",
                                                      "as text with timestamps"),
                       ("LogFlood/Raw", "raw")):
        add(f"Capture log of a 4 MiB flood in 1024-byte batches, {what}, to a file (MB/s)",
            fmt(text.rate(name)), "", "", spread_text(text.spread(name)))
    add("A screen line as UTF-8 text (MB/s of its bytes)", fmt(text.rate("ShownTextOfHzLines")),
        "", "", spread_text(text.spread("ShownTextOfHzLines")))
    per_line = text.counter("HistoryMemory/iterations:3", "heap_bytes_per_line")
    add("History: heap per line held (bytes)", fmt(per_line), "", "")
    add("History window at 10,000 lines: refresh (ms)", fmt(text.ms("HistoryWindowAtTenThousand")),
        f"60 Hz frame {FRAME_MS:.1f}", ratio(text.ms("HistoryWindowAtTenThousand"), FRAME_MS),
        spread_text(text.spread("HistoryWindowAtTenThousand")))


def build_rows(core, paint, text=None):
    rows = []  # measure, qilfen, peer, ratio, spread

    def add(measure, q, peer, r, spread=""):
        rows.append((measure, q, peer, r, spread))

    # 1. Core throughput against libvterm, MB/s of the stream as it arrives on the line.
    for key, label in (("plain", "plain text on the bottom row, CR LF (each LF scrolls)"),
                       ("bbs", "BBS screens with HZ text"),
                       ("long", "worst case: ESC [ + 200 digits/';' + letter, LF"),
                       ("flood", "flood of 78-character lines, every 10th HZ, on the bottom row")):
        q, v = core.rate(f"BM_Qilfen/{key}"), core.rate(f"BM_Vterm/{key}")
        add(f"Core throughput, {label} (MB/s)", fmt(q), f"libvterm {fmt(v)}", ratio(q, v),
            spread_text(core.spread(f"BM_Qilfen/{key}"), core.spread(f"BM_Vterm/{key}")))
    for key in ("plain", "bbs", "long", "flood"):
        q = core.rate(f"BM_QilfenByteByByte/{key}")
        if q is None:
            continue
        v = core.rate(f"BM_Vterm/{key}")
        add(f"Core throughput, {key} stream, one InterpretByte call per byte (MB/s)", fmt(q),
            f"libvterm {fmt(v)}", ratio(q, v),
            spread_text(core.spread(f"BM_QilfenByteByByte/{key}"), core.spread(f"BM_Vterm/{key}")))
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
        # A key typed while a flood keeps the receive queue full, beside the same key on an
        # idle line: the poll runs batches back to back for its slice, and the key waits.
        busy = "BM_KeyWait/flood:1/iterations:1/manual_time"
        idle = "BM_KeyWait/flood:0/iterations:1/manual_time"
        keys = paint.counter(busy, "keys")
        rate = paint.counter(busy, "flood_MBps")
        for key, what in (("median_ms", "median"), ("p95_ms", "95th percentile"),
                          ("max_ms", "longest")):
            f, i = paint.counter(busy, key), paint.counter(idle, key)
            if f is None:
                continue
            add(f"Key wait until it goes out, {what} of {fmt(keys)} keys, during a flood "
                f"({fmt(rate)} MB/s received meanwhile) (ms)", fmt(f), f"idle line {fmt(i)}",
                ratio(f, i))
    else:
        add("Paint (window benchmarks)", "not built", "", "")
    if text is not None:
        text_rows(text, add)

    return rows


E2E_STREAMS = (("plain", "plain lines"), ("bbs", "BBS screens with HZ"),
               ("flood", "flood, every 10th line HZ"), ("mixed", "board list, Chinese among ASCII"))
E2E_NAMES = (("qilfen", "Qilfen"), ("urxvt", "urxvt (rxvt-unicode)"), ("st", "st (stterm)"),
             ("alacritty", "alacritty (software GL)"), ("kitty", "kitty (software GL)"),
             ("konsole", "konsole (Qt 5, KDE)"), ("qterminal", "qterminal (Qt 6)"),
             ("xfce4-terminal", "xfce4-terminal (VTE)"), ("xterm", "xterm with a CJK font"),
             ("cat", "raw pty read (`cat`), the limit"),
             ("replay", "the core alone (`qilfen-replay` from a file), the limit"))
LIMITS = ("cat", "replay")
PEER_KEYS = tuple(k for k, _ in E2E_NAMES if k not in ("qilfen",) + LIMITS)
LABEL = dict(E2E_NAMES)


def e2e_figures(e2e):
    """{stream: {terminal: summary}} of the runs that passed their checks."""
    return {k: (v or {}).get("terminals", {}) for k, v in ((e2e or {}).get("streams") or {}).items()}


def fastest_peer(terms):
    rated = [(t["rate"], k) for k, t in terms.items() if k in PEER_KEYS and t.get("rate")]
    return max(rated)[1] if rated else None


def round_ratios(terms):
    """Qilfen's rate in each round over the fastest peer's in that same round; the peers
    that were fastest, most often first."""
    q = (terms.get("qilfen") or {}).get("round_rates") or []
    out, fastest = [], {}
    for r, rate in enumerate(q):
        peers = [((t.get("round_rates") or [None] * (r + 1))[r], k) for k, t in terms.items()
                 if k in PEER_KEYS and r < len(t.get("round_rates") or [])]
        peers = [(v, k) for v, k in peers if v]
        if not rate or not peers:
            continue
        best = max(peers)
        out.append(rate / best[0])
        fastest[best[1]] = fastest.get(best[1], 0) + 1
    return out, sorted(fastest, key=lambda k: -fastest[k])


def ratio_text(values):
    if not values:
        return "n/a"
    values = sorted(values)
    med = values[len(values) // 2] if len(values) % 2 else \
        (values[len(values) // 2 - 1] + values[len(values) // 2]) / 2
    return f"{med:.2f} ({values[0]:.2f} - {values[-1]:.2f})"


def e2e_tables(e2e):
    lines = []
    fig = e2e_figures(e2e)
    streams = [(k, label) for k, label in E2E_STREAMS if k in fig]
    if not streams:
        return lines
    mb = {k: (e2e["streams"][k].get("hz_bytes") or 0) / 1e6 for k, _ in streams}
    sizes = ", ".join(f"{label} {mb[k]:.2f} MB" for k, label in streams)
    lines.append(f"End to end, MB/s of the HZ stream ({sizes}), every terminal timed until the "
                 "end marker shows on its screen (a one-pixel column of its window read by "
                 f"XGetImage); median (min - max) of {e2e.get('runs')} alternated rounds; peak RSS "
                 "(VmHWM after a run; the largest of the streams' medians) and how long after "
                 "the pty drained the end marker showed (median / max over all runs):")
    lines.append("")
    head = "| terminal | " + " | ".join(label for _, label in streams) + \
        " | peak RSS (MiB) | on screen after the drain (ms) | failed runs |"
    lines.append(head)
    lines.append("|---|" + "---:|" * (len(streams) + 3))
    for key, label in E2E_NAMES:
        cells, rss, shown, failed = [], [], [], 0
        present = False
        for k, _ in streams:
            t = fig[k].get(key)
            if t is None:
                cells.append("")
                continue
            present = True
            failed += len(t.get("failed") or [])
            rate = t.get("rate")
            cells.append(f"{fmt(rate / 1e6)} ({fmt(t['min'] / 1e6)} - {fmt(t['max'] / 1e6)})"
                         if rate else "failed")
            if t.get("rss_kb"):
                rss.append(t["rss_kb"] / 1024)
            if t.get("drain_to_screen"):
                shown += t["drain_to_screen"]["all"]
        if not present:
            continue
        shown_txt = (f"{fmt(sorted(shown)[len(shown) // 2] * 1000)} / {fmt(max(shown) * 1000)}"
                     if shown else "")
        rss_txt = fmt(max(rss)) if rss and key not in LIMITS else ""
        lines.append(f"| {label} | " + " | ".join(cells) + f" | {rss_txt} | {shown_txt} | {failed} |")
    ratios = []
    for k, _ in streams:
        values, fastest = round_ratios(fig[k])
        ratios.append(f"{ratio_text(values)}, {len(values)} rounds, vs {'/'.join(fastest)}"
                      if values else "n/a")
    lines.append("| **Qilfen ÷ fastest peer of the round**: median (min - max) | " +
                 " | ".join(ratios) + " | | | |")
    lines.append("")
    lines.append("CPU seconds per MB of the HZ stream, the terminal process (all its threads; "
                 "a peer's `cat` relay not counted) / the X server, medians:")
    lines.append("")
    lines.append("| terminal | " + " | ".join(label for _, label in streams) + " |")
    lines.append("|---|" + "---:|" * len(streams))
    for key, label in E2E_NAMES:
        if key in LIMITS:
            continue
        cells = []
        for k, _ in streams:
            t = fig[k].get(key) or {}
            c, x = t.get("cpu_per_mb"), t.get("xcpu_per_mb")
            cells.append(f"{fmt(c)} / {fmt(x)}" if c is not None else "")
        if any(cells):
            lines.append(f"| {label} | " + " | ".join(cells) + " |")
    lines.append("")
    lines += latency_lines(e2e)
    lines += startup_lines(e2e, fig)
    return lines


def ms(v):
    return fmt(v * 1000 if v is not None else None)


def latency_lines(e2e):
    lat = (e2e or {}).get("latency") or {}
    if not lat:
        return []
    rate = (e2e.get("flood_rate") or 0) / 1e6
    lines = [f"Keystroke to screen (ms): an XTEST key press into the focused window; the far end "
             f"answers each key at once by turning the bottom row inverse or blank in turn; "
             f"timed until the column shows it. Idle, and during a flood of positioned lines "
             f"on rows 1-20 paced at {fmt(rate)} MB/s; {e2e.get('keys')} keys of each per round, "
             f"{e2e.get('runs')} alternated rounds, all keys pooled (and the range of the rounds' "
             "medians):", ""]
    lines.append("| terminal | idle median | idle p95 | flood median | flood p95 | "
                 "flood: range of round medians | key to far end, median idle / flood | "
                 "failed runs |")
    lines.append("|---|---:|---:|---:|---:|---:|---:|---:|")
    for key, label in E2E_NAMES:
        t = lat.get(key)
        if t is None:
            continue
        i, f = t.get("idle") or {}, t.get("flood") or {}
        rm = f.get("round_medians") or []
        span = f"{ms(min(rm))} - {ms(max(rm))}" if rm else ""
        lines.append(f"| {label} | {ms(i.get('median'))} | {ms(i.get('p95'))} | "
                     f"{ms(f.get('median'))} | {ms(f.get('p95'))} | {span} | "
                     f"{ms(i.get('far_median'))} / {ms(f.get('far_median'))} | "
                     f"{len(t.get('failed') or [])} |")
    lines.append("")
    return lines


def startup_lines(e2e, fig):
    st = (e2e or {}).get("startup") or {}
    if not st:
        return []
    size = e2e.get("floor_size") or ["?", "?"]
    lines = ["Start-up (ms) from the exec to the first read of the window (four one-pixel columns "
             "and a one-pixel row) that shows the screen it then keeps, and RSS (VmRSS) then; "
             "median (min - max) of "
             f"{e2e.get('runs')} alternated rounds. The floor: an empty Qt Widgets window "
             f"({size[0]}x{size[1]}, Qilfen's size) with the Chinese font loaded and one of its "
             "glyphs drawn (`qilfen-bench-floor`):", ""]
    lines.append("| terminal | first drawn screen | window mapped | RSS at start (MiB) | "
                 "one read (ms) | failed runs |")
    lines.append("|---|---:|---:|---:|---:|---:|")
    names = list(E2E_NAMES) + [("floor", "**floor**: empty Qt window, Chinese font")]
    for key, label in names:
        t = st.get(key)
        if t is None:
            continue
        if t.get("first_screen") is None:
            lines.append(f"| {label} | failed | | | | {len(t.get('failed') or [])} |")
            continue
        lines.append(f"| {label} | {ms(t['first_screen'])} ({ms(t['min'])} - {ms(t['max'])}) | "
                     f"{ms(t['mapped'])} | {fmt(t['rss_kb'] / 1024)} | {fmt(t.get('read_ms'))} | "
                     f"{len(t.get('failed') or [])} |")
    lines.append("")
    q = [(t.get("qilfen") or {}) for t in fig.values()]
    now = [x["rss_now_kb"] for x in q if x.get("rss_now_kb")]
    peak = [x["rss_kb"] for x in q if x.get("rss_kb")]
    floor = (st.get("floor") or {}).get("rss_kb")
    if now and floor:
        lines.append(f"Qilfen's RSS after the floods: {fmt(max(now) / 1024)} MiB (VmRSS after a "
                     f"run, the largest of the streams' medians; peak VmHWM {fmt(max(peak) / 1024)} "
                     f"MiB) beside the floor's {fmt(floor / 1024)} MiB: "
                     f"{fmt((max(now) - floor) / 1024)} MiB above it.")
        lines.append("")
    return lines


def profile_lines(e2e):
    prof = (e2e or {}).get("profile") or {}
    if not prof:
        err = (e2e or {}).get("profile_error")
        return [f"No profile: {err}.", ""] if err else []
    lines = ["Where the time goes: one more Qilfen run of each stream under `perf record` (qilfen's "
             "threads and the X server sampled together; shares of all samples; a library "
             "without symbols, and the kernel, count as one entry):", ""]
    lines.append("| stream (MB/s under perf) | process, library: share | top functions |")
    lines.append("|---|---|---|")
    for key, label in E2E_STREAMS:
        p = prof.get(key)
        if not p:
            continue
        short = lambda d: "kernel" if d.startswith("[kernel") else d.split(".so")[0]
        procs = "; ".join(f"{c}, {short(d)} {v:.0f}%" for v, c, d in p["processes"][:6])
        name = lambda d, sym: (short(d) if sym.startswith("(") else
                               sym.replace("qilfen::", "", 1))
        syms = "; ".join(f"{c}: {name(d, sym)} {v:.0f}%" for v, c, d, sym in p["symbols"][:8])
        lines.append(f"| {label} ({fmt(p['rate'] / 1e6)}) | {procs} | {syms} |")
    lines.append("")
    return lines


def goals(rows_core, core, e2e):
    out = []
    fig = e2e_figures(e2e)
    parts = []
    for k, label in E2E_STREAMS:
        values, fastest = round_ratios(fig.get(k) or {})
        if values:
            parts.append(f"{label} {ratio_text(values)} over {len(values)} rounds")
    if parts:
        out.append("- End to end on screen, Qilfen ÷ fastest peer of each round, median (min - max) "
                   "(goal: median at least 1.5, min at least 1.2): " + "; ".join(parts) + ".")
    lat = (e2e or {}).get("latency") or {}
    for mode, what in (("flood", "during a flood (goal: the lowest)"),
                       ("idle", "idle (goal: within 0.5 ms of the best)")):
        have = [(t[mode]["median"], t[mode]["p95"], k) for k, t in lat.items() if t.get(mode)]
        q = (lat.get("qilfen") or {}).get(mode)
        if q and have:
            best_m = min(have)
            best_p = min(have, key=lambda v: v[1])
            out.append(f"- Keystroke to screen {what}: Qilfen median {ms(q['median'])} ms, p95 "
                       f"{ms(q['p95'])} ms; lowest median {ms(best_m[0])} ms ({best_m[2]}), "
                       f"lowest p95 {ms(best_p[1])} ms ({best_p[2]}).")
    st = (e2e or {}).get("startup") or {}
    qs, ss = (st.get("qilfen") or {}).get("first_screen"), (st.get("st") or {}).get("first_screen")
    if qs is not None and ss is not None:
        out.append(f"- Start-up to the first drawn screen (goal: within 10 ms of st's): Qilfen "
                   f"{ms(qs)} ms, st {ms(ss)} ms, floor "
                   f"{ms((st.get('floor') or {}).get('first_screen'))} ms.")
    floor = (st.get("floor") or {}).get("rss_kb")
    now = [(t.get("qilfen") or {}).get("rss_now_kb") for t in fig.values()]
    now = [v for v in now if v]
    if floor and now:
        out.append(f"- RSS after floods (goal: within 4 MiB of the floor): Qilfen "
                   f"{fmt(max(now) / 1024)} MiB, floor {fmt(floor / 1024)} MiB.")
    parts = []
    for k, label in E2E_STREAMS:
        terms = fig.get(k) or {}
        q, u = terms.get("qilfen") or {}, terms.get("urxvt") or {}
        if q.get("cpu_per_mb") is not None and u.get("cpu_per_mb"):
            qt = q["cpu_per_mb"] + (q.get("xcpu_per_mb") or 0)
            ut = u["cpu_per_mb"] + (u.get("xcpu_per_mb") or 0)
            parts.append(f"{label} {fmt(qt)} against {fmt(ut)}")
    if parts:
        out.append("- CPU per MB, terminal + X server, Qilfen against urxvt (goal: at most "
                   "urxvt's): " + "; ".join(parts) + ".")
    parts = []
    for key in ("plain", "bbs", "long", "flood"):
        q, v = core.rate(f"BM_Qilfen/{key}"), core.rate(f"BM_Vterm/{key}")
        if q and v:
            parts.append(f"{key} {ratio(q, v)}")
    if parts:
        out.append("- Core, Qilfen ÷ libvterm (goal at least 5): " + "; ".join(parts) + ".")
    shown = [s for t in fig.values() for s in ((t.get("qilfen") or {}).get("drain_to_screen") or {})
             .get("all", [])]
    if shown:
        out.append(f"- The end marker on screen after the pty drained (goal within 20 ms): "
                   f"Qilfen at most {fmt(max(shown) * 1000)} ms over {len(shown)} runs.")
    idle = (e2e or {}).get("idle_cpu_s") or {}
    ticks = (e2e or {}).get("idle_ticks_s") or {}
    if "qilfen" in idle:
        idle_ms = lambda k: f"{fmt(idle[k] * 1000)} ms ({fmt(ticks.get(k, 0) * 1000)} in 10 ms ticks)"
        peers = ", ".join(f"{k} {idle_ms(k)}" for k in idle if k not in ("qilfen", "qilfen_noport"))
        out.append(f"- Idle CPU over {fmt((e2e or {}).get('idle_seconds'))} s, all at once "
                   f"(goal 0): Qilfen with its port open and silent {idle_ms('qilfen')}, with a Com1 "
                   f"that names no device {idle_ms('qilfen_noport')}; {peers}.")
    rss = [(t.get("qilfen") or {}).get("rss_kb") for t in fig.values()]
    rss = [r for r in rss if r]
    if rss:
        start = ((e2e or {}).get("rss_idle_kb") or {}).get("qilfen")
        started = f"; {fmt(start / 1024)} MiB after start, idle" if start else ""
        out.append(f"- Peak RSS of Qilfen: {fmt(max(rss) / 1024)} MiB "
                   f"after a stream (the largest median){started}.")
    return out


def render(rows, info, core_data, e2e, core):
    lines = []
    lib = ((core_data or {}).get("context") or {}).get("library_build_type")
    v = info["versions"]
    m = info["machine"]
    load = f", 1-min load average {m['load']:.1f} at the end" if m.get("load") is not None else ""
    lines.append(f"Machine: nproc {m['nproc']}, {m['cpu']}, "
                 f"Linux {m['kernel']}{load}; {m['date']}; commit {info.get('commit', '?')}.")
    peers = ", ".join(f"{p} {v[p]}" for p in ("libvterm0", "rxvt-unicode", "stterm", "alacritty",
                                              "kitty", "konsole", "qterminal", "xfce4-terminal",
                                              "libvte-2.91-0", "xterm") if p in v)
    lines.append(f"Peers: {peers}; Qt {v.get('libqt6widgets6', '?')}; software GL: Mesa "
                 f"{v.get('libgl1-mesa-dri', '?')} (LIBGL_ALWAYS_SOFTWARE=1).")
    ld = [x for x in (e2e or {}).get("load") or [] if x is not None]
    if ld:
        lines.append(f"Load during the end-to-end part (1-min load average, taken at each round's "
                     f"start): {min(ld):.1f} - {max(ld):.1f} on {m['nproc']} CPUs; the machine "
                     "was shared with other builds.")
    lines.append("")
    g = goals(rows, core, e2e)
    if g:
        lines.append("Goals:")
        lines.append("")
        lines += g
        lines.append("")
    if e2e and "error" in e2e:
        lines.append(f"End to end did not complete: {e2e['error']}")
        lines.append("")
    elif not e2e:
        lines.append("End to end: not run (no qilfen binary, Xvfb or python3-xlib).")
        lines.append("")
    lines += e2e_tables(e2e)
    lines += profile_lines(e2e)
    if e2e and e2e.get("unavailable"):
        why = "; ".join(f"{k}: {v}" for k, v in e2e["unavailable"].items())
        lines.append(f"Could not be measured here: {why}.")
        lines.append("")
    lines.append("Core, decoding, painting and text:")
    lines.append("")
    lines.append("| Measure | Qilfen | Peer | Qilfen ÷ peer | Spread |")
    lines.append("|---|---:|---:|---:|---:|")
    for r in rows:
        lines.append("| " + " | ".join(r) + " |")
    lines.append("")
    notes = ["Core, paint and text figures: medians of the repetitions; spread: the larger coefficient "
             "of variation of the two. MB = 10^6 bytes."]
    if lib == "debug":
        notes.append("Debian's Google Benchmark library reports itself as a debug build; that "
                     "concerns only the harness, the code measured is built Release.")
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
    ap.add_argument("--text")
    ap.add_argument("--readme")
    ap.add_argument("--commit", help="the commit measured")
    args = ap.parse_args()
    core_data = load(args.core)
    e2e = load(args.e2e)
    core = Bench(core_data)
    rows = build_rows(core, Bench(load(args.paint)), Bench(load(args.text)))
    info = {"machine": machine(), "versions": versions(), "commit": args.commit or "?"}
    text = render(rows, info, core_data, e2e, core)
    sys.stdout.write(text)
    if args.readme:
        update_readme(args.readme, text)
        print(f"(table written to {args.readme})", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
