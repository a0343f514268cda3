"""Validates JSON reports against the published schema.

Usage: validate_reports.py GAUGELENS SOURCE_DIR

Checks the schema itself, every golden JSON report under tests/golden, and a
fresh report of the bundled example. Needs Debian's python3-jsonschema.
"""

import json
import pathlib
import subprocess
import sys

import jsonschema


def main() -> int:
    binary, source = sys.argv[1], pathlib.Path(sys.argv[2])
    schema = json.loads((source / "schema" / "gaugelens-report.schema.json").read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)

    documents = {path.name: path.read_bytes() for path in sorted((source / "tests" / "golden").glob("*.json"))}
    if not documents:
        print("no golden JSON reports found", file=sys.stderr)
        return 1
    example = source / "examples" / "inference-server.prom"
    documents["example"] = subprocess.run(
        [binary, "--json", "--file", str(example)], check=True, capture_output=True).stdout

    failures = 0
    for name, raw in documents.items():
        errors = list(validator.iter_errors(json.loads(raw)))
        for error in errors:
            print(f"{name}: {error.json_path}: {error.message}", file=sys.stderr)
        failures += bool(errors)
    print(f"{len(documents) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
