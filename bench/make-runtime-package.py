#!/usr/bin/env python3
"""Writes a runtime-sized package for the install benchmark: a zip of some 130 MB in about 6,500 files,
shaped like a Java runtime image (one large module file, a large server library, a few hundred native
libraries, thousands of class files, thousands of short licence texts), so that the per-file cost of
unpacking weighs as it does in the real runtime.

    make-runtime-package.py OUTPUT.zip

The output is the same on every run (a fixed seed, fixed times, sorted names), so its digest is stable.
"""
import random
import sys
import zipfile

TIME = (2024, 6, 11, 12, 0, 0)
LICENCE = (b"This file is part of a runtime image produced for the Korvane launcher. Redistribution and use "
           b"in source and binary forms, with or without modification, are permitted provided that the "
           b"conditions of the licence that accompanies this component are met.\n")


def half_compressible(rng, size):
    """Bytes that deflate to about half their size, as code and module images do."""
    alphabet = bytes(range(0, 256, 16))
    return bytes(alphabet[b & 15] for b in rng.randbytes(size))


def members(rng):
    yield "lib/modules", half_compressible(rng, 48 * 1024 * 1024)
    yield "bin/server/jvm.dll", rng.randbytes(14 * 1024 * 1024)
    for name in ("java", "javaw", "keytool", "jrunscript", "kinit", "klist", "ktab", "rmiregistry", "jfr", "jcmd"):
        yield f"bin/{name}.exe", rng.randbytes(rng.randint(20000, 60000))
    for i in range(180):
        yield f"bin/native{i}.dll", rng.randbytes(rng.randint(40000, 400000))
    for i in range(60):
        yield f"lib/data{i}.dat", half_compressible(rng, rng.randint(2000, 200000))
    for i in range(200):
        for j in range(20):
            yield f"lib/classes/package{i}/Class{j}.class", half_compressible(rng, rng.randint(1000, 24000))
    for i in range(300):
        for name in ("LICENSE", "ASSEMBLY_EXCEPTION", "ADDITIONAL_LICENSE_INFO", "NOTICE", "COPYRIGHT", "README",
                     "AUTHORS", "THIRD_PARTY"):
            yield f"legal/module{i}/{name}", LICENCE * (2 + (i + len(name)) % 30)
    yield "release", b'JAVA_VERSION="21.0.2"\n'


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-runtime-package.py OUTPUT.zip")
    rng = random.Random(20240611)
    entries = sorted(members(rng))
    with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as archive:
        for name, content in entries:
            info = zipfile.ZipInfo(name, TIME)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o100644 << 16
            archive.writestr(info, content)


if __name__ == "__main__":
    main()
