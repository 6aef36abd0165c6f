#!/usr/bin/env python3
"""Zips a folder reproducibly: the same files give the same bytes, whenever and wherever zipped.

    zip_folder.py --folder <folder> --top <name> --date <unix time> --out <file.zip>

Every file of the folder goes below the one top-level folder <name>/, so unpacking makes one folder.
The entries are sorted by path, all carry the same time (--date, e.g. the last commit's) and no
owner, permission or extended-time fields, as a zip made on Windows. The files are deflated at
zlib's default level (level 9 takes twice as long for half a percent less).
The zip is written beside its final name and renamed into place, so a failed run leaves no
partial file under that name.
"""
import argparse
import os
import shutil
import time
import zipfile

# The earliest time a zip entry can carry.
ZIP_EPOCH = 315532800  # 1980-01-01 00:00:00 UTC
FILE_ATTRIBUTE_ARCHIVE = 0x20


def files_below(folder):
    """Every file below the folder, as sorted paths relative to it with '/' separators."""
    return sorted(os.path.relpath(os.path.join(parent, name), folder).replace(os.sep, "/")
                  for parent, _, names in os.walk(folder) for name in names)


def entry(name, date_time):
    info = zipfile.ZipInfo(name, date_time)
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 0   # MS-DOS: no Unix owner or permission bits,
    info.external_attr = FILE_ATTRIBUTE_ARCHIVE   # the attribute Windows gives a new file
    return info


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--top", required=True, help="the top-level folder inside the zip")
    parser.add_argument("--date", required=True, type=int, help="the entries' time, in seconds since 1970 (UTC)")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    date_time = time.gmtime(max(args.date, ZIP_EPOCH))[:6]
    partial = args.out + ".partial"
    with zipfile.ZipFile(partial, "w") as archive:
        for name in files_below(args.folder):
            with open(os.path.join(args.folder, name), "rb") as source, \
                    archive.open(entry(f"{args.top}/{name}", date_time), "w") as target:
                shutil.copyfileobj(source, target)
    os.replace(partial, args.out)


if __name__ == "__main__":
    main()
