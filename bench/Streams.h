// The byte streams every benchmark is fed, built once and deterministic, so the core
// benchmarks, the window benchmarks and the end-to-end scripts all measure the same bytes:
// plain text scrolling on the bottom row, BBS-like ANSI screens with HZ passages, a worst
// case of long parameter strings, a flood of full lines with some HZ among them, and a
// board's article list where short Chinese passages sit among ASCII words. A
// libvterm-based terminal needs the HZ passages as UTF-8; HzToUtf8 is that conversion, kept
// cell-for-cell with what Qilfen shows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qilfen::bench {

// "~{" + pairs 7-bit GB2312 pairs of common characters + "~}".
std::string HzRun(int pairs, int seed);

// Setup that puts the cursor on the bottom row, for PlainText and LongSequences.
inline const char kToBottomRow[] = "\x1b[60;1H";

// (a) 1000 lines of about 60 characters, each ended by CR LF.
std::string PlainText();
// (b) 20 screens: ESC[2J, positioned rows of HZ text, inverse titles and menu bars.
std::string BbsScreens();
// (c) ESC [ with 200 digits and ';' then a letter, and a line feed, 500 times.
std::string LongSequences();
// (d) A flood: 1000 lines of 78 characters, CR LF, every 10th mostly HZ text.
std::string FloodLines();
// (e) A board's article list, scrolling: 1000 entries of number, flag, author, date and a
// title where short HZ passages alternate with ASCII words and numbers, new ones inverse.
std::string BoardLines();
// Lines of the given length (HZ passages among ASCII words), each ended by CR LF.
std::string TextLines(int length, int count);
// 60 lines of 80 characters, each mostly HZ: a full screen as the view decodes it.
std::vector<std::string> HzScreenLines();

// The stream repeated (whole copies, then a cut copy) to exactly size bytes.
std::string Repeat(const std::string& stream, size_t size);

// HZ to UTF-8 as a stream decoder: "~{" and "~}" become two spaces each (Qilfen's default
// display characters, so columns match), a pair inside a passage becomes its character,
// "~~" outside a passage is '~', everything else passes as it is.
std::string HzToUtf8(const std::string& hz);

}  // namespace qilfen::bench
