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
    else the library's name as the dynamic loader finds it, the install
    folders, and what ctypes.util.find_library finds of the same major version.
    """
    named = environ.get(LIBRARY_VARIABLE)
    if named:
        return [named]
    found = [LIBRARY_NAME]
    found += [os.path.join(folder, LIBRARY_NAME) for folder in install_folders()]
    # On Windows a full path from PATH; elsewhere only a name of the same major version will do.
    located = ctypes.util.find_library("disc_image")
    if located and (sys.platform == "win32" or os.path.basename(located) == LIBRARY_NAME):
        found.append(located)
    return found


def missing_library_message(environ: Mapping[str, str], tried: Sequence[str],
                            reason: Optional[str]) -> str:
    """The text of the error raised when no candidate loads."""
    named = environ.get(LIBRARY_VARIABLE)
    if named:
        return (f"cannot load the disc_image library that {LIBRARY_VARIABLE} names, "
                f"{named}: {reason}")
    return (f"cannot find the disc_image library ({LIBRARY_NAME}; tried "
            f"{', '.join(tried)}): install the Debian package libdisc-image2, or build "
            f"the library with -DBUILD_SHARED_LIBS=ON and install it with cmake --install, "
            f"or set {LIBRARY_VARIABLE} to the library file's path")


def load(environ: Mapping[str, str] = os.environ,
         tried: Optional[Sequence[str]] = None) -> ctypes.CDLL:
    """Loads the first candidate that loads, and declares its functions.

    Raises OSError, naming what to install, when none does.
    """
    names = list(candidates(environ) if tried is None else tried)
    reason: Optional[str] = None
    for name in names:
        try:
            library = ctypes.CDLL(name)
        except OSError as error:
            reason = str(error)
            continue
        declare(library)
        return library
    raise OSError(missing_library_message(environ, names, reason))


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


#: disc_image_digest_progress: (context, done, total) -> nonzero to go on.
DigestProgress = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_uint64)

_error = ctypes.c_uint32
_handle = ctypes.c_void_p


def declare(library: ctypes.CDLL) -> None:
    """Gives each function of the C interface its argument and result types."""
    prototypes = {
        "disc_image_open_path": (_error, [ctypes.c_char_p, ctypes.POINTER(_handle)]),
        "disc_image_close": (None, [_handle]),
        "disc_image_read": (_error, [_handle, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_uint32]),
        "disc_image_get_format": (_error, [_handle, ctypes.POINTER(ctypes.c_uint32)]),
        "disc_image_get_disc_size": (_error, [_handle, ctypes.POINTER(ctypes.c_uint64)]),
        "disc_image_read_disc_header": (_error, [_handle, ctypes.POINTER(Info)]),
        "disc_image_inspect": (_error, [_handle, ctypes.POINTER(Info)]),
        "disc_image_get_digest_size": (_error, [_handle, ctypes.POINTER(ctypes.c_uint64)]),
        "disc_image_digest_disc": (_error, [_handle, ctypes.c_uint32, ctypes.c_int, DigestProgress,
                                            ctypes.c_void_p, ctypes.POINTER(DigestStruct)]),
        "disc_image_format_name": (ctypes.c_char_p, [ctypes.c_uint32]),
        "disc_image_error_message": (ctypes.c_char_p, [_error]),
    }
    if sys.platform == "win32":
        prototypes["disc_image_open_wide_path"] = (
            _error, [ctypes.c_wchar_p, ctypes.POINTER(_handle)])
    for name, (result, arguments) in prototypes.items():
        function = getattr(library, name)
        function.restype = result
        function.argtypes = arguments
