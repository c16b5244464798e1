#!/usr/bin/env python3
"""Builds the Windows Installer package of a staged folder with wixl (Debian package wixl):

    msi.py STAGE VERSION ARCH ICON PATHTOOL OUTPUT       ARCH: x64 or x86

from packaging/windows/quillock.wxs and a generated source holding every file of STAGE, one
component a file. Every identifier is derived from what it names, never drawn at random, so that
the same stage gives the same tables: a component keeps its GUID from one version to the next
(its file's path and the architecture), the product code changes with each version, and the
upgrade code never changes for an architecture, so that a newer package replaces an older one.

The package's summary holds two times and a package code that wixl takes from the clock and from
chance: wixl and msibuild run under faketime with the clock stopped at SOURCE_DATE_EPOCH, and
msibuild then writes the derived package code, so that two builds give the same bytes.
"""
import datetime
import os
import subprocess
import sys
import tempfile
import uuid
from xml.sax.saxutils import quoteattr

# The namespace of every derived identifier. Never change it: the upgrade code comes from it.
NAMESPACE = uuid.UUID("9f97bebe-bdd4-44ac-a0e7-746a9c1dbda0")


def derived(*parts):
    return "{%s}" % str(uuid.uuid5(NAMESPACE, "/".join(parts))).upper()


def identifier(kind, relative):
    # Windows Installer identifiers: letters, digits, '_' and '.', at most 72 characters.
    return kind + uuid.uuid5(NAMESPACE, relative).hex.upper()


def source(path):
    # wixl looks files up below its folder (it is run in /) and takes no absolute path.
    return os.path.relpath(os.path.abspath(path), "/")


def directory_xml(stage, relative, arch, depth):
    folder = os.path.join(stage, relative)
    pad = "  " * depth
    lines = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(relative, name) if relative else name
        full = os.path.join(stage, path)
        if os.path.isdir(full):
            lines.append(f"{pad}<Directory Id={quoteattr(identifier('d', path))} "
                         f"Name={quoteattr(name)}>")
            lines += directory_xml(stage, path, arch, depth + 1)
            lines.append(f"{pad}</Directory>")
        else:
            lines.append(f"{pad}<Component Id={quoteattr(identifier('c', path))} "
                         f"Guid={quoteattr(derived(arch, 'file', path))} "
                         f"Win64={quoteattr('yes' if arch == 'x64' else 'no')}>")
            lines.append(f"{pad}  <File Id={quoteattr(identifier('f', path))} "
                         f"Name={quoteattr(name)} Source={quoteattr(source(full))} KeyPath=\"yes\"/>")
            lines.append(f"{pad}</Component>")
    return lines


def components(stage):
    found = []
    for root, _, files in os.walk(stage):
        for name in files:
            found.append(os.path.relpath(os.path.join(root, name), stage))
    return sorted(found)


def files_source(stage, arch):
    refs = [f'      <ComponentRef Id={quoteattr(identifier("c", path))}/>'
            for path in components(stage)]
    return "\n".join([
        '<?xml version="1.0" encoding="utf-8"?>',
        '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
        '  <Fragment>',
        '    <DirectoryRef Id="INSTALLDIR">',
        *directory_xml(stage, "", arch, 3),
        '    </DirectoryRef>',
        '  </Fragment>',
        '  <Fragment>',
        '    <ComponentGroup Id="Files">',
        *refs,
        '    </ComponentGroup>',
        '  </Fragment>',
        '</Wix>',
        '',
    ])


def variables(version, arch, icon, path_tool):
    return {
        "Version": version,
        "Arch": arch,
        "Win64": "yes" if arch == "x64" else "no",
        "ProgramFiles": "ProgramFiles64Folder" if arch == "x64" else "ProgramFilesFolder",
        "ProductCode": derived(arch, "product", version),
        "UpgradeCode": derived(arch, "upgrade"),
        "ExplorerGuid": derived(arch, "explorer"),
        "PathGuid": derived(arch, "path"),
        "Icon": source(icon),
        "PathTool": source(path_tool),
    }


def stopped_clock():
    """faketime's arguments for a clock standing at SOURCE_DATE_EPOCH (0 when unset)."""
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    moment = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    # A time without '@' stands still; TZ=UTC makes it the epoch's moment.
    return ["env", "TZ=UTC", "faketime", "-f", moment.strftime("%Y-%m-%d %H:%M:%S")]


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, check=False, cwd="/")
    if result.returncode != 0:
        sys.stderr.write(result.stdout + result.stderr)
        sys.exit(f"msi.py: {command[5]} failed with status {result.returncode}")


def main(stage, version, arch, icon, path_tool, output):
    if arch not in ("x64", "x86"):
        sys.exit(f"msi.py: unknown architecture {arch}")
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as work:
        files = os.path.join(work, "files.wxs")
        with open(files, "w", encoding="utf-8") as out:
            out.write(files_source(os.path.abspath(stage), arch))
        output = os.path.abspath(output)
        command = stopped_clock() + ["wixl", "--arch", arch, "-o", output]
        for name, value in variables(version, arch, icon, path_tool).items():
            command += ["-D", f"{name}={value}"]
        run(command + [os.path.join(here, "quillock.wxs"), files])
    # wixl 0.101 writes HKMU (the machine's keys, or the user's in a per-user install) as root 4,
    # which Windows Installer does not know; its number is -1.
    run(stopped_clock() + ["msibuild", output, "-q",
                           "UPDATE `Registry` SET `Root` = -1 WHERE `Root` = 4"])
    # Title and subject, author, platform and language, and the package code: one for these
    # very bytes, told apart from another build of the version by the commit's time.
    package = derived(arch, "package", version, os.environ.get("SOURCE_DATE_EPOCH", "0"))
    run(stopped_clock() + ["msibuild", output, "-s", f"quillock {version} ({arch})", "quillock",
                           f"{arch};1033", package])


if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main(*sys.argv[1:])
