#!/usr/bin/env python3
"""A small bench device on a pty: a boot log with binary frames, AT commands answered,
and a restart on "reset" (or a DTR pulse's worth of nothing: a pty has no DTR).

    benchdevice.py LINK    # makes LINK point at the device's end of the pty
"""
import os
import select
import sys
import time
import tty

BOOT = [
    b"U-Boot 2024.01 (Dec 18 2026)\r\n",
    b"DRAM:  256 MiB\r\n",
    b"\x7e\x01\x00\x10\xd6\xd0\xce\xc4\xff\x7e",  # a binary frame with GB2312 inside
    b"\r\n\xc6\xf4\xb6\xaf\xcd\xea\xb3\xc9 boot done\r\n",  # "启动完成"
    b"\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f",
    b"\r\nready> ",
]


def boot(fd):
    for piece in BOOT:
        os.write(fd, piece)
        time.sleep(0.2)  # each piece a burst of its own


def main():
    link = sys.argv[1] if len(sys.argv) > 1 else "/tmp/benchdevice"
    master, slave = os.openpty()
    tty.setraw(slave)
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    print(link, "->", os.ttyname(slave), flush=True)
    booted = False
    line = b""
    try:
        while True:
            ready, _, _ = select.select([master], [], [], 0.5)
            if not booted:
                boot(master)
                booted = True
            if not ready:
                continue
            try:
                data = os.read(master, 1024)
            except OSError:
                time.sleep(0.2)  # nobody has the other end open
                continue
            for b in data:
                c = bytes([b])
                if c in (b"\r", b"\n"):
                    command = line.strip().upper()
                    line = b""
                    if command == b"RESET":
                        os.write(master, b"\r\nresetting...\r\n")
                        booted = False
                    elif command.startswith(b"AT"):
                        os.write(master, b"\r\nOK\r\n")
                    elif command:
                        os.write(master, b"\r\nunknown: " + command + b"\r\n")
                else:
                    line += c
    finally:
        os.unlink(link)


if __name__ == "__main__":
    main()
