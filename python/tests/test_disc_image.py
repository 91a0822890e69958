"""The package against what the C++ library said of each test image.

DISC_IMAGE_TEST_IMAGES names the folder that the project's write_test_images
wrote: the images, in a folder with a non-ASCII name, and images.tsv, one line
per image with what the C++ library gave for it.
"""

from __future__ import annotations

import json
import os
import pathlib
import subprocess
import sys
from dataclasses import dataclass
from typing import Optional

import pytest

import disc_image
from disc_image import _library

FORMATS = ["ISO", "CISO", "GCZ", "WDF", "WBFS", "WIA", "RVZ"]
WRONG_GAME = 4
DISC_UNREADABLE = 2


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
