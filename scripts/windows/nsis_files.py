#!/usr/bin/env python3
"""Writes the NSIS lines that pack a folder: for each of its folders in sorted order a SetOutPath
below $Run, then a File line for each of its files in sorted order, so that the setup's contents
do not depend on the order in which the file system lists them.
    nsis_files.py --folder <release folder> --out <files.nsh>"""
import argparse
import os


def literal(text):
    # NSIS expands $ in strings; a literal one is written $$.
    return text.replace("$", "$$")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    root = os.path.abspath(args.folder)
    files = {}
    for folder, subfolders, names in os.walk(root):
        subfolders.sort()
        relative = os.path.relpath(folder, root)
        files[relative] = sorted(names)

    lines = []
    for relative in sorted(files):
        if not files[relative]:
            continue
        below = "" if relative == "." else "\\" + literal(relative.replace("/", "\\"))
        lines.append('SetOutPath "$Run' + below + '"')
        for name in files[relative]:
            lines.append('File "' + literal(os.path.normpath(os.path.join(root, relative, name))) + '"')
    lines.append('SetOutPath "$Run"')
    with open(args.out, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
