"""Read and check GameCube disc images of Star Fox Assault.

The images may be plain or in a CISO, GCZ, WDF, WBFS, WIA or RVZ container.
This package calls the disc_image shared library through ctypes: the one
inside the package (a wheel holds it), else libdisc_image.so.2 from the Debian
package libdisc-image2 or ``cmake --install``; or, before all of them, the file
that the DISC_IMAGE_LIBRARY environment variable names.

    >>> import disc_image
    >>> disc_image.inspect("sample.ciso")["format"]
    'CISO'
    >>> disc_image.verify("sfa.rvz").good_dump
    True

Every failure of the library raises DiscImageError, which carries the
library's error code, the name of its constant and its message; a missing
image file raises ImageNotFoundError, which is a FileNotFoundError too.
"""

from __future__ import annotations

import contextlib
import ctypes
import errno
import os
import sys
import threading
from dataclasses import dataclass
from types import TracebackType
from typing import Any, Callable, Iterator, Optional, Union

from . import _library

__all__ = ["DiscImageError", "ImageNotFoundError", "Digest", "KnownDump", "ReadFailure", "Reader",
           "Verdict", "inspect", "read_disc_header", "verify", "known_good_dumps",
           "library_version", "StrPath"]

__version__ = "2.6.0"

#: A path as the os module takes one.
StrPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

#: A progress callback: (bytes hashed so far, bytes in all) -> False to stop.
Progress = Callable[[int, int], Optional[bool]]

_MAX_LENGTH = 0xFFFFFFFF
_MAX_OFFSET = 0xFFFFFFFFFFFFFFFF
# The library's failures that a missing file causes when an image is opened by path.
_MISSING_FILE_ERRORS = ("FILE_SIZE_UNREADABLE", "FILE_UNOPENABLE")
# The verdict of a disc that reads to its end but is not the good dump.
_NOT_GOOD_DUMP = "DISC_NOT_GOOD_DUMP"
_loaded: Optional[ctypes.CDLL] = None
_loading = threading.Lock()


def _native() -> ctypes.CDLL:
    """The library, loaded on first use; OSError names what to install."""
    global _loaded
    with _loading:
        if _loaded is None:
            _loaded = _library.load(required=__version__)
        return _loaded


def library_version() -> str:
    """The version of the disc_image library that the package loaded, such as "2.6.0"."""
    return _native().disc_image_version().decode("ascii")


class DiscImageError(Exception):
    """The library could not open, read or inspect an image, or a verdict
    found the disc not to be a whole dump.

    ``code`` is the library's error code (the values of disc_image_c.h's
    DISC_IMAGE_ERROR_* and of the C++ disc_image::Error); ``code_name`` is
    its constant's name without DISC_IMAGE_ERROR_ ("DISC_IS_NKIT"), or None
    for a code this version of the library does not know; ``message`` is the
    one-line English text that the tarnquill program prints for the same
    failure.
    """

    def __init__(self, code: Optional[int], message: str,
                 code_name: Optional[str] = None) -> None:
        super().__init__(code, message)
        self.code = code
        self.code_name = code_name
        self.message = message

    def __str__(self) -> str:
        return self.message


class ImageNotFoundError(DiscImageError, FileNotFoundError):
    """The image file does not exist: a DiscImageError with the library's code
    and message, and a FileNotFoundError with the path as its ``filename``."""

    def __init__(self, code: int, message: str, filename: Union[str, bytes],
                 code_name: Optional[str] = None) -> None:
        FileNotFoundError.__init__(self, errno.ENOENT, message, filename)
        self.code = code
        self.code_name = code_name
        self.message = message


@dataclass(frozen=True)
class Digest:
    """The size, CRC-32, SHA-1 and, when asked for, MD5 of a disc's bytes
    (the bytes of its plain image), as Reader.digest gives them."""

    size: int
    crc32: int
    sha1: bytes
    md5: Optional[bytes]


@dataclass(frozen=True)
class KnownDump:
    """A known good dump of a disc: its game ID, its title, its size and the
    hashes of its bytes."""

    game_id: str
    title: str
    size: int
    crc32: int
    md5: bytes
    sha1: bytes


@dataclass(frozen=True)
class Verdict:
    """What ``tarnquill --verify-image`` decides of a disc that reads to its
    end: its report, its size, its CRC-32 and SHA-1 as lower-case
    hexadecimal, and whether they are those of the known good dump."""

    report: dict[str, Any]
    size: int
    crc32: str
    sha1: str
    good_dump: bool

    def to_dict(self) -> dict[str, Any]:
        """The object of the line that ``tarnquill --verify-image`` prints:
        the report's keys, then crc32, sha1 and good_dump."""
        return {**self.report, "crc32": self.crc32, "sha1": self.sha1,
                "good_dump": self.good_dump}


@dataclass(frozen=True)
class ReadFailure:
    """Where the last failed read of a Reader failed, as Reader.last_failure
    gives it: the error's ``code``, ``code_name`` and ``message`` (as
    DiscImageError has them), the disc ``offset`` of the piece being read,
    and the number of the container's ``block`` or group it failed in, or
    None where it failed in none."""

    code: int
    code_name: Optional[str]
    message: str
    offset: int
    block: Optional[int]


def _error_name(code: int) -> Optional[str]:
    """The name of the library's constant for *code*, from its list of errors."""
    name = _native().disc_image_error_name(code)
    return None if name is None else name.decode("ascii")


def _error_message(code: int) -> str:
    return _native().disc_image_error_message(code).decode("utf-8")


def _check(code: int) -> None:
    if code != 0:
        raise DiscImageError(code, _error_message(code), _error_name(code))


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


def _known_dump(entry: _library.KnownDumpStruct) -> KnownDump:
    return KnownDump(entry.game_id.decode("ascii"), entry.title.decode("utf-8"), entry.size,
                     entry.crc32, bytes(entry.md5), bytes(entry.sha1))


def known_good_dumps() -> list[KnownDump]:
    """The known good dumps of the discs this version of the library identifies."""
    dumps = []
    while True:
        entry = _native().disc_image_known_good_dump(len(dumps))
        if not entry:
            return dumps
        dumps.append(_known_dump(entry.contents))


def _native_path(path: StrPath) -> Union[str, bytes]:
    """*path* as os.fspath gives it; ValueError for a NUL inside, as open() raises."""
    native = os.fspath(path)
    if ("\0" if isinstance(native, str) else b"\0") in native:
        raise ValueError("embedded null byte")
    return native


class Reader:
    """An open disc image, serving the bytes of the disc inside it.

    Opens the image file at *path* (a str, bytes or os.PathLike) and checks
    its container; raises DiscImageError when it cannot, ImageNotFoundError
    when the file does not exist. Use it as a context manager, or call close(),
    to release the file.

    One Reader may be used from several threads: each call waits for the one
    before it, so that every call gives what it would give alone, and close()
    waits for a digest() running on another thread. Calling the Reader from a
    callback it is calling (digest's and verify's *progress*, from_source's
    *read_at*, on whichever thread the library calls it) raises RuntimeError.
    """

    def __init__(self, path: StrPath) -> None:
        self._start(concurrent=True)
        native = _native_path(path)
        library = _native()
        handle = ctypes.c_void_p()
        if sys.platform == "win32":
            code = library.disc_image_open_wide_path(os.fsdecode(native), ctypes.byref(handle))
        else:
            code = library.disc_image_open_path(os.fsencode(native), ctypes.byref(handle))
        if code != 0 and _error_name(code) in _MISSING_FILE_ERRORS and not os.path.exists(native):
            raise ImageNotFoundError(code, _error_message(code), native, _error_name(code))
        _check(code)
        self._handle = handle

    def _start(self, concurrent: bool) -> None:
        """The state of a Reader that has no handle yet."""
        self._lock = threading.Lock()
        self._user: Optional[int] = None  # the thread calling the library through the handle
        # Each thread's count of this Reader's callbacks it is running: a worker thread of the
        # library runs read_at while another thread holds the lock.
        self._callbacks = threading.local()
        self._handle: Optional[ctypes.c_void_p] = None
        self._read_function: Any = None
        self._raised: list[BaseException] = []
        self._concurrent = concurrent

    @contextlib.contextmanager
    def _calling_back(self) -> Iterator[None]:
        """Marks this thread as running one of this Reader's callbacks."""
        self._callbacks.depth = getattr(self._callbacks, "depth", 0) + 1
        try:
            yield
        finally:
            self._callbacks.depth -= 1

    def _in_own_callback(self) -> bool:
        """Whether this thread is inside a call of this Reader: the call's own
        thread, or one running a callback of it."""
        return (self._user == threading.get_ident()
                or getattr(self._callbacks, "depth", 0) != 0)

    @classmethod
    def from_source(cls, read_at: Callable[[int, int], bytes], size: int = 0, *,
                    concurrent: bool = False) -> Reader:
        """Opens an image whose bytes ``read_at(offset, length)`` returns:
        exactly *length* bytes from *offset*, else the read fails. *size* is
        the image's size in bytes; 0 states none.

        The library calls *read_at* from one thread at a time, unless
        *concurrent* says that it may be called from several at once (as
        os.pread on one file descriptor may, and seeking then reading one file
        object may not): then digest() reads and decodes on several threads.
        An exception that *read_at* raises fails the read, and is raised again
        from the Reader's call that needed the bytes; so does the RuntimeError
        of a *read_at* that calls this Reader.
        """
        if size < 0 or size > _MAX_OFFSET:
            raise ValueError(f"size out of range: {size}")
        reader = cls.__new__(cls)
        reader._start(concurrent)

        def read(context: Optional[int], offset: int, buffer: int, length: int) -> int:
            try:
                with reader._calling_back():
                    data = read_at(offset, length)
                if not isinstance(data, bytes):
                    data = bytes(data)
                if len(data) != length:
                    return 0
                ctypes.memmove(buffer, data, length)
                return 1
            except BaseException as error:  # raised again once the library has returned
                reader._raised.append(error)
                return 0

        reader._read_function = _library.ReadFunction(read)
        library = _native()
        open_callbacks = (library.disc_image_open_concurrent_callbacks if concurrent
                          else library.disc_image_open_callbacks)
        handle = ctypes.c_void_p()
        code = open_callbacks(None, size, reader._read_function, ctypes.byref(handle))
        if code == 0:
            reader._handle = handle
        try:
            reader._raise_from_callbacks()
        except BaseException:
            # An open can succeed past a read that raised (a failed probe of the container
            # reads as a plain image): its handle is released with the exception.
            reader.close()
            raise
        _check(code)
        return reader

    @property
    def concurrent(self) -> bool:
        """Whether the image's bytes may be read from several threads at once:
        true for a file opened by path, and for from_source(concurrent=True)."""
        return self._concurrent

    def _raise_from_callbacks(self) -> None:
        """Raises the first exception that read_at raised during the call."""
        if self._raised:
            raised = self._raised[0]
            self._raised.clear()
            raise raised

    @contextlib.contextmanager
    def _using(self) -> Iterator[ctypes.c_void_p]:
        """The handle, for one call of the library at a time."""
        if self._in_own_callback():
            raise RuntimeError("a Reader cannot be used from a callback of its own call")
        with self._lock:
            self._user = threading.get_ident()
            try:
                if self._handle is None:
                    raise ValueError("I/O operation on a closed disc image")
                self._raised.clear()
                try:
                    yield self._handle
                except DiscImageError:
                    # The library failed because read_at raised: that is what the caller sees.
                    self._raise_from_callbacks()
                    raise
                self._raise_from_callbacks()
            finally:
                self._user = None

    def close(self) -> None:
        """Releases the image file, once any call on another thread has
        returned. Calling it again does nothing."""
        if self._in_own_callback():
            raise RuntimeError("a Reader cannot be closed from a callback of its own call")
        with self._lock:
            if self._handle is not None:
                _native().disc_image_close(self._handle)
                self._handle = None
                self._read_function = None

    def __enter__(self) -> Reader:
        return self

    def __exit__(self, exc_type: Optional[type[BaseException]],
                 exc_value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        # A Reader whose open failed has no handle, and nothing to release.
        if getattr(self, "_handle", None) is not None:
            self.close()

    @property
    def format(self) -> str:
        """The container's name as the report gives it: "ISO" for a plain
        image, else "CISO", "GCZ", "WDF", "WBFS", "WIA" or "RVZ"."""
        value = ctypes.c_uint32()
        with self._using() as handle:
            _check(_native().disc_image_get_format(handle, ctypes.byref(value)))
        return _native().disc_image_format_name(value.value).decode("ascii")

    @property
    def disc_size(self) -> int:
        """The size of the disc inside the image where the container states
        it (a plain image's is the file's size), else 0 (CISO)."""
        value = ctypes.c_uint64()
        with self._using() as handle:
            _check(_native().disc_image_get_disc_size(handle, ctypes.byref(value)))
        return value.value

    def read(self, offset: int, length: int) -> bytes:
        """Returns *length* bytes of the disc from disc offset *offset*.

        Raises DiscImageError past the disc's stated size or when the
        container cannot give them, and ValueError for a negative offset or a
        length that is negative or above 4 GiB - 1.
        """
        if offset < 0 or offset > _MAX_OFFSET:
            raise ValueError(f"offset out of range: {offset}")
        if length < 0 or length > _MAX_LENGTH:
            raise ValueError(f"length out of range: {length}")
        buffer = ctypes.create_string_buffer(length)
        with self._using() as handle:
            _check(_native().disc_image_read(handle, offset, buffer, length))
        return buffer.raw

    @property
    def digest_size(self) -> int:
        """The number of bytes digest() reads: the disc's stated size, or a
        GameCube disc's 1,459,978,240 bytes when the container states none."""
        value = ctypes.c_uint64()
        with self._using() as handle:
            _check(_native().disc_image_get_digest_size(handle, ctypes.byref(value)))
        return value.value

    def digest(self, md5: bool = False, threads: int = 0,
               progress: Optional[Progress] = None) -> Digest:
        """Reads every byte of the disc, with every check its container stores
        for them, and returns their Digest; with MD5 too when *md5* is true.

        *threads* is how many threads read and decode (0: as many as suit
        the container; one where the image's bytes may not be read from several
        threads at once). *progress*, when given, is called on this thread with
        the bytes hashed so far and the bytes in all; returning False stops
        the digest with DiscImageError (the library's DigestStopped), and an
        exception it raises stops the digest and is raised again here.
        """
        if threads < 0 or threads > 0xFFFFFFFF:
            raise ValueError(f"threads out of range: {threads}")
        callback, raised = self._progress_function(progress)
        result = _library.DigestStruct()
        with self._using() as handle:
            code = _native().disc_image_digest_disc(handle, threads, 1 if md5 else 0, callback,
                                                    None, ctypes.byref(result))
            if raised:
                raise raised[0]
            _check(code)
        return Digest(result.size, result.crc32, bytes(result.sha1),
                      bytes(result.md5) if result.has_md5 else None)

    def _progress_function(self, progress: Optional[Progress]) -> tuple[Any, list[BaseException]]:
        """The C progress callback that calls *progress*, and the list of what
        it raised, to raise again once the library has returned."""
        raised: list[BaseException] = []
        if progress is None:
            return _library.DigestProgress(), raised

        def tell(context: Optional[int], done: int, total: int) -> int:
            try:
                with self._calling_back():
                    return 0 if progress(done, total) is False else 1
            except BaseException as error:
                raised.append(error)
                return 0

        return _library.DigestProgress(tell), raised

    def last_failure(self) -> Optional[ReadFailure]:
        """Where the last read that failed failed, a digest's or verify()'s
        reads included (after a failed digest, its first failure in disc
        order); None when no read has failed since the image was opened."""
        failure = _library.ReadFailureStruct()
        with self._using() as handle:
            _check(_native().disc_image_get_last_failure(handle, ctypes.byref(failure)))
        if failure.error == 0:
            return None
        return ReadFailure(failure.error, _error_name(failure.error),
                           _error_message(failure.error), failure.offset,
                           failure.block if failure.in_block else None)

    def read_disc_header(self) -> dict[str, Any]:
        """The report of any GameCube disc's header, as a dict with the keys of
        tarnquill's JSON report."""
        info = _library.Info()
        with self._using() as handle:
            _check(_native().disc_image_read_disc_header(handle, ctypes.byref(info)))
        return _report(info)

    def inspect(self) -> dict[str, Any]:
        """read_disc_header, accepting only Star Fox Assault (game ID
        GF7E01): otherwise DiscImageError with the library's WrongGame code."""
        info = _library.Info()
        with self._using() as handle:
            _check(_native().disc_image_inspect(handle, ctypes.byref(info)))
        return _report(info)

    def verify(self, progress: Optional[Progress] = None) -> Verdict:
        """What ``tarnquill --verify-image`` decides of this image, decided
        by the library as the program decides it: inspect(), then, each check
        ending the work before anything more is read, NKit's mark, the disc's
        size against the known good dumps', and the digest of every byte
        (SHA-1 and CRC-32), compared with them.

        Raises DiscImageError where tarnquill fails before printing a verdict,
        with its code and message: the inspection's failures, a read or digest
        that fails, and the verdicts DISC_IS_NKIT ("disc is an NKit image, not
        a whole dump") and DISC_SIZE_MISMATCH ("disc size differs from the
        good dump"). A disc that reads to its end gives its Verdict, whose
        good_dump says whether it matched. *progress* is digest()'s; it is
        first told (0, total) as the digest starts.
        """
        callback, raised = self._progress_function(progress)
        verdict = _library.VerdictStruct()
        with self._using() as handle:
            code = _native().disc_image_verify(handle, 0, 0, callback, None,
                                               ctypes.byref(verdict))
            if raised:
                raise raised[0]
            if code != 0 and _error_name(code) != _NOT_GOOD_DUMP:
                _check(code)
        digest = verdict.digest
        return Verdict(_report(verdict.info), digest.size, f"{digest.crc32:08x}",
                       bytes(digest.sha1).hex(), code == 0)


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


def verify(path: StrPath, progress: Optional[Progress] = None) -> Verdict:
    """What ``tarnquill --verify-image=<path>`` decides of the image at
    *path*; see Reader.verify."""
    with Reader(path) as reader:
        return reader.verify(progress)
