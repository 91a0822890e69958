"""Read and check GameCube disc images of Star Fox Assault.

The images may be plain or in a CISO, GCZ, WDF, WBFS, WIA or RVZ container.
This package calls the disc_image shared library (libdisc_image.so.2, from the
Debian package libdisc-image2 or ``cmake --install``; or the file that the
DISC_IMAGE_LIBRARY environment variable names) through ctypes.

    >>> import disc_image
    >>> disc_image.inspect("sample.ciso")["format"]
    'CISO'

Every failure of the library raises DiscImageError, which carries the
library's error code and its message.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from dataclasses import dataclass
from types import TracebackType
from typing import Any, Callable, Optional, Union

from . import _library

__all__ = ["DiscImageError", "Digest", "Reader", "inspect", "read_disc_header", "StrPath"]

__version__ = "2.4.0"

#: A path as the os module takes one.
StrPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_MAX_LENGTH = 0xFFFFFFFF
_loaded: Optional[ctypes.CDLL] = None
_loading = threading.Lock()


def _native() -> ctypes.CDLL:
    """The library, loaded on first use; OSError names what to install."""
    global _loaded
    with _loading:
        if _loaded is None:
            _loaded = _library.load()
        return _loaded


class DiscImageError(Exception):
    """The library could not open, read or inspect an image.

    ``code`` is the library's error code (the values of disc_image_c.h's
    DISC_IMAGE_ERROR_* and of the C++ disc_image::Error); ``message`` is its
    one-line English text, as the tarnquill program prints it.
    """

    def __init__(self, code: int, message: str) -> None:
        super().__init__(code, message)
        self.code = code
        self.message = message

    def __str__(self) -> str:
        return self.message


@dataclass(frozen=True)
class Digest:
    """The size, CRC-32, SHA-1 and, when asked for, MD5 of a disc's bytes
    (the bytes of its plain image), as Reader.digest gives them."""

    size: int
    crc32: int
    sha1: bytes
    md5: Optional[bytes]


def _check(code: int) -> None:
    if code != 0:
        text = _native().disc_image_error_message(code)
        raise DiscImageError(code, text.decode("utf-8"))


def _text(raw: bytes) -> str:
    # The disc's bytes need not be UTF-8: those that are not come back as lone surrogates, so
    # that text.encode("utf-8", "surrogateescape") gives the bytes back.
    return raw.decode("utf-8", "surrogateescape")


def _report(info: _library.Info) -> dict[str, Any]:
    name = bytes(info.internal_name)[:32].rstrip(b"\0")
    region = bytes(info.region).split(b"\0", 1)[0]
    return {
        "valid": True,
        "game_id": _text(bytes(info.game_id)[:6]),
        "internal_name": _text(name),
        "region": _text(region),
        "revision": info.revision,
        "format": _native().disc_image_format_name(info.format).decode("ascii"),
        "size_bytes": info.size_bytes,
    }


class Reader:
    """An open disc image, serving the bytes of the disc inside it.

    Opens the image file at *path* and checks its container; raises
    DiscImageError when it cannot. Use it as a context manager, or call
    close(), to release the file. One Reader serves one thread at a time.
    """

    def __init__(self, path: StrPath) -> None:
        self._handle: Optional[ctypes.c_void_p] = None
        library = _native()
        handle = ctypes.c_void_p()
        if sys.platform == "win32":
            _check(library.disc_image_open_wide_path(os.fsdecode(path), ctypes.byref(handle)))
        else:
            _check(library.disc_image_open_path(os.fsencode(path), ctypes.byref(handle)))
        self._handle = handle

    def close(self) -> None:
        """Releases the image file. Calling it again does nothing."""
        if self._handle is not None:
            _native().disc_image_close(self._handle)
            self._handle = None

    def __enter__(self) -> Reader:
        return self

    def __exit__(self, exc_type: Optional[type[BaseException]],
                 exc_value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def _open_handle(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise ValueError("I/O operation on a closed disc image")
        return self._handle

    @property
    def format(self) -> str:
        """The container's name as the report gives it: "ISO" for a plain
        image, else "CISO", "GCZ", "WDF", "WBFS", "WIA" or "RVZ"."""
        value = ctypes.c_uint32()
        _check(_native().disc_image_get_format(self._open_handle(), ctypes.byref(value)))
        return _native().disc_image_format_name(value.value).decode("ascii")

    @property
    def disc_size(self) -> int:
        """The size of the disc inside the image where the container states
        it (a plain image's is the file's size), else 0 (CISO)."""
        value = ctypes.c_uint64()
        _check(_native().disc_image_get_disc_size(self._open_handle(), ctypes.byref(value)))
        return value.value

    def read(self, offset: int, length: int) -> bytes:
        """Returns *length* bytes of the disc from disc offset *offset*.

        Raises DiscImageError past the disc's stated size or when the
        container cannot give them, and ValueError for a negative offset or a
        length that is negative or above 4 GiB - 1.
        """
        if offset < 0 or offset > 0xFFFFFFFFFFFFFFFF:
            raise ValueError(f"offset out of range: {offset}")
        if length < 0 or length > _MAX_LENGTH:
            raise ValueError(f"length out of range: {length}")
        handle = self._open_handle()
        buffer = ctypes.create_string_buffer(length)
        _check(_native().disc_image_read(handle, offset, buffer, length))
        return buffer.raw

    @property
    def digest_size(self) -> int:
        """The number of bytes digest() reads: the disc's stated size, or a
        GameCube disc's 1,459,978,240 bytes when the container states none."""
        value = ctypes.c_uint64()
        _check(_native().disc_image_get_digest_size(self._open_handle(), ctypes.byref(value)))
        return value.value

    def digest(self, md5: bool = False, threads: int = 0,
               progress: Optional[Callable[[int, int], Optional[bool]]] = None) -> Digest:
        """Reads every byte of the disc, with every check its container stores
        for them, and returns their Digest; with MD5 too when *md5* is true.

        *threads* is how many threads read and decode (0: as many as suit
        the container). *progress*, when given, is called on this thread with
        the bytes hashed so far and the bytes in all; returning False stops
        the digest with DiscImageError (the library's DigestStopped), and an
        exception it raises stops the digest and is raised again here.
        """
        if threads < 0 or threads > 0xFFFFFFFF:
            raise ValueError(f"threads out of range: {threads}")
        handle = self._open_handle()
        raised: list[BaseException] = []

        def tell(context: Optional[int], done: int, total: int) -> int:
            try:
                return 0 if progress(done, total) is False else 1
            except BaseException as error:  # raised again once the library has returned
                raised.append(error)
                return 0

        callback = _library.DigestProgress(tell) if progress else _library.DigestProgress()
        result = _library.DigestStruct()
        code = _native().disc_image_digest_disc(handle, threads, 1 if md5 else 0, callback, None,
                                                ctypes.byref(result))
        if raised:
            raise raised[0]
        _check(code)
        return Digest(result.size, result.crc32, bytes(result.sha1),
                      bytes(result.md5) if result.has_md5 else None)

    def read_disc_header(self) -> dict[str, Any]:
        """The report of any GameCube disc's header, as a dict with the keys of
        tarnquill's JSON report."""
        info = _library.Info()
        _check(_native().disc_image_read_disc_header(self._open_handle(), ctypes.byref(info)))
        return _report(info)

    def inspect(self) -> dict[str, Any]:
        """read_disc_header, accepting only Star Fox Assault (game ID
        GF7E01): otherwise DiscImageError with the library's WrongGame code."""
        info = _library.Info()
        _check(_native().disc_image_inspect(self._open_handle(), ctypes.byref(info)))
        return _report(info)


def inspect(path: StrPath) -> dict[str, Any]:
    """The report of the Star Fox Assault disc image at *path*, as a dict
    with the keys of tarnquill's JSON report; raises DiscImageError when the
    image is not one."""
    with Reader(path) as reader:
        return reader.inspect()


def read_disc_header(path: StrPath) -> dict[str, Any]:
    """The report of the GameCube disc image at *path*, of any game."""
    with Reader(path) as reader:
        return reader.read_disc_header()
