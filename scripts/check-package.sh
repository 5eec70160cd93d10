#!/usr/bin/env bash
# Checks the release package as an administrator gets it. scripts/package.sh
# builds it twice under build/package/: without SIGN_CERT and SIGN_KEY (it
# must say "not signed" and sign nothing), and with a test certificate made
# here (the three programs' Authenticode signatures must verify against it).
# Then, on the signed package: exactly its eleven files, SHA256SUMS, the
# version resources, the manifests (x86 and amd64), the file name and VERSION
# agree; Configuration.ini is deploy/Configuration.ini with CRLF line ends
# (a host test holds that file to the options table); the guide is plain text (CRLF, lines of at
# most 100 characters, no Markdown) that names no file the package lacks;
# the README's administrator section is the guide's source once it says so.
# Last, the playbooks: ansible-lint (production profile) and yamllint with
# the repository's configs, then as unpacked from the zip their syntax, the
# fleet report on sample records (the CSV byte for byte, the counts it
# prints) and the sweep against local stand-in hosts, its fetched Debug.logs
# decoded by the report (tests/playbook/check_sweep.py).
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(tr -d ' \r\n' <VERSION)
work=build/package
rm -rf "$work"
mkdir -p "$work"

command -v osslsigncode >/dev/null || { echo "package: osslsigncode is missing (scripts/install-deps.sh installs it)"; exit 1; }
for tool in ansible-playbook ansible-lint yamllint; do
  command -v $tool >/dev/null || { echo "playbook: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

# Unsigned: says so, and the programs carry no signature.
unsigned=$(env -u SIGN_CERT -u SIGN_KEY PACKAGE_DIR="$work/unsigned" bash scripts/package.sh 2>"$work/unsigned.err" | tail -1)
grep -qx "package: not signed (SIGN_CERT and SIGN_KEY are not set)" "$work/unsigned.err" ||
  { cat "$work/unsigned.err"; echo "package: an unsigned build does not say so"; exit 1; }
mkdir -p "$work/unsigned/files"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$unsigned" "$work/unsigned/files"
for exe in KarvelonRemover.exe KarvelonRemover64.exe; do
  if osslsigncode verify -in "$work/unsigned/files/$exe" >/dev/null 2>&1; then
    echo "package: the unsigned build's $exe carries a signature"; exit 1
  fi
done

# Signed with a test certificate of our own.
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=KarvelonRemover test signing" \
  -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
  -keyout "$work/test-key.pem" -out "$work/test-cert.pem" 2>/dev/null
package=$(SIGN_CERT="$work/test-cert.pem" SIGN_KEY="$work/test-key.pem" PACKAGE_DIR="$work/signed" \
  bash scripts/package.sh 2>"$work/signed.err" | tail -1)
grep -q "^package: signed with " "$work/signed.err" || { cat "$work/signed.err"; echo "package: not signed"; exit 1; }
unpacked="$work/signed/files"
mkdir -p "$unpacked"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$package" "$unpacked"
for exe in KarvelonRemover.exe KarvelonRemover64.exe ReadDebugLog.exe; do
  if ! out=$(osslsigncode verify -CAfile "$work/test-cert.pem" -in "$unpacked/$exe" 2>&1); then
    echo "$out" | tail -5
    echo "package: the signature of $exe does not verify"; exit 1
  fi
done
echo "package: signatures verify (KarvelonRemover.exe, KarvelonRemover64.exe, ReadDebugLog.exe)"

python3 - "$package" "$version" "$work/signed" <<'PY'
import hashlib
import re
import sys
import zipfile
from pathlib import Path

package, version, expected_dir = sys.argv[1], sys.argv[2], sys.argv[3]
problems = []
expected_name = f"{expected_dir}/KarvelonRemover-{version}.zip"
if package != expected_name:
    problems.append(f"package {package}, expected {expected_name}")
want = ["KarvelonRemover.exe", "KarvelonRemover64.exe", "ReadDebugLog.exe", "Configuration.ini", "AdministratorGuide.txt",
        "deploy/karvelon-sweep.yml", "deploy/karvelon-report.yml", "deploy/hosts-winrm.example.ini",
        "deploy/read-debug-log.py", "summary.schema.json", "SHA256SUMS"]
with zipfile.ZipFile(package) as archive:
    names = archive.namelist()
    if sorted(names) != sorted(want):
        problems.append(f"entries {names}, expected {want}")
    files = {name: archive.read(name) for name in names}

listed = {}
for line in files.get("SHA256SUMS", b"").decode("ascii").splitlines():
    digest, name = line.split("  ", 1)
    listed[name] = digest
for name in want[:-1]:
    if name in files and listed.get(name) != hashlib.sha256(files[name]).hexdigest():
        problems.append(f"SHA256SUMS does not match {name}")
if sorted(listed) != sorted(want[:-1]):
    problems.append(f"SHA256SUMS lists {sorted(listed)}")

for name in ("Configuration.ini", "AdministratorGuide.txt"):
    text = files.get(name, b"")
    if not text or b"\n" in text.replace(b"\r\n", b""):
        problems.append(f"{name} is empty or has a line end other than CRLF")

# The keys and comments of deploy/Configuration.ini are the options table's
# (the host test Options.ThePackagedFileCarriesEveryKeyOfTheTable); the
# package holds that file as it is, with CRLF line ends.
ini = Path("deploy/Configuration.ini").read_text(encoding="ascii").replace("\n", "\r\n").encode("ascii")
if files.get("Configuration.ini") != ini:
    problems.append("Configuration.ini differs from deploy/Configuration.ini")

# The guide: plain text for Notepad.
guide = files.get("AdministratorGuide.txt", b"").decode("utf-8")
lines = guide.split("\r\n")
for number, line in enumerate(lines, 1):
    if len(line) > 100:
        problems.append(f"guide line {number} has {len(line)} characters")
    if line.startswith(("#", "|", "```")) or "**" in line or "`" in line or "<!--" in line:
        problems.append(f"guide line {number} holds Markdown: {line!r}")
title = f"KarvelonRemover {version}: administrator's guide"
if lines[0] != title:
    problems.append(f"the guide's first line is {lines[0]!r}")
for heading in ("The package", "Running it", "Configuration.ini", "Warnings and what to do", "Logs", "Summary.json",
                "Exit codes", "Deployment", "The playbook and the fleet report"):
    if f"\r\n{heading}\r\n{'-' * len(heading)}\r\n" not in guide:
        problems.append(f"the guide lacks the part {heading!r}")
if "For the developer" in guide:
    problems.append("the guide holds the developer's section")

# Every file the guide names is in the package, or is one that the run, the
# fleet report, the vendor, the administrator or Windows makes.
made_elsewhere = {
    "Report.log", "Debug.log", "Summary.json", "Summary.json.tmp",  # the run
    "fleet-summary.csv", "Debug.txt",                                # the fleet report
    "TestRVX.exe",                                                   # the vendor
    "KarvelonRemover-<version>.zip",                                 # the package itself
    "hosts.ini", "KarvelonSweep.cmd", "HOST.json", "%COMPUTERNAME%.json", "%COMPUTERNAME%.exit",  # the administrator
    "cmd.exe", "svchost.exe", "services.exe", "wintrust.dll", "crypt32.dll", "rsaenh.dll", "ntdll.dll", "kernel32.dll",  # Windows
}
named = set(re.findall(r"[A-Za-z0-9_.%<>/\\$-]+\.(?:exe|dll|ini|txt|yml|yaml|json|log|csv|cmd|bat|sh|py|md|zip|tmp|exit)\b",
                       guide))
for name in sorted(named):
    shipped = name in names or re.split(r"[\\/]", name)[-1] in names
    if not shipped and re.split(r"[\\/]", name)[-1] not in made_elsewhere:
        problems.append(f"the guide names {name!r}, which the package does not hold")
for path in re.findall(r"\b(?:build|scripts|src|tests|e2e|docs|tools|winsim|cmake)/\S*", guide):
    problems.append(f"the guide names the source tree's {path!r}")

# One source for the README and the guide: once the README says so, its
# administrator section must be that source word for word.
readme = Path("README.md").read_text(encoding="utf-8")
source = Path("docs/administrator-guide.md").read_text(encoding="utf-8")
marker = source.split("\n")[2]
if marker in readme:
    start = readme.index("## For the administrator\n")
    end = readme.index("\n## For the developer\n", start)
    if readme[start:end + 1].rstrip("\n") != source.rstrip("\n"):
        problems.append("the README's administrator section differs from docs/administrator-guide.md")
else:
    print("package: note: README.md does not take its administrator section from docs/administrator-guide.md yet")

# The version resources' strings are UTF-16: "FileVersion", its value, in each .exe.
def resource_string(exe, key):
    marker = key.encode("utf-16-le") + b"\0\0"
    # The last one: the resource section comes after the program's own
    # strings, which may name the same keys.
    at = exe.rfind(marker)
    if at < 0:
        return ""
    at += len(marker)
    at += (4 - at % 4) % 4  # the value starts on a 32-bit boundary
    end = exe.find(b"\0\0", at)
    while end >= 0 and (end - at) % 2:
        end = exe.find(b"\0\0", end + 1)
    return exe[at:end].decode("utf-16-le", "replace")


for name, architecture in (("KarvelonRemover.exe", "X86"), ("KarvelonRemover64.exe", "amd64")):
    exe = files.get(name, b"")
    for key, expected in (("FileVersion", version), ("ProductVersion", version), ("OriginalFilename", name)):
        value = resource_string(exe, key)
        if value != expected:
            problems.append(f"{name}: version resource {key} {value!r}, expected {expected!r}")
    manifest = re.search(rb'<assemblyIdentity version="([0-9.]*)" processorArchitecture="([A-Za-z0-9]*)"', exe)
    if not manifest or manifest.group(1).decode() != version + ".0" or manifest.group(2).decode() != architecture:
        problems.append(f"{name}: manifest {manifest and manifest.groups()!r}, expected {version}.0 for {architecture}")
    if b"requireAdministrator" not in exe:
        problems.append(f"{name}: the manifest does not ask for administrator rights")

# The schema is the tree's, and a valid one; the Python reader names this release.
if files.get("summary.schema.json") != Path("docs/summary.schema.json").read_bytes():
    problems.append("summary.schema.json is not docs/summary.schema.json")
else:
    import json
    import jsonschema
    jsonschema.Draft7Validator.check_schema(json.loads(files["summary.schema.json"]))
if f'VERSION = "{version}"'.encode() not in files.get("deploy/read-debug-log.py", b""):
    problems.append(f"deploy/read-debug-log.py does not name the version {version}")

if problems:
    print("package: " + "\n package: ".join(problems))
    sys.exit(1)
print(f"package: ok ({package}, {len(names)} files)")
PY

# The playbooks as the zip holds them. ansible-playbook keeps its own state
# under ANSIBLE_HOME; keep it in build/.
export ANSIBLE_HOME="$PWD/build/ansible" ANSIBLE_LOCALHOST_WARNING=false ANSIBLE_NOCOLOR=1
mkdir -p "$ANSIBLE_HOME"
for playbook in karvelon-sweep.yml karvelon-report.yml; do
  if ! out=$(ansible-playbook -i localhost, --syntax-check "$unpacked/deploy/$playbook" 2>&1); then
    echo "$out"
    echo "playbook: syntax check of deploy/$playbook failed"
    exit 1
  fi
done

# The shipped playbooks pass both linters.
for playbook in deploy/karvelon-sweep.yml deploy/karvelon-report.yml; do
  cmp -s "$playbook" "$unpacked/$playbook" || { echo "playbook: the zip's $playbook is not deploy/'s"; exit 1; }
done
if ! out=$(yamllint -f parsable -c .yamllint.yml deploy/ 2>&1); then
  echo "$out"; echo "playbook: yamllint found problems"; exit 1
fi
if ! out=$(ansible-lint --nocolor -c .ansible-lint deploy/karvelon-sweep.yml deploy/karvelon-report.yml 2>&1); then
  echo "$out" | tail -30; echo "playbook: ansible-lint (production profile) found problems"; exit 1
fi
grep -q "Passed with production profile" <<<"$out" || { echo "$out" | tail -5; echo "playbook: ansible-lint did not pass the production profile"; exit 1; }

# The fleet report on sample records, run as the guide says: every column,
# a running record's empty counts, every reason of an unreadable row.
collected="$work/collected"
python3 - "$collected" <<'PY'
import json
import sys
from pathlib import Path

collected = Path(sys.argv[1])


def record(name, verdict, code, end, services=0, threads=(), hooked=(), warnings=0, engine=(), notices=None,
           not_checked=0, build="x86"):
    data = {"version": "1.1.0", "build": build, "runId": "{00000000-0000-0000-0000-000000000001}",
            "computerName": name, "startTime": "2026-12-24T09:00:00Z", "endTime": end,
            "windowsVersion": "Windows 7(Build 7601: Service Pack 1)", "settingsFile": None, "options": {},
            "warnings": ["w"] * warnings, "services": [{}] * services, "wormThreads": [{}] * len(threads),
            "hookedExports": [dict({"export": "send"}, **({} if r is None else {"restored": r})) for r in hooked],
            "notChecked": [{}] * not_checked,
            "cleaning": {"threads": [{"threadId": 1, "terminated": t} for t in threads],
                         "engineRuns": [{"started": e, "files": []} for e in engine], "filesNotHanded": [],
                         "services": []},
            "verdict": verdict, "exitCode": code}
    if notices is not None:  # older records have no notices
        data["notices"] = ["n"] * notices
    return data


samples = {
    # cleaned: one thread of two ended, two functions of three restored, one engine run of two ended.
    "ws-17": record("WS-17", "infected", 2, "2026-12-24T09:03:10Z", services=1, threads=(True, False),
                    hooked=(True, True, False), engine=(True, False), notices=1, not_checked=2),
    "db-01": record("DB-01", "clean", 0, "2026-12-24T09:01:00Z", hooked=(None,), build="x64"),
    "kiosk": record("KIOSK", "running", None, None, hooked=(True,), notices=1),
    "stale": record("STALE", "clean", 0, "2026-12-24T09:01:00Z"),
}
for host, data in samples.items():
    (collected / host).mkdir(parents=True)
    (collected / host / "Summary.json").write_text(json.dumps(data, indent=2), encoding="utf-8")
# A byte-order mark before the record, as some copy tools write it.
(collected / "lab,pc").mkdir()
(collected / "lab,pc" / "Summary.json").write_bytes(
    b"\xef\xbb\xbf" + json.dumps(record("LAB,PC", "incomplete", 3, "2026-12-24T09:02:00Z", warnings=2, notices=0)).encode())
unreadable = {"broken": b'{"verdict": "clean", ', "latin": b'{"computerName": "\xe9"}', "blank": b"",
              "spaces": b" \r\n", "foreign": b'{"verdict": "clean", "computerName": "X"}', "list": b"[1, 2]",
              "odd-verdict": json.dumps(dict(record("ODD", "clean", 0, None), verdict="fine")).encode()}
for host, data in unreadable.items():
    (collected / host).mkdir()
    (collected / host / "Summary.json").write_bytes(data)
(collected / "missing").mkdir()
(collected / ".staged").mkdir()  # the sweep's staging folder is not a host
PY
if ! out=$(ansible-playbook -i localhost, -c local "$unpacked/deploy/karvelon-report.yml" -e "collected_dir=$collected" \
      -e '{"report_rejected_hosts": ["stale"]}' 2>&1); then
  echo "$out"
  echo "playbook: the fleet report failed on sample records"
  exit 1
fi
expected_csv=$'host,computerName,verdict,exitCode,endTime,services,wormThreads,hookedExports,warnings,version,build,startTime,notChecked,cleaned,notices,reason\r
blank,,unreadable,,,,,,,,,,,,,empty\r
broken,,unreadable,,,,,,,,,,,,,not JSON\r
db-01,DB-01,clean,0,2026-12-24T09:01:00Z,0,0,1,0,1.1.0,x64,2026-12-24T09:00:00Z,0,0,0,\r
foreign,,unreadable,,,,,,,,,,,,,not a record of this tool\r
kiosk,KIOSK,running,,,,,,,1.1.0,x86,2026-12-24T09:00:00Z,,,,\r
"lab,pc","LAB,PC",incomplete,3,2026-12-24T09:02:00Z,0,0,0,2,1.1.0,x86,2026-12-24T09:00:00Z,0,0,0,\r
latin,,unreadable,,,,,,,,,,,,,not JSON\r
list,,unreadable,,,,,,,,,,,,,not a record of this tool\r
missing,,unreadable,,,,,,,,,,,,,missing\r
odd-verdict,,unreadable,,,,,,,,,,,,,not a record of this tool\r
spaces,,unreadable,,,,,,,,,,,,,empty\r
stale,STALE,unreadable,,,,,,,,,,,,,not of this sweep\r
ws-17,WS-17,infected,2,2026-12-24T09:03:10Z,1,2,3,0,1.1.0,x86,2026-12-24T09:00:00Z,2,4,1,\r'
if [ "$(cat "$collected/fleet-summary.csv")" != "$expected_csv" ]; then
  diff <(echo "$expected_csv") "$collected/fleet-summary.csv" || true
  echo "playbook: the fleet report's CSV is not the expected one"
  exit 1
fi
for count in '"clean: 1"' '"incomplete: 1"' '"infected: 1"' '"running: 1"' '"unreadable: 9"' '"13 hosts in '; do
  grep -qF "$count" <<<"$out" || { echo "$out"; echo "playbook: the fleet report does not print $count"; exit 1; }
done

# The sweep against local stand-in hosts; the Windows modules are stand-ins.
if ! python3 tests/playbook/check_sweep.py "$unpacked" "$work/sweep"; then
  echo "playbook: the sweep against stand-in hosts failed"
  exit 1
fi
echo "playbook: ok (both linters, syntax of both, the fleet report on samples, the sweep on stand-in hosts)"
