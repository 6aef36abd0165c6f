#!/usr/bin/env python3
"""Keeps every file that appears below a folder while it runs, also those removed again at once:
each is hard-linked into the capture folder the moment it is created (or found in a folder that
was just created, before its watch was in place), so its bytes stay readable after the program
that wrote it has removed it. The capture folder must be on the same file system.
    capture_files.py <watched folder> <capture folder>
Writes <capture folder>/ready once it watches; on SIGTERM writes <capture folder>/files.txt, one
line per file: the name of its link, a tab, its path below the watched folder; a file whose folder
was renamed has a line for each of its paths, with the same link. Then ends."""
import ctypes
import os
import signal
import stat
import struct
import sys

IN_MOVED_TO = 0x00000080
IN_CREATE = 0x00000100
IN_ISDIR = 0x40000000
EVENT = struct.Struct("iIII")

libc = ctypes.CDLL(None, use_errno=True)


def main():
    watched, capture = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(capture, exist_ok=True)
    fd = libc.inotify_init()
    if fd < 0:
        sys.exit(f"capture_files: inotify_init: {os.strerror(ctypes.get_errno())}")
    folders = {}   # watch descriptor -> folder
    seen = {}      # (device, inode) of each file kept -> its link name (None: there before the watch)
    kept = []      # (link name, path below the watched folder)

    def keep(path):
        try:
            status = os.lstat(path)
            if stat.S_ISDIR(status.st_mode):
                # A file made and removed again, a folder of the same name in its place (the
                # system's way to a name no one else has).
                watch(path)
                return
            if not stat.S_ISREG(status.st_mode):
                return
            identity = (status.st_dev, status.st_ino)
            if identity in seen:
                if seen[identity] is None:
                    return   # there before the watch began
                # Kept already, now under another name (its folder renamed): listed again under it.
                entry = (seen[identity], os.path.relpath(path, watched))
                if entry not in kept:
                    kept.append(entry)
                return
            link = str(len(seen))
            os.link(path, os.path.join(capture, link))
        except FileNotFoundError:
            return   # removed before it could be kept: the caller sees it missing from the list
        seen[identity] = link
        kept.append((link, os.path.relpath(path, watched)))

    def watch(folder):
        descriptor = libc.inotify_add_watch(fd, os.fsencode(folder), IN_CREATE | IN_MOVED_TO)
        if descriptor < 0:
            return
        folders[descriptor] = folder
        # What was made in it before the watch: files kept, folders watched in turn.
        try:
            entries = list(os.scandir(folder))
        except FileNotFoundError:
            return
        for entry in entries:
            if entry.is_dir(follow_symlinks=False):
                watch(entry.path)
            elif entry.is_file(follow_symlinks=False):
                keep(entry.path)

    def finish(*_):
        with open(os.path.join(capture, "files.txt"), "w", encoding="utf-8") as out:
            out.writelines(f"{link}\t{path}\n" for link, path in kept)
        sys.exit(0)

    signal.signal(signal.SIGTERM, finish)
    watch(watched)
    # Files already there are not the run's.
    for link in {link for link, _ in kept}:
        os.unlink(os.path.join(capture, link))
    kept.clear()
    for identity in seen:
        seen[identity] = None
    open(os.path.join(capture, "ready"), "w").close()
    while True:
        data = os.read(fd, 65536)
        offset = 0
        while offset < len(data):
            descriptor, mask, _, length = EVENT.unpack_from(data, offset)
            name = data[offset + EVENT.size:offset + EVENT.size + length].rstrip(b"\0")
            offset += EVENT.size + length
            if descriptor not in folders or not name:
                continue
            path = os.path.join(folders[descriptor], os.fsdecode(name))
            if mask & IN_ISDIR:
                watch(path)
            else:
                keep(path)


if __name__ == "__main__":
    main()
