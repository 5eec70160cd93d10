"""Fleet use: ZelvaneLog\\Summary.json read back with a JSON parser and held
against both logs, the exit codes that ExitCodes=1 gives under Wine, and
what a run says when its logs or its record cannot be written or it is killed."""
import datetime
import json
import os
import re
import signal
import subprocess
import time

from harness import paths, plant, records, tool
from harness.runner import ensure, ensure_equal, scenario
from scenarios import hooks, threads
from scenarios.triage import console_of, finding, plant_netsvcs

FIELDS = ["schemaVersion", "version", "build", "runId", "computerName", "startTime", "endTime", "windowsVersion",
          "settingsFile", "options", "warnings", "notices", "services", "wormThreads", "hookedExports", "notChecked",
          "cleaning", "restoredKeys", "verdict", "exitCode"]
LOGS_LOST = b"Warning: the logs cannot be written in C:\\work\\ZelvaneLog, so this run leaves no report.\r\n"
RECORD_LOST = b"Warning: the run record C:\\work\\ZelvaneLog\\Summary.json could not be written.\r\n"
CLEANING_FIELDS = ["threads", "engineRuns", "filesNotHanded", "services"]
TIME = "%Y-%m-%dT%H:%M:%SZ"


def version():
    return (paths.REPO / "VERSION").read_text().strip()


def summary_of(box):
    """Summary.json parsed, after the checks that hold for every run."""
    log_dir = tool.logs(box).log_dir
    ensure(not (log_dir / "Summary.json.tmp").exists(), "the temporary file was left behind")
    data = (log_dir / "Summary.json").read_bytes()
    ensure(not data.startswith(b"\xef\xbb\xbf"), "Summary.json starts with a byte-order mark")
    summary = json.loads(data.decode("utf-8"))
    ensure_equal(list(summary), FIELDS, "Summary.json's fields")
    records.ensure_fits_schema(summary)
    ensure_equal(list(summary["cleaning"]), CLEANING_FIELDS, "the cleaning record's fields")
    ensure_equal(summary["version"], version(), "version")
    ensure_equal(summary["build"], "x86", "build")
    ensure(re.fullmatch(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}", summary["runId"]),
           f"run id {summary['runId']!r}")
    return summary


def debug_lines(run):
    return run.debug_text().split("\n")


@scenario("summary: a silent run on a stock prefix writes a Summary.json that matches both logs")
def stock_summary(box):
    tool.install(box)
    before = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0, tzinfo=None)
    run = tool.run_in_terminal(box, "-s", silent=True)
    after = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    ensure_equal(run.exit_code, 0, "exit code without ExitCodes")
    summary = summary_of(box)
    start = datetime.datetime.strptime(summary["startTime"], TIME)
    end = datetime.datetime.strptime(summary["endTime"], TIME)
    ensure(before <= start <= end <= after, f"times {start} {end} outside the run ({before} to {after})")
    _, name, _ = box.wine("cmd", "/c", "echo %COMPUTERNAME%")
    ensure_equal(summary["computerName"], name.decode("ascii").strip(), "computer name")
    ensure(summary["windowsVersion"] in debug_lines(run), f"version line {summary['windowsVersion']!r} not in Debug.log")
    ensure_equal(summary["options"], {"silent": True, "Clean": 0, "RestartService": 0,
                                      "Process": "svchost.exe:services.exe", "CmdLine": "-k netsvcs:",
                                      "ExitCodes": 0, "EventLog": 1}, "options")
    ensure_equal(summary["settingsFile"], None, "settings file without Configuration.ini")
    # The tool learns Wine's start frames: no warning, and the verdict, as Report.log holds it.
    ensure_equal(summary["warnings"], [], "warnings")
    ensure_equal(tool.report_sweep_removed(run.report_text()), tool.VERDICT_REPORT, "Report.log")
    for kind in ("services", "wormThreads", "hookedExports", "notChecked"):
        ensure_equal(summary[kind], [], kind)
    ensure_equal(summary["cleaning"], {"threads": [], "engineRuns": [], "filesNotHanded": [], "services": []},
                 "cleaning")
    ensure_equal((summary["verdict"], summary["exitCode"]), ("clean", 0), "verdict and exit code")


@scenario("summary: a planted service and a process with patched exports are listed as Report.log shows them")
def findings_summary(box):
    dll = plant_netsvcs(box, "KarvSummary")
    plant.set_attributes(box, dll, "hidden", "readonly")
    run, pid, _ = hooks.run_with_patched_fixture(box, "[options]\nExitCodes=1\n")
    ensure_equal(run.exit_code, 1, "exit code: infected, not cleaned")
    summary = summary_of(box)
    report = run.report_text()
    ensure(finding("Hidden File", "KarvSummary", dll) in report, "Report.log lacks the finding")
    ensure_equal(summary["services"], [{"registry": plant.key_path("KarvSummary"), "file": dll, "sign": "hiddenFile"}],
                 "services")
    # Every hooked line of the console, process by process, and nothing else.
    listed = [(h["processId"], h["imagePath"], h["export"]) for h in summary["hookedExports"]]
    shown = [(process, path, line.strip().split(" ")[0]) for process, path, lines in tool.sweep(run.console)
             for line in lines]
    ensure_equal(listed, shown, "hooked exports against the console")
    ensure(("sendto" in [h[2] for h in listed if h[0] == pid]), f"the fixture's sendto is not listed: {listed}")
    ensure(all("restored" not in h for h in summary["hookedExports"]), "a restore is reported without Clean")
    ensure_equal((summary["verdict"], summary["exitCode"]), ("infected", 1), "verdict and exit code")


@scenario("exit codes: ExitCodes=1 gives 0 clean, 1 not cleaned, 2 cleaned; without the key 0")
def exit_codes(box):
    stock = "[options]\nExitCodes=1\n"
    tool.install(box, config=stock)
    ensure_equal(tool.run(box, "-s").exit_code, 0, "stock prefix")
    ensure_equal(summary_of(box)["verdict"], "clean", "verdict on a stock prefix")
    dll = plant_netsvcs(box, "KarvExitCode")
    plant.set_attributes(box, dll, "hidden", "readonly")
    for config, engine, code in ((stock, False, 1),
                                 (stock + "Clean=1\n", False, 1),  # the engine is missing
                                 (stock + "Clean=1\n", True, 2),
                                 ("[options]\nClean=1\n", True, 0),
                                 ("[options]\nExitCodes=yes\n", False, 0)):
        tool.install(box, config=config, engine=engine)
        if not engine:
            (box.work / "TestRVX.exe").unlink(missing_ok=True)
        run = tool.run(box, "-s")
        what = f"{config!r} engine={engine}"
        ensure_equal(run.exit_code, code, f"exit code, {what}")
        summary = summary_of(box)
        ensure_equal((summary["verdict"], summary["exitCode"]), ("infected", code), f"summary, {what}")
        runs = summary["cleaning"]["engineRuns"]
        if "Clean=1" in config:
            # The substitute engine ends with 0; one that never started has no exit code.
            line = f".\\TestRVX -assign=KARVELON. -GC -GCNAME=KARVELON. -GCPATH=\"{dll}\""
            ensure_equal(runs, [{"started": engine, "files": [dll], "commandLine": line, "exitCode": 0 if engine else None}],
                         f"engine runs, {what}")


def run_for_exit_code(box, *args, timeout=60):
    """The tool's whole exit code, as a Windows parent reads it; and its console."""
    result = box.work / "exit.txt"
    result.unlink(missing_ok=True)
    _, out, _ = box.wine(paths.fixture("admin_exit_code.exe"), "C:\\work\\exit.txt", "--",
                         "C:\\work\\KarvelonRemover.exe", *args, timeout=timeout)
    return int(result.read_text().strip().split("=")[1]), out


@scenario("exit codes: a run refused because another is in progress gives 1618 with ExitCodes=1, else 0")
def refused_run(box):
    second = {}

    def start_second():
        for config, code in (("[options]\nExitCodes=1\n", 1618), ("[options]\n", 0)):
            (box.work / "Configuration.ini").write_bytes(config.replace("\n", "\r\n").encode("ascii"))
            second[code] = run_for_exit_code(box)
        second["summary"] = (tool.logs(box).log_dir / "Summary.json").exists()

    tool.install(box)
    first = tool.run_in_terminal(box, while_waiting=start_second)
    ensure_equal(first.exit_code, 0, "exit code of the first run")
    for code in (1618, 0):
        ensure_equal(second[code], (code, tool.ANOTHER_RUN), "exit code and console of the refused run")
    # The first run wrote its summary before it waited for the key; the refused ones left it alone.
    ensure(second["summary"], "the first run's Summary.json was not there while it waited")
    ensure_equal(summary_of(box)["verdict"], "clean", "the first run's summary")


@scenario("exit codes: a worm thread found and terminated gives 2, and the summary lists both")
def worm_thread_cleaned(box):
    ids = threads.start_thread_host(box)
    try:
        tool.install(box, config="[options]\nClean=1\nExitCodes=1\n")
        run = tool.run(box, "-s")
        still = threads.running(box)
    finally:
        box.kill()
    ensure_equal(run.exit_code, 2, "exit code: infected, every thread terminated")
    ensure(threads.found_line(ids) in run.report_text(), "Report.log lacks the worm thread")
    ensure_equal(still["private"], False, "the worm thread still runs")
    summary = summary_of(box)
    ensure_equal(summary["wormThreads"], [{"threadId": ids["private"], "processId": ids["pid"]}], "worm threads")
    ensure_equal(summary["cleaning"]["threads"], [{"threadId": ids["private"], "terminated": True}], "terminations")
    ensure_equal((summary["verdict"], summary["exitCode"]), ("infected", 2), "verdict and exit code")


@scenario("exit codes: a service key that cannot be checked gives 3, and the summary holds the warning")
def incomplete_scan(box):
    name = "KarvUncheckable"
    plant_netsvcs(box, name)
    tool.install(box, config="[options]\nExitCodes=1\n")
    # Only taking ownership would open this key, and Wine does not honour that privilege (see triage).
    box.wine(paths.fixture("lock_key_and_run.exe"), "C:\\work\\lock.txt", plant.key_path(name),
             "O:SYD:(D;;0x19;;;WD)(A;;RC;;;WD)", "--", "C:\\work\\KarvelonRemover.exe", "-s", timeout=180)
    seen = dict(line.split("=", 1) for line in (box.work / "lock.txt").read_text().splitlines())
    ensure_equal(seen["read_while_locked"], "5", "the locked key could still be read")
    ensure_equal(seen["exit"], "3", "exit code: nothing found, the scan incomplete")
    ensure_equal(tool.report_sweep_removed(tool.logs(box).report_text()), tool.INCOMPLETE_REPORT, "Report.log")
    summary = summary_of(box)
    ensure_equal(summary["warnings"], [tool.INCOMPLETE.rstrip("\r\n")], "warnings")
    ensure_equal((summary["verdict"], summary["exitCode"]), ("incomplete", 3), "verdict and exit code")


@scenario("package: the commented Configuration.ini gives every default but ExitCodes=1, Debug.log under the built-in key")
def packaged_configuration(box):
    tool.install(box)
    ini = (paths.REPO / "deploy" / "Configuration.ini").read_text()
    (box.work / "Configuration.ini").write_bytes(ini.replace("\n", "\r\n").encode("ascii"))
    run = tool.run(box, "-s")
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(summary_of(box)["options"], {"silent": True, "Clean": 0, "RestartService": 0,
                                              "Process": "svchost.exe:services.exe", "CmdLine": "-k netsvcs:",
                                              "ExitCodes": 1, "EventLog": 1}, "options")
    ensure(tool.VERDICT in run.debug_text(), "Debug.log does not read with the built-in key")
    ensure_equal(summary_of(box)["settingsFile"], "C:\\work\\Configuration.ini", "settings file")
    ensure("Settings file: [C:\\work\\Configuration.ini]\n" in run.debug_text(), "Debug.log names the settings file")


@scenario("outputs: a file named ZelvaneLog in the way: both warnings at once, the scan, exit code 4")
def logs_in_the_way(box):
    tool.install(box, config="[options]\nExitCodes=1\n")
    (box.work / "ZelvaneLog").write_bytes(b"in the way")
    run = tool.run(box)
    ensure_equal(run.exit_code, 4, "exit code")
    ensure_equal(tool.sweep_removed(run.console), LOGS_LOST + RECORD_LOST + tool.BANNER + tool.VERDICT_CONSOLE + tool.PROMPT,
                 "console bytes")
    ensure_equal((box.work / "ZelvaneLog").read_bytes(), b"in the way", "the file in the way")


def fill(folder):
    """Writes a file into `folder` until its file system has no byte left."""
    with open(folder / "filler", "wb", buffering=0) as filler:
        for size in (1 << 20, 1 << 12, 1):
            try:
                while True:
                    filler.write(b"\0" * size)
            except OSError:
                pass


@scenario("outputs: a full disk as the working folder: both warnings, no Summary.json, exit code 4")
def full_disk(box):
    tool.install(box, config="[options]\nExitCodes=1\n")
    saved = {name: (box.work / name).read_bytes() for name in ("KarvelonRemover.exe", "Configuration.ini")}
    size = sum(len(data) for data in saved.values()) + (256 << 10)
    # A small tmpfs over C:\work (the runner works as root).
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(box.work)], check=True)
    try:
        for name, data in saved.items():
            (box.work / name).write_bytes(data)
        fill(box.work)
        run = tool.run(box)
        left = sorted(p.name for p in (box.work / "ZelvaneLog").iterdir()) if (box.work / "ZelvaneLog").is_dir() else None
        summary_there = (box.work / "ZelvaneLog" / "Summary.json").exists()
    finally:
        box.kill()
        subprocess.run(["umount", "-l", str(box.work)], check=True)
    ensure_equal(run.exit_code, 4, "exit code")
    ensure(tool.sweep_removed(run.console).startswith(LOGS_LOST + RECORD_LOST + tool.BANNER),
           f"console: {run.console[:300]!r}")
    ensure_equal(run.console.count(RECORD_LOST), 1, "record warnings")
    ensure(not summary_there, f"a Summary.json on a full disk; ZelvaneLog holds {left}")


def start_thread_crowd(box, count):
    """Starts C:\\work\\crowd\\busyhost.exe with `count` idle threads; its pid."""
    folder = box.unix("C:\\work\\crowd")
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "busyhost.exe").write_bytes(paths.fixture("admin_thread_crowd.exe").read_bytes())
    box.start("C:\\work\\crowd\\busyhost.exe", str(count), "C:\\work\\crowd.txt")
    ensure(box.wait_for_file(box.work / "crowd.txt", 60), "the thread crowd did not start")
    return int((box.work / "crowd.txt").read_text().strip().split("=")[1])


@scenario("outputs: a run killed during the thread scan keeps its report, and its record says running")
def killed_run(box):
    ids = threads.start_thread_host(box)
    try:
        # After the worm's host the scan reads a process of many threads: the kill lands there.
        start_thread_crowd(box, 400)
        tool.install(box, config="[options]\nProcess=svchost.exe:busyhost.exe\nCmdLine=-k netsvcs:\n")
        out = box.root / "killed.out"
        with open(out, "wb") as console:
            process = subprocess.Popen([box.wine_loader, "KarvelonRemover.exe"], cwd=box.work, env=box.env,
                                       stdin=subprocess.DEVNULL, stdout=console, stderr=subprocess.DEVNULL)
        found = threads.console_of(threads.found_line(ids))
        deadline = time.monotonic() + 120
        while found not in out.read_bytes() and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        os.kill(process.pid, signal.SIGKILL)
        process.wait(timeout=30)
        shown = out.read_bytes()
    finally:
        box.kill()
    ensure_equal(shown, tool.BANNER + found, "what the console showed before the kill")
    ensure_equal(console_of(tool.logs(box).report_text()), found, "Report.log against the console")
    summary = json.loads((tool.logs(box).log_dir / "Summary.json").read_bytes().decode("utf-8"))
    ensure_equal((summary["verdict"], summary["endTime"], summary["exitCode"]), ("running", None, None),
                 "the record of the killed run")
    ensure_equal(summary["wormThreads"], [], "worm threads in the record of the start")
