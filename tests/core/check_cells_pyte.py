#!/usr/bin/env python3
"""The ANSI profile's cell screen beside pyte over generated streams of raw bytes.

usage: check_cells_pyte.py PROBE   (PROBE: the qilfen_cells_probe program)

pyte 0.8 (Debian's python3-pyte) differs from xterm in known places, so the generator,
which reads pyte's state, leaves them out; libvterm covers most of them
(CellScreenVtermTest.cpp):
- CUU, CUD, LF, IND and RI outside the scroll region (pyte pulls the cursor into it): the
  cursor is put back inside first.
- NEL makes no carriage return in pyte: a CR follows it.
- A bare ESC[r (pyte keeps the old bottom): regions are always given in full.
- CUP below the region and VPA in origin mode (pyte ignores the one and does not keep the
  other in the region; xterm stops at the bottom margin).
- DCH after ICH (pyte keeps what ICH pushed past the edge and DCH brings it back): no DCH.
- IL and DL (pyte 0.8 leaves a line in place where the line that should replace it was
  never written).
- DECSC/DECRC (a stack in pyte; DECRC with none saved keeps the pen): left out.
- A wide character at the last column (pyte writes half of it), marks after a wide
  character (pyte joins them to the empty right half) and marks, line feeds, BS, HT,
  erases and moves while a wrap is pending (pyte's cursor is past the edge then).
- Blank cells are compared as blank only: pyte gives lines scrolled in and erased cells
  the default colours or the whole pen, xterm the background only.
- Line drawing and ':' in SGR (pyte ignores SCS in UTF-8 and knows no sub-parameters;
  libvterm covers both).
- pyte has no blink, no faint, no invisible, no alternate screen, names bright colours as
  the normal ones and makes 90-97 bold: only bold, underline and reverse and the colours
  are compared, and the bright colours are left to libvterm.
"""
import json
import os
import random
import subprocess
import sys
import unicodedata

try:
    import pyte
    from pyte import graphics
except ImportError:
    if os.path.exists('/usr/bin/python3') and sys.executable != '/usr/bin/python3':
        os.execv('/usr/bin/python3', ['/usr/bin/python3'] + sys.argv)
    print('pyte is not installed (python3-pyte): skipped')
    sys.exit(77)

PROBE = sys.argv[1]
COLUMNS, ROWS = 30, 10
NAMES = ['black', 'red', 'green', 'brown', 'blue', 'magenta', 'cyan', 'white']
WIDE = ['中', '文', '字', '，', 'Ａ']
SGR = ['0', '1', '4', '7', '22', '24', '27', '31', '42', '39', '49', '38;5;123',
       '48;5;200', '38;2;1;2;3', '48;2;200;100;50', '']


def pyte_colours(colour):
    """The spellings pyte may give our colour."""
    if colour == -1:
        return {'default'}
    if colour < 16:
        return {NAMES[colour % 8], graphics.FG_BG_256[colour]}
    if colour < 256:
        return {graphics.FG_BG_256[colour]}
    rgb = colour - (1 << 24)
    return {'%02x%02x%02x' % (rgb >> 16, rgb >> 8 & 255, rgb & 255)}


def step(rng, screen):
    x, y = screen.cursor.x, screen.cursor.y
    pending = x == COLUMNS  # or at the edge with autowrap off: moves start from there
    top, bottom = screen.margins or (0, ROWS - 1)
    origin = pyte.modes.DECOM in screen.mode
    if not top <= y <= bottom:
        row = rng.randrange(top, bottom + 1)
        return '\x1b[%d;%dH' % ((row - top if origin else row) + 1, rng.randrange(1, COLUMNS + 1))
    kind = rng.randrange(23)
    if pending and kind not in (0, 1, 2, 3, 4, 9, 10, 18, 19, 22):
        return '\r'
    if kind <= 2:
        return ''.join(rng.choice('abcdefghij  ') for _ in range(rng.randrange(1, 13)))
    if kind <= 4:
        text, column = '', x
        for _ in range(rng.randrange(1, 4)):
            if column == COLUMNS - 1:
                break  # pyte would write half of it
            column = 2 if column == COLUMNS else min(column + 2, COLUMNS)
            text += rng.choice(WIDE)
        return text or 'x'
    if kind == 5:
        return 'e\u0301' if x < COLUMNS - 1 else '\r'
    if kind == 6:
        return rng.choice(['\r', '\n', '\b', '\t', '\x0b', '\x0c', '\r\n'])
    if kind == 7:
        return rng.choice(['\x1bD', '\x1bE\r', '\x1bM', '\x1bH'])
    if kind == 8:
        n = rng.choice(['', '0', '1', '2', '5', '12', '40'])
        return '\x1b[' + n + rng.choice('ABCDEFG' if origin else 'ABCDEFGd')
    if kind in (9, 10):
        rows = [str(bottom - top + 1), '2'] if origin else [str(ROWS), '40']
        return '\x1b[%s;%s%s' % (rng.choice(['', '0', '1'] + rows),
                                 rng.choice(['', '0', '7', str(COLUMNS), '99']), rng.choice('Hf'))
    if kind == 11:
        return '\x1b[%sJ' % rng.choice(['', '0', '1', '2'])
    if kind == 12:
        return '\x1b[%sK' % rng.choice(['', '0', '1', '2'])
    if kind == 13:
        return '\x1b[%sG' % rng.choice(['', '1', '9', '30'])
    if kind == 14:
        return '\x1b[%s@' % rng.choice(['', '1', '4'])
    if kind == 15:
        return '\x1b[%sX' % rng.choice(['', '1', '4', '50'])
    if kind == 16:
        first = rng.randrange(1, ROWS)
        return '\x1b[%d;%dr' % (first, rng.randrange(first + 1, ROWS + 1))
    if kind == 17:
        return '\x1b[1;%dr' % ROWS
    if kind in (18, 19):
        return '\x1b[' + ';'.join(rng.choice(SGR) for _ in range(rng.randrange(1, 4))) + 'm'
    if kind == 20:
        return rng.choice(['\x1b[?7l', '\x1b[?7h'])
    if kind == 22:
        return rng.choice(['\x1b]0;title\x07', '\x1b]2;t\u00e9\x1b\\'])
    return rng.choice(['\x1b[?6h', '\x1b[?6l', '\x1b[3g', '\x1b[g'])


def ours(stream):
    out = subprocess.run([PROBE, 'screen', str(COLUMNS), str(ROWS)], input=stream.encode(),
                         capture_output=True, check=True).stdout
    return json.loads(out)


def difference(stream):
    screen = pyte.Screen(COLUMNS, ROWS)
    pyte.ByteStream(screen).feed(stream.encode())
    state = ours(stream)
    cursor = state['cursor']
    x = screen.cursor.x
    # pyte's cursor is past the edge after the last column, autowrap on or off.
    want = (screen.cursor.y, min(x, COLUMNS - 1), x == COLUMNS and pyte.modes.DECAWM in screen.mode)
    have = (cursor['row'], cursor['column'], cursor['pendingWrap'])
    if want != have:
        return 'cursor %r, pyte %r' % (have, want)
    for row in range(ROWS):
        cells = {c[0]: c for c in state['lines'][row]}
        right_halves = {c[0] + 1 for c in state['lines'][row] if c[2] == 2}
        for column in range(COLUMNS):
            if column in right_halves:
                continue
            theirs = screen.buffer[row][column]
            cell = cells.get(column, [column, ' ', 1, -1, -1, ''])
            text = unicodedata.normalize('NFC', cell[1])
            their_text = theirs.data if theirs.data != '' else ' '
            if text == ' ':
                # pyte leaves the other half of a cut wide character (also one ICH pushed
                # half off the edge); xterm blanks it.
                split = (unicodedata.east_asian_width(their_text) in 'WF' and
                         (column == COLUMNS - 1 or screen.buffer[row][column + 1].data != ''))
                if their_text != ' ' and not split:
                    return 'cell %d,%d: blank, pyte %r' % (row, column, their_text)
                continue
            if text != their_text:
                return 'cell %d,%d: %r, pyte %r' % (row, column, text, their_text)
            if theirs.fg not in pyte_colours(cell[3]) or theirs.bg not in pyte_colours(cell[4]):
                return 'cell %d,%d: colours %r %r, pyte %r %r' % (row, column, cell[3], cell[4],
                                                                  theirs.fg, theirs.bg)
            flags = ''.join(f for f in cell[5] if f in 'bur')
            their_flags = ('b' if theirs.bold else '') + ('u' if theirs.underscore else '') + \
                ('r' if theirs.reverse else '')
            if flags != their_flags:
                return 'cell %d,%d: flags %r, pyte %r' % (row, column, flags, their_flags)
    return ''


def main():
    rng = random.Random(int(os.environ.get('QILFEN_CELLS_SEED', '1843')))
    streams = 0
    for index in range(300):
        screen = pyte.Screen(COLUMNS, ROWS)
        feeder = pyte.ByteStream(screen)
        steps = []
        for _ in range(40):
            steps.append(step(rng, screen))
            feeder.feed(steps[-1].encode())
        streams += 1
        if difference(''.join(steps)):
            # The shortest failing prefix, for a short report.
            low, high = 1, len(steps)
            while low < high:
                middle = (low + high) // 2
                if difference(''.join(steps[:middle])):
                    high = middle
                else:
                    low = middle + 1
            prefix = ''.join(steps[:low])
            sys.exit('stream %d: %s after %r' % (index, difference(prefix), prefix))
    print('%d streams of 40 steps agree with pyte' % streams)


main()
