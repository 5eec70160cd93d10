"""What a cleaning leaves for the incident responder and the collector: the
engine's command line and exit code, each hook's bytes and where its jump
led, in Summary.json (which fits its schema) and in Debug.log (which both
readers print alike, and which a wrong key prints nothing of)."""
import json

from harness import paths, plant, records, tool
from harness.runner import ensure, ensure_equal, scenario
from scenarios import hooks
from scenarios.cleaning import ENGINE_LINE
from scenarios.triage import plant_netsvcs

WRONG_KEY = "a5" * 128
WRONG_KEY_MESSAGE = b"This does not look like a Debug.log of KarvelonRemover read with the right key.\n"


def version():
    return (paths.REPO / "VERSION").read_text().strip()


@scenario("records: a cleaning run keeps the engine's command line and exit code and each hook's bytes and jump target")
def cleaning_record(box):
    dll = plant_netsvcs(box, "KarvRecords")
    plant.set_attributes(box, dll, "hidden", "readonly")
    tool.install(box, engine=True)
    run, lines, seen = hooks.run_beside(box, hooks.FIXTURE, "[options]\nClean=1\n")
    pid = int(lines[0])
    ensure_equal(seen, {"sendto": "restored", "DnsQuery_A": "restored"}, "the fixture's bytes after the run")
    summary = json.loads((run.log_dir / "Summary.json").read_bytes().decode("utf-8"))
    records.ensure_fits_schema(summary)
    command_line = ENGINE_LINE + f" -GCNAME=KARVELON. -GCPATH=\"{dll}\""
    ensure_equal([(r["commandLine"], r["exitCode"]) for r in summary["cleaning"]["engineRuns"]], [(command_line, 0)],
                 "the engine runs' command lines and exit codes")
    hooked = [entry for entry in summary["hookedExports"] if entry["processId"] == pid]
    ensure_equal([entry["export"] for entry in hooked], ["sendto", "DnsQuery_A"], "the fixture's hooked exports")
    debug = run.debug_text()
    ensure(f"Cleanup engine command line: {command_line}\nCleanup engine exit code: 0\n" in debug,
           "Debug.log lacks the engine's command line and exit code")
    for entry in hooked:
        ensure(entry["foundBytes"].startswith("e9") and entry["foundBytes"] != entry["fileBytes"],
               f"bytes of {entry['export']}: {entry}")
        target = entry["jumpTarget"]
        # Both jumps lead to the fixture's one routine in its own image (Wine names
        # the file mapped there as Windows does).
        ensure(target is not None and target["module"] == hooks.FIXTURE, f"jump of {entry['export']}: {target}")
        ensure_equal(target["address"], hooked[0]["jumpTarget"]["address"], f"where {entry['export']} leads")
        ensure_equal(entry["restored"], True, f"{entry['export']} restored")
        shown = target["address"] + " in " + (target["module"] or "no mapped file")
        line = (f"Hooked {entry['export']} in process [{pid}]: found bytes {entry['foundBytes']}, "
                f"file bytes {entry['fileBytes']}, jump target {shown}\n")
        ensure(line in debug, f"Debug.log lacks {line!r}")
    ensure_equal(records.read_both(run.debug_path())[0], 0, "both readers with the built-in key")
    ensure_equal(records.read_both(run.debug_path(), "--key", WRONG_KEY), (2, b""), "both readers with a wrong key")


@scenario("records: ReadDebugLog.exe prints nothing with a wrong key and names its version; both readers agree on every key option")
def readers_agree(box):
    key = "5a" * 128
    tool.install(box, config=f"[options]\nDebugLogKey={key}\n")
    run = tool.run(box, "-s")
    ini = box.work / "Configuration.ini"
    for options, code in ((("--config", ini), 0), (("--key", key), 0), ((), 2), (("--key", WRONG_KEY), 2)):
        got, out = records.read_both(run.debug_path(), *options)
        ensure_equal(got, code, f"exit code of both readers with {options}")
        ensure((tool.VERDICT.encode() in out) == (code == 0), f"output with {options}: {out[:120]!r}")
    (box.work / "ReadDebugLog.exe").write_bytes((paths.BUILD / "win32" / "ReadDebugLog.exe").read_bytes())
    code, out, err = box.wine("ReadDebugLog.exe", "ZelvaneLog\\Debug.log", "--key", WRONG_KEY, check=False)
    ensure_equal((code, out, err.replace(b"\r\n", b"\n")), (2, b"", WRONG_KEY_MESSAGE), "ReadDebugLog.exe with a wrong key")
    code, out, _ = box.wine("ReadDebugLog.exe", "--version", check=False)
    ensure_equal((code, out), (0, f"ReadDebugLog {version()}\r\n".encode()), "ReadDebugLog.exe --version")
