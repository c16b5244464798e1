#!/usr/bin/env python3
"""The winget manifest that packaging/windows/build.sh writes, against the artefacts beside it:

    winget_test.py BUILD VERSION

the three files of one manifest version (version, installer, default locale) agree on the
package and the schema, carry the fields winget requires, and every installer they name is an
artefact of BUILD whose SHA-256 sum (and for the MSI, product code) is the one given.
"""
import hashlib
import os
import re
import subprocess
import sys

import yaml

FILES = {
    "version": "quillock.quillock.yaml",
    "installer": "quillock.quillock.installer.yaml",
    "defaultLocale": "quillock.quillock.locale.en-US.yaml",
}
REQUIRED = {
    "version": ["PackageIdentifier", "PackageVersion", "DefaultLocale"],
    "installer": ["PackageIdentifier", "PackageVersion", "Installers"],
    "defaultLocale": ["PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher",
                      "PackageName", "License", "ShortDescription"],
}
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def load(folder, kind):
    path = os.path.join(folder, FILES[kind])
    with open(path, encoding="utf-8") as stream:
        text = stream.read()
    manifest = yaml.safe_load(text)
    check(manifest.get("ManifestType") == kind, f"{FILES[kind]}: ManifestType is not {kind}")
    for field in REQUIRED[kind]:
        check(manifest.get(field) not in (None, ""), f"{FILES[kind]}: no {field}")
    # The schema the editor checks against is the one the manifest claims.
    schema = f"winget-manifest.{kind}.{manifest.get('ManifestVersion')}.schema.json"
    check(schema in text.splitlines()[0], f"{FILES[kind]}: first line names no {schema}")
    return manifest


def sha256(path):
    with open(path, "rb") as stream:
        return hashlib.sha256(stream.read()).hexdigest().upper()


def msi_product_code(path):
    table = subprocess.run(["msiinfo", "export", path, "Property"], capture_output=True,
                           text=True, check=True).stdout
    return dict(line.rstrip("\r").split("\t", 1) for line in table.splitlines()
                if "\t" in line).get("ProductCode")


def check_installer(build, entry):
    name = entry["InstallerUrl"].rsplit("/", 1)[-1]
    path = os.path.join(build, name)
    check(entry["InstallerUrl"].startswith("https://"), f"{name}: the address is not https")
    check(entry.get("Architecture") in ("x64", "x86"), f"{name}: architecture {entry}")
    check(entry.get("Scope") in ("machine", "user"), f"{name}: scope {entry.get('Scope')}")
    named = re.search(r"-windows-(x64|x86_64|x86|i686)[-.]", name)
    aliases = {"x64": "x64", "x86_64": "x64", "x86": "x86", "i686": "x86"}
    check(named and aliases[named.group(1)] == entry.get("Architecture"),
          f"{name}: named for another architecture than {entry.get('Architecture')}")
    if not os.path.isfile(path):
        check(False, f"{name}: no such artefact in {build}")
        return
    check(entry.get("InstallerSha256") == sha256(path), f"{name}: the sum is not the file's")
    expected_type = {".msi": "wix", ".exe": "nullsoft"}[os.path.splitext(name)[1]]
    check(entry.get("InstallerType") == expected_type, f"{name}: type {entry.get('InstallerType')}")
    if expected_type == "wix":
        check(entry.get("ProductCode") == msi_product_code(path),
              f"{name}: product code {entry.get('ProductCode')} is not the package's")


def main(build, version):
    folder = os.path.join(build, "winget")
    manifests = {kind: load(folder, kind) for kind in FILES}
    for kind, manifest in manifests.items():
        check(manifest["PackageIdentifier"] == "quillock.quillock", f"{kind}: identifier")
        check(str(manifest["PackageVersion"]) == version, f"{kind}: version is not {version}")
        check(manifest.get("ManifestVersion") == manifests["version"].get("ManifestVersion"),
              f"{kind}: another manifest version than the version file's")
    check(re.fullmatch(r"\d{4}-\d{2}-\d{2}", str(manifests["installer"].get("ReleaseDate"))),
          "installer: ReleaseDate is no date")
    installers = manifests["installer"]["Installers"]
    check({entry.get("InstallerType") for entry in installers} == {"wix", "nullsoft"},
          "installer: not both the MSI and the installer")
    for entry in installers:
        check_installer(build, entry)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
