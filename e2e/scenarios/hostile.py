"""Service entries a worm could write to hang the scan or to hide, and two
runs at once: every run ends, with an honest verdict and readable logs."""
from harness import paths, plant, tool
from harness.runner import ensure, ensure_equal, scenario
from scenarios.fleet import run_for_exit_code
from scenarios.foundation import CLEAN_CONSOLE
from scenarios.triage import finding, plant_netsvcs, run_with_locked_key

PIPE = "\\\\.\\pipe\\karvelon"


def found(name):
    return f"Found suspicious service {plant.key_path(name)}\n"


@scenario("ServiceDll naming a pipe whose server never answers: the run ends, the service is listed")
def pipe_library(box):
    ready = box.work / "pipe.txt"
    server = box.start(paths.fixture("pipe_server_never_answers.exe"), PIPE, "C:\\work\\pipe.txt")
    try:
        ensure(box.wait_for_file(ready, 30), "the pipe server did not start")
        plant.service(box, "KarvPipe", service_dll=PIPE)
        tool.install(box)
        run = tool.run(box, timeout=120)
    finally:
        box.kill()
        server.wait(timeout=30)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(tool.sweep_removed(run.console), CLEAN_CONSOLE, "console bytes")
    log = run.debug_text()
    ensure(f"Service ServiceDll : {PIPE}\n" in log, "the pipe was not checked")
    ensure(found("KarvPipe") in log, "a pipe was taken for a signed library")
    ensure("End SetSuspiciousFileList()\n" in log, "the service scan did not end")


@scenario("ServiceDll naming the console device, run from a console: the run ends, no key is read by the scan")
def console_library(box):
    plant.service(box, "KarvCon", service_dll="CON")
    plant.service(box, "KarvConin", service_dll="CONIN$")
    tool.install(box)
    run = tool.run_in_terminal(box, timeout=120)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure(run.console.startswith(tool.BANNER) and run.console.endswith(tool.PROMPT),
           f"console: {run.console!r}")
    log = run.debug_text()
    for name in ("KarvCon", "KarvConin"):
        ensure(found(name) in log, f"{name}: the console device was taken for a signed library")


@scenario("locked key whose DACL fills 64 KB: read through the owner's allow alone, reported, DACL put back")
def padded_dacl(box):
    name = "KarvPadded"
    dll = plant_netsvcs(box, name)
    # 8 + 20 + 24 + 3274 * 20 = 65,532 bytes: the deny gone and the tool's
    # allow added, the widened DACL would need 65,536.
    dacl = "D:(D;;0x19;;;WD)(A;;0x60000;;;BA)+3274x(A;;KR;;;SY)"
    console, seen = run_with_locked_key(box, plant.key_path(name), dacl)
    ensure_equal(seen["after"], seen["locked"], "key security after the run")
    ensure_equal(seen["read_after"], "5", "reading after the run")
    ensure(f"The key {plant.key_path(name)} cannot be checked!".encode() not in console, f"console: {console!r}")
    ensure_equal(tool.report_sweep_removed(tool.logs(box).report_text()), finding("Hidden registry", name, dll),
                 "Report.log")


@scenario("two runs at once: the second leaves everything to the first")
def two_runs(box):
    name = "KarvTwoRuns"
    plant_netsvcs(box, name)
    second = {}

    def stamps():
        logs = tool.logs(box).log_dir
        return [(path.stat().st_mtime_ns, path.stat().st_size) for path in (logs / "Report.log", logs / "Debug.log")]

    def start_second():
        second["before"] = stamps()
        second["run"] = tool.run(box, timeout=60)
        second["after"] = stamps()
        second["report"] = tool.logs(box).report_bytes()

    tool.install(box)
    first = tool.run_in_terminal(box, while_waiting=start_second)
    ensure_equal(second["run"].exit_code, 0, "exit code of the second run")
    ensure_equal(second["run"].console, tool.ANOTHER_RUN, "console of the second run")
    ensure_equal(first.exit_code, 0, "exit code of the first run")
    ensure_equal(tool.sweep_removed(first.console), CLEAN_CONSOLE, "console of the first run")
    # The first run's logs are whole: the second did not write either.
    ensure_equal(second["after"], second["before"], "log files' time and size around the second run")
    ensure_equal(tool.logs(box).report_bytes(), second["report"], "Report.log changed after the second run")
    log = first.debug_text()
    ensure(f"Check service {plant.key_path(name)}\n" in log and "End SetSuspiciousFileList()\n" in log,
           "Debug.log of the first run")


LOCK_NAME = "Global\\KarvelonRemover.Run"


def run_beside_squatter(box, *objects):
    """Starts hold_named_objects with (kind, name) pairs, then the tool with
    ExitCodes=1 through a Windows parent: (whole exit code, console bytes)."""
    ready = box.work / "squat.txt"
    args = [part for pair in objects for part in pair]
    squatter = box.start(paths.fixture("hold_named_objects.exe"), "C:\\work\\squat.txt", *args)
    try:
        ensure(box.wait_for_file(ready, 30), "the squatter did not start")
        made = ready.read_text().splitlines()
        ensure_equal(made, [f"{kind} {name} 0" for kind, name in objects], "objects the squatter made")
        tool.install(box, config="[options]\nExitCodes=1\n")
        return run_for_exit_code(box)
    finally:
        box.kill()
        squatter.wait(timeout=30)


def lock_refused(box, code, console, line):
    ensure_equal(code, 1618, "exit code with ExitCodes=1")
    ensure_equal(console, line, "console of the refused run")
    ensure(not tool.logs(box).log_dir.exists(), "the refused run wrote logs")


# Wine 8 has no private namespaces (of their calls kernel32 exports only a
# stub CreateBoundaryDescriptorW), so the lock is the global mutex here.
@scenario("events squatting the run lock's names: the run refuses with the lock's name, the error and 1618")
def lock_squatted_by_events(box):
    name = "KarvSquatted"
    plant_netsvcs(box, name)
    code, console = run_beside_squatter(box, ("event", LOCK_NAME), ("event", "KarvelonRemover.Run"))
    lock_refused(box, code, console,
                 b"The run lock Global\\KarvelonRemover.Run could not be taken [6]; "
                 b"KarvelonRemover does not run without it.\r\n")


@scenario("a mutex of the run lock's name owned by a user who is no administrator: the run refuses and says so")
def lock_squatted_by_stranger(box):
    code, console = run_beside_squatter(box, ("mutex", LOCK_NAME))
    lock_refused(box, code, console,
                 b"The run lock Global\\KarvelonRemover.Run is held by someone who is not an administrator; "
                 b"KarvelonRemover does not run while it is.\r\n")
