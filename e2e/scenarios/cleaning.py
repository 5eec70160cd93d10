"""Clean=1: the hand-off to the cleanup engine and the restart of services."""
import json

from harness import paths, plant, tool
from harness.runner import ensure, ensure_equal, scenario
from scenarios.triage import finding, plant_netsvcs

ENGINE_LINE = ".\\TestRVX -assign=KARVELON. -GC"
WAIT_NOTICE = b"\r\nWait RVX finish clean...\r\n"


def engine_command_line(box):
    path = box.work / "rvx_command_line.bin"
    return path.read_bytes().decode("utf-16-le") if path.exists() else None


def reset_engine_traces(box):
    for name in ("rvx_command_line.bin", "rvx_finished.txt"):
        (box.work / name).unlink(missing_ok=True)


@scenario("Clean=1 hands every reported library to the engine and waits for it")
def engine_hand_off(box):
    first = plant_netsvcs(box, "KarvEngineA")
    second = plant_netsvcs(box, "KarvEngineB")
    plant_netsvcs(box, "KarvEngineNotReported")
    for dll in (first, second):
        plant.set_attributes(box, dll, "hidden", "readonly")
    tool.install(box, config="[options]\nClean=1\n", engine=True)
    expected = (ENGINE_LINE + f" -GCNAME=KARVELON. -GCPATH=\"{first}\""
                + f" -GCNAME=KARVELON. -GCPATH=\"{second}\"")
    for silent in (False, True):
        what = "silent" if silent else "normal"
        reset_engine_traces(box)
        # Silent on a terminal: after FreeConsole a redirected stdout would still take writes.
        run = tool.run_in_terminal(box, "-s", silent=True) if silent else tool.run(box)
        ensure_equal(run.exit_code, 0, f"exit code, {what}")
        ensure_equal(engine_command_line(box), expected, f"engine command line, {what}")
        # The engine sleeps before it writes this; the tool must have waited.
        ensure((box.work / "rvx_finished.txt").exists(), f"the tool ended before the engine, {what}")
        if silent:
            ensure_equal(run.console, b"", "terminal contents of a silent run")
        else:
            console = tool.sweep_removed(run.console)
            ensure(WAIT_NOTICE + tool.PROMPT in console, f"wait notice before the prompt: {console[-200:]!r}")
        ensure(tool.VERDICT not in run.report_text(), f"verdict given, {what}")

ENGINE_MISSING = ("Warning: the cleanup engine could not be started (C:\\work\\TestRVX.exe [2]), so 1 reported "
                  "library was not cleaned.\n")


@scenario("Clean=1 without the engine: a warning, the run goes on; Clean=0 with it: no engine")
def engine_absent_or_not_asked(box):
    dll = plant_netsvcs(box, "KarvNoEngine")
    plant.set_attributes(box, dll, "hidden", "readonly")
    tool.install(box, config="[options]\nClean=1\nExitCodes=1\n")
    run = tool.run(box)
    ensure_equal(run.exit_code, 1, "exit code without engine: infected, not cleaned")
    ensure(run.console.endswith(tool.PROMPT), "no prompt without the engine")
    ensure(WAIT_NOTICE not in run.console, "wait notice without an engine")
    report = tool.report_sweep_removed(run.report_text())
    # Report.log cuts the warning into lines of 80 units.
    ensure_equal(report, finding("Hidden File", "KarvNoEngine", dll) + ENGINE_MISSING[:80] + "\n" + ENGINE_MISSING[80:] + "\n",
                 "Report.log: the finding, then the warning")
    ensure_equal(tool.sweep_removed(run.console).count(ENGINE_MISSING.replace("\n", "\r\n").encode("ascii")), 1,
                 "the warning on the console")
    summary = json.loads((tool.logs(box).log_dir / "Summary.json").read_bytes().decode("utf-8"))
    ensure_equal(summary["warnings"], [ENGINE_MISSING.rstrip("\n")], "warnings in Summary.json")
    tool.install(box, config="[options]\nClean=0\n", engine=True)
    run = tool.run(box)
    ensure_equal(engine_command_line(box), None, "engine started with Clean=0")
    ensure("Hidden File" in run.report_text(), "the finding is reported with Clean=0")


def restart_run(box, name, display, config):
    tool.install(box, config=config)
    box.wine(paths.fixture("create_service_and_run.exe"), "C:\\work\\service.txt", name, display,
             "C:\\windows\\system32\\svchost.exe -k netsvcs",
             f"%SystemRoot%\\system32\\{name.lower()}.dll", "--", "C:\\work\\KarvelonRemover.exe", timeout=180)
    seen = dict(line.split("=", 1) for line in (box.work / "service.txt").read_text().splitlines())
    ensure_equal(seen["create"], "0", "CreateServiceW")
    ensure_equal(seen["state_before"], "1", "service stopped before the run")
    ensure_equal(seen["exit"], "0", "tool exit code")
    return seen, tool.logs(box).report_text()


@scenario("RestartService=1 starts a stopped automatic netsvcs service")
def service_restart(box):
    for name in ("KarvRestartNo", "KarvRestartYes"):
        box.unix(f"C:\\windows\\system32\\{name.lower()}.dll").write_bytes(plant.unsigned_library().read_bytes())
    seen, report = restart_run(box, "KarvRestartNo", "Karvelon Restart No",
                               "[options]\nClean=1\n")
    # An absent RestartService means 0.
    ensure_equal(seen["state_after"], "1", "started without RestartService=1")
    ensure("Start service" not in report, "restart message without RestartService=1")
    # A new session: the first service is now an old automatic one.
    box.restart_session()
    seen, report = restart_run(box, "KarvRestartYes", "Karvelon Restart Yes",
                               "[options]\nClean=1\nRestartService=1\n")
    ensure("\nStart service : Karvelon Restart Yes\n\n" in report, f"no restart message: {report!r}")
    ensure_equal(seen["state_after"], "4", "service state after the run (4: running)")
