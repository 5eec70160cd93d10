"""Where the builds put what the scenarios need."""
import os
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("KARVELON_BUILD", REPO / "build"))
TOOL_EXE = BUILD / "win32" / "KarvelonRemover.exe"
TOOL_EXE64 = BUILD / "win64" / "KarvelonRemover64.exe"
FIXTURES = BUILD / "win32" / "fixtures"
FIXTURES64 = BUILD / "win64" / "fixtures"
READER = BUILD / "host" / "tools" / "ReadDebugLog"
E2E_ROOT = BUILD / "e2e"


def fixture(name, arch="win32"):
    """A fixture program or library built for 32-bit ("win32") or 64-bit ("win64") Windows."""
    path = (FIXTURES64 if arch == "win64" else FIXTURES) / name
    if not path.exists():
        raise FileNotFoundError(f"fixture {path} is missing: build the {arch} preset")
    return path
