#!/usr/bin/env bash
# Checks the release package: scripts/package.sh builds it, it holds exactly
# its five files, SHA256SUMS matches them, the version resource, the
# manifest, the file name and VERSION agree, and the text files have CRLF
# line ends. Then the sample playbook's syntax (ansible-playbook
# --syntax-check, with the Windows modules of Debian's ansible package).
set -euo pipefail
cd "$(dirname "$0")/.."

package=$(bash scripts/package.sh | tail -1)
python3 - "$package" "$(tr -d ' \r\n' <VERSION)" <<'PY'
import hashlib
import re
import sys
import zipfile

package, version = sys.argv[1], sys.argv[2]
problems = []
expected_name = f"dist/KarvelonRemover-{version}.zip"
if package != expected_name:
    problems.append(f"package {package}, expected {expected_name}")
with zipfile.ZipFile(package) as archive:
    names = archive.namelist()
    want = ["KarvelonRemover.exe", "ReadDebugLog.exe", "Configuration.ini", "AdministratorGuide.txt", "SHA256SUMS"]
    if sorted(names) != sorted(want):
        problems.append(f"entries {names}, expected {want}")
    files = {name: archive.read(name) for name in names}

sums = files.get("SHA256SUMS", b"").decode("ascii").splitlines()
listed = {}
for line in sums:
    digest, name = line.split("  ", 1)
    listed[name] = digest
for name in want[:4]:
    if name not in files:
        continue
    if listed.get(name) != hashlib.sha256(files[name]).hexdigest():
        problems.append(f"SHA256SUMS does not match {name}")
if sorted(listed) != sorted(want[:4]):
    problems.append(f"SHA256SUMS lists {sorted(listed)}")

for name in ("Configuration.ini", "AdministratorGuide.txt"):
    text = files.get(name, b"")
    if not text or b"\n" in text.replace(b"\r\n", b""):
        problems.append(f"{name} is empty or has a line end other than CRLF")

ini = files.get("Configuration.ini", b"").decode("ascii")
keys = dict(re.findall(r"(?m)^(\w+)=(.*?)\r?$", ini))
defaults = {"Clean": "0", "RestartService": "0", "Process": "svchost.exe:services.exe", "CmdLine": "-k netsvcs:",
            "ExitCodes": "0", "DebugLogKey": ""}
if keys != defaults:
    problems.append(f"Configuration.ini keys {keys}, expected {defaults}")

guide = files.get("AdministratorGuide.txt", b"").decode("utf-8")
for heading in ("### Running it", "### Summary.json", "### Exit codes", "### Deployment"):
    if heading not in guide:
        problems.append(f"the administrator's guide lacks {heading!r}")
if "## For the developer" in guide:
    problems.append("the administrator's guide holds the developer section")

# The version resource's strings are UTF-16: "FileVersion", its value, in the .exe.
exe = files.get("KarvelonRemover.exe", b"")
for key in ("FileVersion", "ProductVersion"):
    marker = key.encode("utf-16-le") + b"\0\0"
    at = exe.find(marker)
    value = ""
    if at >= 0:
        at += len(marker)
        at += (4 - at % 4) % 4  # the value starts on a 32-bit boundary
        end = exe.find(b"\0\0", at)
        while end >= 0 and (end - at) % 2:
            end = exe.find(b"\0\0", end + 1)
        value = exe[at:end].decode("utf-16-le", "replace")
    if value != version:
        problems.append(f"version resource {key} {value!r}, expected {version!r}")

manifest = re.search(rb'<assemblyIdentity version="([0-9.]*)"', exe)
if not manifest or manifest.group(1).decode() != version + ".0":
    problems.append(f"manifest version {manifest and manifest.group(1)!r}, expected {version}.0")

if problems:
    print("package: " + "\n package: ".join(problems))
    sys.exit(1)
print(f"package: ok ({package}, {len(names)} files)")
PY

# ansible-playbook keeps its own state under ANSIBLE_HOME; keep it in build/.
export ANSIBLE_HOME="$PWD/build/ansible" ANSIBLE_LOCALHOST_WARNING=false
mkdir -p "$ANSIBLE_HOME"
command -v ansible-playbook >/dev/null || { echo "playbook: ansible-playbook is missing (scripts/install-deps.sh installs it)"; exit 1; }
if ! out=$(ansible-playbook -i localhost, --syntax-check deploy/karvelon-sweep.yml 2>&1); then
  echo "$out"
  echo "playbook: syntax check failed"
  exit 1
fi
echo "playbook: ok (deploy/karvelon-sweep.yml)"
