"""The hook sweep: a process with patched sendto and DnsQuery_A is reported,
restored with Clean=1, and a stock prefix shows no hook at all."""
from harness import paths, tool
from harness.runner import ensure, ensure_equal, scenario

FIXTURE = "patch_exports.exe"


def run_with_patched_fixture(box, config):
    """Starts the fixture from C:\\work, runs the tool while it is patched and
    returns the tool's run, the fixture's id and what the fixture saw after."""
    (box.work / FIXTURE).write_bytes(paths.fixture(FIXTURE).read_bytes())
    state, done, result = box.work / "state.txt", box.work / "done.txt", box.work / "result.txt"
    fixture = box.start("C:\\work\\" + FIXTURE, "C:\\work\\state.txt", "C:\\work\\done.txt", "C:\\work\\result.txt")
    try:
        ensure(box.wait_for_file(state, 60), "the fixture did not start")
        lines = state.read_text().splitlines()
        ensure_equal(lines[1:], ["patched"], "fixture state")
        tool.install(box, config=config)
        run = tool.run(box)
        done.write_text("done\n")
        ensure(box.wait_for_file(result, 30), "the fixture did not report its bytes")
        seen = dict(line.split("=") for line in result.read_text().splitlines())
    finally:
        box.kill()
        fixture.wait(timeout=30)
    return run, int(lines[0]), seen


def fixture_lines(run, pid):
    processes = [entry for entry in tool.sweep(run.console) if entry[0] == pid]
    ensure_equal(len(processes), 1, f"Checking Process lines of the fixture ({pid}) in {run.console[-2000:]!r}")
    ensure(processes[0][1].lower().endswith("\\" + FIXTURE), f"the fixture's path: {processes[0][1]!r}")
    return processes[0][2]


@scenario("hook sweep, Clean=0: the fixture's sendto and DnsQuery_A are reported and stay patched")
def hooks_reported(box):
    run, pid, seen = run_with_patched_fixture(box, None)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(fixture_lines(run, pid), ["\tsendto hooked... ", "\tDnsQuery_A hooked... "], "the fixture's lines")
    ensure_equal(seen, {"sendto": "patched", "DnsQuery_A": "patched"}, "the fixture's bytes after the run")
    report = run.report_text()
    ensure("\tsendto hooked... \n\n\tDnsQuery_A hooked... \n\n" in report, f"Report.log: {report[-600:]!r}")
    # Hooks take no part in the verdict: it is there unless a warning withheld it.
    ensure(report.endswith(tool.VERDICT + "\n") == (tool.FRAMES_WARNING_REPORT not in report),
           f"verdict at the end of Report.log: {report[-200:]!r}")
    ensure("\tsendto hooked... \n" in run.debug_text(), "Debug.log lacks the finding")


@scenario("hook sweep, Clean=1: both entries are restored and reported clean OK")
def hooks_restored(box):
    run, pid, seen = run_with_patched_fixture(box, "[options]\nClean=1\n")
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(fixture_lines(run, pid), ["\tsendto hooked... clean OK", "\tDnsQuery_A hooked... clean OK"],
                 "the fixture's lines")
    ensure_equal(seen, {"sendto": "restored", "DnsQuery_A": "restored"}, "the fixture's bytes after the run")


@scenario("hook sweep on a stock prefix: every process named once, no hooked line")
def hooks_stock_prefix(box):
    tool.install(box)
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    swept = tool.sweep(run.console)
    ensure(b"hooked" not in run.console, f"a hook on a stock prefix: {run.console[-1500:]!r}")
    ids = [pid for pid, _, _ in swept]
    ensure_equal(len(ids), len(set(ids)), "processes named more than once")
    names = [path.lower().rsplit("\\", 1)[-1] for _, path, _ in swept]
    for name in ("karvelonremover.exe", "services.exe", "explorer.exe", "rpcss.exe", "plugplay.exe"):
        ensure_equal(names.count(name), 1, f"{name} among {names}")
    ensure_equal(names.count("winedevice.exe"), 2, f"winedevice.exe among {names}")
    verdict = b"" if tool.FRAMES_WARNING_CONSOLE in run.console else b"Congratulations! Your system is clean!\r\n"
    ensure(run.console.endswith(verdict + tool.PROMPT), "verdict and prompt")
