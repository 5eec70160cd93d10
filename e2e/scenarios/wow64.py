"""64-bit Windows: the 32-bit tool in a 64-bit prefix runs under WOW64, where
every service host is a 64-bit process it cannot read, and where its opens of
the system folder would land in SysWOW64. It must say that its scan is
incomplete, and check the libraries the 64-bit service hosts load."""
import json
import re

from harness import plant, tool
from harness.runner import ensure, ensure_equal, scenario

from scenarios.triage import finding

PROCESSES_WARNING = ("Warning: some processes could not be read, so worm threads cannot be ruled out "
                     "and this scan is incomplete.\n")
CONFIG = "[options]\nExitCodes=1\n"


def summary(run):
    return json.loads((run.log_dir / "Summary.json").read_text(encoding="utf-8"))


@scenario("64-bit prefix: the 64-bit service hosts cannot be read, so the scan is incomplete and has no verdict",
          arch="win64")
def stock_64bit_prefix(box):
    tool.install(box, CONFIG)
    run = tool.run(box)
    console = run.console.decode("latin-1").replace("\r\n", "\n")
    ensure(PROCESSES_WARNING in console, f"no warning on the console: {console!r}")
    ensure(tool.VERDICT not in console, "a clean verdict for a scan that could not look")
    # Report.log cuts each message into lines of 80 units.
    report = run.report_text()
    ensure(PROCESSES_WARNING[:80] + "\n" + PROCESSES_WARNING[80:] in report, f"Report.log: {report!r}")
    ensure_equal(run.exit_code, 3, "exit code of an incomplete scan")
    record = summary(run)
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
