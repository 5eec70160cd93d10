#!/usr/bin/env bash
# Builds the release package $PACKAGE_DIR/KarvelonRemover-<version>.zip
# (PACKAGE_DIR: dist unless set): the tool (the 32-bit KarvelonRemover.exe
# and the 64-bit KarvelonRemover64.exe it starts on 64-bit Windows) and the
# Debug.log reader for Windows, a commented Configuration.ini with every key
# at its default but ExitCodes=1, the administrator's guide (plain text made
# from docs/administrator-guide.md, the README's administrator section), the
# sweep playbook, the fleet report, a WinRM inventory example and the
# Debug.log reader for any machine with Python 3 (read-debug-log.py) in
# deploy/, the JSON Schema of Summary.json (summary.schema.json), and
# SHA256SUMS of all of them. The version is the one in VERSION, which the
# version resource and Summary.json also carry.
#
# With SIGN_CERT and SIGN_KEY naming a PEM certificate and its PEM key, the
# three programs get an Authenticode signature (osslsigncode, SHA-256, signing
# time the last commit's, no countersignature of a time-stamping service).
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(tr -d ' \r\n' <VERSION)
out_dir=${PACKAGE_DIR:-dist}
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j"$(nproc)" --target KarvelonRemover ReadDebugLog >/dev/null
cmake --preset win64 >/dev/null
cmake --build --preset win64 -j"$(nproc)" --target KarvelonRemover >/dev/null

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp build/win32/KarvelonRemover.exe build/win32/ReadDebugLog.exe build/win64/KarvelonRemover64.exe "$stage"/
# Entries and signatures carry the last commit's time, so that one tree gives one package.
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)

if [ -n "${SIGN_CERT:-}${SIGN_KEY:-}" ]; then
  if [ -z "${SIGN_CERT:-}" ] || [ -z "${SIGN_KEY:-}" ]; then
    echo "package: SIGN_CERT and SIGN_KEY go together (a PEM certificate and its PEM key)" >&2
    exit 1
  fi
  for exe in KarvelonRemover.exe KarvelonRemover64.exe ReadDebugLog.exe; do
    osslsigncode sign -certs "$SIGN_CERT" -key "$SIGN_KEY" -h sha256 -n KarvelonRemover -time "$stamp" \
      -in "$stage/$exe" -out "$stage/$exe.signed" >/dev/null
    mv "$stage/$exe.signed" "$stage/$exe"
  done
  echo "package: signed with $SIGN_CERT" >&2
else
  echo "package: not signed (SIGN_CERT and SIGN_KEY are not set)" >&2
fi

python3 - "$stage" <<'PY'
import sys
from pathlib import Path

stage = Path(sys.argv[1])
text = Path("deploy/Configuration.ini").read_text()
(stage / "Configuration.ini").write_bytes(text.replace("\r\n", "\n").replace("\n", "\r\n").encode("ascii"))
(stage / "deploy").mkdir()
for name in ("karvelon-sweep.yml", "karvelon-report.yml", "hosts-winrm.example.ini", "read-debug-log.py"):
    (stage / "deploy" / name).write_bytes(Path("deploy", name).read_bytes())
(stage / "summary.schema.json").write_bytes(Path("docs/summary.schema.json").read_bytes())
PY
python3 docs/render_guide.py docs/administrator-guide.md "$version" "$stage/AdministratorGuide.txt"

files=(KarvelonRemover.exe KarvelonRemover64.exe ReadDebugLog.exe Configuration.ini AdministratorGuide.txt
       deploy/karvelon-sweep.yml deploy/karvelon-report.yml deploy/hosts-winrm.example.ini deploy/read-debug-log.py
       summary.schema.json)
(cd "$stage" && sha256sum "${files[@]}" >SHA256SUMS)

mkdir -p "$out_dir"
package=$out_dir/KarvelonRemover-$version.zip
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
