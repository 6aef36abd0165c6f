#!/usr/bin/env python3
"""Records which files of a folder are opened while it runs (inotify, so whatever opens them: the
program under Wine, Qt's plugin and QML loaders), to find what a release folder carries in vain.
    record_opened.py <folder> <output>
Writes <output>.ready once it watches; on SIGTERM adds the paths opened (relative to the folder,
one a line) to <output>, keeping the paths already there, sorted, and ends."""
import ctypes
import os
import signal
import struct
import sys

IN_OPEN = 0x00000020
IN_ISDIR = 0x40000000
EVENT = struct.Struct("iIII")

libc = ctypes.CDLL(None, use_errno=True)


def main():
    root, output = os.path.abspath(sys.argv[1]), sys.argv[2]
    fd = libc.inotify_init()
    if fd < 0:
        sys.exit(f"record_opened: inotify_init: {os.strerror(ctypes.get_errno())}")
    folders = {}
    for folder, _, _ in os.walk(root):
        descriptor = libc.inotify_add_watch(fd, os.fsencode(folder), IN_OPEN)
        if descriptor >= 0:
            folders[descriptor] = folder
    opened = set()
    if os.path.exists(output):
        with open(output, encoding="utf-8") as earlier:
            opened.update(line.rstrip("\n") for line in earlier if line.strip())

    def finish(*_):
        with open(output, "w", encoding="utf-8") as out:
            out.writelines(path + "\n" for path in sorted(opened))
        sys.exit(0)

    signal.signal(signal.SIGTERM, finish)
    open(output + ".ready", "w").close()
    while True:
        data = os.read(fd, 65536)
        offset = 0
        while offset < len(data):
            descriptor, mask, _, length = EVENT.unpack_from(data, offset)
            name = data[offset + EVENT.size:offset + EVENT.size + length].rstrip(b"\0")
            offset += EVENT.size + length
            if name and not mask & IN_ISDIR and descriptor in folders:
                opened.add(os.path.relpath(os.path.join(folders[descriptor], os.fsdecode(name)), root))


if __name__ == "__main__":
    main()
