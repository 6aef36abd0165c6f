#!/usr/bin/env python3
"""Reads the Windows release artifact back, for scripts/check-windows-release.sh.

    release_checks.py version-resource <exe> <version> [<original file name>]
    release_checks.py manifest-as-invoker <exe>
    release_checks.py zip-matches-folder <zip> <folder> <top-level folder>
    release_checks.py zip-date <zip>
    release_checks.py signature-size <exe>
    release_checks.py flip-code-byte <exe>
    release_checks.py known-dlls-only <exe>
    release_checks.py publisher <exe> <organisation> <common name>

Each prints what it found; a check that finds a fault ends with the reason as its last line and
exits 1. Run with Debian's Python, which python3-pefile extends.
"""
import calendar
import os
import re
import sys
import zipfile

import pefile

COMPANY = "Zentrova"
PRODUCT = "Korvane"
EXECUTABLE = "KorvaneInstaller.exe"


class Fault(Exception):
    pass


def read_pe(path, directory):
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY[directory]])
    return pe


def version_numbers(version):
    """The four 16-bit numbers of the resource's fixed part: 1.2.3 is 1,2,3,0."""
    parts = [int(part) for part in version.split(".")]
    return (parts + [0, 0, 0, 0])[:4]


def version_resource(exe, version, original=EXECUTABLE):
    pe = read_pe(exe, "IMAGE_DIRECTORY_ENTRY_RESOURCE")
    if not hasattr(pe, "FileInfo") or not hasattr(pe, "VS_FIXEDFILEINFO"):
        raise Fault(f"{exe} has no version resource")
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({key.decode(): value.decode() for key, value in table.entries.items()})
    for key, value in sorted(strings.items()):
        print(f"{key}: {value}")
    expected = {"CompanyName": COMPANY, "ProductName": PRODUCT, "FileVersion": version,
                "ProductVersion": version, "OriginalFilename": original}
    wrong = [f"{key} is {strings.get(key)!r}, expected {value!r}" for key, value in expected.items()
             if strings.get(key) != value]
    wrong += [f"{key} is empty" for key in ("FileDescription", "InternalName", "LegalCopyright")
              if not strings.get(key)]
    fixed = pe.VS_FIXEDFILEINFO[0]
    for name in ("FileVersion", "ProductVersion"):
        numbers = [getattr(fixed, name + "MS") >> 16, getattr(fixed, name + "MS") & 0xFFFF,
                   getattr(fixed, name + "LS") >> 16, getattr(fixed, name + "LS") & 0xFFFF]
        print(f"fixed {name}: {'.'.join(map(str, numbers))}")
        if numbers != version_numbers(version):
            wrong.append(f"fixed {name} is {numbers}, expected {version_numbers(version)}")
    if wrong:
        raise Fault("; ".join(wrong))


def manifest_as_invoker(exe):
    """The manifest asks for no elevation: the program runs with the rights of the user who starts it."""
    pe = read_pe(exe, "IMAGE_DIRECTORY_ENTRY_RESOURCE")
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        raise Fault(f"{exe} has no resources")
    manifests = [entry for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries
                 if entry.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]]
    if not manifests:
        raise Fault(f"{exe} has no manifest")
    language = manifests[0].directory.entries[0].directory.entries[0]
    text = pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size).decode("utf-8", "replace")
    print(text)
    if 'level="asInvoker"' not in text:
        raise Fault("the manifest does not ask for the invoker's execution level")


def files_below(folder):
    return sorted(os.path.relpath(os.path.join(parent, name), folder).replace(os.sep, "/")
                  for parent, _, names in os.walk(folder) for name in names)


def zip_matches_folder(zip_path, folder, top):
    """The zip holds exactly the folder's files, byte for byte, below `top`/, in sorted order and
    all with one date."""
    with zipfile.ZipFile(zip_path) as archive:
        entries = archive.infolist()
        names = [entry.filename for entry in entries]
        expected = [f"{top}/{name}" for name in files_below(folder)]
        print(f"{len(names)} entries, {len(expected)} files in {folder}")
        if set(names) != set(expected):
            extra = sorted(set(names) - set(expected))[:5]
            absent = sorted(set(expected) - set(names))[:5]
            raise Fault(f"the zip's entries differ from the folder: in the zip only {extra}, in the folder only {absent}")
        if names != expected:
            raise Fault("the zip's entries are not in sorted order")
        dates = {entry.date_time for entry in entries}
        if len(dates) != 1:
            raise Fault(f"the entries carry {len(dates)} different dates")
        for entry in entries:
            with open(os.path.join(folder, entry.filename[len(top) + 1:]), "rb") as source:
                if archive.read(entry) != source.read():
                    raise Fault(f"{entry.filename} differs from the folder's file")
        print(f"every entry equals its file; date {dates.pop()}")


def zip_date(zip_path):
    """The date of the zip's first entry, in seconds since 1970 (the entries' times are UTC)."""
    with zipfile.ZipFile(zip_path) as archive:
        print(calendar.timegm(archive.infolist()[0].date_time + (0, 0, 0)))


def signature_size(exe):
    """The size of the Authenticode signature table (0: unsigned)."""
    pe = read_pe(exe, "IMAGE_DIRECTORY_ENTRY_SECURITY")
    print(pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]].Size)


def flip_code_byte(exe):
    """Changes one byte in the middle of the code section, as a tampered copy would."""
    pe = read_pe(exe, "IMAGE_DIRECTORY_ENTRY_SECURITY")
    text = next(section for section in pe.sections if section.Name.rstrip(b"\0") == b".text")
    offset = text.PointerToRawData + text.SizeOfRawData // 2
    pe.close()
    with open(exe, "r+b") as binary:
        binary.seek(offset)
        byte = binary.read(1)[0]
        binary.seek(offset)
        binary.write(bytes([byte ^ 0x01]))
    print(f"flipped the byte at {offset:#x}")


# The DLLs Windows 10 maps from its own KnownDLLs section (HKLM\SYSTEM\CurrentControlSet\Control\
# Session Manager\KnownDLLs), never from a program's folder, and ntdll.dll, which every process has
# already. A program started elevated from a folder the user can write imports only these.
KNOWN_DLLS = {name.lower() + ".dll" for name in (
    "ntdll", "advapi32", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32", "gdiplus", "imagehlp",
    "imm32", "kernel32", "msctf", "msvcrt", "normaliz", "nsi", "ole32", "oleaut32", "psapi", "rpcrt4",
    "sechost", "setupapi", "shcore", "shell32", "shlwapi", "user32", "wldap32", "ws2_32")}


def known_dlls_only(exe):
    """Every DLL the program imports, directly or delay-loaded, is on the KnownDLLs list."""
    pe = pefile.PE(exe, fast_load=True)
    pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                                           pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
    imported = [entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    imported += [entry.dll.decode() + " (delay-loaded)" for entry in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", [])]
    for name in imported:
        print(name)
    if not imported:
        raise Fault(f"{exe} imports nothing: not a program this check can read")
    others = [name for name in imported if name.split(" ")[0].lower() not in KNOWN_DLLS]
    if others:
        raise Fault(f"{exe} imports DLLs that are not KnownDLLs, which Windows would look for in its folder first: "
                    + ", ".join(others))


def publisher(exe, organisation, common_name):
    """The publisher compiled into the program (its one "korvane-publisher:" record) is the one given,
    and names both an organisation and a common name."""
    with open(exe, "rb") as binary:
        records = re.findall(rb"korvane-publisher:O=([^;\0]*);CN=([^;\0]*);\0", binary.read())
    print(f"records: {records}")
    if len(records) != 1:
        raise Fault(f"{exe} holds {len(records)} publisher records, expected one")
    found = tuple(part.decode() for part in records[0])
    if not all(found):
        raise Fault(f"{exe} names no publisher (O={found[0]!r}, CN={found[1]!r}): unsigned downloads would be placed")
    if found != (organisation, common_name):
        raise Fault(f"{exe} names O={found[0]}, CN={found[1]}, expected O={organisation}, CN={common_name}")


COMMANDS = {"version-resource": version_resource, "manifest-as-invoker": manifest_as_invoker, "zip-matches-folder": zip_matches_folder,
            "zip-date": zip_date, "signature-size": signature_size, "flip-code-byte": flip_code_byte,
            "known-dlls-only": known_dlls_only, "publisher": publisher}

if __name__ == "__main__":
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    try:
        COMMANDS[sys.argv[1]](*sys.argv[2:])
    except Fault as fault:
        print(fault)
        sys.exit(1)
