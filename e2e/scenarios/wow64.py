"""64-bit Windows: the 32-bit tool in a 64-bit prefix runs under WOW64. It
hands the run to KarvelonRemover64.exe beside it, which reads every process
and sees the system folder as the 64-bit service hosts do. Without that
build, every service host is a 64-bit process the 32-bit tool cannot read:
it must say that its scan is incomplete."""
import json
import re

from harness import paths, plant, signing, tool
from harness.runner import ensure, ensure_equal, scenario

from scenarios.triage import finding

PROCESSES_WARNING = ("Warning: some processes could not be read, so worm threads cannot be ruled out "
                     "and this scan is incomplete.\n")
NOT_STARTED = ("KarvelonRemover64.exe was not found beside this program or could not be started, so this 32-bit "
               "run cannot read 64-bit processes.\n")
CONFIG = "[options]\nExitCodes=1\n"
VERSION = (paths.REPO / "VERSION").read_text(encoding="ascii").strip()
RUN_ID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
HANDED_RUN_ID = "{0000ABCD-0001-0002-0003-000000000004}"


def not_of_this_release(why):
    return (f"Warning: KarvelonRemover64.exe beside this program is not of this release ({why}), so it was not "
            "started and 64-bit processes cannot be read.\n")


def in_report_log(message):
    """A level-1 message as Report.log holds it: pieces of 80 units, each on a line."""
    pieces = [message[at:at + 80] for at in range(0, len(message) - len(message) % 80, 80)]
    return "".join(piece + "\n" for piece in pieces) + message[len(message) - len(message) % 80:] + "\n"


def leave_clean_record(box):
    """An earlier run's clean Summary.json, which no later run may pass for its own."""
    folder = box.work / "ZelvaneLog"
    folder.mkdir(exist_ok=True)
    (folder / "Summary.json").write_text(json.dumps({
        "version": VERSION, "build": "x64", "runId": HANDED_RUN_ID, "verdict": "clean", "exitCode": 0}),
        encoding="utf-8")


def summary(run):
    return json.loads((run.log_dir / "Summary.json").read_text(encoding="utf-8"))


@scenario("64-bit prefix without KarvelonRemover64.exe: the 64-bit service hosts cannot be read, so the scan is "
          "incomplete and has no verdict", arch="win64")
def stock_64bit_prefix_without_64bit_build(box):
    tool.install(box, CONFIG, build64=False)
    run = tool.run(box)
    console = run.console.decode("latin-1").replace("\r\n", "\n")
    ensure(console.startswith(NOT_STARTED + "Scanning, please wait...\n"), f"console: {console[:300]!r}")
    # Report.log cuts each message into lines of 80 units.
    ensure(NOT_STARTED[:80] + "\n" + NOT_STARTED[80:] in run.report_text(),
           "Report.log does not say the 64-bit build was not started")
    ensure("Start of the 64-bit build C:\\work\\KarvelonRemover64.exe failed [2]\n" in run.debug_text(),
           "Debug.log does not name the path and the error")
    ensure(PROCESSES_WARNING in console, f"no warning on the console: {console!r}")
    ensure(tool.VERDICT not in console, "a clean verdict for a scan that could not look")
    report = run.report_text()
    ensure(PROCESSES_WARNING[:80] + "\n" + PROCESSES_WARNING[80:] in report, f"Report.log: {report!r}")
    ensure_equal(run.exit_code, 3, "exit code of an incomplete scan")
    record = summary(run)
    ensure_equal(record["build"], "x86", "build")
    ensure_equal(record["verdict"], "incomplete", "verdict")
    ensure_equal(record["warnings"], [PROCESSES_WARNING.rstrip("\n")], "warnings")
    # No 64-bit process is half-read: the sweep names only the tool's own
    # process and lists every other one as not checked.
    swept = tool.sweep(run.console)
    ensure_equal([path for _, path, _ in swept], ["C:\\work\\KarvelonRemover.exe"], "processes the sweep names")
    whole = [entry for entry in record["notChecked"] if entry["library"] is None]
    ensure(len(whole) >= 5 and all(entry["reason"] == "process64Bit" for entry in whole),
           f"notChecked: {record['notChecked']!r}")
    headers = re.findall(r"^\[\d+\] \[.*\]\.\.\.$", run.debug_text(), re.MULTILINE)
    ensure_equal(headers, [], "thread-scan headers of processes that were not read")


@scenario("64-bit prefix: a hidden library only in System32 is reported, one only in SysWOW64 is not",
          arch="win64")
def system_folder_as_64bit_hosts_see_it(box):
    native = "C:\\windows\\system32\\karvnative.dll"
    wow = "C:\\windows\\syswow64\\karvwow.dll"
    plant.service(box, "KarvNative", service_dll="%SystemRoot%\\system32\\karvnative.dll",
                  dll_file=plant.unsigned_library())
    plant.service(box, "KarvWow", service_dll="%SystemRoot%\\system32\\karvwow.dll")
    box.unix(wow).write_bytes(plant.unsigned_library().read_bytes())
    # The attribute fixture is a 32-bit program: it reaches the 64-bit
    # System32 through the Sysnative alias, and SysWOW64 by its name.
    plant.set_attributes(box, "C:\\windows\\sysnative\\karvnative.dll", "hidden", "readonly")
    plant.set_attributes(box, wow, "hidden", "readonly")
    tool.install(box, CONFIG)
    run = tool.run(box)
    report = run.report_text()
    ensure(finding("Hidden File", "KarvNative", native) in report, f"Report.log: {report!r}")
    ensure("KarvWow" not in report, f"the SysWOW64 library was reported: {report!r}")
    record = summary(run)
    ensure_equal([s["registry"] for s in record["services"]], [plant.key_path("KarvNative")], "services")
    ensure_equal(run.exit_code, 1, "exit code of an infected machine, not cleaned")


@scenario("64-bit prefix: KarvelonRemover.exe runs KarvelonRemover64.exe and ends with its exit code", arch="win64")
def launcher_passes_the_64bit_outcome_on(box):
    tool.install(box, CONFIG)
    outcomes = []
    for infected in (False, True):
        if infected:
            plant.service(box, "KarvNative", service_dll="%SystemRoot%\\system32\\karvnative.dll",
                          dll_file=plant.unsigned_library())
            plant.set_attributes(box, "C:\\windows\\sysnative\\karvnative.dll", "hidden", "readonly")
        launched = tool.run(box)
        launched_summary = summary(launched)
        # Started by hand, the 64-bit build needs the 32-bit frames the launcher handed over.
        handed = re.search(r"32-bit start frames handed over: return (0x[0-9a-f]{8}) at depth (\d+), "
                           r"start address at depth (\d+)\n", launched.debug_text())
        ensure(handed, "Debug.log does not name the 32-bit frames handed over")
        box.env["KARVELON_START_FRAMES32"] = f"v1 learned {handed[1]} {handed[2]} {handed[3]}"
        try:
            direct = tool.run(box, exe="KarvelonRemover64.exe")
        finally:
            del box.env["KARVELON_START_FRAMES32"]
        ensure_equal(launched_summary["build"], "x64", "the build that ran the scan")
        # The launcher's run id, not one the 64-bit build made for a run by hand.
        ensure(RUN_ID.fullmatch(launched_summary["runId"]), f"run id {launched_summary['runId']!r}")
        ensure(summary(direct)["runId"] != launched_summary["runId"], "two runs with one run id")
        ensure_equal(launched.exit_code, direct.exit_code, f"exit code through the launcher (infected: {infected})")
        ensure_equal(launched_summary["verdict"], summary(direct)["verdict"], "verdict through the launcher")
        # The launcher leaves the console to the 64-bit build: one banner, one prompt.
        console = launched.console.decode("latin-1")
        ensure_equal(console.count("Scanning, please wait..."), 1, "banners")
        ensure(NOT_STARTED.rstrip("\n") not in console, "the launcher said it could not start the 64-bit build")
        outcomes.append(launched.exit_code)
    ensure_equal(outcomes[1], 1, "exit code of an infected machine, not cleaned")
    ensure(outcomes[0] != outcomes[1], f"the two machines gave the same exit code {outcomes[0]}")


@scenario("64-bit prefix: the 64-bit build reads every process, the sweep names each once, and the verdict is clean",
          arch="win64")
def stock_64bit_prefix(box):
    tool.install(box, CONFIG)
    run = tool.run(box)
    console = run.console.decode("latin-1").replace("\r\n", "\n")
    ensure("Warning" not in console, f"a warning in a stock prefix: {console!r}")
    ensure(tool.VERDICT in console, f"no clean verdict: {console!r}")
    ensure_equal(run.exit_code, 0, "exit code of a clean machine")
    record = summary(run)
    ensure_equal((record["build"], record["verdict"], record["warnings"]), ("x64", "clean", []),
                 "build, verdict, warnings")
    ensure_equal((record["services"], record["wormThreads"], record["hookedExports"], record["notChecked"]),
                 ([], [], [], []), "findings and what was not checked")
    swept = tool.sweep(run.console)
    ids = [pid for pid, _, _ in swept]
    ensure_equal(len(ids), len(set(ids)), "processes the sweep names more than once")
    names = sorted({path.rsplit("\\", 1)[-1].lower() for _, path, _ in swept})
    for name in ("karvelonremover.exe", "karvelonremover64.exe", "services.exe", "svchost.exe", "winedevice.exe"):
        ensure(name in names, f"the sweep did not name {name}: {names}")
    ensure(all(not hooked for _, _, hooked in swept), f"hooked lines in a stock prefix: {swept!r}")
    # The thread scan judged the 64-bit service hosts: their headers are there.
    headers = re.findall(r"^\[\d+\] \[(.*)\]\.\.\.$", run.debug_text(), re.MULTILINE)
    ensure(any(h.lower().endswith("\\services.exe") for h in headers), f"thread-scan headers: {headers!r}")


def ensure_scanned_without_64bit_build(run, why):
    """The file was not started: the warning first, the 32-bit scan, no verdict, a record of its own."""
    console = run.console.decode("latin-1").replace("\r\n", "\n")
    warning = not_of_this_release(why)
    ensure(console.startswith(warning + "Scanning, please wait...\n"), f"console: {console[:400]!r}")
    ensure(in_report_log(warning) in run.report_text(), f"Report.log: {run.report_text()[:600]!r}")
    ensure(tool.VERDICT not in console, "a clean verdict with the 64-bit side unread")
    ensure_equal(run.exit_code, 3, "exit code of an incomplete scan")
    record = summary(run)
    ensure_equal((record["build"], record["verdict"]), ("x86", "incomplete"), "build and verdict")
    ensure(warning.rstrip("\n") in record["warnings"], f"warnings: {record['warnings']!r}")
    ensure(RUN_ID.fullmatch(record["runId"]) and record["runId"] != HANDED_RUN_ID,
           f"run id of this run: {record['runId']!r}")
    ensure(f"The 64-bit build C:\\work\\KarvelonRemover64.exe was not started: {why}\n" in run.debug_text(),
           "Debug.log does not say why the file was not started")


@scenario("64-bit prefix: a program that only returns 0, named KarvelonRemover64.exe, is not started; the 32-bit "
          "scan runs, warns and writes its own record", arch="win64")
def stub_named_as_64bit_build(box):
    tool.install(box, CONFIG, build64=False)
    (box.work / "KarvelonRemover64.exe").write_bytes(paths.fixture("return_zero.exe", "win64").read_bytes())
    leave_clean_record(box)
    ensure_scanned_without_64bit_build(tool.run(box), "no version information")


@scenario("64-bit prefix: a copy of the 32-bit tool named KarvelonRemover64.exe is not started", arch="win64")
def copy_of_32bit_tool_named_as_64bit_build(box):
    tool.install(box, CONFIG, build64=False)
    (box.work / "KarvelonRemover64.exe").write_bytes(paths.TOOL_EXE.read_bytes())
    ensure_scanned_without_64bit_build(tool.run(box), "not an x86-64 program")


@scenario("64-bit prefix: a 32-bit tool started by a launcher (its run id in the environment) runs its own scan and "
          "starts nothing, even with a copy of itself as KarvelonRemover64.exe", arch="win64")
def started_by_a_launcher_starts_nothing(box):
    tool.install(box, CONFIG, build64=False)
    (box.work / "KarvelonRemover64.exe").write_bytes(paths.TOOL_EXE.read_bytes())
    box.env["KARVELON_LAUNCHER_RUN_ID"] = HANDED_RUN_ID
    try:
        run = tool.run(box, timeout=120)
    finally:
        del box.env["KARVELON_LAUNCHER_RUN_ID"]
    console = run.console.decode("latin-1").replace("\r\n", "\n")
    ensure(console.startswith("Scanning, please wait...\n"), f"console: {console[:300]!r}")
    ensure("KarvelonRemover64.exe" not in console, f"the launcher's lines in a launched run: {console[:300]!r}")
    record = summary(run)
    ensure_equal((record["build"], record["runId"]), ("x86", HANDED_RUN_ID), "build and run id")
    debug = run.debug_text()
    ensure(f"Started by a launcher, run {HANDED_RUN_ID}: this program starts no other build.\n" in debug,
           "Debug.log does not say the run was started by a launcher")
    ensure("64-bit build" not in debug, "a launched run tried the 64-bit build")
    # The scan ran as the 32-bit tool's does in a 64-bit prefix: the service hosts unread.
    ensure_equal(run.exit_code, 3, "exit code of an incomplete scan")


@scenario("64-bit prefix: when the 64-bit build leaves no record of this run, the launcher ends as an incomplete "
          "scan and says why on the console and in Report.log", arch="win64")
def launcher_refuses_an_outcome_without_record(box):
    tool.install(box, CONFIG)
    # A folder where the record goes: the 64-bit build cannot write it, nor the launcher read it.
    (box.work / "ZelvaneLog" / "Summary.json").mkdir(parents=True)
    run = tool.run(box)
    line = ("Warning: KarvelonRemover64.exe left no record of this run (ZelvaneLog\\Summary.json cannot be read), "
            "so its outcome is unknown and this scan is incomplete.\n")
    console = run.console.decode("latin-1").replace("\r\n", "\n")
    ensure(console.endswith(line), f"console: {console[-400:]!r}")
    report = run.report_text()
    ensure(report.endswith(in_report_log(line)), f"Report.log: {report[-400:]!r}")
    ensure_equal(run.exit_code, 3, "exit code of an incomplete scan")


@scenario("64-bit prefix: a signed KarvelonRemover.exe starts only a KarvelonRemover64.exe signed with its own "
          "certificate, not one of another certificate of the same name or an unsigned one", arch="win64")
def signed_launcher_checks_the_signer_certificate(box):
    certificates = box.root / "certificates"
    signer = "Karvelon Response Team"
    release = signing.certificate(signer, certificates, "-release")
    other = signing.certificate(signer, certificates, "-other")
    cases = [("same certificate", release, None), ("another certificate", other, "not signed by this release's signer"),
             ("unsigned", None, "not signed")]
    for what, certificate, why in cases:
        tool.install(box, CONFIG)
        signing.sign_with(paths.TOOL_EXE, box.work / "KarvelonRemover.exe", *release)
        if certificate:
            signing.sign_with(paths.TOOL_EXE64, box.work / "KarvelonRemover64.exe", *certificate)
        run = tool.run(box)
        if why is None:
            ensure_equal((summary(run)["build"], run.exit_code), ("x64", 0), f"build and exit code ({what})")
        else:
            ensure_scanned_without_64bit_build(run, why)
