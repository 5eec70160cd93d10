#!/usr/bin/env python3
"""The sweep playbook, as unpacked from the zip, against local stand-in hosts.

    check_sweep.py <unpacked package> <work folder>

The stand-in hosts are folders on this machine (ansible_connection=local,
the Windows modules replaced by the stand-ins in standin_collections/, the
tool by standin_tool.py); one host is unreachable (ssh to a closed port).
Checks: check mode touches no host; a flag that is not one fails the play
at once; -e karvelon_clean=true and per-host variables in the staged ini;
which hosts fail and why (an unreachable host with an old record among
them, in the first of the batches), the exit code, changed for a run that
cleaned, a record behind a byte-order mark read, the old results gone; the
fetched Debug.logs decoded by the report with each host's staged key (one
under another key named and skipped).
Prints the time the sweep took.
"""
import importlib.util
import json
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
unpacked, work = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
problems = []


def check(condition, what):
    if not condition:
        problems.append(what)
    return condition


shutil.rmtree(work, ignore_errors=True)
package = work / "package"
shutil.copytree(unpacked / "deploy", package / "deploy")
# The package's ini names a key of its own: the report must decode with the
# key of the ini staged for the host, not the built-in one.
STAGED_KEY = "c3" * 128
packaged_ini, empty_key = (unpacked / "Configuration.ini").read_bytes(), re.compile(rb"(?m)^DebugLogKey=(?=\r?$)")
check(empty_key.search(packaged_ini), "the packaged Configuration.ini has no empty DebugLogKey line")
(package / "Configuration.ini").write_bytes(empty_key.sub(b"DebugLogKey=" + STAGED_KEY.encode(), packaged_ini))
shutil.copy(HERE / "standin_tool.py", package / "KarvelonRemover.exe")
(package / "KarvelonRemover64.exe").write_bytes(b"MZ stand-in")
collected = package / "collected"

OLD = "2020-01-01T00:00:00Z"
found = importlib.util.spec_from_file_location("read_debug_log", unpacked / "deploy" / "read-debug-log.py")
reader = importlib.util.module_from_spec(found)
found.loader.exec_module(reader)


def debug_log(messages, key):
    """A Debug.log as the tool writes it: FF FE, then each message enciphered
    in one stream, as lowercase hex in lines of 160 digits; a shorter line
    (empty, if need be) ends the message."""
    cipher, data = reader.Rc4(key), bytearray(b"\xff\xfe")
    for message in messages:
        digits = cipher.crypt(message.encode("utf-16-le")).hex().encode()
        for start in range(0, len(digits), 160):
            data += digits[start:start + 160] + b"\r\x00\n\x00"
        if len(digits) % 160 == 0:
            data += b"\r\x00\n\x00"
    return data.hex()


DEBUG_MESSAGES = ["KarvelonRemover 1.1.0 (x86) started\n", "options: Clean=0 RestartService=0 \u00e9\n",
                  "service netsvcs: " + "x" * 76 + "\n", "finished: clean\n"]
hosts = {  # name: (what its run does, its inventory variables)
    "norecord-ws": ({"record": False, "exitCode": 0}, ""),
    "clean-ws": ({"computerName": "CLEAN-WS", "verdict": "clean", "exitCode": 0, "bom": True,
                  "debugLog": debug_log(DEBUG_MESSAGES, bytes.fromhex(STAGED_KEY))}, "karvelon_clean=0"),
    "cleaned-ws": ({"computerName": "CLEANED-WS", "verdict": "infected", "exitCode": 2, "terminated": 2,
                    "debugLog": debug_log(DEBUG_MESSAGES, reader.BUILT_IN_KEY)},
                   "karvelon_clean=yes karvelon_restart_service=True"),
    # A Debug.log cut off inside its last message, as a killed run leaves it.
    "old-ws": ({"computerName": "OLD-WS", "verdict": "clean", "exitCode": 0, "startTime": OLD,
                "debugLog": debug_log(DEBUG_MESSAGES, bytes.fromhex(STAGED_KEY))[:-12]}, ""),
    "other-ws": ({"computerName": "SOMEONE-ELSE", "verdict": "clean", "exitCode": 0}, ""),
}
old_record = {"version": "1.1.0", "computerName": "", "startTime": OLD, "endTime": OLD, "warnings": [],
              "services": [], "wormThreads": [], "hookedExports": [], "notChecked": [], "cleaning": {},
              "verdict": "clean", "exitCode": 0}
# Unreachable, with a clean record of an earlier sweep in its collected folder;
# first, so that it and norecord-ws make the first batch of two.
(collected / "unreached-ws").mkdir(parents=True)
(collected / "unreached-ws" / "Summary.json").write_text(json.dumps(dict(old_record, computerName="UNREACHED-WS")))
lines = ["[karvelon_targets]",
         "unreached-ws ansible_connection=ssh ansible_host=127.0.0.1 ansible_port=1 karvelon_computer_name=UNREACHED-WS"]
for name, (behaviour, variables) in hosts.items():
    folder = work / "hosts" / name
    (folder / "ZelvaneLog").mkdir(parents=True)
    (folder / "standin.json").write_text(json.dumps(behaviour))
    # What an earlier run left on the host: the sweep must not judge it.
    (folder / "ZelvaneLog" / "Summary.json").write_text(json.dumps(dict(old_record, computerName=name.upper())))
    lines.append(f"{name} karvelon_folder={folder} karvelon_computer_name={name.upper()} {variables}")
lines += ["[karvelon_targets:vars]", "ansible_connection=local", "ansible_become=false",
          f"ansible_python_interpreter={sys.executable}"]
inventory = work / "hosts.ini"
inventory.write_text("\n".join(lines) + "\n")

env = dict(os.environ, ANSIBLE_COLLECTIONS_PATH=str(HERE / "standin_collections"), ANSIBLE_NOCOLOR="1",
           ANSIBLE_LOCALHOST_WARNING="false", ANSIBLE_HOST_KEY_CHECKING="false", ANSIBLE_RETRY_FILES_ENABLED="false")


def sweep(*options, callback="ansible.posix.json"):
    command = ["ansible-playbook", "-i", str(inventory), str(package / "deploy" / "karvelon-sweep.yml"),
               "-e", "karvelon_poll=1", "-e", "karvelon_time_limit=60", *options]
    done = subprocess.run(command, env=dict(env, ANSIBLE_STDOUT_CALLBACK=callback), capture_output=True,
                          text=True, check=False)
    return done


def staged_ini(host):
    ini = work / "hosts" / host / "Configuration.ini"
    return ini.read_text() if check(ini.exists(), f"{host} got no Configuration.ini") else ""


def keys(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line and not line.startswith(";"))


# Check mode: the ini is shown, nothing reaches a host.
done = sweep("--check", "--diff", callback="default")
check(done.returncode == 0, f"check mode: exit code {done.returncode}: {done.stdout[-2000:]}{done.stderr[-2000:]}")
check("Check mode: nothing is copied to, run on or fetched from the hosts" in done.stdout, "check mode does not say so")
check("+Clean=1" in done.stdout, "check mode with --diff does not show the ini a host would get")
check(not any((work / "hosts" / name / "Configuration.ini").exists() for name in hosts), "check mode copied to a host")
check((collected / "unreached-ws" / "Summary.json").exists(), "check mode emptied a host's collected folder")

# A flag that is not one stops the play before anything happens.
done = sweep("-e", "karvelon_clean=maybe", callback="default")
check(done.returncode != 0, "karvelon_clean=maybe: the play went on")
check('"msg": "karvelon_clean is \\"maybe\\": give true or false' in done.stdout, f"karvelon_clean=maybe: {done.stdout[-1500:]}")
check(not (work / "hosts" / "clean-ws" / "Configuration.ini").exists(), "karvelon_clean=maybe: a host was staged")

# -e beats every inventory variable; true in any spelling is 1.
done = sweep("--tags", "staging", "-e", "karvelon_clean=true", "-e", '{"karvelon_exit_codes": false}', callback="default")
check(done.returncode == 0, f"staging only: exit code {done.returncode}: {done.stdout[-3000:]}")
for name in hosts:
    got = keys(staged_ini(name))
    check((got.get("Clean"), got.get("ExitCodes")) == ("1", "0"), f"-e karvelon_clean=true on {name}: {got}")

# The sweep, in batches of two: a first batch whose hosts all fail must not
# end the playbook before the others are swept and reported.
started = time.monotonic()
done = sweep("-e", "karvelon_serial=2", "-e", "karvelon_throttle=1", "-e", "karvelon_fetch_debug_log=yes",
             "-e", "karvelon_decode_debug_log=True")
seconds = time.monotonic() - started
check(done.returncode != 0, "the sweep exited with 0 although hosts failed")
try:
    result = json.loads(done.stdout)
except ValueError:
    result = {"stats": {}, "plays": []}
    check(False, f"the sweep printed no JSON: {done.stdout[-2000:]}{done.stderr[-2000:]}")
stats = result["stats"]
expected_failed = {"clean-ws": 0, "cleaned-ws": 1, "old-ws": 1, "other-ws": 1, "norecord-ws": 1, "unreached-ws": 1}
for name, failed in expected_failed.items():
    check(stats.get(name, {}).get("failures") == failed, f"{name}: failures {stats.get(name)}, expected {failed}")
    check(stats.get(name, {}).get("unreachable", 0) == 0, f"{name}: counted unreachable, not failed: {stats.get(name)}")

messages, judged_changed, decoded = {}, {}, []
for play in result["plays"]:
    for task in play["tasks"]:
        for name, outcome in task["hosts"].items():
            if task["task"]["name"] == "Fail the host unless its record is fresh and clean" and outcome.get("failed"):
                messages[name] = outcome["msg"]
            if task["task"]["name"] == "Read the record and judge it":
                judged_changed[name] = outcome.get("changed")
            if task["task"]["name"] == "Decode every host's Debug.log into Debug.txt beside it":
                decoded = outcome.get("stdout_lines", [])
expected_messages = {
    "cleaned-ws": "verdict infected: a service or a worm thread was reported",
    "old-ws": f"the record started at {OLD}, before this sweep",
    "other-ws": 'the record is of computer "SOMEONE-ELSE", not "OTHER-WS"',
    "norecord-ws": "no Summary.json was fetched (the run wrote none)",
    "unreached-ws": "not reached: ",
}
for name, text in expected_messages.items():
    check(messages.get(name, "").startswith(text), f"{name}: failed with {messages.get(name)!r}, expected {text!r}")
check(judged_changed == {"clean-ws": False, "cleaned-ws": True, "old-ws": False, "other-ws": False,
                         "norecord-ws": False}, f"changed of the judged runs: {judged_changed}")

# Inventory variables per host, in the ini each host got.
got = keys(staged_ini("cleaned-ws"))
check((got.get("Clean"), got.get("RestartService")) == ("1", "1"), f"cleaned-ws: host variables not in its ini: {got}")
check(keys(staged_ini("clean-ws")).get("Clean") == "0", "clean-ws: karvelon_clean=0 not in its ini")
packaged = (package / "Configuration.ini").read_text()
check(staged_ini("old-ws") == packaged, "old-ws: an ini with no variables differs from the package's")

# The old results are gone; the fleet CSV does not take the unreachable host's old record.
check(not (collected / "unreached-ws" / "Summary.json").exists(), "the unreachable host's old record was kept")
check(not (work / "hosts" / "norecord-ws" / "ZelvaneLog").exists(), "the host's old ZelvaneLog was not removed")
csv_rows = {line.split(",")[0]: line for line in (collected / "fleet-summary.csv").read_text().splitlines()}
check(csv_rows.get("unreached-ws", "").endswith(",missing"), f"CSV row of the unreachable host: {csv_rows.get('unreached-ws')}")
check(",clean,0," in csv_rows.get("clean-ws", ""), f"CSV row of clean-ws: {csv_rows.get('clean-ws')}")
for name in ("old-ws", "other-ws"):
    check(csv_rows.get(name, "").endswith(",unreadable,,,,,,,,,,,,,not of this sweep"),
          f"CSV row of a record not of this sweep: {csv_rows.get(name)}")

# The fetched Debug.logs: the one under the staged key decoded to what the
# reader prints (its messages in UTF-8, in order); the other named, no text.
cut_off = (f"old-ws: Debug.log decoded only in part (exit code 1): read-debug-log.py: {collected}/old-ws/Debug.log: "
           f"message {len(DEBUG_MESSAGES)} is damaged at byte offset ")
check(len(decoded) == 4 and decoded[0] == "clean-ws: Debug.txt written"
      and decoded[1] == "cleaned-ws: Debug.log not decoded (exit code 2): " + reader.WRONG_KEY.strip()
      and decoded[2].startswith(cut_off) and decoded[3] == "1 Debug.log decoded",
      f"the report's decoding said {decoded}")
text = collected / "old-ws" / "Debug.txt"
check(text.exists() and text.read_bytes() == "".join(DEBUG_MESSAGES[:-1]).encode("utf-8"),
      f"old-ws: Debug.txt is not the text before the damage: {text.read_bytes()[-200:] if text.exists() else 'missing'}")
text = collected / "clean-ws" / "Debug.txt"
check(text.exists() and text.read_bytes() == "".join(DEBUG_MESSAGES).encode("utf-8"),
      f"clean-ws: Debug.txt is not the log's text: {text.read_bytes()[:200] if text.exists() else 'missing'}")
check((collected / "cleaned-ws" / "Debug.log").exists(), "cleaned-ws: its Debug.log was not fetched")
check(not (collected / "cleaned-ws" / "Debug.txt").exists(), "cleaned-ws: a Debug.txt of a log under another key")

if problems:
    print("playbook: " + "\n playbook: ".join(problems))
    sys.exit(1)
print(f"playbook: the sweep of {len(expected_failed)} stand-in hosts in batches of 2 took {seconds:.1f} s")
