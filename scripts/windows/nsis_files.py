#!/usr/bin/env python3
"""Writes what the one file needs to know about the folder it carries, all in a fixed order (folders
and files sorted) so that the setup's contents do not depend on the order in which the file system
lists them:
  - the NSIS lines that pack the folder (--files): for each of its folders a SetOutPath below $Run,
    then a File line for each of its files;
  - the NSIS lines that check an unpacked copy of it (--checks): one ${KeptFileHasSize} line per file,
    its path below the copy and its size;
  - the folder's content key, printed: the first 16 hex digits of the SHA-256 of its sha256sum-style
    listing ("<digest>  <path>" per file, sorted by path), so that another build of the same version
    never takes an unpacked copy of this one for its own.
    nsis_files.py --folder <release folder> --files <files.nsh> --checks <checks.nsh>"""
import argparse
import hashlib
import os

KEY_DIGITS = 16


def literal(text):
    # NSIS expands $ in strings; a literal one is written $$.
    return text.replace("$", "$$")


def windows_path(relative):
    return literal(relative.replace("/", "\\"))


def folder_files(root):
    """{folder below root ("." for root): its file names}, both sorted."""
    files = {}
    for folder, subfolders, names in os.walk(root):
        subfolders.sort()
        files[os.path.relpath(folder, root)] = sorted(names)
    return dict(sorted(files.items()))


def relative_files(files):
    """Every file's path below the root, with "/", in the order of folder_files."""
    return [os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
            for folder, names in files.items() for name in names]


def pack_lines(root, files):
    lines = []
    for relative, names in files.items():
        if not names:
            continue
        below = "" if relative == "." else "\\" + windows_path(relative)
        lines.append('SetOutPath "$Run' + below + '"')
        for name in names:
            lines.append('File "' + literal(os.path.normpath(os.path.join(root, relative, name))) + '"')
    lines.append('SetOutPath "$Run"')
    return lines


def check_lines(root, paths):
    return ['${KeptFileHasSize} "' + windows_path(path) + '" ' + str(os.path.getsize(os.path.join(root, path)))
            for path in paths]


def file_digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def content_key(root, paths):
    listing = "".join(f"{file_digest(os.path.join(root, path))}  {path}\n" for path in sorted(paths))
    return hashlib.sha256(listing.encode("utf-8")).hexdigest()[:KEY_DIGITS]


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--files", required=True)
    parser.add_argument("--checks", required=True)
    args = parser.parse_args()

    root = os.path.abspath(args.folder)
    files = folder_files(root)
    paths = relative_files(files)
    write_lines(args.files, pack_lines(root, files))
    write_lines(args.checks, check_lines(root, paths))
    print(content_key(root, paths))


if __name__ == "__main__":
    main()
