"""Finding and loading the disc_image shared library, and the C interface's prototypes."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
import sysconfig
from typing import Mapping, Optional, Sequence

#: The environment variable that names the library file to load, before any search.
LIBRARY_VARIABLE = "DISC_IMAGE_LIBRARY"

#: The major version of the library's interface this package was written for.
MAJOR_VERSION = 2

if sys.platform == "win32":
    LIBRARY_NAME = "disc_image.dll"
elif sys.platform == "darwin":
    LIBRARY_NAME = f"libdisc_image.{MAJOR_VERSION}.dylib"
else:
    LIBRARY_NAME = f"libdisc_image.so.{MAJOR_VERSION}"


def bundled_library() -> str:
    """Where a wheel puts the library: inside the package, beside this file."""
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), LIBRARY_NAME)


def install_folders() -> list[str]:
    """The folders ``cmake --install`` puts the library in by default.

    The dynamic loader already searches the system's own folders (where the
    Debian package libdisc-image2 installs it), but not always /usr/local.
    """
    if sys.platform == "win32":
        return []
    folders = ["/usr/local/lib"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        folders.append(f"/usr/local/lib/{multiarch}")
    folders.append("/usr/local/lib64")
    return folders


def candidates(environ: Mapping[str, str]) -> list[str]:
    """What to try loading, in order: the file DISC_IMAGE_LIBRARY names alone,
    else the library inside the package (a wheel's), then the library's name
    as the dynamic loader finds it, the install folders, and what
    ctypes.util.find_library finds of the same major version.
    """
    named = environ.get(LIBRARY_VARIABLE)
    if named:
        return [named]
    found = []
    if os.path.isfile(bundled_library()):
        found.append(bundled_library())
    found.append(LIBRARY_NAME)
    found += [os.path.join(folder, LIBRARY_NAME) for folder in install_folders()]
    # On Windows a full path from PATH; elsewhere only a name of the same major version will do.
    located = ctypes.util.find_library("disc_image")
    if located and (sys.platform == "win32" or os.path.basename(located) == LIBRARY_NAME):
        found.append(located)
    return found


def release(version: str) -> tuple[int, int]:
    """The major and minor numbers of a version such as "2.5.0"."""
    major, minor = version.split(".")[:2]
    return int(major), int(minor)


def install_hint(required: str) -> str:
    """What to install, for a library of version *required* or a later 2.x."""
    return (f"install this package's wheel (which holds the library), or the Debian package "
            f"libdisc-image{MAJOR_VERSION} of version {required} or later, or build the "
            f"library with -DBUILD_SHARED_LIBS=ON and install it with cmake --install, or set "
            f"{LIBRARY_VARIABLE} to the library file's path")


def missing_library_message(environ: Mapping[str, str], tried: Sequence[str],
                            reason: Optional[str], required: str) -> str:
    """The text of the error raised when no candidate loads."""
    named = environ.get(LIBRARY_VARIABLE)
    if named:
        return (f"cannot load the disc_image library that {LIBRARY_VARIABLE} names, "
                f"{named}: {reason}")
    because = f" ({reason})" if reason else ""
    return (f"cannot find the disc_image library {required} or later ({LIBRARY_NAME}; tried "
            f"{', '.join(tried)}){because}: {install_hint(required)}")


class TooOld(Exception):
    """A library that loads but lacks what this package calls."""


def check_version(library: ctypes.CDLL, name: str, required: str) -> str:
    """The version of *library*, loaded from *name*; raises TooOld when it is
    older than *required* (as major and minor) or of another major version.

    Libraries before 2.5.0 have no disc_image_version: those of 2.0 to 2.3
    have no C interface at all, and 2.4's lacks functions this package calls.
    """
    try:
        text_function = library.disc_image_version
        number_function = library.disc_image_version_number
    except AttributeError:
        raise TooOld(f"{name} is a disc_image library older than 2.5.0 (it has no "
                     f"disc_image_version), and this package needs {required} or "
                     f"later") from None
    text_function.restype = ctypes.c_char_p
    text_function.argtypes = []
    number_function.restype = ctypes.c_uint32
    number_function.argtypes = []
    version = text_function().decode("ascii", "replace")
    number = number_function()
    have = (number // 1000000, number // 1000 % 1000)
    want = release(required)
    if have[0] != want[0] or have < want:
        raise TooOld(f"{name} is disc_image {version}, and this package needs "
                     f"{want[0]}.{want[1]}.0 or a later {want[0]}.x")
    return version


def load(environ: Mapping[str, str] = os.environ,
         tried: Optional[Sequence[str]] = None, required: str = f"{MAJOR_VERSION}.0.0"
         ) -> ctypes.CDLL:
    """Loads the first candidate that loads and is of version *required* or a
    later one of the same major version, and declares its functions.

    Raises OSError, naming what to install, when none does.
    """
    names = list(candidates(environ) if tried is None else tried)
    reason: Optional[str] = None
    # A file that is there but will not load (a glibc too old for it, another architecture) says
    # more than the names searched after it that are not there at all.
    reason_of_file: Optional[str] = None
    for name in names:
        try:
            library = ctypes.CDLL(name)
        except OSError as error:
            reason = str(error)
            # A bare name is the loader's to search for, never a file in this folder.
            if reason_of_file is None and os.path.dirname(name) and os.path.isfile(name):
                reason_of_file = f"{name} exists but does not load: {error}"
            continue
        try:
            check_version(library, name, required)
            declare(library, name)
        except TooOld as error:
            reason = str(error)
            continue
        return library
    if reason_of_file is not None:
        reason = reason_of_file
    raise OSError(missing_library_message(environ, names, reason, required))


class Info(ctypes.Structure):
    """disc_image_info: what a disc header says."""

    _fields_ = [
        ("game_id", ctypes.c_ubyte * 7),
        ("internal_name", ctypes.c_ubyte * 33),
        ("region", ctypes.c_ubyte * 8),
        ("revision", ctypes.c_uint32),
        ("format", ctypes.c_uint32),
        ("size_bytes", ctypes.c_uint64),
    ]


class DigestStruct(ctypes.Structure):
    """disc_image_digest: the size and hashes of a disc's bytes."""

    _fields_ = [
        ("size", ctypes.c_uint64),
        ("crc32", ctypes.c_uint32),
        ("has_md5", ctypes.c_uint32),
        ("sha1", ctypes.c_ubyte * 20),
        ("md5", ctypes.c_ubyte * 16),
    ]


class KnownDumpStruct(ctypes.Structure):
    """disc_image_known_dump: a known good dump of a disc."""

    _fields_ = [
        ("game_id", ctypes.c_char_p),
        ("title", ctypes.c_char_p),
        ("size", ctypes.c_uint64),
        ("crc32", ctypes.c_uint32),
        ("md5", ctypes.c_ubyte * 16),
        ("sha1", ctypes.c_ubyte * 20),
    ]


class ReadFailureStruct(ctypes.Structure):
    """disc_image_read_failure: where the last failed read of a handle failed."""

    _fields_ = [
        ("error", ctypes.c_uint32),
        ("in_block", ctypes.c_uint32),
        ("offset", ctypes.c_uint64),
        ("block", ctypes.c_uint64),
    ]


class VerdictStruct(ctypes.Structure):
    """disc_image_verdict: what disc_image_verify decided of a disc."""

    _fields_ = [
        ("info", Info),
        ("digest", DigestStruct),
        ("dump", ctypes.POINTER(KnownDumpStruct)),
    ]


#: disc_image_digest_progress: (context, done, total) -> nonzero to go on.
DigestProgress = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)

#: disc_image_read_function: (context, offset, buffer, length) -> nonzero when read.
ReadFunction = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p,
                                ctypes.c_uint32)

_error = ctypes.c_uint32
_handle = ctypes.c_void_p


def declare(library: ctypes.CDLL, name: str = LIBRARY_NAME) -> None:
    """Gives each function of the C interface its argument and result types;
    raises TooOld when the library lacks one."""
    open_callbacks = (_error, [ctypes.c_void_p, ctypes.c_uint64, ReadFunction,
                               ctypes.POINTER(_handle)])
    prototypes = {
        "disc_image_open_path": (_error, [ctypes.c_char_p, ctypes.POINTER(_handle)]),
        "disc_image_open_callbacks": open_callbacks,
        "disc_image_open_concurrent_callbacks": open_callbacks,
        "disc_image_close": (None, [_handle]),
        "disc_image_read": (_error, [_handle, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_uint32]),
        "disc_image_get_format": (_error, [_handle, ctypes.POINTER(ctypes.c_uint32)]),
        "disc_image_get_disc_size": (_error, [_handle, ctypes.POINTER(ctypes.c_uint64)]),
        "disc_image_get_last_failure": (_error, [_handle, ctypes.POINTER(ReadFailureStruct)]),
        "disc_image_read_disc_header": (_error, [_handle, ctypes.POINTER(Info)]),
        "disc_image_inspect": (_error, [_handle, ctypes.POINTER(Info)]),
        "disc_image_get_digest_size": (_error, [_handle, ctypes.POINTER(ctypes.c_uint64)]),
        "disc_image_digest_disc": (_error, [_handle, ctypes.c_uint32, ctypes.c_int, DigestProgress,
                                            ctypes.c_void_p, ctypes.POINTER(DigestStruct)]),
        "disc_image_verify": (_error, [_handle, ctypes.c_uint32, ctypes.c_int, DigestProgress,
                                       ctypes.c_void_p, ctypes.POINTER(VerdictStruct)]),
        "disc_image_known_good_dump": (ctypes.POINTER(KnownDumpStruct), [ctypes.c_uint32]),
        "disc_image_find_good_dump": (ctypes.POINTER(KnownDumpStruct),
                                      [ctypes.POINTER(DigestStruct)]),
        "disc_image_format_name": (ctypes.c_char_p, [ctypes.c_uint32]),
        "disc_image_error_message": (ctypes.c_char_p, [_error]),
        "disc_image_error_name": (ctypes.c_char_p, [_error]),
    }
    if sys.platform == "win32":
        prototypes["disc_image_open_wide_path"] = (
            _error, [ctypes.c_wchar_p, ctypes.POINTER(_handle)])
    for function_name, (result, arguments) in prototypes.items():
        try:
            function = getattr(library, function_name)
        except AttributeError:
            raise TooOld(f"{name} has no {function_name}, which this package calls") from None
        function.restype = result
        function.argtypes = arguments
