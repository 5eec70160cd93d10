"""Runs cut short: a Clean=1 run on many locked service keys killed at random
moments, again and again. Every key a killed run left widened is in the
journal, and the next run puts it back and still reports every service."""
import json
import os
import random
import signal
import subprocess
import time

from harness import debuglog, paths, tool
from harness.runner import ensure, ensure_equal, scenario

COUNT = 200
KILLS = 20
PREFIX = "KarvLocked"
SERVICES = "SYSTEM\\CurrentControlSet\\Services"
# Reading denied, the DACL writable: the lock of the report this mends.
LOCK = "D:(D;;KR;;;WD)(A;;WD;;;WD)"
JOURNAL = "SOFTWARE\\KarvelonRemover\\Journal"
RESTORED = "Restored the access rights of {}, left changed by an earlier run that was cut short.\n"


def keys():
    return [f"{SERVICES}\\{PREFIX}{n:03d}" for n in range(COUNT)]


def key_locks(box, *args):
    report = box.work / "key_locks.txt"
    report.unlink(missing_ok=True)
    box.wine(paths.fixture("key_locks.exe"), args[0], "C:\\work\\key_locks.txt", *args[1:], timeout=300)
    return report.read_text()


def securities(box):
    return dict(line.split("=", 1) for line in key_locks(box, "read", *keys()).splitlines())


def journaled(box):
    names = key_locks(box, "values", JOURNAL).splitlines()
    return set() if names == ["absent"] else set(names)


def start_tool(box):
    out = box.root / "interrupted.out"
    with open(out, "wb") as console:
        return subprocess.Popen([box.wine_loader, "KarvelonRemover.exe", "-s"], cwd=box.work, env=box.env,
                                stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.DEVNULL)


def debug_text_on_disk(box):
    """Debug.log as a killed run left it, up to its last whole line: the kill
    may have cut a message that was being written."""
    data = tool.logs(box).debug_path().read_bytes()
    cut = box.root / "debug_on_disk.log"
    cut.write_bytes(data[:data.rfind(debuglog.LINE_BREAK) + len(debuglog.LINE_BREAK)])
    return debuglog.read_with_reader(cut)


def summary_of(box):
    return json.loads((tool.logs(box).log_dir / "Summary.json").read_bytes().decode("utf-8"))


@scenario(f"interrupted: a Clean=1 run on {COUNT} locked keys killed {KILLS} times leaves no key changed")
def killed_many_times(box):
    dll = "%SystemRoot%\\system32\\karvlocked.dll"
    box.unix("C:\\windows\\system32\\karvlocked.dll").write_bytes(paths.fixture("netsvc_stub.dll").read_bytes())
    planted = key_locks(box, "plant", str(COUNT), PREFIX, dll)
    ensure(all(line.endswith("=0") for line in planted.splitlines()), f"planting failed: {planted[:300]}")
    locked_report = key_locks(box, "lock", LOCK, *keys())
    ensure(all(line.endswith("=0") for line in locked_report.splitlines()), f"locking failed: {locked_report[:300]}")
    locked = securities(box)
    tool.install(box, config="[options]\nClean=1\n")

    # One whole run for its length, and as a check that it changes nothing.
    began = time.monotonic()
    first = tool.run(box, "-s")
    length = time.monotonic() - began
    ensure_equal(first.exit_code, 0, "exit code of the whole run")
    ensure_equal(securities(box), locked, "keys after a whole run")
    ensure_equal(len(summary_of(box)["services"]), COUNT, "services reported by the whole run")

    chance = random.Random(int(os.environ.get("E2E_SEED", "24")))
    widened_by_kills = 0
    for kill in range(KILLS):
        process = start_tool(box)
        time.sleep(chance.uniform(0.0, length))
        ended = process.poll() is not None
        if not ended:
            os.kill(process.pid, signal.SIGKILL)
        process.wait(timeout=60)
        now = securities(box)
        changed = [key for key in keys() if now[key] != locked[key]]
        widened_by_kills += bool(changed)
        entries = journaled(box)
        for key in changed:
            ensure(f"HKEY_LOCAL_MACHINE\\{key}" in entries, f"kill {kill}: {key} changed but not journaled")
        if changed:
            debug = debug_text_on_disk(box)
            for key in changed:
                ensure(f"need change acl for {key}\n" in debug, f"kill {kill}: Debug.log on disk lacks {key}")
        # What the next run finds and must put back.
        pending = entries
        run = tool.run(box, "-s")
        ensure_equal(run.exit_code, 0, f"exit code of the run after kill {kill}")
        ensure_equal(securities(box), locked, f"keys after the run that followed kill {kill}")
        ensure_equal(journaled(box), set(), f"journal after the run that followed kill {kill}")
        summary = summary_of(box)
        ensure_equal(len(summary["services"]), COUNT, f"services reported after kill {kill}")
        ensure_equal(set(summary["restoredKeys"]), pending, f"restored keys after kill {kill}")
        debug = tool.logs(box).debug_text()
        for name in pending:
            ensure(RESTORED.format(name) in debug, f"no restore line for {name} after kill {kill}")
    print(f"interrupted: {widened_by_kills} of {KILLS} kills left keys widened; a whole run took {length:.1f} s")


@scenario("interrupted: in a 64-bit prefix the 64-bit build puts back a key journaled in the 64-bit view",
          arch="win64")
def journal_in_the_64bit_view(box):
    dll = "%SystemRoot%\\system32\\karvlocked.dll"
    box.unix("C:\\windows\\system32\\karvlocked.dll").write_bytes(paths.fixture("netsvc_stub.dll").read_bytes())
    key = f"{SERVICES}\\{PREFIX}000"
    ensure_equal(key_locks(box, "plant", "1", PREFIX, dll).strip(), f"{key}=0", "planting")
    ensure_equal(key_locks(box, "lock", LOCK, key).strip(), f"{key}=0", "locking")
    locked = key_locks(box, "read", key).strip().split("=", 1)[1]
    # As a run killed after the widening leaves it: widened, its original journaled.
    ensure_equal(key_locks(box, "lock", "D:(A;;WD;;;WD)(A;;KA;;;BA)", key).strip(), f"{key}=0", "widening")
    ensure_equal(key_locks(box, "journal", key, locked).strip(), f"{key}=0", "journaling")
    tool.install(box, config="[options]\nClean=1\n")
    run = tool.run(box, "-s")
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(key_locks(box, "read", key).strip(), f"{key}={locked}", "the key after the run")
    ensure_equal(journaled(box), set(), "the journal after the run")
    summary = summary_of(box)
    ensure_equal(summary["build"], "x64", "the build that scanned")
    ensure_equal(summary["restoredKeys"], [f"HKEY_LOCAL_MACHINE\\{key}"], "restored keys")
    ensure_equal([service["registry"] for service in summary["services"]], [key], "services reported")
    ensure(RESTORED.format(f"HKEY_LOCAL_MACHINE\\{key}") in tool.logs(box).debug_text(), "no restore line")
