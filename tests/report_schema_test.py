"""Checks the report's JSON Schema with a real validator, Debian's python3-jsonschema: the schema
itself against draft 2020-12, every success report the command-line tests kept (each file one
report, as the program printed it), and a table of reports the schema must reject.

Usage: report_schema_test.py SCHEMA REPORT_DIR
"""

import copy
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    sys.exit(f"{sys.executable} has no jsonschema module: run tests/install-deps.sh "
             "(Debian's python3-jsonschema)")

DRAFT_2020_12 = "https://json-schema.org/draft/2020-12/schema"

# A report the schema must accept, and what each rejected report changes in it.
VALID_REPORT = {"valid": True, "game_id": "GF7E01", "internal_name": "STAR FOX ASSAULT",
                "region": "USA", "revision": 0, "format": "ISO", "size_bytes": 1048576}
VERIFIED = {"crc32": "b98c8c60", "sha1": "88a9d94357427367c5994cfea5ba8ca1c7ad16d1",
            "good_dump": False}
REJECTS = [
    ("hashes without a verdict", lambda r: r.update(crc32="00000000", sha1="0" * 40)),
    ("a CRC-32 in upper case", lambda r: r.update(VERIFIED, crc32="B98C8C60")),
    ("a short SHA-1", lambda r: r.update(VERIFIED, sha1="0" * 39)),
    ("a verdict as text", lambda r: r.update(VERIFIED, good_dump="false")),
    ("a missing key", lambda r: r.pop("size_bytes")),
    ("an extra key", lambda r: r.update(checksum="00")),
    ("a wrong type", lambda r: r.update(revision="0")),
    ("valid false", lambda r: r.update(valid=False)),
    ("another game", lambda r: r.update(game_id="GF7P01")),
    ("a name longer than its field", lambda r: r.update(internal_name="N" * 33)),
    ("an unknown region", lambda r: r.update(region="usa")),
    ("an unknown format", lambda r: r.update(format="wbfs")),
    ("a fractional revision", lambda r: r.update(revision=1.5)),
    ("revision 256", lambda r: r.update(revision=256)),
    ("a negative revision", lambda r: r.update(revision=-1)),
    ("a negative size", lambda r: r.update(size_bytes=-1)),
    ("a size as text", lambda r: r.update(size_bytes="1048576")),
]


def reject_duplicate_keys(pairs):
    # A schema sees only the last of two equal keys: the report must not hold any.
    keys = [key for key, _ in pairs]
    duplicates = sorted({key for key in keys if keys.count(key) > 1})
    if duplicates:
        raise ValueError(f"duplicate keys {duplicates}")
    return dict(pairs)


def load_report(path):
    data = path.read_bytes()
    # The program prints one line; a Windows console ends it with CR LF.
    line = data.removesuffix(b"\n").removesuffix(b"\r")
    if not data.endswith(b"\n") or b"\n" in line:
        raise ValueError(f"not one line ended by a newline: {data!r}")
    # A name's bytes pass through unescaped and need not be UTF-8; each byte that is not stays
    # one character, so that the rest of the report is still checked.
    text = line.decode("utf-8", errors="surrogateescape")
    return json.loads(text, object_pairs_hook=reject_duplicate_keys)


def main(schema_path, report_dir):
    failures = []
    schema = json.loads(pathlib.Path(schema_path).read_text(encoding="utf-8"))
    if schema.get("$schema") != DRAFT_2020_12:
        failures.append(f"the schema names {schema.get('$schema')!r}, not {DRAFT_2020_12}")
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    reports = sorted(pathlib.Path(report_dir).glob("*.json"))
    if not reports:
        failures.append(f"no reports in {report_dir}: did the command-line tests run first?")
    for path in reports:
        try:
            report = load_report(path)
        except ValueError as error:
            failures.append(f"{path.name}: {error}")
            continue
        for error in validator.iter_errors(report):
            failures.append(f"{path.name}: {error.message} in {json.dumps(report)}")

    for error in validator.iter_errors(VALID_REPORT):
        failures.append(f"the table's valid report: {error.message}")
    for error in validator.iter_errors({**VALID_REPORT, **VERIFIED}):
        failures.append(f"the table's verified report: {error.message}")
    for name, change in REJECTS:
        report = copy.deepcopy(VALID_REPORT)
        change(report)
        if validator.is_valid(report):
            failures.append(f"{name} is accepted: {json.dumps(report)}")

    for failure in failures:
        print(failure, file=sys.stderr)
    if failures:
        return 1
    print(f"{len(reports)} reports valid; {len(REJECTS)} invalid reports rejected")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
