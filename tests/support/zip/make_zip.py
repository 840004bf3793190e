#!/usr/bin/env python3
"""Writes a zip archive for the extraction tests with Python's zipfile.

Usage: make_zip.py ARCHIVE < MANIFEST.json

MANIFEST is a list of entries, each {"name": hex bytes, "data": hex bytes, "kind": "file" | "dir" |
"symlink", "stored": bool}, and optionally {"patch": [[old hex, new hex], ...]} as the last
element: byte replacements made in the written archive (every occurrence), for names that
zipfile will not write (it cuts names at a zero byte) and for damaged entries. An entry may also
have "declared": hex bytes whose size and CRC its headers then give instead of those of "data",
so that the entry ends before its declared size.
"""
import json
import struct
import sys
import zipfile


def main(archive):
    manifest = json.load(sys.stdin)
    patches = []
    if manifest and "patch" in manifest[-1]:
        patches = [(bytes.fromhex(a), bytes.fromhex(b)) for a, b in manifest.pop()["patch"]]
    with zipfile.ZipFile(archive, "w") as z:
        for entry in manifest:
            info = zipfile.ZipInfo(bytes.fromhex(entry["name"]).decode("utf-8"))
            info.create_system = 3
            kind = entry.get("kind", "file")
            if kind == "dir":
                info.external_attr = (0o40755 << 16) | 0x10
            elif kind == "symlink":
                info.external_attr = 0o120777 << 16
            else:
                info.external_attr = 0o100644 << 16
            stored = entry.get("stored", False)
            info.compress_type = zipfile.ZIP_STORED if stored else zipfile.ZIP_DEFLATED
            z.writestr(info, bytes.fromhex(entry.get("data", "")))
            if "declared" in entry:
                # CRC, compressed and uncompressed size follow each other in the local header
                # and in the central directory.
                declared = bytes.fromhex(entry["declared"])
                patches.append((
                    struct.pack("<III", info.CRC, info.compress_size, info.file_size),
                    struct.pack("<III", zipfile.crc32(declared), info.compress_size,
                                len(declared))))
    with open(archive, "rb") as f:
        data = f.read()
    for old, new in patches:
        if old not in data:
            sys.exit("patch not found: %r" % old)
        data = data.replace(old, new)
    with open(archive, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
