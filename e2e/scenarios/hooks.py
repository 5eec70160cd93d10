"""The hook sweep: a process with patched sendto and DnsQuery_A is reported,
restored with Clean=1, and a stock prefix shows no hook at all; a library
whose file was replaced while it is loaded is left alone, and the logs say
why."""
import json

from harness import paths, tool
from harness.runner import ensure, ensure_equal, scenario

FIXTURE = "patch_exports.exe"
REPLACED = "hook_replaced_library.exe"


class Fixture:
    """A fixture program started from C:\\work as `name` with `arguments` and
    then its own state, done and result files."""

    def __init__(self, box, name, source, *arguments):
        self.name = name
        (box.work / name).write_bytes(source.read_bytes())
        stem = name.rsplit(".", 1)[0]
        self.state, self.done, self.result = (box.work / f"{stem}-{what}.txt" for what in ("state", "done", "result"))
        self.process = box.start("C:\\work\\" + name, *arguments,
                                 *("C:\\work\\" + path.name for path in (self.state, self.done, self.result)))
        self.box = box

    def started(self):
        """The state's lines, once the fixture has written them."""
        ensure(self.box.wait_for_file(self.state, 60), f"{self.name} did not start")
        lines = self.state.read_text().splitlines()
        ensure(not any(line.startswith("error") for line in lines), f"{self.name}: {lines}")
        return lines

    def finish(self):
        """What the fixture saw once told to end (name=value lines)."""
        self.done.write_text("done\n")
        ensure(self.box.wait_for_file(self.result, 30), f"{self.name} did not report its bytes")
        return dict(line.split("=") for line in self.result.read_text().splitlines())


def run_beside(box, fixture, config, *arguments):
    """Starts a fixture, runs the tool once the fixture has written its
    state, and returns the tool's run, the state's lines and what the
    fixture saw after the run (name=value lines)."""
    started = Fixture(box, fixture, paths.fixture(fixture), *arguments)
    try:
        lines = started.started()
        tool.install(box, config=config)
        run = tool.run(box)
        seen = started.finish()
    finally:
        box.kill()
        started.process.wait(timeout=30)
    return run, lines, seen


def run_with_patched_fixture(box, config):
    """The tool's run beside the patching fixture, the fixture's id and what it saw after."""
    run, lines, seen = run_beside(box, FIXTURE, config)
    ensure_equal(lines[1:], ["patched"], "fixture state")
    return run, int(lines[0]), seen


def not_checked(run):
    """The "notChecked" array of the run's Summary.json."""
    return json.loads((run.log_dir / "Summary.json").read_bytes().decode("utf-8"))["notChecked"]


def fixture_lines(run, pid, name=FIXTURE):
    """The lines after "hooked... " of the process `pid`, named once as `name`."""
    processes = [entry for entry in tool.sweep(run.console) if entry[0] == pid]
    ensure_equal(len(processes), 1, f"Checking Process lines of {name} ({pid}) in {run.console[-2000:]!r}")
    ensure(processes[0][1].lower().endswith("\\" + name), f"the path of {name}: {processes[0][1]!r}")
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
    # Every loaded library's headers equal its file's: all exports were compared.
    ensure_equal(not_checked(run), [], "notChecked on a stock prefix")
    ids = [pid for pid, _, _ in swept]
    ensure_equal(len(ids), len(set(ids)), "processes named more than once")
    names = [path.lower().rsplit("\\", 1)[-1] for _, path, _ in swept]
    for name in ("karvelonremover.exe", "services.exe", "explorer.exe", "rpcss.exe", "plugplay.exe"):
        ensure_equal(names.count(name), 1, f"{name} among {names}")
    ensure_equal(names.count("winedevice.exe"), 2, f"winedevice.exe among {names}")
    verdict = b"" if tool.FRAMES_WARNING_CONSOLE in run.console else b"Congratulations! Your system is clean!\r\n"
    ensure(run.console.endswith(verdict + tool.PROMPT), "verdict and prompt")


def run_with_replaced(box, config, mode, folder="C:\\work\\replaced"):
    """The tool's run beside the fixture whose dnsapi.dll `mode` changes,
    the fixture's id, the library's path as loaded and what the fixture saw."""
    run, lines, seen = run_beside(box, REPLACED, config, folder, mode)
    ensure_equal(lines[2:], ["replaced"], "fixture state")
    ensure_equal(run.exit_code, 0, "exit code")
    return run, int(lines[0]), lines[1], seen


def replaced_lines(run, pid):
    """The hooked lines of the fixture, which is named once."""
    processes = [entry for entry in tool.sweep(run.console) if entry[0] == pid]
    ensure_equal([path.lower().endswith("\\" + REPLACED) for _, path, _ in processes], [True],
                 f"the fixture's sweep lines in {run.console[-1500:]!r}")
    return processes[0][2]


# Wine's dnsapi.dll does not export Query_Main.
DNSAPI_EXPORTS = ("DnsQuery_A", "DnsQuery_W", "DnsQuery_UTF8")


@scenario("hook sweep, Clean=1: a library replaced on disk by another TimeDateStamp over the same bytes is checked and restored, headersAltered")
def hooks_replaced_library(box):
    run, pid, library, seen = run_with_replaced(box, "[options]\nClean=1\n", "stamp")
    ensure_equal(library, "C:\\work\\replaced\\dnsapi.dll", "the library's path as loaded")
    # The content is the loaded image's and the bytes after the five agree: this build, restored.
    ensure_equal(replaced_lines(run, pid), ["\tDnsQuery_A hooked... clean OK"], "the fixture's lines")
    ensure_equal(seen, {"DnsQuery_A": "restored", "DnsQuery_W": "intact"}, "the fixture's bytes after the run")
    debug = run.debug_text()
    for name in DNSAPI_EXPORTS:
        line = f"Export {name} of {library} in process [{pid}] checked by content alone: the loaded headers differ from the file's\n"
        ensure(line in debug, f"Debug.log lacks {line!r}")
    ensure_equal([entry for entry in not_checked(run) if entry["processId"] == pid],
                 [{"processId": pid, "library": library, "reason": "headersAltered"}], "notChecked of the fixture")


def expect_replaced(box, config, mode, hooked, after, reason, folder="C:\\work\\replaced"):
    """The fixture's hooked lines, DnsQuery_A's bytes after the run (and
    DnsQuery_W's intact) and its one notChecked entry, whose library is the
    path as loaded."""
    run, pid, library, seen = run_with_replaced(box, config, mode, folder)
    ensure_equal(replaced_lines(run, pid), hooked, "the fixture's lines")
    ensure_equal(seen, {"DnsQuery_A": after, "DnsQuery_W": "intact"}, "the fixture's bytes after the run")
    ensure_equal([entry for entry in not_checked(run) if entry["processId"] == pid],
                 [{"processId": pid, "library": library, "reason": reason}], "notChecked of the fixture")
    return library


@scenario("hook sweep, Clean=1: a file with the loaded header values whose DnsQuery_A names DnsQuery_W's code is not checked and nothing is written")
def hooks_moved_export(box):
    expect_replaced(box, "[options]\nClean=1\n", "moved-export", [], "patched", "fileDiffersFromImage")


@scenario("hook sweep, Clean=0: one bit of the loaded TimeDateStamp flipped hides no hook, headersAltered")
def hooks_loaded_stamp(box):
    expect_replaced(box, None, "loaded-stamp", ["\tDnsQuery_A hooked... "], "patched", "headersAltered")


@scenario("hook sweep, Clean=1: a library renamed on disk after loading is named, libraryFileMissing")
def hooks_renamed_library(box):
    expect_replaced(box, "[options]\nClean=1\n", "rename", [], "patched", "libraryFileMissing")


@scenario("hook sweep, Clean=1: a library whose path the ANSI code page cannot show is named, libraryPathNotAnsi")
def hooks_non_ansi_library(box):
    # Named in full, as the process reports it.
    library = expect_replaced(box, "[options]\nClean=1\n", "keep", [], "patched", "libraryPathNotAnsi",
                              "C:\\work\\\u0394\u03bf\u03ba\u03b9\u03bc\u03ae")
    ensure_equal(library, "C:\\work\\\u0394\u03bf\u03ba\u03b9\u03bc\u03ae\\dnsapi.dll", "the library's path as loaded")


def expect_write_refused(box, clean):
    """A process whose DACL refuses writing its memory is checked and
    reported (its restore failing), or named where reading is refused too."""
    run, lines, seen = run_beside(box, FIXTURE, "[options]\nClean=1\n" if clean else None, "deny-write")
    ensure_equal(lines[1], "patched", "fixture state")
    pid, write_refused, read_granted = int(lines[0]), lines[2] == "write open refused", lines[3] == "read open granted"
    ensure_equal(run.exit_code, 0, "exit code")
    mine = [entry for entry in not_checked(run) if entry["processId"] == pid]
    if not read_granted:
        # Wine 8 refuses every open of such a process: it is named, never dropped.
        ensure_equal(mine, [{"processId": pid, "library": None, "reason": "processUnreadable"}],
                     f"notChecked of the fixture ({lines[2:]})")
        ensure_equal(seen, {"sendto": "patched", "DnsQuery_A": "patched"}, "the fixture's bytes after the run")
        return
    status = ("clean fail" if write_refused else "clean OK") if clean else ""
    after = "restored" if clean and not write_refused else "patched"
    ensure_equal(fixture_lines(run, pid), [f"\tsendto hooked... {status}", f"\tDnsQuery_A hooked... {status}"],
                 f"the fixture's lines ({lines[2:]})")
    ensure_equal(seen, {"sendto": after, "DnsQuery_A": after}, "the fixture's bytes after the run")
    ensure_equal(mine, [], "notChecked of the fixture")


@scenario("hook sweep, Clean=0: a process whose DACL refuses writing its memory is checked, or named where reading is refused too")
def hooks_write_refused(box):
    expect_write_refused(box, False)


@scenario("hook sweep, Clean=1: a process whose DACL refuses writing its memory is checked and its restore fails, or it is named")
def hooks_write_refused_clean(box):
    expect_write_refused(box, True)
