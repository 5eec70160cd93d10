#!/usr/bin/env python3
"""Runs the host tests with KARVELON_KEPT_OUTPUTS set, then checks what their
whole runs wrote: every Summary.json validates against docs/summary.schema.json
(and the records hold every verdict and every form of the newer fields), and
deploy/read-debug-log.py prints every Debug.log byte for byte as ReadDebugLog
does, with the same exit code, with the right key and with a wrong one.

usage: check_kept_outputs.py HOST_TESTS READ_DEBUG_LOG SOURCE_DIR [--every-kind]

--every-kind: the records must hold every verdict and both forms of the newer
fields (the 32-bit tool's suite has them all; the 64-bit tool's few tests not).
"""
import importlib.util
import io
import json
import subprocess
import sys
import tempfile
from pathlib import Path

import jsonschema

WRONG_KEY = "5a" * 128
# Where a whole run hands over to the 64-bit build, its record is the one the
# test's stand-in for that build wrote (partial or broken on purpose).
STAND_IN_RECORDS = "Build64Start."


def load_python_reader(source):
    found = importlib.util.spec_from_file_location("read_debug_log", source / "deploy" / "read-debug-log.py")
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def python_reader(module, arguments):
    out, err = io.BytesIO(), io.StringIO()
    code = module.run(arguments, out, err)
    return code, out.getvalue()


def native_reader(program, arguments):
    done = subprocess.run([program] + arguments, capture_output=True)
    return done.returncode, done.stdout


def check_records(folder, schema, every_kind, problems):
    validator = jsonschema.Draft7Validator(schema)
    seen = set()
    records = sorted(p for p in folder.glob("*.Summary.json") if not p.name.startswith(STAND_IN_RECORDS))
    for path in records:
        data = path.read_bytes()
        try:
            record = json.loads(data.decode("utf-8"))
        except ValueError as error:
            problems.append(f"{path.name}: not JSON in UTF-8: {error}")
            continue
        for error in validator.iter_errors(record):
            problems.append(f"{path.name}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
        if not isinstance(record, dict):
            continue
        seen.add("verdict " + str(record.get("verdict")))
        for hooked in record.get("hookedExports", []):
            seen.add("jumpTarget " + ("null" if hooked.get("jumpTarget") is None else "object"))
        for run in record.get("cleaning", {}).get("engineRuns", []):
            seen.add("engine exitCode " + ("null" if run.get("exitCode") is None else "number"))
    wanted = {"verdict running", "verdict clean", "verdict infected", "verdict incomplete", "jumpTarget null",
              "jumpTarget object", "engine exitCode null", "engine exitCode number"}
    for missing in sorted(wanted - seen if every_kind else ()):
        problems.append(f"no record the tests wrote has {missing}")
    return len(records)


def check_readers(folder, program, module, problems):
    logs = sorted(folder.glob("*.Debug.log"))
    for path in logs:
        for arguments in ([str(path)], [str(path), "--key", WRONG_KEY]):
            native = native_reader(program, arguments)
            python = python_reader(module, arguments)
            if native != python:
                problems.append(f"{path.name} {arguments[1:]}: ReadDebugLog exits {native[0]} after "
                                f"{len(native[1])} bytes, read-debug-log.py {python[0]} after {len(python[1])}")
    if not logs:
        problems.append("the tests left no Debug.log")
    return len(logs)


# Options files that the tool reads as another key (the built-in key's logs
# then read as wrong) or as none (the built-in key): both readers must take
# each the same way.
INI_VARIANTS = {
    "plain": b"[options]\r\nDebugLogKey=" + WRONG_KEY.encode() + b"\r\n",
    "quoted, spaced, other case": b"[ Options ]\n  debuglogkey = '" + WRONG_KEY.upper().encode() + b"'\n",
    "UTF-16": ("[options]\r\nDebugLogKey=" + WRONG_KEY + "\r\n").encode("utf-16"),
    "UTF-8 with its mark": b"\xef\xbb\xbf[options]\nDebugLogKey=" + WRONG_KEY.encode() + b"\n",
    "another section": b"[other]\nDebugLogKey=" + WRONG_KEY.encode() + b"\n",
    "a second options section": b"[options]\nClean=1\n[options]\nDebugLogKey=" + WRONG_KEY.encode() + b"\n",
    "a comment": b"[options]\n;DebugLogKey=" + WRONG_KEY.encode() + b"\n",
    "a digit short": b"[options]\nDebugLogKey=" + WRONG_KEY[1:].encode() + b"\n",
}


def check_ini_variants(folder, program, module, problems):
    log = next(iter(sorted(folder.glob("*.Debug.log"))), None)
    if log is None:
        return
    codes = set()
    for what, data in INI_VARIANTS.items():
        ini = folder / "variant.ini"
        ini.write_bytes(data)
        native = native_reader(program, [str(log), "--config", str(ini)])
        python = python_reader(module, [str(log), "--config", str(ini)])
        codes.add(native[0])
        if native != python:
            problems.append(f"--config with {what}: ReadDebugLog exits {native[0]}, read-debug-log.py {python[0]}")
    if codes != {0, 2}:
        problems.append(f"the options files gave only the exit codes {sorted(codes)}")


def check_versions(source, program, module, problems):
    version = (source / "VERSION").read_text().strip()
    expected = {"ReadDebugLog": (0, f"ReadDebugLog {version}\n".encode()),
                "read-debug-log.py": (0, f"read-debug-log.py {version}\n".encode())}
    got = {"ReadDebugLog": native_reader(program, ["--version"]),
           "read-debug-log.py": python_reader(module, ["--version"])}
    for name in expected:
        if got[name] != expected[name]:
            problems.append(f"{name} --version: {got[name]!r}, not {expected[name]!r}")


def main():
    host_tests, program, source = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    every_kind = sys.argv[4:] == ["--every-kind"]
    schema = json.loads((source / "docs" / "summary.schema.json").read_text(encoding="utf-8"))
    jsonschema.Draft7Validator.check_schema(schema)
    module = load_python_reader(source)
    problems = []
    with tempfile.TemporaryDirectory() as kept:
        tests = subprocess.run([host_tests, "--gtest_brief=1"], env={"KARVELON_KEPT_OUTPUTS": kept, "PATH": "/usr/bin:/bin"},
                               capture_output=True, text=True)
        if tests.returncode != 0:
            problems.append("the host tests failed:\n" + tests.stdout[-4000:] + tests.stderr[-2000:])
        folder = Path(kept)
        records = check_records(folder, schema, every_kind, problems)
        logs = check_readers(folder, program, module, problems)
        check_ini_variants(folder, program, module, problems)
    check_versions(source, program, module, problems)
    for problem in problems:
        print(problem)
    print(f"{records} records and {logs} Debug.logs checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
