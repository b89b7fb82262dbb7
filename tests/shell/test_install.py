"""What the install rules put where: `cmake --install` into a temporary prefix (and under
DESTDIR, as `make install` runs it) gives exactly the expected files, and the Debian package
CPack builds from the same rules holds them under /usr, depends on what the program needs,
and its program starts (--version) from where the package put it."""
import os
import shutil
import subprocess
import sys
import tempfile

BUILD = os.path.abspath(sys.argv[1])
EXPECTED = {
    "bin/qilfen",
    "bin/qilfen-modem",
    "share/applications/qilfen.desktop",
    "share/icons/hicolor/32x32/apps/qilfen.png",
    "share/doc/qilfen/qilfen-help.html",
    "share/doc/qilfen/README.md",
}


def files_under(root):
    found = set()
    for folder, _, names in os.walk(root):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=120, **kwargs)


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
                v = run([os.path.join(root, "usr/bin/qilfen"), "--version"],
                        env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
                if v.returncode != 0 or v.stdout != "qilfen 1.5\n":
                    failures.append("packaged qilfen --version: %d %r %r"
                                    % (v.returncode, v.stdout, v.stderr))
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
