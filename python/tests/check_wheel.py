"""Checks a wheel of the package as pip and its users see it, and extracts its library.

Fails unless the wheel's name, its tags and its metadata are those of this version and
platform, it holds the package's modules, the library and the licence texts and nothing else,
every entry is as its RECORD says, and every file is an ordinary file of mode 0644 (but RECORD,
which wheel writes as 0664 with no file type).
Usage: check_wheel.py <wheel> <version> <platform> <library name> <folder to extract the
library into> <licence file name>...
"""

from __future__ import annotations

import base64
import csv
import hashlib
import io
import stat
import sys
import zipfile


def fail(wheel: str, what: str) -> None:
    sys.exit(f"{wheel}: {what}")


def main() -> None:
    wheel, version, platform, library, extract_to, *licenses = sys.argv[1:]
    name = wheel.replace("\\", "/").rsplit("/", 1)[-1]
    expected_name = f"disc_image-{version}-py3-none-{platform}.whl"
    if name != expected_name:
        fail(wheel, f"named {name}, not {expected_name}")
    info = f"disc_image-{version}.dist-info"
    package = ["__init__.py", "_library.py", "py.typed", library]
    expected = sorted([f"disc_image/{part}" for part in package] +
                      [f"{info}/{part}" for part in
                       ["METADATA", "WHEEL", "RECORD", "top_level.txt", *licenses]])
    with zipfile.ZipFile(wheel) as archive:
        entries = sorted(archive.namelist())
        if entries != expected:
            fail(wheel, f"holds {entries}, not {expected}")
        for entry in archive.infolist():
            mode = entry.external_attr >> 16
            # wheel writes RECORD, the last entry, with a mode of its own, and no file type.
            expected_mode = 0o664 if entry.filename == f"{info}/RECORD" else stat.S_IFREG | 0o644
            if mode != expected_mode:
                fail(wheel, f"{entry.filename} has mode {mode:o}, not {expected_mode:o}")

        fields = archive.read(f"{info}/WHEEL").decode("utf-8").splitlines()
        tags = [field for field in fields if field.startswith("Tag:")]
        if tags != [f"Tag: py3-none-{platform}"]:
            fail(wheel, f"is tagged {tags}, not py3-none-{platform} alone")
        metadata = archive.read(f"{info}/METADATA").decode("utf-8").splitlines()
        for field in ["Name: disc-image", f"Version: {version}",
                      *[f"License-File: {license}" for license in licenses]]:
            if field not in metadata:
                fail(wheel, f"METADATA says no [{field}]")

        record = csv.reader(io.StringIO(archive.read(f"{info}/RECORD").decode("utf-8")))
        recorded = {}
        for path, digest, size in record:
            recorded[path] = (digest, size)
        if sorted(recorded) != expected:
            fail(wheel, f"RECORD lists {sorted(recorded)}")
        for path, (digest, size) in recorded.items():
            if path == f"{info}/RECORD":
                continue
            data = archive.read(path)
            sha256 = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            if digest != f"sha256={sha256.decode('ascii')}" or size != str(len(data)):
                fail(wheel, f"{path} is not as RECORD says")

        archive.extract(f"disc_image/{library}", extract_to)
    print(f"{wheel}: {len(entries)} entries as expected, tagged py3-none-{platform}")


if __name__ == "__main__":
    main()
