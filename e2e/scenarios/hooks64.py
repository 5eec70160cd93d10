"""The hook sweep of the 64-bit build in a 64-bit prefix: a 64-bit process and
a 32-bit (WOW64) one patch their own sendto and DnsQuery_A; both are reported
under their own lines, both are restored with Clean=1, and every other
process of the stock prefix is named once with nothing hooked and nothing
left unchecked."""
from harness import paths, tool
from harness.runner import ensure, ensure_equal, scenario

from scenarios.hooks import Fixture, fixture_lines, not_checked

# The same patching program in both builds, side by side.
FIXTURES = (("patch_exports64.exe", "win64"), ("patch_exports.exe", "win32"))
# KarvelonRemover.exe hands the run to the 64-bit build and waits: both are named.
TOOLS = {"karvelonremover.exe": 1, "karvelonremover64.exe": 1}
# The stock 64-bit prefix: its system processes, each once (two device hosts).
STOCK = {"services.exe": 1, "svchost.exe": 1, "winedevice.exe": 2, "plugplay.exe": 1, "rpcss.exe": 1,
         "explorer.exe": 1}


def run_beside(box, fixtures, config, runs):
    """Runs the tool `runs` times once every fixture has written its state,
    and returns the runs, each fixture's state lines and what each saw after."""
    try:
        states = [fixture.started() for fixture in fixtures]
        tool.install(box, config=config)
        done = [tool.run(box) for _ in range(runs)]
        seen = [fixture.finish() for fixture in fixtures]
    finally:
        box.kill()
        for fixture in fixtures:
            fixture.process.wait(timeout=30)
    return done, states, seen


def run_beside_both(box, config, runs):
    """Starts both fixtures, runs the tool `runs` times once both have
    patched, and returns the runs, the fixtures' ids and what each saw after."""
    fixtures = [Fixture(box, name, paths.fixture("patch_exports.exe", arch)) for name, arch in FIXTURES]
    done, states, seen = run_beside(box, fixtures, config, runs)
    for fixture, lines in zip(fixtures, states):
        ensure_equal(lines[1:], ["patched"], f"state of {fixture.name}")
    return done, [int(lines[0]) for lines in states], seen


def check_the_others(run, pids):
    """Every process but the fixtures is named once, with nothing hooked, and
    every export of every process was compared."""
    swept = tool.sweep(run.console)
    ids = [pid for pid, _, _ in swept]
    ensure_equal(len(ids), len(set(ids)), "processes named more than once")
    others = [(pid, path, hooked) for pid, path, hooked in swept if pid not in pids]
    ensure_equal([entry for entry in others if entry[2]], [], "hooked lines of other processes")
    names = [path.lower().rsplit("\\", 1)[-1] for _, path, _ in others]
    for name, count in {**STOCK, **TOOLS}.items():
        ensure_equal(names.count(name), count, f"{name} among {names}")
    ensure_equal(not_checked(run), [], "notChecked")
    ensure("not checked" not in run.debug_text(), "Debug.log names something not checked")


@scenario("64-bit sweep, Clean=0: a 64-bit and a 32-bit process with patched sendto and DnsQuery_A are both reported",
          arch="win64")
def hooks64_reported(box):
    (run,), pids, seen = run_beside_both(box, None, 1)
    ensure_equal(run.exit_code, 0, "exit code")
    for (name, _), pid, after in zip(FIXTURES, pids, seen):
        ensure_equal(fixture_lines(run, pid, name), ["\tsendto hooked... ", "\tDnsQuery_A hooked... "],
                     f"the lines of {name}")
        ensure_equal(after, {"sendto": "patched", "DnsQuery_A": "patched"}, f"the bytes of {name} after the run")
    check_the_others(run, pids)


@scenario("64-bit sweep, Clean=1: both processes are restored, clean OK, and a second sweep finds nothing",
          arch="win64")
def hooks64_restored(box):
    (run, again), pids, seen = run_beside_both(box, "[options]\nClean=1\n", 2)
    ensure_equal(run.exit_code, 0, "exit code")
    for (name, _), pid, after in zip(FIXTURES, pids, seen):
        ensure_equal(fixture_lines(run, pid, name), ["\tsendto hooked... clean OK", "\tDnsQuery_A hooked... clean OK"],
                     f"the lines of {name}")
        # The bytes the fixture read before it patched them: the files' bytes as loaded.
        ensure_equal(after, {"sendto": "restored", "DnsQuery_A": "restored"}, f"the bytes of {name} after the run")
        ensure_equal(fixture_lines(again, pid, name), [], f"the second sweep's lines of {name}")
    check_the_others(run, pids)
    ensure(b"hooked" not in again.console, f"a hook in the second sweep: {again.console[-1500:]!r}")


# The fixture that changes what the sweep reads of its dnsapi.dll, in both builds.
REPLACING = (("hook_replaced_library64.exe", "win64"), ("hook_replaced_library.exe", "win32"))


def run_beside_replacing(box, config, mode):
    """Starts both builds of the replacing fixture with `mode`, each with a
    folder of its own, runs the tool once, and returns the run, each
    fixture's id and library path, and what each saw after."""
    fixtures = [Fixture(box, name, paths.fixture("hook_replaced_library.exe", arch),
                        f"C:\\work\\{arch}", mode) for name, arch in REPLACING]
    (run,), states, seen = run_beside(box, fixtures, config, 1)
    for fixture, lines in zip(fixtures, states):
        ensure_equal(lines[2:], ["replaced"], f"state of {fixture.name}")
    return run, [(int(lines[0]), lines[1]) for lines in states], seen


def expect_each(box, mode, hooked, after, reason):
    """With Clean=1, each build's hooked lines, DnsQuery_A's bytes after the
    run (DnsQuery_W's intact) and its one notChecked entry."""
    run, states, seen = run_beside_replacing(box, "[options]\nClean=1\n", mode)
    ensure_equal(run.exit_code, 0, "exit code")
    for (name, _), (pid, library), bytes_after in zip(REPLACING, states, seen):
        ensure_equal(fixture_lines(run, pid, name), hooked, f"the lines of {name}")
        ensure_equal(bytes_after, {"DnsQuery_A": after, "DnsQuery_W": "intact"}, f"the bytes of {name} after the run")
        ensure_equal([entry for entry in not_checked(run) if entry["processId"] == pid],
                     [{"processId": pid, "library": library, "reason": reason}], f"notChecked of {name}")


@scenario("64-bit sweep, Clean=1: a file with the loaded header values whose DnsQuery_A names DnsQuery_W's code is not checked in either width, nothing written",
          arch="win64")
def hooks64_moved_export(box):
    expect_each(box, "moved-export", [], "patched", "fileDiffersFromImage")


@scenario("64-bit sweep, Clean=1: one bit of the loaded TimeDateStamp flipped hides no hook in either width, restored, headersAltered",
          arch="win64")
def hooks64_loaded_stamp(box):
    expect_each(box, "loaded-stamp", ["\tDnsQuery_A hooked... clean OK"], "restored", "headersAltered")


@scenario("64-bit sweep, Clean=1: a renamed library is named in either width, libraryFileMissing", arch="win64")
def hooks64_renamed_library(box):
    expect_each(box, "rename", [], "patched", "libraryFileMissing")
