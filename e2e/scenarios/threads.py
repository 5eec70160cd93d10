"""The thread scan under Wine. Wine's thread start frames are not Windows'
(docs/wine-notes.md), so no worm thread can be recognised here: the scan
must still run, log the version, its discovery, the selected processes'
modules and every stack, report nothing and terminate nothing."""
import re

from harness import paths, tool
from harness.runner import ensure, ensure_equal, scenario

WARNING = tool.FRAMES_WARNING
HOST_FOLDER = "C:\\work\\host"


def start_thread_host(box):
    """Starts the fixture as C:\\work\\host\\svchost.exe -k netsvcs; its ids."""
    folder = box.unix(HOST_FOLDER)
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "svchost.exe").write_bytes(paths.fixture("thread_host.exe").read_bytes())
    marker = box.work / "host.txt"
    box.wine(paths.fixture("thread_host.exe"), "--start", HOST_FOLDER + "\\svchost.exe", "C:\\work\\host.txt")
    ensure(box.wait_for_file(marker, 30), "the thread host did not start")
    return {k: int(v) for k, v in (line.split("=") for line in marker.read_text().splitlines())}


def still_running(box):
    box.wine(paths.fixture("thread_host.exe"), "--check", "C:\\work\\host.txt", "C:\\work\\check.txt")
    return (box.work / "check.txt").read_text() == "running=1\n"


def process_sections(log):
    """Debug.log's text cut at each process header: {pid: (header, text up to the next header)}."""
    sections = {}
    headers = list(re.finditer(r"^\[(\d+)\] \[([^\n]*)\]\.\.\.\n", log, re.M))
    for index, match in enumerate(headers):
        end = headers[index + 1].start() if index + 1 < len(headers) else len(log)
        sections[int(match.group(1))] = (match.group(2), log[match.end():end])
    return sections


def dumped_threads(text):
    return [int(t) for t in re.findall(r"^Thread \[(\d+)\], esp: \[[0-9a-f]{8}\], stack base: \[[0-9a-f]{8}\]\n",
                                       text, re.M)]


@scenario("thread scan: the service host's modules and stacks are logged, nothing reported or terminated")
def thread_host_scanned(box):
    ids = start_thread_host(box)
    tool.install(box, config="[options]\nClean=1\n")
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(run.console, tool.FRAMES_WARNING_CONSOLE + tool.BANNER + tool.PROMPT, "console bytes")
    ensure_equal(run.report_text(), tool.FRAMES_WARNING_REPORT, "Report.log")
    log = run.debug_text()
    ensure(log.startswith("Windows 7(Build 7601: Service Pack 1)\n\nBaseProcessStart Not Found\n" + WARNING),
           f"Debug.log does not start with the version, discovery and warning: {log[:300]!r}")
    sections = process_sections(log)
    ensure(ids["pid"] in sections, "no header for the thread host")
    path, text = sections[ids["pid"]]
    ensure(path.lower().endswith("\\work\\host\\svchost.exe"), f"image path {path!r}")
    modules = re.findall(r"^\t\[([^\n]*)\] \[[0-9a-f]{8}\] \[[0-9a-f]{8}\]\n", text, re.M)
    ensure(any(m.lower().endswith("\\ntdll.dll") for m in modules), f"module lines: {modules!r}")
    ensure(modules and modules[0].lower().endswith("svchost.exe"), f"main module first: {modules[:2]!r}")
    ensure_equal(sorted(dumped_threads(text)), sorted([ids["main"], ids["ordinary"], ids["private"]]),
                 "threads dumped")
    # A stack word that holds the private thread's start address is shown without a module.
    ensure(re.search(r"^[0-9a-f]{8}\t%08x\n" % ids["code"], text, re.M), "the private start address is not dumped")
    ensure("KARVELON thread found" not in log, "a worm thread was reported")
    ensure("Terminate thread" not in log and "Start clean" not in log, "something was terminated")
    ensure(still_running(box), "the thread host or one of its threads ended")


@scenario("thread scan: the version line and discovery under winxp, vista and win2003")
def versions(box):
    rows = [("winxp", "Windows XP(Build 2600: Service Pack 3)\n\n",
             "BaseProcessStart: 0x00000000\nBaseThreadStart: 0x00000000\n"),
            ("vista", "Windows Vista(Build 6002: Service Pack 2)\n\n", "BaseProcessStart Not Found\n"),
            ("win2003", "Windows 2003 Server(Build 3790: Service Pack 2)\n\n",
             "BaseProcessStart: 0x00000000\nBaseThreadStart: 0x00000000\n")]
    tool.install(box)
    for version, line, discovery in rows:
        box.wine("winecfg", "-v", version)
        run = tool.run(box)
        ensure_equal(run.exit_code, 0, f"{version}: exit code")
        log = run.debug_text()
        ensure(log.startswith(line + discovery + WARNING), f"{version}: Debug.log begins {log[:200]!r}")
        ensure_equal(run.report_text(), tool.FRAMES_WARNING_REPORT, f"{version}: Report.log")


@scenario("thread scan: empty Process and CmdLine select every process but the tool's own")
def every_process(box):
    tool.install(box, config="[options]\nProcess=\nCmdLine=\n")
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    sections = process_sections(run.debug_text())
    own = [pid for pid, (path, _) in sections.items() if path.lower().endswith("\\karvelonremover.exe")]
    ensure_equal(len(own), 1, "headers of the tool's own process")
    ensure_equal(dumped_threads(sections[own[0]][1]), [], "threads of the tool's own process dumped")
    others = {path.lower().rsplit("\\", 1)[-1] for pid, (path, text) in sections.items()
              if pid != own[0] and dumped_threads(text)}
    for name in ("services.exe", "explorer.exe", "winedevice.exe", "rpcss.exe"):
        ensure(name in others, f"{name} not scanned; scanned: {sorted(others)}")
    ensure("KARVELON thread found" not in run.debug_text(), "a worm thread was reported")
