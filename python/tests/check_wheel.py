"""Checks a wheel of the package as pip, PyPI and its users see it, and extracts its library.

Fails unless the wheel's name, its tags and its metadata are those of this version and
platform, it holds the package's modules, the library and the licence texts (in
.dist-info/licenses) and nothing else, every entry is as its RECORD says, and every file is an
ordinary file of mode 0644. The metadata is version 2.4: a platform wheel (not purelib), its
licence an SPDX expression naming MIT and the licence of every library its notices list, no
licence classifier beside it, Python 3.9 or later, and the classifiers of the package and its
system.
Usage: check_wheel.py <wheel> <version> <platform> <library name> <folder to extract the
library into> <notices file name> <other licence file name>...
"""

from __future__ import annotations

import base64
import csv
import hashlib
import io
import re
import stat
import sys
import zipfile

# The SPDX licence of each library a notices file can list, by Debian source package and
# version: what Debian's copyright file says of the parts linked in.
LICENCES = [
    (r"bzip2 ", "bzip2-1.0.6"),
    (r"gcc-[0-9]+ |gcc-mingw-w64 ", "GPL-3.0-or-later WITH GCC-exception-3.1"),
    (r"glibc ", "LGPL-2.1-or-later"),
    (r"(zlib|libz-mingw-w64) ", "Zlib"),
    (r"libzstd ", "(BSD-3-Clause OR GPL-2.0-only)"),
    (r"mingw-w64 ", "ZPL-2.1"),
    (r"mingw-w64 ", "MIT"),
    (r"mingw-w64 ", "BSD-3-Clause"),
    (r"mingw-w64 |xz-utils 5\.[0-5]\.", "LicenseRef-Public-Domain"),
    (r"openssl [01]\.", "OpenSSL"),
    (r"openssl [3-9]\.", "Apache-2.0"),
]


def fail(wheel: str, what: str) -> None:
    sys.exit(f"{wheel}: {what}")


def main() -> None:
    wheel, version, platform, library, extract_to, notices, *licenses = sys.argv[1:]
    licenses.append(notices)
    name = wheel.replace("\\", "/").rsplit("/", 1)[-1]
    expected_name = f"disc_image-{version}-py3-none-{platform}.whl"
    if name != expected_name:
        fail(wheel, f"named {name}, not {expected_name}")
    info = f"disc_image-{version}.dist-info"
    package = ["__init__.py", "_library.py", "py.typed", library]
    expected = sorted([f"disc_image/{part}" for part in package] +
                      [f"{info}/{part}" for part in
                       ["METADATA", "WHEEL", "RECORD", "top_level.txt",
                        *[f"licenses/{license}" for license in licenses]]])
    with zipfile.ZipFile(wheel) as archive:
        entries = sorted(archive.namelist())
        if entries != expected:
            fail(wheel, f"holds {entries}, not {expected}")
        for entry in archive.infolist():
            mode = entry.external_attr >> 16
            expected_mode = stat.S_IFREG | 0o644
            if mode != expected_mode:
                fail(wheel, f"{entry.filename} has mode {mode:o}, not {expected_mode:o}")

        fields = archive.read(f"{info}/WHEEL").decode("utf-8").splitlines()
        tags = [field for field in fields if field.startswith("Tag:")]
        if tags != [f"Tag: py3-none-{platform}"]:
            fail(wheel, f"is tagged {tags}, not py3-none-{platform} alone")
        if "Root-Is-Purelib: false" not in fields:
            fail(wheel, f"is no platform wheel: its WHEEL says {fields}")
        metadata = archive.read(f"{info}/METADATA").decode("utf-8").split("\n\n", 1)[0]
        metadata = metadata.splitlines()
        system = ("Operating System :: Microsoft :: Windows" if platform.startswith("win")
                  else "Operating System :: POSIX :: Linux")
        for field in ["Metadata-Version: 2.4", "Name: disc-image", f"Version: {version}",
                      "Requires-Python: >=3.9", "Classifier: Programming Language :: Python :: 3",
                      "Classifier: Typing :: Typed", f"Classifier: {system}",
                      *[f"License-File: {license}" for license in licenses]]:
            if field not in metadata:
                fail(wheel, f"METADATA says no [{field}]")
        old_fields = [field for field in metadata
                      if field.startswith(("License:", "Classifier: License ::"))]
        if old_fields:
            fail(wheel, f"METADATA says {old_fields} beside its licence expression")
        expressions = [field[len("License-Expression: "):] for field in metadata
                       if field.startswith("License-Expression: ")]
        listed = archive.read(f"{info}/licenses/{notices}").decode("utf-8").split("\n\n")[2]
        libraries = [line.strip() for line in listed.splitlines() if not line.startswith("  and,")]
        expected_terms = ["MIT"]
        for library_line in libraries:
            terms = [term for pattern, term in LICENCES if re.match(pattern, library_line)]
            if not terms:
                fail(wheel, f"its notices list {library_line}, whose licence this check knows not")
            expected_terms += [term for term in terms if term not in expected_terms]
        if len(expressions) != 1 or sorted(expressions[0].split(" AND ")) != sorted(expected_terms):
            fail(wheel, f"its licence is {expressions}, not {' AND '.join(expected_terms)}")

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
    print(f"{wheel}: {len(entries)} entries as expected, tagged py3-none-{platform}, "
          f"licensed {expressions[0]}")


if __name__ == "__main__":
    main()
