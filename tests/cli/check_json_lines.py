#!/usr/bin/env python3
"""Checks every JSON line the tests kept (one .jsonl file per test program) against the report's schema."""
import json
import pathlib
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("python3-jsonschema is needed (scripts/setup installs it)")

schema_path, folder = map(pathlib.Path, sys.argv[1:3])
schema = json.loads(schema_path.read_text(encoding="utf-8"))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)

checked = 0
bad = 0
for kept in sorted(folder.glob("*.jsonl")):
    for number, line in enumerate(kept.read_text(encoding="utf-8").splitlines(), 1):
        if not line.strip():
            continue
        try:
            report = json.loads(line)
        except json.JSONDecodeError as e:
            print(f"{kept.name}:{number}: not JSON: {e}")
            bad += 1
            continue
        checked += 1
        for error in validator.iter_errors(report):
            where = "/".join(str(p) for p in error.absolute_path)
            print(f"{kept.name}:{number}: {where}: {error.message[:300]}")
            bad += 1
print(f"{checked} JSON lines checked, {bad} problems")
if checked == 0:
    sys.exit("no JSON lines were kept: the tests that make them did not run")
sys.exit(1 if bad else 0)
