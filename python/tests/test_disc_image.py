"""The package against what the C++ library said of each test image.

DISC_IMAGE_TEST_IMAGES names the folder that the project's write_test_images
wrote: the images, in a folder with a non-ASCII name, and images.tsv, one line
per image with what the C++ library gave for it. Where they are set,
TARNQUILL_PROGRAM names the tarnquill program, whose --verify-image the
package's verify() must agree with; DISC_IMAGE_OLD_LIBRARIES a folder of
stand-ins for older libraries, one per folder; DISC_IMAGE_EXPECT_BUNDLED=1 says
that the package was installed from a wheel, which holds its library.
"""

from __future__ import annotations

import errno
import hashlib
import json
import os
import pathlib
import random
import subprocess
import sys
import threading
import time
import zlib
from dataclasses import dataclass
from typing import Optional

import pytest

import disc_image
from disc_image import _library

FORMATS = ["ISO", "CISO", "GCZ", "WDF", "WBFS", "WIA", "RVZ"]
WRONG_GAME = 4
DISC_UNREADABLE = 2
FILE_SIZE_UNREADABLE = 5


@dataclass
class Row:
    """One line of images.tsv; None where the C++ library had nothing to say."""

    path: pathlib.Path
    open_error: int
    format: Optional[int]
    disc_size: Optional[int]
    header_error: Optional[int]
    report: Optional[dict]
    inspect_error: Optional[int]
    read_offset: Optional[int]
    read_length: Optional[int]
    read_error: Optional[int]
    read_bytes: Optional[bytes]
    digest_error: Optional[int]
    digest: Optional[disc_image.Digest]


def images_folder() -> pathlib.Path:
    folder = os.environ.get("DISC_IMAGE_TEST_IMAGES")
    if not folder:
        pytest.fail("DISC_IMAGE_TEST_IMAGES names no folder of test images "
                    "(write them with the project's write_test_images)")
    return pathlib.Path(folder)


def rows() -> list[Row]:
    folder = images_folder()
    found = []
    for line in (folder / "images.tsv").read_bytes().splitlines():
        fields = [None if f == b"-" else f for f in line.split(b"\t")]
        assert len(fields) == 13, line

        def number(i: int) -> Optional[int]:
            return None if fields[i] is None else int(fields[i])

        # The report passes the disc's bytes through; decoded as the package decodes them.
        report = None if fields[5] is None else json.loads(
            fields[5].decode("utf-8", "surrogateescape"))
        digest = None
        if fields[12] is not None:
            size, crc32, sha1, md5 = fields[12].decode().split(" ")
            digest = disc_image.Digest(int(size), int(crc32, 16), bytes.fromhex(sha1),
                                       bytes.fromhex(md5))
        found.append(Row(folder / os.fsdecode(fields[0]), int(fields[1]), number(2), number(3),
                         number(4), report, number(6), number(7), number(8), number(9),
                         None if fields[10] is None else bytes.fromhex(fields[10].decode()),
                         number(11), digest))
    return found


ROWS = rows()


def row_id(row: Row) -> str:
    return row.path.name


@pytest.mark.parametrize("row", ROWS, ids=row_id)
def test_opens_as_the_library_does(row: Row) -> None:
    if row.open_error:
        with pytest.raises(disc_image.DiscImageError) as caught:
            disc_image.Reader(row.path)
        assert caught.value.code == row.open_error
        assert str(caught.value) == caught.value.message != ""
        return
    with disc_image.Reader(row.path) as reader:
        assert reader.format == FORMATS[row.format]
        assert reader.disc_size == row.disc_size


@pytest.mark.parametrize("row", [r for r in ROWS if not r.open_error], ids=row_id)
def test_reads_the_header_and_inspects_as_the_library_does(row: Row) -> None:
    with disc_image.Reader(row.path) as reader:
        if row.header_error:
            with pytest.raises(disc_image.DiscImageError) as caught:
                reader.read_disc_header()
            assert caught.value.code == row.header_error
        else:
            assert reader.read_disc_header() == row.report
        if row.inspect_error:
            with pytest.raises(disc_image.DiscImageError) as caught:
                reader.inspect()
            assert caught.value.code == row.inspect_error
        else:
            assert reader.inspect() == row.report
    if row.inspect_error:
        with pytest.raises(disc_image.DiscImageError):
            disc_image.inspect(row.path)
    else:
        assert disc_image.inspect(row.path) == row.report


@pytest.mark.parametrize("row", [r for r in ROWS if not r.open_error], ids=row_id)
def test_reads_the_bytes_the_library_reads(row: Row) -> None:
    with disc_image.Reader(row.path) as reader:
        if row.read_error:
            with pytest.raises(disc_image.DiscImageError) as caught:
                reader.read(row.read_offset, row.read_length)
            assert caught.value.code == row.read_error
        else:
            assert reader.read(row.read_offset, row.read_length) == row.read_bytes


@pytest.mark.parametrize("row", [r for r in ROWS if r.digest_error is not None], ids=row_id)
def test_digests_the_disc_as_the_library_does(row: Row) -> None:
    told = []
    with disc_image.Reader(row.path) as reader:
        if row.digest_error:
            with pytest.raises(disc_image.DiscImageError) as caught:
                reader.digest(md5=True)
            assert caught.value.code == row.digest_error
            return
        assert reader.digest(md5=True, progress=lambda done, total: told.append((done, total))) \
            == row.digest
        assert reader.digest(threads=1) == disc_image.Digest(
            row.digest.size, row.digest.crc32, row.digest.sha1, None)
        assert reader.digest_size == row.digest.size
    assert told[-1] == (row.digest.size, row.digest.size)
    assert [done for done, _ in told] == sorted(done for done, _ in told)


def digestible_disc() -> Row:
    return next(r for r in ROWS if r.digest_error == 0)


def test_a_progress_that_says_false_stops_the_digest() -> None:
    told = []

    def stop(done: int, total: int) -> bool:
        told.append(done)
        return False

    with disc_image.Reader(digestible_disc().path) as reader:
        with pytest.raises(disc_image.DiscImageError) as caught:
            reader.digest(progress=stop)
    assert (caught.value.code, caught.value.message) == (7, "verification stopped")
    assert len(told) == 1


def test_an_exception_in_the_progress_stops_the_digest_and_is_raised() -> None:
    class Cancelled(Exception):
        pass

    def cancel(done: int, total: int) -> None:
        raise Cancelled

    with disc_image.Reader(digestible_disc().path) as reader:
        with pytest.raises(Cancelled):
            reader.digest(progress=cancel)
        # The reader reads on as before.
        assert reader.digest() == disc_image.Digest(
            digestible_disc().digest.size, digestible_disc().digest.crc32,
            digestible_disc().digest.sha1, None)


def expected_disc() -> Row:
    return next(r for r in ROWS if r.path.name == "disc.ciso")


@pytest.mark.parametrize("kind", [str, pathlib.Path, os.fsencode], ids=["str", "Path", "bytes"])
def test_takes_every_kind_of_path(kind) -> None:
    row = expected_disc()
    assert any(ord(c) > 127 for c in str(row.path))
    assert disc_image.inspect(kind(row.path)) == row.report


def test_keeps_name_bytes_that_are_not_utf8() -> None:
    row = next(r for r in ROWS if r.path.name == "escaped name.iso")
    name = disc_image.inspect(row.path)["internal_name"]
    assert name.encode("utf-8", "surrogateescape") == b'STAR "FOX"\tASSAULT \xe9'


def test_reports_the_wrong_game_with_its_message() -> None:
    row = next(r for r in ROWS if r.inspect_error == WRONG_GAME)
    with pytest.raises(disc_image.DiscImageError) as caught:
        disc_image.inspect(row.path)
    assert caught.value.code == WRONG_GAME
    assert caught.value.message == "disc is not Star Fox Assault (expected game ID GF7E01)"
    assert caught.value.args == (WRONG_GAME, caught.value.message)


def test_a_closed_reader_reads_nothing() -> None:
    with disc_image.Reader(expected_disc().path) as reader:
        pass
    reader.close()
    for use in (lambda: reader.read(0, 1), lambda: reader.format, lambda: reader.disc_size,
                reader.inspect, reader.read_disc_header):
        with pytest.raises(ValueError):
            use()


@pytest.mark.parametrize("offset, length", [(-1, 1), (0, -1), (0, 1 << 32), (1 << 64, 1)])
def test_refuses_reads_out_of_range(offset: int, length: int) -> None:
    with disc_image.Reader(expected_disc().path) as reader:
        with pytest.raises(ValueError):
            reader.read(offset, length)


def test_reads_nothing_for_length_zero() -> None:
    with disc_image.Reader(expected_disc().path) as reader:
        assert reader.read(0, 0) == b""


def test_names_what_to_install_when_the_library_is_missing() -> None:
    with pytest.raises(OSError) as caught:
        _library.load(environ={}, tried=["libdisc_image-that-is-not-there.so.2"])
    text = str(caught.value)
    assert "libdisc-image2" in text and "DISC_IMAGE_LIBRARY" in text


def test_loads_only_the_file_the_variable_names() -> None:
    assert _library.candidates({"DISC_IMAGE_LIBRARY": "/x/libdisc_image.so.2"}) == [
        "/x/libdisc_image.so.2"]
    with pytest.raises(OSError) as caught:
        _library.load(environ={"DISC_IMAGE_LIBRARY": "/nowhere/libdisc_image.so.2"})
    assert "DISC_IMAGE_LIBRARY names, /nowhere/libdisc_image.so.2" in str(caught.value)


def test_a_missing_library_fails_at_first_use_not_at_import() -> None:
    environment = dict(os.environ, DISC_IMAGE_LIBRARY="/nowhere/libdisc_image.so.2")
    script = ("import disc_image\n"
              "try:\n"
              "    disc_image.inspect('x')\n"
              "except OSError as error:\n"
              "    print(error)\n")
    result = subprocess.run([sys.executable, "-c", script], env=environment,
                            capture_output=True, text=True, check=False)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.startswith("cannot load the disc_image library that DISC_IMAGE_LIBRARY")


def test_is_the_version_of_the_library_it_was_built_with() -> None:
    expected = os.environ.get("DISC_IMAGE_EXPECTED_VERSION")
    if expected is None:
        pytest.skip("DISC_IMAGE_EXPECTED_VERSION gives no version to compare")
    from importlib import metadata
    assert disc_image.__version__ == metadata.version("disc-image") == expected


def row_named(name: str) -> Row:
    return next(r for r in ROWS if r.path.name == name)


# Paths.

@pytest.mark.parametrize("path", ["disc\0.iso", b"disc\0.iso", pathlib.Path("disc\0.iso")],
                         ids=["str", "bytes", "Path"])
def test_refuses_a_path_with_a_nul_as_open_does(path) -> None:
    with pytest.raises(ValueError) as caught:
        disc_image.Reader(path)
    with pytest.raises(ValueError) as opened:
        open(path, "rb")
    assert str(caught.value) == str(opened.value)


def test_refuses_what_is_not_a_path() -> None:
    with pytest.raises(TypeError):
        disc_image.Reader(3)


@pytest.mark.parametrize("kind", [str, pathlib.Path, os.fsencode], ids=["str", "Path", "bytes"])
def test_a_missing_file_is_file_not_found_with_the_tools_message(kind) -> None:
    row = row_named("missing.iso")
    path = kind(row.path)
    for call in (disc_image.Reader, disc_image.inspect, disc_image.verify):
        with pytest.raises(FileNotFoundError) as caught:
            call(path)
        error = caught.value
        assert isinstance(error, disc_image.DiscImageError)
        assert isinstance(error, disc_image.ImageNotFoundError)
        assert (error.code, error.message, str(error)) == (
            FILE_SIZE_UNREADABLE, "cannot read image file size", "cannot read image file size")
        assert (error.errno, error.filename) == (errno.ENOENT, os.fspath(path))


def test_an_empty_file_is_no_file_not_found() -> None:
    with pytest.raises(disc_image.DiscImageError) as caught:
        disc_image.Reader(row_named("empty.iso").path)
    assert not isinstance(caught.value, FileNotFoundError)
    assert caught.value.code == FILE_SIZE_UNREADABLE


# Threads.

THREADS = 4


def test_one_reader_serves_several_threads_the_right_bytes() -> None:
    row = row_named("disc.gcz")
    with disc_image.Reader(row.path) as reader:
        size = reader.disc_size
        expected = reader.read(0, size)
        digest = reader.digest()
        wrong: list[str] = []
        digests: list[disc_image.Digest] = []

        def reads(seed: int) -> None:
            chance = random.Random(seed)
            for _ in range(150):
                offset = chance.randrange(size)
                length = chance.randrange(1, min(size - offset, 0x9000) + 1)
                got = reader.read(offset, length)
                if got != expected[offset:offset + length]:
                    wrong.append(f"{offset:#x}+{length:#x}")
            digests.append(reader.digest(threads=2))

        threads = [threading.Thread(target=reads, args=(seed,)) for seed in range(THREADS)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert wrong == []
    assert digests == [digest] * THREADS
    assert digest.crc32 == zlib.crc32(expected) and digest.sha1 == hashlib.sha1(expected).digest()


def test_close_during_a_digest_waits_for_it() -> None:
    row = row_named("disc.gcz")
    with disc_image.Reader(row.path) as alone:
        expected = alone.read(0, alone.disc_size)
    reader = disc_image.Reader(row.path)
    digesting = threading.Event()
    closing = threading.Event()
    order: list[str] = []
    outcome: list[object] = []

    def slow_progress(done: int, total: int) -> None:
        if not digesting.is_set():
            digesting.set()
            assert closing.wait(10)
            # The closing thread is now waiting for this digest to return.
            time.sleep(0.2)
        if done == total:
            order.append("digest hashed the whole disc")

    def run_digest() -> None:
        try:
            outcome.append(reader.digest(progress=slow_progress))
        except BaseException as error:
            outcome.append(error)

    def run_close() -> None:
        closing.set()
        reader.close()
        order.append("close returned")

    # Reading on beside them, until the reader is closed: the right bytes, or ValueError.
    wrong: list[str] = []

    def read_until_closed(seed: int) -> None:
        chance = random.Random(seed)
        while True:
            offset = chance.randrange(len(expected))
            length = chance.randrange(1, min(len(expected) - offset, 0x9000) + 1)
            try:
                got = reader.read(offset, length)
            except ValueError:
                return
            if got != expected[offset:offset + length]:
                wrong.append(f"{offset:#x}+{length:#x}")

    readers = [threading.Thread(target=read_until_closed, args=(seed,))
               for seed in range(THREADS - 2)]
    digester = threading.Thread(target=run_digest)
    for thread in [*readers, digester]:
        thread.start()
    assert digesting.wait(10)
    closer = threading.Thread(target=run_close)
    closer.start()
    for thread in [*readers, digester, closer]:
        thread.join()
    assert order == ["digest hashed the whole disc", "close returned"]
    assert wrong == []
    assert outcome == [disc_image.Digest(row.digest.size, row.digest.crc32, row.digest.sha1,
                                         None)]
    with pytest.raises(ValueError):
        reader.read(0, 1)


def test_a_reader_used_from_its_own_progress_says_so() -> None:
    with disc_image.Reader(digestible_disc().path) as reader:
        for use in (lambda: reader.read(0, 1), reader.close, reader.inspect):
            with pytest.raises(RuntimeError):
                reader.digest(progress=lambda done, total, use=use: use())
        assert reader.read(0, 6) == b"GF7E01"


# Readers over a function of the caller's.

def from_memory(row: Row, concurrent: bool) -> disc_image.Reader:
    data = row.path.read_bytes()
    return disc_image.Reader.from_source(lambda offset, length: data[offset:offset + length],
                                         len(data), concurrent=concurrent)


@pytest.mark.parametrize("concurrent", [False, True], ids=["serial", "concurrent"])
@pytest.mark.parametrize("row", [r for r in ROWS if not r.open_error], ids=row_id)
def test_reads_through_a_function_what_it_reads_by_path(row: Row, concurrent: bool) -> None:
    with from_memory(row, concurrent) as reader:
        assert reader.concurrent is concurrent
        assert reader.format == FORMATS[row.format]
        assert reader.disc_size == row.disc_size
        if row.read_error:
            with pytest.raises(disc_image.DiscImageError) as caught:
                reader.read(row.read_offset, row.read_length)
            assert caught.value.code == row.read_error
        else:
            assert reader.read(row.read_offset, row.read_length) == row.read_bytes
        if row.digest_error == 0:
            assert reader.digest(md5=True, threads=THREADS) == row.digest


def test_reads_a_seeking_file_object_from_one_thread() -> None:
    row = row_named("disc.gcz")
    threads: set[int] = set()
    with open(row.path, "rb") as file:
        def read_at(offset: int, length: int) -> bytes:
            threads.add(threading.get_ident())
            file.seek(offset)
            return file.read(length)

        with disc_image.Reader.from_source(read_at, os.fstat(file.fileno()).st_size) as reader:
            assert not reader.concurrent
            assert reader.digest(md5=True, threads=THREADS) == row.digest
    assert len(threads) == 1


def test_opened_by_path_is_concurrent() -> None:
    with disc_image.Reader(digestible_disc().path) as reader:
        assert reader.concurrent


def test_an_exception_in_the_read_function_is_raised_from_the_call() -> None:
    class Broken(Exception):
        pass

    data = bytearray(digestible_disc().path.read_bytes())
    failing = {"now": False}

    def read_at(offset: int, length: int) -> bytes:
        if failing["now"]:
            raise Broken(offset)
        return data[offset:offset + length]

    with disc_image.Reader.from_source(read_at, len(data)) as reader:
        failing["now"] = True
        with pytest.raises(Broken):
            reader.read(0, 16)
        failing["now"] = False
        assert reader.read(0, 6) == b"GF7E01"
    with pytest.raises(Broken):
        disc_image.Reader.from_source(lambda offset, length: (_ for _ in ()).throw(Broken()))


def test_a_short_read_fails_the_read() -> None:
    with disc_image.Reader.from_source(lambda offset, length: b"GF7E01"[:length]) as reader:
        with pytest.raises(disc_image.DiscImageError):
            reader.read(0, 0x440)


# The verdict, as tarnquill --verify-image gives it.

README_GOOD_DUMP = disc_image.KnownDump(
    "GF7E01", "Star Fox - Assault (USA)", 1459978240, 0x07166d23,
    bytes.fromhex("992e00b7df1960d4ca03c76801502f91"),
    bytes.fromhex("065341b8575adea00fd0a75e389f135d32840423"))


def test_reads_the_known_good_dumps() -> None:
    assert disc_image.known_good_dumps() == [README_GOOD_DUMP]


@pytest.fixture(scope="module")
def verify_images(tmp_path_factory) -> list[pathlib.Path]:
    """Every test image, and an NKit image: the plain disc with NKit's mark."""
    folder = tmp_path_factory.mktemp("verify")
    nkit = folder / "nkit.iso"
    data = bytearray(row_named("disc.iso").path.read_bytes())
    data[0x200:0x204] = b"NKIT"
    nkit.write_bytes(data)
    return [r.path for r in ROWS] + [nkit]


def verdict_or_failure(path: pathlib.Path) -> tuple[Optional[dict], Optional[str]]:
    try:
        return disc_image.verify(path).to_dict(), None
    except disc_image.DiscImageError as error:
        return None, error.message


def test_verifies_an_nkit_image_as_the_tool_does(verify_images) -> None:
    with pytest.raises(disc_image.DiscImageError) as caught:
        disc_image.verify(verify_images[-1])
    assert (caught.value.code, caught.value.code_name, caught.value.message) == (
        11, "DISC_IS_NKIT", "disc is an NKit image, not a whole dump")


def test_a_disc_of_another_size_is_a_verdict_of_the_table() -> None:
    with pytest.raises(disc_image.DiscImageError) as caught:
        disc_image.verify(row_named("disc.gcz").path)
    assert (caught.value.code, caught.value.code_name, caught.value.message) == (
        12, "DISC_SIZE_MISMATCH", "disc size differs from the good dump")


def test_a_disc_that_reads_to_its_end_has_a_verdict() -> None:
    # A CISO states no size, so it is read to the GameCube disc's: zeros where nothing is stored.
    told = []
    row = row_named("disc.ciso")
    verdict = disc_image.verify(os.fsencode(row.path),
                                progress=lambda done, total: told.append(done))
    assert verdict.size == README_GOOD_DUMP.size == told[-1]
    assert not verdict.good_dump
    assert verdict.report == row.report
    assert len(verdict.crc32) == 8 and len(verdict.sha1) == 40
    assert verdict.crc32 == verdict.crc32.lower() and verdict.sha1 == verdict.sha1.lower()
    assert list(verdict.to_dict()) == list(row.report) + ["crc32", "sha1", "good_dump"]


def test_verifies_every_image_as_the_tool_does(verify_images) -> None:
    program = os.environ.get("TARNQUILL_PROGRAM")
    if not program:
        pytest.skip("TARNQUILL_PROGRAM names no tarnquill program to compare with")
    for path in verify_images:
        result = subprocess.run([program, f"--verify-image={os.fspath(path)}"],
                                capture_output=True, check=False)
        verdict, failure = verdict_or_failure(path)
        lines = result.stderr.decode("utf-8").splitlines()
        if verdict is None:
            assert (result.returncode, result.stdout, lines) == (1, b"", [failure]), path
        else:
            tool = json.loads(result.stdout.decode("utf-8", "surrogateescape"))
            assert tool == verdict, path
            assert result.returncode == (0 if verdict["good_dump"] else 1), path


# The library the package loads.

def test_loads_the_library_of_its_own_version() -> None:
    expected = os.environ.get("DISC_IMAGE_EXPECTED_VERSION")
    if expected is None:
        pytest.skip("DISC_IMAGE_EXPECTED_VERSION gives no version to compare")
    assert disc_image.library_version() == expected


def test_prefers_the_library_inside_it() -> None:
    if os.environ.get("DISC_IMAGE_EXPECT_BUNDLED") != "1":
        pytest.skip("not installed from a wheel")
    assert os.environ.get("DISC_IMAGE_LIBRARY") is None
    assert os.path.isfile(_library.bundled_library())
    assert _library.candidates({})[0] == _library.bundled_library()
    assert disc_image._native()._name == _library.bundled_library()


def old_libraries() -> dict[str, pathlib.Path]:
    folder = os.environ.get("DISC_IMAGE_OLD_LIBRARIES")
    if not folder:
        pytest.skip("DISC_IMAGE_OLD_LIBRARIES names no stand-ins for older libraries")
    return {entry.name: entry / _library.LIBRARY_NAME for entry in pathlib.Path(folder).iterdir()}


@pytest.mark.parametrize("kind, reason", [
    ("no-c-interface", "older than 2.5.0 (it has no disc_image_version)"),
    ("no-version", "older than 2.5.0 (it has no disc_image_version)"),
    ("older-minor", "and this package needs"),
    ("next-major", "and this package needs"),
])
def test_refuses_an_older_library_saying_what_to_install(kind: str, reason: str) -> None:
    library = str(old_libraries()[kind])
    with pytest.raises(OSError) as named:
        _library.load(environ={"DISC_IMAGE_LIBRARY": library}, required=disc_image.__version__)
    assert f"DISC_IMAGE_LIBRARY names, {library}: {library} " in str(named.value)
    assert reason in str(named.value)
    with pytest.raises(OSError) as found:
        _library.load(environ={}, tried=[library], required=disc_image.__version__)
    text = str(found.value)
    assert reason in text and "install this package's wheel" in text
    assert f"libdisc-image2 of version {disc_image.__version__} or later" in text


def test_an_older_library_fails_at_first_use_with_os_error() -> None:
    library = str(old_libraries()["no-version"])
    script = ("import disc_image\n"
              "try:\n"
              "    disc_image.inspect('x')\n"
              "except OSError as error:\n"
              "    print(type(error).__name__, error)\n")
    result = subprocess.run([sys.executable, "-c", script],
                            env=dict(os.environ, DISC_IMAGE_LIBRARY=library),
                            capture_output=True, text=True, check=False)
    assert (result.returncode, result.stderr) == (0, "")
    assert result.stdout.startswith("OSError cannot load the disc_image library")


@pytest.mark.parametrize("after", [[], ["libdisc_image-not-there.so.2"]])
def test_says_why_a_library_that_is_there_does_not_load(tmp_path: pathlib.Path,
                                                         after: list[str]) -> None:
    # As a wheel's library on a system whose glibc is older than the library needs: the file is
    # there, and no name searched after it hides why it would not load.
    broken = tmp_path / _library.LIBRARY_NAME
    broken.write_bytes(b"not a shared library\n")
    with pytest.raises(OSError) as failed:
        _library.load(environ={}, tried=[str(broken), *after], required=disc_image.__version__)
    text = str(failed.value)
    assert f"({broken} exists but does not load: {broken}: " in text
    assert "libdisc_image-not-there" not in text.split("(", 2)[2]
# The names of the library's errors.

def stopping_digest(path: pathlib.Path) -> None:
    with disc_image.Reader(path) as reader:
        reader.digest(progress=lambda done, total: False)


def read_past_the_end(path: pathlib.Path) -> None:
    row = row_named("disc.iso")
    with disc_image.Reader(path) as reader:
        reader.read(row.read_offset, row.read_length)


@pytest.mark.parametrize("name, call, code, code_name", [
    ("missing.iso", disc_image.Reader, 5, "FILE_SIZE_UNREADABLE"),
    ("empty.iso", disc_image.Reader, 5, "FILE_SIZE_UNREADABLE"),
    ("zero-block-size.ciso", disc_image.Reader, 102, "CISO_BLOCK_SIZE_ZERO"),
    ("other-game.iso", disc_image.inspect, 4, "WRONG_GAME"),
    ("not-a-disc.iso", disc_image.read_disc_header, 3, "NOT_GAMECUBE_DISC"),
    ("disc.iso", read_past_the_end, 2, "DISC_UNREADABLE"),
    ("disc.iso", stopping_digest, 7, "DIGEST_STOPPED"),
], ids=lambda value: value if isinstance(value, str) else None)
def test_an_error_carries_the_name_of_its_constant(name: str, call, code: int,
                                                   code_name: str) -> None:
    with pytest.raises(disc_image.DiscImageError) as caught:
        call(row_named(name).path)
    assert (caught.value.code, caught.value.code_name) == (code, code_name)


# Where reads failed.

GCZ_HEADER_SIZE = 32


def gcz_with_a_bad_checksum(block: int) -> tuple[bytes, int]:
    """disc.gcz with the checksum of *block* changed, and its block size."""
    data = bytearray(row_named("disc.gcz").path.read_bytes())
    block_size = int.from_bytes(data[24:28], "little")
    count = int.from_bytes(data[28:32], "little")
    data[GCZ_HEADER_SIZE + 8 * count + 4 * block] ^= 1
    return bytes(data), block_size


def test_last_failure_names_the_block_and_the_offset() -> None:
    data, block_size = gcz_with_a_bad_checksum(3)
    with disc_image.Reader.from_source(lambda offset, length: data[offset:offset + length],
                                       len(data)) as reader:
        assert reader.last_failure() is None
        with pytest.raises(disc_image.DiscImageError) as caught:
            reader.read(3 * block_size + 0x80, 0x100)
        failure = reader.last_failure()
        assert failure is not None
        assert (failure.code, failure.code_name, failure.message) == (
            caught.value.code, "GCZ_BLOCK_CHECKSUM_MISMATCH", "GCZ block checksum does not match")
        assert failure.block == 3
        assert 3 * block_size <= failure.offset <= 3 * block_size + 0x80
        # A read that succeeds keeps it.
        assert reader.read(0, 6) == b"GF7E01"
        assert reader.last_failure() == failure
        # A failed digest names its first failure in disc order, the block's start where the
        # container names only the block, on one thread or several.
        for threads in (1, 3):
            with pytest.raises(disc_image.DiscImageError):
                reader.digest(threads=threads)
            assert reader.last_failure() == disc_image.ReadFailure(
                failure.code, failure.code_name, failure.message, 3 * block_size, 3)


def test_last_failure_of_a_plain_image_names_no_block() -> None:
    data = row_named("disc.iso").path.read_bytes()

    def read_at(offset: int, length: int) -> bytes:
        return data[offset:offset + length] if offset + length <= 0x9000 else b""

    with disc_image.Reader.from_source(read_at, len(data)) as reader:
        with pytest.raises(disc_image.DiscImageError):
            reader.read(0x9000, 0x10)
        assert reader.last_failure() == disc_image.ReadFailure(
            2, "DISC_UNREADABLE", "disc image is truncated or unreadable", 0x9000, None)


# A read function that calls its own Reader.

WHOLE_DISC = 1459978240


def whole_disc_source() -> tuple[bytes, int]:
    """The expected disc's header then zeros, to the size of the good dump."""
    return row_named("disc.iso").path.read_bytes()[:0x440], WHOLE_DISC


def finishes(reader: disc_image.Reader, call, seconds: float = 60) -> list[BaseException]:
    """What *call* on *reader* raised, on a thread of its own; fails if it
    does not return in time."""
    raised: list[BaseException] = []

    def run() -> None:
        try:
            call()
        except BaseException as error:
            raised.append(error)

    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    thread.join(seconds)
    if thread.is_alive():
        # The stuck call holds the Reader's lock: closing it would wait for ever, here or when
        # it is collected.
        reader._handle = None
        pytest.fail("the call never returned")
    return raised


@pytest.mark.parametrize("threads", [1, 3])
@pytest.mark.parametrize("use", ["read", "inspect", "close"])
@pytest.mark.parametrize("call", ["digest", "verify"])
def test_a_read_function_that_calls_its_reader_fails_the_read(threads: int, use: str,
                                                              call: str) -> None:
    head, size = whole_disc_source()
    armed = threading.Event()
    seen_threads: set[int] = set()

    def read_at(offset: int, length: int) -> bytes:
        if armed.is_set():
            seen_threads.add(threading.get_ident())
            {"read": lambda: reader.read(0, 1), "inspect": reader.inspect,
             "close": reader.close}[use]()
        chunk = head[offset:offset + length]
        return chunk + bytes(length - len(chunk))

    reader = disc_image.Reader.from_source(read_at, size, concurrent=True)
    report = reader.inspect()
    armed.set()
    work = {"digest": lambda: reader.digest(threads=threads), "verify": reader.verify}[call]
    raised = finishes(reader, work)
    assert [type(error) for error in raised] == [RuntimeError]
    assert seen_threads
    armed.clear()
    assert reader.inspect() == report
    reader.close()


def test_an_open_past_a_read_that_raised_closes_its_handle(monkeypatch) -> None:
    library = disc_image._native()
    opened: list[int] = []
    closed: list[int] = []
    open_callbacks = library.disc_image_open_callbacks
    close = library.disc_image_close

    def recording_open(context, size, read, handle):
        code = open_callbacks(context, size, read, handle)
        if code == 0:
            opened.append(handle._obj.value)
        return code

    def recording_close(handle) -> None:
        closed.append(handle.value)
        close(handle)

    monkeypatch.setattr(library, "disc_image_open_callbacks", recording_open)
    monkeypatch.setattr(library, "disc_image_close", recording_close)

    class Broken(Exception):
        pass

    def read_at(offset: int, length: int) -> bytes:
        raise Broken(offset)

    for size in (0, 0x440):
        with pytest.raises(Broken):
            disc_image.Reader.from_source(read_at, size)
    assert closed == opened
