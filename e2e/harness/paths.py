"""Where the builds put what the scenarios need."""
import os
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KARVELON_BUILD", REPO / "build"))
TOOL_EXE = BUILD / "win32" / "KarvelonRemover.exe"
FIXTURES = BUILD / "win32" / "fixtures"
READER = BUILD / "host" / "tools" / "ReadDebugLog"
E2E_ROOT = BUILD / "e2e"


def fixture(name):
    path = FIXTURES / name
    if not path.exists():
        raise FileNotFoundError(f"fixture {path} is missing: build the win32 preset")
    return path
