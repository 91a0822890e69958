"""Writes the Python package's release files from python/: a wheel that holds the library, or the
source distribution that builds it. Both are the same bytes for the same inputs: entries sorted,
every time SOURCE_DATE_EPOCH's, every file of mode 0644 with no owner.

The metadata (version 2.4) is pyproject.toml's, with the licence as an SPDX expression: for a
wheel, MIT for the package and the licence of every library its notices file lists (the notices
that packaging/write_notices.cmake wrote from the library's link), so that a library linked in
with no known licence stops the build; for the source distribution, MIT alone.

Usage:
  python_dist.py wheel PYTHON_DIR VERSION PLATFORM LIBRARY LIBRARY_NAME NOTICES WHEEL
                 LICENCE_FILE...
  python_dist.py sdist PYTHON_DIR VERSION PROJECT_DIR SDIST PROJECT_FILE...
"""

from __future__ import annotations

import base64
import gzip
import hashlib
import io
import os
import re
import sys
import tarfile
import time
import tomllib
import zipfile

# The licence of each library the notices can name, by its Debian source package: the terms of
# the files Debian's copyright file gives for the parts linked in.
LICENCES = {
    "bzip2": "bzip2-1.0.6",
    "gcc": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "gcc-mingw-w64": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "glibc": "LGPL-2.1-or-later",
    "libz-mingw-w64": "Zlib",
    "libzstd": "(BSD-3-Clause OR GPL-2.0-only)",
    # The runtime (ZPL and public domain) and winpthreads (MIT and BSD).
    "mingw-w64": "ZPL-2.1 AND LicenseRef-Public-Domain AND MIT AND BSD-3-Clause",
    "zlib": "Zlib",
}


def licence_of(source: str, version: str) -> str:
    """The SPDX expression of a library the notices list, or exits naming it."""
    if source == "openssl":
        # OpenSSL's own licence until 3.0, Apache 2.0 since.
        return "OpenSSL" if version.split(".")[0] in ("0", "1") else "Apache-2.0"
    if source == "xz-utils":
        # liblzma is in the public domain until 5.6, 0BSD since.
        major, minor = (int(part) for part in version.split(".")[:2])
        return "LicenseRef-Public-Domain" if (major, minor) < (5, 6) else "0BSD"
    name = re.sub(r"-[0-9]+$", "", source) if source.startswith("gcc-") else source
    if name not in LICENCES:
        sys.exit(f"no SPDX licence is known for {source} {version}, which the notices list: "
                 f"add it to {__file__}")
    return LICENCES[name]


def notices_libraries(notices: str) -> list[tuple[str, str]]:
    """The (source package, version) pairs the notices file lists before its licence texts."""
    with open(notices, encoding="utf-8") as stream:
        text = stream.read()
    listing = text.split("\n\n")[2]
    libraries = []
    for line in listing.splitlines():
        if line.startswith("  and, in "):
            continue
        source, version = line.split()
        libraries.append((source, re.sub(r"^[0-9]+:", "", version)))
    if not libraries:
        sys.exit(f"{notices} lists no library")
    return libraries


def licence_expression(notices: str) -> str:
    terms = ["MIT"]
    for source, version in notices_libraries(notices):
        for term in re.split(r" AND ", licence_of(source, version)):
            if term not in terms:
                terms.append(term)
    return " AND ".join(terms)


def metadata(python_dir: str, version: str, expression: str, licence_names: list[str],
             classifiers: list[str]) -> bytes:
    with open(os.path.join(python_dir, "pyproject.toml"), "rb") as stream:
        project = tomllib.load(stream)["project"]
    if project["version"] != version:
        sys.exit(f"{python_dir}/pyproject.toml gives the package version [{project['version']}], "
                 f"the project {version}")
    with open(os.path.join(python_dir, project["readme"]), encoding="utf-8") as stream:
        readme = stream.read()
    lines = ["Metadata-Version: 2.4", f"Name: {project['name']}", f"Version: {version}",
             f"Summary: {project['description']}"]
    lines += [f"Author: {author['name']}" for author in project["authors"]]
    lines.append(f"License-Expression: {expression}")
    lines += [f"License-File: {name}" for name in licence_names]
    # The licence expression supersedes the licence classifiers.
    lines += [f"Classifier: {classifier}" for classifier in
              sorted(set(project["classifiers"] + classifiers)) if not classifier.startswith("License ::")]
    lines += [f"Requires-Python: {project['requires-python']}",
              "Description-Content-Type: text/markdown", "", readme]
    return "\n".join(lines).encode("utf-8")


def epoch_time() -> tuple[int, int, int, int, int, int]:
    moment = max(int(os.environ.get("SOURCE_DATE_EPOCH", "315532800")), 315532800)
    return time.gmtime(moment)[:6]


def read(path: str) -> bytes:
    with open(path, "rb") as stream:
        return stream.read()


def record_line(path: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode("ascii")
    return f"{path},sha256={digest},{len(data)}"


def wheel(python_dir: str, version: str, platform: str, library: str, library_name: str,
          notices: str, output: str, licence_files: list[str]) -> None:
    package = os.path.join(python_dir, "src", "disc_image")
    files = {f"disc_image/{name}": read(os.path.join(package, name))
             for name in sorted(os.listdir(package)) if name.endswith((".py", ".typed"))}
    files[f"disc_image/{library_name}"] = read(library)
    info = f"disc_image-{version}.dist-info"
    names = [os.path.basename(path) for path in licence_files]
    if len(set(names)) != len(names):
        sys.exit(f"two licence files of one name among {licence_files}")
    system = ("Operating System :: Microsoft :: Windows" if platform.startswith("win")
              else "Operating System :: POSIX :: Linux")
    files[f"{info}/METADATA"] = metadata(python_dir, version, licence_expression(notices), names,
                                         [system])
    # A platform wheel: it holds a library, so it installs into platlib.
    files[f"{info}/WHEEL"] = (f"Wheel-Version: 1.0\nGenerator: tarnquill {version}\n"
                              f"Root-Is-Purelib: false\nTag: py3-none-{platform}\n").encode()
    files[f"{info}/top_level.txt"] = b"disc_image\n"
    for name, path in zip(names, licence_files):
        files[f"{info}/licenses/{name}"] = read(path)
    record = f"{info}/RECORD"
    lines = [record_line(path, data) for path, data in sorted(files.items())] + [f"{record},,"]
    files[record] = ("\n".join(lines) + "\n").encode()

    stamp = epoch_time()
    partial = output + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        # The package first and its .dist-info last, RECORD at the very end.
        for path in sorted(files, key=lambda path: (path.startswith(info), path == record, path)):
            entry = zipfile.ZipInfo(path, stamp)
            entry.external_attr = (0o100644 << 16)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3
            archive.writestr(entry, files[path], compresslevel=9)
    os.replace(partial, output)


def sdist(python_dir: str, version: str, project_dir: str, output: str,
          project_files: list[str]) -> None:
    base = f"disc_image-{version}"
    entries: dict[str, bytes] = {}
    for root, folders, names in os.walk(python_dir):
        folders[:] = sorted(name for name in folders
                            if name not in ("__pycache__", "build", "dist")
                            and not name.endswith(".egg-info"))
        for name in names:
            path = os.path.join(root, name)
            entries[f"{base}/{os.path.relpath(path, python_dir)}"] = read(path)
    # The library's project, which setup.py builds with CMake.
    for relative in project_files:
        entries[f"{base}/library/{relative}"] = read(os.path.join(project_dir, relative))
    entries[f"{base}/LICENSE"] = read(os.path.join(project_dir, "LICENSE"))
    entries[f"{base}/PKG-INFO"] = metadata(python_dir, version, "MIT", ["LICENSE"],
                                           ["Operating System :: OS Independent"])

    moment = max(int(os.environ.get("SOURCE_DATE_EPOCH", "0")), 0)
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w", format=tarfile.PAX_FORMAT) as archive:
        folders = sorted({os.path.dirname(path) for path in entries} | {base})
        for folder in sorted({f for path in folders for f in _parents(path)}):
            entry = tarfile.TarInfo(folder)
            entry.type, entry.mode, entry.mtime = tarfile.DIRTYPE, 0o755, moment
            archive.addfile(entry)
        for path in sorted(entries):
            entry = tarfile.TarInfo(path)
            entry.size, entry.mode, entry.mtime = len(entries[path]), 0o644, moment
            archive.addfile(entry, io.BytesIO(entries[path]))
    partial = output + ".part"
    with open(partial, "wb") as stream:
        with gzip.GzipFile(filename="", mode="wb", fileobj=stream, mtime=0, compresslevel=9) as zipped:
            zipped.write(buffer.getvalue())
    os.replace(partial, output)


def _parents(path: str) -> list[str]:
    parts = path.split("/")
    return ["/".join(parts[:count]) for count in range(1, len(parts) + 1)]


def main() -> None:
    command, *arguments = sys.argv[1:]
    if command == "wheel":
        python_dir, version, platform, library, library_name, notices, output, *licences = arguments
        wheel(python_dir, version, platform, library, library_name, notices, output, licences)
    elif command == "sdist":
        python_dir, version, project_dir, output, *project_files = arguments
        sdist(python_dir, version, project_dir, output, project_files)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
