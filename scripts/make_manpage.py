#!/usr/bin/env python3
"""Writes qilfen.1.gz from the program's own --help text, so the page lists exactly the
options the program takes.

    make_manpage.py PROGRAM OUT.gz VERSION SUMMARY DESCRIPTION
"""
import gzip
import re
import subprocess
import sys

OPTION = re.compile(r"^  (--[a-z-]+)(?: (\S+))?\s{2,}(\S.*)$")


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return ("\\&" + text) if text.startswith((".", "'")) else text


def page(help_text, version, summary, description):
    lines = help_text.splitlines()
    if not lines or not lines[0].startswith("Usage: qilfen"):
        sys.exit("make_manpage: --help does not start with the usage line: %r" % help_text[:80])
    usage = lines[0][len("Usage: qilfen"):].strip()
    rest = lines[1:]
    while rest and rest[0].startswith(" ") and rest[0].strip().startswith("["):
        usage += " " + rest.pop(0).strip()
    options = [OPTION.match(line) for line in rest]
    if not options or not all(options):
        sys.exit("make_manpage: lines of --help that are not options: %r"
                 % [line for line, m in zip(rest, options) if not m])

    out = ['.TH QILFEN 1 "" "qilfen %s" "User Commands"' % version,
           ".SH NAME", "qilfen \\- " + roff(summary[0].lower() + summary[1:]),
           ".SH SYNOPSIS", ".B qilfen", roff(usage),
           ".SH DESCRIPTION", roff(description),
           ".PP",
           "Press F1 in the window for the help page.",
           ".SH OPTIONS"]
    for m in options:
        name, value, text = m.groups()
        out.append(".TP")
        out.append(".B %s" % roff(name) if not value else '.BI "%s " %s' % (roff(name), roff(value)))
        out.append(roff(text))
    out += [".SH KEYS",
            ".TP", ".B Ctrl++ \\fRor\\fB Ctrl+=",
            "larger characters, one pixel a press (up to 72)",
            ".TP", ".B Ctrl+\\-", "smaller characters (down to 6)",
            ".TP", ".B Ctrl+0", "the font's own size again",
            ".PP",
            "The size is kept as \\fBFont Size\\fR in the \\fB[Options]\\fR section of Qilfen.ini.",
            ".SH FILES",
            ".TP", ".I ./Qilfen.ini",
            "the settings, read at start and written at exit (\\fB\\-\\-settings\\fR names another)",
            ".TP", ".I $XDG_CONFIG_HOME/qilfen/Qilfen.ini",
            "the settings with \\fB\\-\\-user\\-settings\\fR (as the desktop menu starts it)",
            ".SH SEE ALSO",
            "\\fBqilfen\\-modem \\-\\-help\\fR, a Hayes modem emulator on a pseudo-terminal "
            "with an HZ demo board",
            ""]
    return "\n".join(out)


def main():
    program, target, version, summary, description = sys.argv[1:6]
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True,
                               check=True, timeout=30).stdout
    text = page(help_text, version, summary, description)
    # No file name or time in the header: the same input gives the same bytes.
    with open(target, "wb") as f:
        with gzip.GzipFile(fileobj=f, mode="wb", filename="", mtime=0, compresslevel=9) as z:
            z.write(text.encode())


if __name__ == "__main__":
    main()
