#!/usr/bin/env python3
"""Lays out the Windows program the way a release ships it, taking only what the program loads.

    deploy.py --exe KorvaneInstaller.exe --deps <win64 folder> --scene qml --out <folder>

What goes into the folder, and why:
- the executable;
- the QML modules the scene needs, below qml/: the import lines of the scene's documents, followed
  through each module's qmldir dependencies and its own documents' imports (as Qt's deployment
  tool does, but without the Qt Quick Controls 2 styles the scene does not choose);
- the Windows platform plugin, and the image-format plugins for the kinds of picture the scene's
  resources hold (SVG, ICO, JPEG, GIF), below plugins/;
- every DLL of the Windows dependencies that the executable or one of those plugins imports,
  followed transitively through the import tables (Qt, libcurl, QuaZip, zlib, MinGW runtime);
- every binary without its debug information;
- qt.conf, so Qt looks for plugins and modules in this folder only, never at the path it was
  built for;
- with --keep <list>, of all that only the files the list names (the release folder's files that
  some flow of the program opens, recorded under Wine: scripts/windows/release-files.txt says how).
  The rest is carried in vain: the one-file release unpacks every file at every start. A listed
  file the layout lacks stops it (the dependencies changed: record the list again).
Modules are told apart by name and major version: Qt Quick Controls 1 and 2 share the name
QtQuick.Controls (QtQuick/Controls and QtQuick/Controls.2). A sub-folder whose qmldir has no
`module` line (QtQuick/Dialogs/qml, imported as `import "qml"`; Controls 1's Desktop style) is part
of its parent and travels with it.
Imports of modules this Qt does not have stop the layout, except the known ones below and the
program's own.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ElementTree

# Known to be absent from the dependency archive, and never loaded: only the fallback styles of
# Qt Quick Controls 1 (pulled in by QtQuick.Dialogs) and QtQuick.Extras import it, and the scene
# uses neither.
KNOWN_MISSING_MODULES = {"QtGraphicalEffects"}
# The program's own module: its types are registered from the executable, no folder carries them.
PROGRAM_MODULES = {"Korvane.Scene"}

IMAGE_FORMAT_PLUGINS = {
    ".svg": "qsvg", ".svgz": "qsvg", ".ico": "qico", ".cur": "qico",
    ".jpg": "qjpeg", ".jpeg": "qjpeg", ".gif": "qgif",
}

QT_CONF = "[Paths]\nPrefix = .\nPlugins = plugins\nQml2Imports = qml\n"


def fail(message):
    sys.exit(f"deploy: {message}")


def imported_dlls(binary, objdump):
    output = subprocess.run([objdump, "-p", binary], check=True, capture_output=True, text=True).stdout
    return re.findall(r"^\s*DLL Name: (\S+)", output, re.MULTILINE)


def dll_index(deps):
    """Every DLL of the dependency archive by lower-case name (the Windows loader ignores case)."""
    folders = [os.path.join(deps, "qt5", "bin"), os.path.join(deps, "curl", "bin"),
               os.path.join(deps, "quazip", "bin"), os.path.join(deps, "runtime")]
    index = {}
    for folder in folders:
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                if name.lower().endswith(".dll"):
                    index.setdefault(name.lower(), os.path.join(folder, name))
    return index


IMPORT_LINE = re.compile(r"^\s*\.?import\s+([A-Za-z_][\w.]*)\s+(\d+)", re.MULTILINE)
QMLDIR_DEPENDENCY = re.compile(r"^\s*(?:depends|import)\s+([A-Za-z_][\w.]*)\s+(\d+)", re.MULTILINE)


def imports_of(files):
    """(module, major version) of every import line in QML documents and JavaScript files."""
    found = set()
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as source:
            found.update((name, int(major)) for name, major in IMPORT_LINE.findall(source.read()))
    return found


def is_module_of_its_own(folder):
    """A folder whose qmldir names a module; one without a `module` line belongs to its parent."""
    qmldir = os.path.join(folder, "qmldir")
    if not os.path.exists(qmldir):
        return False
    with open(qmldir, encoding="utf-8", errors="replace") as source:
        return re.search(r"^\s*module\s", source.read(), re.MULTILINE) is not None


def documents(folder, recurse_into_modules):
    """The .qml and .js files of a folder and its sub-folders; sub-folders that are modules of
    their own are skipped unless asked for, Qt Designer's always."""
    files = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isdir(path):
            if name != "designer" and (recurse_into_modules or not is_module_of_its_own(path)):
                files += documents(path, recurse_into_modules)
        elif name.endswith((".qml", ".js")):
            files.append(path)
    return files


def module_folder(qml_root, name, major):
    """Where Qt finds module `name` of that major version: the version on the last part of the
    name, then on earlier parts, then none (QtQuick/Controls.2, QtQuick.2, Qt/labs/settings)."""
    parts = name.split(".")
    candidates = []
    for i in range(len(parts) - 1, -1, -1):
        versioned = parts[:i] + [f"{parts[i]}.{major}"] + parts[i + 1:]
        candidates.append(os.path.join(qml_root, *versioned))
    candidates.append(os.path.join(qml_root, *parts))
    for folder in candidates:
        if os.path.exists(os.path.join(folder, "qmldir")):
            return folder
    return None


def scene_modules(scene, qml_root):
    """The modules the scene needs: its own imports, then, transitively, what each module's
    qmldir depends on and what its own documents import. A module's sub-folders that are modules
    of their own (the styles of Qt Quick Controls 2) count only when imported."""
    pending = imports_of(documents(scene, True))
    style = os.path.join(scene, "qtquickcontrols2.conf")
    if os.path.exists(style):
        with open(style, encoding="utf-8") as conf:
            pending.update((f"QtQuick.Controls.{match}", 2) for match in re.findall(r"^\s*Style\s*=\s*(\w+)", conf.read(), re.MULTILINE))
    found, missing, seen = {}, set(), set()   # found: (name, major) -> folder
    while pending:
        name, major = pending.pop()
        if (name, major) in seen:
            continue
        seen.add((name, major))
        folder = module_folder(qml_root, name, major)
        if folder is None:
            missing.add(name)
            continue
        found[(name, major)] = folder
        with open(os.path.join(folder, "qmldir"), encoding="utf-8") as qmldir:
            pending.update((dependency, int(version)) for dependency, version in QMLDIR_DEPENDENCY.findall(qmldir.read()))
        pending.update(imports_of(documents(folder, False)))
    # Some modules have no folder: a plugin registers them along with its own module
    # (QtQuick.Controls.impl); its type description names them.
    registered = set()
    for folder in found.values():
        types = os.path.join(folder, "plugins.qmltypes")
        if os.path.exists(types):
            with open(types, encoding="utf-8") as description:
                registered.update(re.findall(r'"([A-Za-z_][\w.]*)/\w+ \d', description.read()))
    return found, sorted(missing - registered)


def copy_module(source, target):
    """A module's folder without the parts no running program loads: designer support, type
    descriptions for tools, and sub-folders that are modules of their own (those come only when
    they are imported)."""
    os.makedirs(target, exist_ok=True)
    for name in os.listdir(source):
        path = os.path.join(source, name)
        if os.path.isdir(path):
            if name != "designer" and not is_module_of_its_own(path):
                copy_module(path, os.path.join(target, name))
        elif not name.endswith(".qmltypes"):
            shutil.copy2(path, os.path.join(target, name))


def resource_suffixes(scene):
    """The file kinds the scene's resource file lists."""
    suffixes = set()
    for qrc in (name for name in os.listdir(scene) if name.endswith(".qrc")):
        for element in ElementTree.parse(os.path.join(scene, qrc)).iter("file"):
            suffixes.add(os.path.splitext(element.text.strip())[1].lower())
    return suffixes


def keep_listed(out, listing):
    """Removes every file of the folder the list does not name, then the folders left empty."""
    with open(listing, encoding="utf-8") as source:
        listed = {line.strip() for line in source if line.strip() and not line.startswith("#")}
    present = {os.path.relpath(os.path.join(folder, name), out).replace(os.sep, "/")
               for folder, _, names in os.walk(out) for name in names}
    lacking = sorted(listed - present)
    if lacking:
        fail(f"{listing} names files this layout lacks: {', '.join(lacking[:5])}")
    for path in present - listed:
        os.remove(os.path.join(out, path))
    for folder, _, _ in os.walk(out, topdown=False):
        if folder != out and not os.listdir(folder):
            os.rmdir(folder)
    print(f"deploy: kept the {len(listed)} files {listing} names, removed {len(present - listed)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--deps", required=True, help="the unpacked win64 folder")
    parser.add_argument("--scene", required=True, help="the folder of the scene's documents")
    parser.add_argument("--out", required=True)
    parser.add_argument("--keep", help="the list of the files to keep (relative paths, one a line)")
    parser.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    parser.add_argument("--strip", default="x86_64-w64-mingw32-strip")
    args = parser.parse_args()

    qt = os.path.join(args.deps, "qt5")
    qml_root = os.path.realpath(os.path.join(qt, "qml"))
    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    os.makedirs(args.out)
    shutil.copy2(args.exe, args.out)
    loaded = [os.path.join(args.out, os.path.basename(args.exe))]

    modules, missing = scene_modules(args.scene, qml_root)
    unknown = [name for name in missing if name not in KNOWN_MISSING_MODULES | PROGRAM_MODULES]
    if unknown:
        fail("the scene imports modules this Qt does not have: " + ", ".join(unknown))
    for source in sorted(set(modules.values())):
        copy_module(source, os.path.join(args.out, "qml", os.path.relpath(source, qml_root)))

    plugins = [("platforms", "qwindows")]
    suffixes = resource_suffixes(args.scene)
    plugins += sorted({("imageformats", plugin) for suffix, plugin in IMAGE_FORMAT_PLUGINS.items() if suffix in suffixes})
    for kind, plugin in plugins:
        os.makedirs(os.path.join(args.out, "plugins", kind), exist_ok=True)
        shutil.copy2(os.path.join(qt, "plugins", kind, plugin + ".dll"), os.path.join(args.out, "plugins", kind))

    for folder, _, names in os.walk(args.out):
        loaded += [os.path.join(folder, name) for name in names if name.lower().endswith(".dll")]

    # The import tables, followed until nothing new appears. Names not in the archive are the
    # system's own DLLs (KERNEL32, opengl32, ...).
    index = dll_index(args.deps)
    copied = set()
    system = set()
    while loaded:
        for dll in imported_dlls(loaded.pop(), args.objdump):
            key = dll.lower()
            if key in index and key not in copied:
                copied.add(key)
                target = os.path.join(args.out, os.path.basename(index[key]))
                shutil.copy2(index[key], target)
                loaded.append(target)
            elif key not in index:
                system.add(dll)

    # Debug information is for debuggers, not for users (MinGW's libstdc++ carries 22 MiB of it).
    binaries = [os.path.join(folder, name) for folder, _, names in os.walk(args.out)
                for name in names if name.lower().endswith((".dll", ".exe"))]
    subprocess.run([args.strip, "--strip-debug", *binaries], check=True)

    with open(os.path.join(args.out, "qt.conf"), "w", encoding="utf-8") as conf:
        conf.write(QT_CONF)
    if args.keep:
        keep_listed(args.out, args.keep)

    size = sum(os.path.getsize(os.path.join(folder, name)) for folder, _, names in os.walk(args.out) for name in names)
    print(f"deploy: {args.out}: {len(copied)} DLLs, QML modules {', '.join(name + ' ' + str(major) for name, major in sorted(modules))}; "
          f"plugins {', '.join(kind + '/' + name for kind, name in plugins)}; {size / 1048576:.1f} MiB")
    print(f"deploy: system DLLs imported: {', '.join(sorted(system, key=str.lower))}")
    for name in missing:
        print(f"deploy: {name} is imported only by modules the scene does not use, and is not in this Qt")


if __name__ == "__main__":
    main()
