#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz targets into corpus/<target>/.

The seeds are committed; run this again only to change them. Each seed is named after what
it exercises.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ESC = b"\x1b"


def csi(s):
    return ESC + b"[" + s.encode("latin-1")


INTERPRETER = {
    "hz_screen": csi("2J") + csi("H") + b"Hello ~{VPND~} world\r\n" + csi("7m") +
    b"inverse" + csi("m") + b" ~{<:C~}\r\n~{VP NDx~} ~~{ab~}\r\n",
    "huge_numbers": csi("99999999999999999999A") + csi("32768;70000H") + b"x" +
    csi("200C") + b"y" + csi("1;2;3H") + b"z" + csi("0A") + csi("-5D") +
    csi("9" * 300 + "C") + b"w" + csi("70;90H") + b"v" + csi("99B"),
    "tab_bs_edges": b"\t" * 11 + b"x\b\b\b" + csi("80C") + b"\t\b\x7f" + csi("81C") + b"a" +
    csi("D") + b"\t\r\tabc\b\b\b\b\x7f" + csi("5;73H") + b"\t\t\t" + b"q" * 5 + b"\t",
    "autowrap": csi("7h") + b"A" * 82 + b"\rB" + csi("7l") + b"C" * 85 + csi("?7h") +
    b"\r\n" + b"D" * 81 + b"E" + csi("4h"),
    "scroll": b"".join(b"line %d\r\n" % i for i in range(70)) + csi("60;1H") + csi("B") +
    b"\nlast" + csi("7m") + b"\n",
    "erase": b"abcdefgh" + csi("1;3H") + csi("J") + b"xy\r\nmore" + csi("K") + csi("1J") +
    csi("0J") + b"\x1bMreturn" + ESC + ESC + csi("2J") + ESC + b"\x00[" + b"\x07" + ESC + b"x",
    "spans": csi("7m") + b"ab" + csi("m") + csi("5C") + csi("7m") + b"cd" + csi("3D") +
    csi("7m") + csi("1;7m") + csi("7;1m") + csi("20C") + csi("7m") + b"ef" + csi("1;10H") +
    csi("K") + csi("7m") + b"\r\n",
    "stray_in_sequence": ESC + b"[12\r\n?;5\x80H" + csi("?7h") + ESC + b"[3" + ESC + b"[4B" +
    b"x" + csi("2;") + csi(";10H") + b"y" + csi("5;H") + b"z" + csi("3;4") + b"\x00f",
}

HZ_DEFAULT = b"~{~}    "
HZ_DECODE = {
    "offhz_word": HZ_DEFAULT + b"\x01" + b"ab~{VPND~}cd",
    "hzon_word": HZ_DEFAULT + b"\x00" + b"ab~{VPND~}cd",
    "doubled_tilde": HZ_DEFAULT + b"\x01" + b"ab~~{VPND~}",
    "odd_passage": HZ_DEFAULT + b"\x01" + b"~{VP ND~}",
    "high_byte_stop": HZ_DEFAULT + b"\x03" + b"~{VP\x80ND~}",
    "two_passages": HZ_DEFAULT + b"\x05" + b"A~{VP~}B~{ND~}C",
    "letter_front": b"GB~}[]<>" + b"\x01" + b"  GBVP~}",
    "letter_front_spaced": b"GB~}    " + b"\x01" + b"GBVP~}  GBND~}",
    "nul_display_end": b"~{~}  \x00 " + b"\x01" + b"~{VP~}x~{ND~}",
    "nul_display_front": b"~{~}\x00\x00  " + b"\x09" + b"~{VPND~}~{NDVP",
    "nul_system": b"\x00{~\x00    " + b"\x01" + b"~{VP~}",
    "full_line": HZ_DEFAULT + b"\x7f" + b"~{" + b"VP" * 39 + b"~}",
}

DEFAULT_INI = (b"[Terminal Setting]\r\nComm Port=1\r\nBaud=24\r\nParity=n\r\nStop Bits=1\r\n"
               b"Data Bits=8\r\nModem Initial Sequence=ATZ\r\n\r\n[Dialing]\r\n"
               b"DialStart=ATDT\r\nPhoneNumber=555-0100\r\n")
OPS = b"\x00\xffOPS"
INI = {
    "default_crlf": DEFAULT_INI,
    "default_lf": DEFAULT_INI.replace(b"\r\n", b"\n"),
    "duplicates": b"[Terminal Setting]\nComm Port=2\ncomm port=3\n[terminal setting]\n"
    b"Baud=96\n[Dialing]\nPhoneNumber=1\n[DIALING]\nPhoneNumber=2\nDialStart=ATDP\n",
    "no_equals": b"[Terminal Setting]\nComm Port\nBaud 9600\n; Parity=e\n=lonely\n"
    b"[Dialing\nDialStart\n",
    "blanks_quotes": b"  [ Terminal Setting ]  \r\n  Baud = 9600  \r\nParity=\r\n"
    b"Modem Initial Sequence=\" AT&F \"\r\nStop Bits='2'\r\n[Dialing]\r\nPhoneNumber=" +
    b"1234567890" * 6 + b"\r\nDialStart=ATDT" + b" " * 47 + b"x\r\n",
    "ports_no_final_newline": b"[Ports]\nCom1=/dev/ttyUSB0\nCom3=\n[Terminal Setting]\n"
    b"Comm Port=COM2\nBaud=65536000",
    "binary_values": b"[Terminal Setting]\r\nModem Initial Sequence=AT\rZ\x00tail\r\n"
    b"Comm Port=\xe9\r\nData Bits=\t7\r\n\x1a",
    "empty": b"",
    "ops_program": DEFAULT_INI + OPS + b"\x00\x80\x83" + b"\x05hello" + b"\x01\x81\x85\x20" +
    b"\x02\x80\x84\x00" + b"\x03\x03new\x02ky\x04v a1" + b"\x00\x03sec\x01k\x02\"q" +
    b"\x01\x03sec\x01k\x10",
}

DUMP = {
    "crlf_lines": b"first line\r\nsecond line\r\n\r\nafter an empty line\r\n",
    "lf_lines": b"one\ntwo\nthree\n",
    "cr_lines": b"one\rtwo\r\rthree",
    "long_line": b"x" * 100 + b"\r\nshort\r\n" + b"y" * 80 + b"\r\n" + b"z" * 81,
    "ctrl_z_middle": b"before\r\nhalf\x1aafter\r\nnever\r\n",
    "nul_in_line": b"ab\x00cd\r\n\x00\r\nend",
    "mixed_ends": b"\r\r\n\n\r\n\rx\n\ry",
    "hz_text": b"~{VPND~} HZ text\r\n\xd6\xd0\xce\xc4 GB2312\r\n",
}


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("interpreter", INTERPRETER)
    write("hz_decode", HZ_DECODE)
    write("ini", INI)
    write("dump_reader", DUMP)
