"""What collectors read from a run: Summary.json against the schema in
docs/, and Debug.log through both readers (the host's ReadDebugLog and
deploy/read-debug-log.py, which must print the same bytes)."""
import json
import subprocess
import sys

import jsonschema

from . import paths
from .runner import ensure, ensure_equal

SCHEMA = paths.REPO / "docs" / "summary.schema.json"
PYTHON_READER = paths.REPO / "deploy" / "read-debug-log.py"
_validator = None


def ensure_fits_schema(summary, what="Summary.json"):
    global _validator
    if _validator is None:
        _validator = jsonschema.Draft7Validator(json.loads(SCHEMA.read_text(encoding="utf-8")))
    errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}" for e in _validator.iter_errors(summary)]
    ensure(not errors, f"{what} does not fit docs/summary.schema.json: {errors[:5]}")


def read_both(path, *options):
    """(exit code, standard output) of both readers; fails unless they agree."""
    arguments = [str(path), *map(str, options)]
    native = subprocess.run([str(paths.READER), *arguments], capture_output=True, timeout=120)
    python = subprocess.run([sys.executable, str(PYTHON_READER), *arguments], capture_output=True, timeout=300)
    ensure_equal((python.returncode, python.stdout), (native.returncode, native.stdout),
                 f"read-debug-log.py against ReadDebugLog on {path.name} {list(options)}")
    return native.returncode, native.stdout
