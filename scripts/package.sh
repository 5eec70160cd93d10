#!/usr/bin/env bash
# Builds the release package dist/KarvelonRemover-<version>.zip: the tool,
# the Debug.log reader for Windows, a commented Configuration.ini with every
# key at its default, the administrator's guide (the README's administrator
# section, CRLF line ends) and SHA256SUMS of the four. The version is the
# one in VERSION, which the version resource and Summary.json also carry.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(tr -d ' \r\n' <VERSION)
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$(nproc)" --target KarvelonRemover ReadDebugLog >/dev/null

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp build/win32/KarvelonRemover.exe build/win32/ReadDebugLog.exe "$stage"/

python3 - "$stage" "$version" <<'PY'
import sys
from pathlib import Path

stage, version = Path(sys.argv[1]), sys.argv[2]


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


(stage / "Configuration.ini").write_bytes(crlf(Path("deploy/Configuration.ini").read_text()))
readme = Path("README.md").read_text()
start = readme.index("## For the administrator\n")
end = readme.index("\n## For the developer\n", start)
title = f"KarvelonRemover {version}: administrator's guide"
guide = title + "\n" + "=" * len(title) + "\n\n" + readme[start:end].split("\n", 1)[1].strip("\n") + "\n"
(stage / "AdministratorGuide.txt").write_bytes(crlf(guide))
PY

files=(KarvelonRemover.exe ReadDebugLog.exe Configuration.ini AdministratorGuide.txt)
(cd "$stage" && sha256sum "${files[@]}" >SHA256SUMS)

mkdir -p dist
package=dist/KarvelonRemover-$version.zip
# Entries in a fixed order with the last commit's time, so that one tree gives one package.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
python3 - "$stage" "$package" "$stamp" "${files[@]}" SHA256SUMS <<'PY'
import sys
import time
import zipfile
from pathlib import Path

stage, package, stamp, names = Path(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4:]
when = time.gmtime(stamp)[:6]
with zipfile.ZipFile(package + ".tmp", "w", zipfile.ZIP_DEFLATED) as archive:
    for name in names:
        entry = zipfile.ZipInfo(name, date_time=when)
        entry.compress_type = zipfile.ZIP_DEFLATED
        entry.external_attr = 0o644 << 16
        archive.writestr(entry, (stage / name).read_bytes())
Path(package + ".tmp").replace(package)
PY
echo "$package"
