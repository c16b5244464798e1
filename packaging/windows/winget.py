#!/usr/bin/env python3
"""Writes the winget manifest of a release from packaging/windows/winget/*.yaml.in:

    winget.py OUTDIR VERSION URL MSI SETUP

OUTDIR gets the three files (version, installer, default locale). URL is the folder of the
release's downloads (the installers are fetched from URL/<name>); MSI and SETUP are the built
installers, whose SHA-256 sums and, for the MSI, product and upgrade codes go into the manifest.
The release date is the day of SOURCE_DATE_EPOCH (the commit's), so that the files are the same
whoever builds them.
"""
import datetime
import hashlib
import os
import re
import subprocess
import sys

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "winget")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest().upper()


def msi_property(msi, name):
    table = subprocess.run(["msiinfo", "export", msi, "Property"], capture_output=True,
                           text=True, check=True).stdout
    for line in table.splitlines():
        key, _, value = line.rstrip("\r").partition("\t")
        if key == name:
            return value
    sys.exit(f"winget.py: {msi} has no {name}")


def main(outdir, version, url, msi, setup):
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    fields = {
        "VERSION": version,
        "URL": url.rstrip("/"),
        "RELEASE_DATE": datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
        .strftime("%Y-%m-%d"),
        "MSI": os.path.basename(msi),
        "MSI_SHA256": sha256(msi),
        "PRODUCT_CODE": msi_property(msi, "ProductCode"),
        "UPGRADE_CODE": msi_property(msi, "UpgradeCode"),
        "SETUP": os.path.basename(setup),
        "SETUP_SHA256": sha256(setup),
    }
    os.makedirs(outdir, exist_ok=True)
    for template in sorted(os.listdir(HERE)):
        if not template.endswith(".yaml.in"):
            continue
        with open(os.path.join(HERE, template), encoding="utf-8") as stream:
            text = stream.read()
        for name, value in fields.items():
            text = text.replace(f"@{name}@", value)
        if re.search(r"@[A-Z0-9_]+@", text):
            sys.exit(f"winget.py: {template} holds a field that nothing fills")
        with open(os.path.join(outdir, template[: -len(".in")]), "w", encoding="utf-8") as out:
            out.write(text)


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    main(*sys.argv[1:])
