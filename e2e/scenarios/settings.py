"""Configuration.ini under Wine: settings of any length are read whole, what
the tool does not take as written is named in a notice, and RestartService=1
never starts the service the run reported."""
import json

from harness import paths, plant, tool
from harness.runner import ensure, ensure_equal, scenario

from scenarios import threads
from scenarios.triage import finding


@scenario("settings: a Process list of 1,000 names with the service host last finds the worm thread")
def thousand_names(box):
    ids = threads.start_thread_host(box)
    names = ["p%d.exe" % k for k in range(999)] + ["svchost.exe"]
    command_lines = ["x%d" % k for k in range(999)] + ["-k netsvcs"]
    tool.install(box, "[options]\nExitCodes=1\nProcess=%s\nCmdLine=%s\n" % (":".join(names), ":".join(command_lines)))
    run = tool.run(box)
    ensure_equal(run.exit_code, 1, "exit code (infected, not cleaned)")
    ensure_equal(tool.sweep_removed(run.console), tool.BANNER + threads.console_of(threads.found_line(ids)) + tool.PROMPT,
                 "console bytes")
    summary = json.loads((run.log_dir / "Summary.json").read_text(encoding="utf-8"))
    ensure_equal(summary["wormThreads"], [{"threadId": ids["private"], "processId": ids["pid"]}], "worm threads")
    ensure_equal(len(summary["options"]["Process"]), len(":".join(names)), "Process as recorded")
    ensure_equal(summary["notices"], [], "notices")


@scenario("settings: an unknown key, a flag that is not 0 or 1 and a short DebugLogKey give notices, not warnings")
def notices(box):
    tool.install(box, "[options]\nExitCodes=1\nClean=yes\nColour=blue\nDebugLogKey=%s\n" % ("ab" * 127))
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code (clean)")
    lines = ["Configuration.ini: Clean=yes is not 1, so Clean is off.",
             "Configuration.ini: the key Colour is not known, so it is ignored.",
             "Configuration.ini: DebugLogKey is not 256 hexadecimal digits, so Debug.log is enciphered with the "
             "built-in key."]
    console = run.console.decode("latin-1").replace("\r\n", "\n")
    ensure(console.startswith("".join(line + "\n" for line in lines) + "Scanning, please wait...\n"),
           f"console: {console[:400]!r}")
    ensure(tool.VERDICT in console, "no clean verdict")
    summary = json.loads((run.log_dir / "Summary.json").read_text(encoding="utf-8"))
    ensure_equal(summary["notices"], lines, "notices")
    ensure_equal(summary["warnings"], [], "warnings")
    # The built-in key really is the one used: the package's reader opens the log without one.
    ensure(lines[2] + "\n" in run.debug_text(), "Debug.log does not hold the notice")


@scenario("settings: RestartService=1 leaves the service this run reported stopped, its library not cleaned")
def reported_service_not_restarted(box):
    # Hidden and read-only, so reported; no engine beside the tool, so not cleaned.
    dll = "C:\\windows\\system32\\karvrestartworm.dll"
    box.unix(dll).write_bytes(plant.unsigned_library().read_bytes())
    plant.set_attributes(box, dll, "hidden", "readonly")
    tool.install(box, config="[options]\nClean=1\nRestartService=1\n")
    box.wine(paths.fixture("create_service_and_run.exe"), "C:\\work\\service.txt", "KarvRestartWorm",
             "Karvelon Restart Worm", "C:\\windows\\system32\\svchost.exe -k netsvcs",
             "%SystemRoot%\\system32\\karvrestartworm.dll", "--", "C:\\work\\KarvelonRemover.exe", timeout=180)
    seen = dict(line.split("=", 1) for line in (box.work / "service.txt").read_text().splitlines())
    ensure_equal((seen["create"], seen["state_before"], seen["exit"]), ("0", "1", "0"),
                 "service created, stopped before the run, tool exit code")
    ensure_equal(seen["state_after"], "1", "service state after the run (1: stopped)")
    logs = tool.logs(box)
    ensure(finding("Hidden File", "KarvRestartWorm", dll) in logs.report_text(), "the service was not reported")
    ensure("Start service" not in logs.report_text(), "a restart message")
    ensure("Service KarvRestartWorm was reported, so it is not started again.\n" in logs.debug_text(),
           "Debug.log does not say why it was not started")
    summary = json.loads((logs.log_dir / "Summary.json").read_text(encoding="utf-8"))
    ensure({"name": "KarvRestartWorm", "displayName": "Karvelon Restart Worm", "started": False,
            "skipped": "reported"} in summary["cleaning"]["services"], f"cleaning.services: {summary['cleaning']}")
