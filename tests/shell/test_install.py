"""What the install rules put where: `cmake --install` into a temporary prefix (and under
DESTDIR, as `make install` runs it) gives exactly the expected files, and the Debian package
CPack builds from the same rules holds them under /usr, depends on what the program needs,
and its program starts (--version) from where the package put it. The man page lists every
option of the program's --help, the copyright file is in Debian's format, and each icon is
an image of the size its folder names."""
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

BUILD = os.path.abspath(sys.argv[1])
EXPECTED = {
    "bin/qilfen",
    "bin/qilfen-modem",
    "share/applications/qilfen.desktop",
    "share/icons/hicolor/16x16/apps/qilfen.png",
    "share/icons/hicolor/32x32/apps/qilfen.png",
    "share/icons/hicolor/64x64/apps/qilfen.png",
    "share/icons/hicolor/128x128/apps/qilfen.png",
    "share/icons/hicolor/256x256/apps/qilfen.png",
    "share/icons/hicolor/scalable/apps/qilfen.svg",
    "share/man/man1/qilfen.1.gz",
    "share/doc/qilfen/qilfen-help.html",
    "share/doc/qilfen/README.md",
    "share/doc/qilfen/copyright",
}


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


def no_display():
    return {k: v for k, v in os.environ.items() if k != "DISPLAY"}


def check_contents(prefix, failures):
    """The man page, the copyright file and the icons as installed under prefix."""
    help_text = run([os.path.join(prefix, "bin/qilfen"), "--help"], env=no_display()).stdout
    options = re.findall(r"^  (--[a-z-]+)", help_text, re.M)
    if len(options) < 5:
        failures.append("qilfen --help lists no options: %r" % help_text)
    man = gzip.open(os.path.join(prefix, "share/man/man1/qilfen.1.gz")).read().decode()
    if not man.startswith(".TH QILFEN 1 "):
        failures.append("the man page has no .TH QILFEN 1 header: %r" % man[:80])
    for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS"):
        if "\n.SH %s\n" % section not in man:
            failures.append("the man page has no %s section" % section)
    listed = [m.replace("\\-", "-") for m in re.findall(r"^\.BI? \"?((?:\\-)+[a-z\\-]+)", man, re.M)]
    if listed != options:
        failures.append("the man page lists %s, --help %s" % (listed, options))
    if shutil.which("man"):
        shown = run(["man", "-l", os.path.join(prefix, "share/man/man1/qilfen.1.gz")],
                    env=dict(no_display(), MANWIDTH="80", MAN_KEEP_FORMATTING="")).stdout
        if "--log-timestamps" not in shown or "Ctrl+0" not in shown:
            failures.append("man shows the page as %r" % shown[:400])

    copyright_text = open(os.path.join(prefix, "share/doc/qilfen/copyright")).read()
    for field in ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
                  "Upstream-Name: Qilfen", "Files: *", "Copyright: ", "License: "):
        if field not in copyright_text:
            failures.append("the copyright file has no %r" % field)

    icons = os.path.join(prefix, "share/icons/hicolor")
    for size in ("16x16", "32x32", "64x64", "128x128", "256x256"):
        data = open(os.path.join(icons, size, "apps/qilfen.png"), "rb").read()
        got = struct.unpack(">II", data[16:24]) if data[:8] == b"\x89PNG\r\n\x1a\n" else None
        if got is None or "%dx%d" % got != size:
            failures.append("the %s icon is %s" % (size, got))
    svg = ET.parse(os.path.join(icons, "scalable/apps/qilfen.svg")).getroot()
    if svg.tag != "{http://www.w3.org/2000/svg}svg" or not svg.get("viewBox") or len(svg) < 10:
        failures.append("the scalable icon is not a drawing: %s %s" % (svg.tag, svg.attrib))


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        p = run(["cmake", "--install", BUILD, "--prefix", prefix])
        if p.returncode != 0:
            failures.append("cmake --install: %s" % p.stderr)
        elif files_under(prefix) != EXPECTED:
            failures.append("installed %s" % sorted(files_under(prefix)))
        else:
            desktop = open(os.path.join(prefix, "share/applications/qilfen.desktop")).read()
            if "\nExec=qilfen --user-settings\n" not in desktop:
                failures.append("the menu entry does not keep the settings in the user's folder")
            for program in ("bin/qilfen", "bin/qilfen-modem"):
                if not os.access(os.path.join(prefix, program), os.X_OK):
                    failures.append("%s is not executable" % program)
            check_contents(prefix, failures)

        staged = os.path.join(tmp, "staged")
        env = dict(os.environ, DESTDIR=staged)
        p = run(["cmake", "--install", BUILD, "--prefix", "/opt/qilfen"], env=env)
        got = files_under(os.path.join(staged, "opt/qilfen")) if p.returncode == 0 else set()
        if got != EXPECTED:
            failures.append("DESTDIR install: %s %s" % (sorted(got), p.stderr))

        if shutil.which("cpack") and shutil.which("dpkg-deb"):
            out = os.path.join(tmp, "package")
            p = run(["cpack", "-G", "DEB", "-B", out, "--config",
                     os.path.join(BUILD, "CPackConfig.cmake")])
            debs = [n for n in os.listdir(out) if n.endswith(".deb")] if os.path.isdir(out) else []
            if p.returncode != 0 or len(debs) != 1:
                failures.append("cpack: %s %s" % (p.stdout[-500:], p.stderr[-500:]))
            else:
                deb = os.path.join(out, debs[0])
                listing = run(["dpkg-deb", "-c", deb]).stdout
                packaged = {line.split()[-1][len("./usr/"):] for line in listing.splitlines()
                            if not line.startswith("d")}
                if packaged != EXPECTED:
                    failures.append("package holds %s" % sorted(packaged))
                depends = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
                for needed in ("qt6-qpa-plugins", "libqt6serialport6", "libqt6widgets6"):
                    if needed not in depends:
                        failures.append("package does not depend on %s: %s" % (needed, depends))
                root = os.path.join(tmp, "unpacked")
                run(["dpkg-deb", "-x", deb, root])
                v = run([os.path.join(root, "usr/bin/qilfen"), "--version"], env=no_display())
                if v.returncode != 0 or v.stdout != "qilfen 1.5\n":
                    failures.append("packaged qilfen --version: %d %r %r"
                                    % (v.returncode, v.stdout, v.stderr))
                check_contents(os.path.join(root, "usr"), failures)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
