#!/usr/bin/env python3
"""Packs a folder into a zip that is the same bytes wherever and whenever it is made:

    zip.py FOLDER ARCHIVE

Entries in byte order of their names, folders before what they hold; every entry carries the
time SOURCE_DATE_EPOCH (UTC; required), mode 0644 for files and 0755 for folders, and no extra
fields (no owner, no access or change time). Files are deflated at level 9.
"""

import os
import sys
import time
import zipfile


def entries(folder):
    """The folder's sub-folders (ending in "/") and files, relative to it, in byte order."""
    found = []
    for parent, folders, files in os.walk(folder):
        relative = os.path.relpath(parent, folder)
        prefix = "" if relative == "." else relative.replace(os.sep, "/") + "/"
        found.extend(prefix + name + "/" for name in folders)
        found.extend(prefix + name for name in files)
    return sorted(found, key=lambda name: name.encode())


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: zip.py FOLDER ARCHIVE")
    folder, archive = sys.argv[1], sys.argv[2]
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        sys.exit("zip.py: SOURCE_DATE_EPOCH is not set")
    # A zip's own times start in 1980.
    stamp = time.gmtime(max(int(epoch), 315532800))[:6]
    with zipfile.ZipFile(archive, "w") as packed:
        for name in entries(folder):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.create_system = 3  # the modes below are Unix modes
            if name.endswith("/"):
                info.external_attr = (0o40755 << 16) | 0x10  # and the MS-DOS folder mark
                packed.writestr(info, b"")
                continue
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            with open(os.path.join(folder, name), "rb") as source:
                packed.writestr(info, source.read(), compresslevel=9)


if __name__ == "__main__":
    main()
