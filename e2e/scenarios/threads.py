"""The thread scan under Wine. Wine's thread start frames are not Windows'
and the version table gives no reference for them, so the tool learns Wine's
layout from a thread of its own (docs/wine-notes.md): a thread whose code
lies in VirtualAlloc memory is then found, and with Clean=1 terminated,
under every `winecfg -v` row. A service host whose modules cannot be listed
(its loader list damaged) is left alone, and the scan says it is incomplete."""
import re

from harness import paths, tool
from harness.runner import ensure, ensure_equal, scenario

HOST_FOLDER = "C:\\work\\host"
WINDOWS7 = ("Windows 7(Build 7601: Service Pack 1)\n\n", "BaseProcessStart Not Found\n")
WINXP = ("Windows XP(Build 2600: Service Pack 3)\n\n", "BaseProcessStart: 0x00000000\nBaseThreadStart: 0x00000000\n")


UNREAD = ("Warning: some processes could not be read, so worm threads cannot be ruled out and this scan is "
          "incomplete.\n")
UNREAD_CONSOLE = UNREAD.encode("ascii").replace(b"\n", b"\r\n")
# Report.log cuts every message into lines of 80 units.
UNREAD_REPORT = UNREAD[:80] + "\n" + UNREAD[80:] + "\n"
UNREAD_MODULES = "\tThe module list cannot be read, so no thread of this process is judged.\n"


def start_thread_host(box, damaged=False, arch="win32", folder=HOST_FOLDER, marker="host.txt", attack=None):
    """Starts the fixture of `arch` as <folder>\\svchost.exe -k netsvcs (its loader list
    damaged, or another of the fixture's attacks, if asked), writing its ids to
    C:\\work\\<marker>; its ids."""
    fixture = paths.fixture("thread_host.exe", arch)
    box.unix(folder).mkdir(parents=True, exist_ok=True)
    box.unix(folder + "\\svchost.exe").write_bytes(fixture.read_bytes())
    mode = ["--start-attack", attack] if attack else ["--start-damaged" if damaged else "--start"]
    box.wine(fixture, *mode, folder + "\\svchost.exe", "C:\\work\\" + marker)
    ensure(box.wait_for_file(box.work / marker, 30), "the thread host did not start")
    return {k: int(v) for k, v in (line.split("=") for line in (box.work / marker).read_text().splitlines())}


def running(box, arch="win32", marker="host.txt"):
    """Which of the fixture's process, main, ordinary and private threads still run: {name: bool}."""
    box.wine(paths.fixture("thread_host.exe", arch), "--check", "C:\\work\\" + marker, "C:\\work\\check.txt")
    return {k: v == "1" for k, v in (line.split("=") for line in (box.work / "check.txt").read_text().splitlines())}


ALL_RUNNING = {"process": True, "main": True, "ordinary": True, "private": True}


def process_sections(log):
    """Debug.log's text cut at each process header: {pid: (header, text up to the next header)}."""
    sections = {}
    headers = list(re.finditer(r"^\[(\d+)\] \[([^\n]*)\]\.\.\.\n", log, re.M))
    for index, match in enumerate(headers):
        end = headers[index + 1].start() if index + 1 < len(headers) else len(log)
        sections[int(match.group(1))] = (match.group(2), log[match.end():end])
    return sections


def stack_words(text, tid, digits=8):
    """The dump of one thread, its words in `digits` hexadecimal digits (16 for a 64-bit
    process): [(address, value, module path or "")], lowest address first."""
    register = "rsp" if digits == 16 else "esp"
    dump = re.search(r"^Thread \[%d\], %s: [^\n]*\n((?:[0-9a-f]{%d}\t[^\n]*\n)*)" % (tid, register, digits), text,
                     re.M)
    if not dump:
        return []
    words = []
    for line in dump.group(1).splitlines():
        fields = line.split("\t")
        words.append((int(fields[0], 16), int(fields[1], 16), fields[2] if len(fields) > 2 else ""))
    return words


def dumped_threads(text, digits=8):
    register = "rsp" if digits == 16 else "esp"
    return [int(t) for t in re.findall(r"^Thread \[(\d+)\], %s: \[[0-9a-f]{%d}\], stack base: \[[0-9a-f]{%d}\]\n"
                                       % (register, digits, digits), text, re.M)]


def found_line(ids):
    return "KARVELON thread found, ThreadId: [%d] ( in process [%d])\n\n" % (ids["private"], ids["pid"])


def console_of(text):
    return text.encode("ascii").replace(b"\n", b"\r\n")


def check_learned_scan(run, ids, version_line, discovery, what):
    """Debug.log of a run over the thread host: version, discovery, the layout learned, the
    fixture's modules and stacks; only the private thread reported. The learned return address."""
    log = run.debug_text()
    ensure(log.startswith(version_line + discovery), f"{what}: Debug.log begins {log[:200]!r}")
    learned = tool.FRAMES_LEARNED.match(log, len(version_line + discovery))
    ensure(learned, f"{what}: no learned layout after the discovery: {log[:300]!r}")
    ensure(tool.FRAMES_WARNING not in log, f"{what}: the start-frame warning was printed")
    sections = process_sections(log)
    ensure(ids["pid"] in sections, f"{what}: no header for the thread host")
    path, text = sections[ids["pid"]]
    ensure(path.lower().endswith("\\work\\host\\svchost.exe"), f"{what}: image path {path!r}")
    modules = re.findall(r"^\t\[([^\n]*)\] \[[0-9a-f]{8}\] \[[0-9a-f]{8}\]\n", text, re.M)
    ensure(modules and modules[0].lower().endswith("svchost.exe"), f"{what}: main module first: {modules[:2]!r}")
    ensure_equal(sorted(dumped_threads(text)), sorted([ids["main"], ids["ordinary"], ids["private"]]),
                 f"{what}: threads dumped")
    # Every thread of the fixture holds the learned return, in ntdll.dll, 7 words below its stack base.
    for tid in (ids["main"], ids["ordinary"], ids["private"]):
        words = stack_words(text, tid)
        ensure(len(words) >= 7 and words[-7][1] == int(learned.group(1), 16) and
               words[-7][2].lower().endswith("\\ntdll.dll"), f"{what}: thread {tid} depth 7: {words[-8:]!r}")
    ensure_equal(re.findall(r"^KARVELON thread found[^\n]*\n", log, re.M), [found_line(ids)[:-1]],
                 f"{what}: worm threads reported")
    return log


def scan_and_clean(box, version_line, discovery, what):
    ids = start_thread_host(box)
    tool.install(box, config="[options]\nClean=0\n")
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, f"{what} Clean=0: exit code")
    ensure_equal(tool.sweep_removed(run.console), tool.BANNER + console_of(found_line(ids)) + tool.PROMPT,
                 f"{what} Clean=0: console bytes")
    ensure(tool.VERDICT not in run.report_text(), f"{what} Clean=0: verdict given")
    log = check_learned_scan(run, ids, version_line, discovery, f"{what} Clean=0")
    ensure("Terminate thread" not in log and "Start clean" not in log, f"{what} Clean=0: something was terminated")
    ensure_equal(running(box), ALL_RUNNING, f"{what} Clean=0: the thread host's threads")

    tool.install(box, config="[options]\nClean=1\n")
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, f"{what} Clean=1: exit code")
    cleaning = "\nStart clean...\nTerminate thread [%d] success\n" % ids["private"]
    ensure_equal(tool.sweep_removed(run.console), tool.BANNER + console_of(found_line(ids) + cleaning) + tool.PROMPT,
                 f"{what} Clean=1: console bytes")
    ensure(tool.VERDICT not in run.report_text(), f"{what} Clean=1: verdict given")
    check_learned_scan(run, ids, version_line, discovery, f"{what} Clean=1")
    ensure_equal(running(box), dict(ALL_RUNNING, private=False), f"{what} Clean=1: the thread host's threads")


@scenario("thread scan: Wine's start frames learned, the private thread found and with Clean=1 terminated")
def thread_host_found(box):
    scan_and_clean(box, *WINDOWS7, "win7")


@scenario("thread scan: the same under winecfg -v winxp")
def thread_host_found_winxp(box):
    box.wine("winecfg", "-v", "winxp")
    scan_and_clean(box, *WINXP, "winxp")


@scenario("thread scan: the version line, discovery and learned layout under winxp, vista and win2003")
def versions(box):
    rows = [("winxp",) + WINXP,
            ("vista", "Windows Vista(Build 6002: Service Pack 2)\n\n", "BaseProcessStart Not Found\n"),
            ("win2003", "Windows 2003 Server(Build 3790: Service Pack 2)\n\n",
             "BaseProcessStart: 0x00000000\nBaseThreadStart: 0x00000000\n")]
    tool.install(box)
    for version, line, discovery in rows:
        box.wine("winecfg", "-v", version)
        run = tool.run(box)
        ensure_equal(run.exit_code, 0, f"{version}: exit code")
        log = run.debug_text()
        ensure(log.startswith(line + discovery) and tool.FRAMES_LEARNED.match(log, len(line + discovery)),
               f"{version}: Debug.log begins {log[:300]!r}")
        ensure_equal(tool.report_sweep_removed(run.report_text()), tool.VERDICT_REPORT, f"{version}: Report.log")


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
    # With Wine's layout learned, no thread of Wine's own processes starts outside a module.
    ensure(tool.FRAMES_LEARNED.search(run.debug_text()), "no layout learned")
    ensure("KARVELON thread found" not in run.debug_text(), "a worm thread was reported")


@scenario("thread scan: a service host whose loader list is damaged is left alone and the scan is incomplete")
def damaged_loader_list(box):
    ids = start_thread_host(box, damaged=True)
    tool.install(box, config="[options]\nClean=1\nExitCodes=1\n")
    run = tool.run(box)
    ensure_equal(run.exit_code, 3, "exit code")
    ensure_equal(tool.sweep_removed(run.console), tool.BANNER + UNREAD_CONSOLE + tool.PROMPT, "console bytes")
    ensure_equal(tool.report_sweep_removed(run.report_text()), UNREAD_REPORT, "Report.log")
    log = run.debug_text()
    ensure(tool.FRAMES_LEARNED.search(log), "no layout learned")
    sections = process_sections(log)
    ensure(ids["pid"] in sections, "no header for the thread host")
    path, text = sections[ids["pid"]]
    # Its image path, base name and command line read: the default pair selected it.
    ensure(path.lower().endswith("\\work\\host\\svchost.exe"), f"image path {path!r}")
    ensure(text.startswith(UNREAD_MODULES), f"after the host's header: {text[:300]!r}")
    ensure_equal(dumped_threads(text), [], "threads of the thread host dumped")
    ensure("KARVELON thread found" not in log and "Terminate thread" not in log, "a thread was reported or terminated")
    ensure_equal(log.count(UNREAD), 1, "warnings in Debug.log")
    ensure_equal(running(box), ALL_RUNNING, "the thread host's threads")


# What the worm does to its own process to hide a thread, and what the scan
# then says: found (the start lies outside what the system maps as an image)
# or the scan incomplete (the thread could not be read). The Debug.log line
# about the thread, a pattern with the thread id and process id filled in.
ATTACKS = {
    "enlarge": (True, r"Thread \[{tid}\] start \[{code}\]: the module list says \[[^\n]*svchost\.exe\] "
                      r"\[[0-9a-f]+\] \[[0-9a-f]{{8}}\], the system shows private memory of allocation \[{code}\]\n"),
    "image-end": (True, None),
    "dacl": (False, r"Thread \[{tid}\] of process \[{pid}\] not judged: it cannot be opened \[5\]\n"),
    "stack": (False, r"Thread \[{tid}\] of process \[{pid}\] not judged: its stack pointer \[[0-9a-f]+\] lies "
                     r"above its stack base \[[0-9a-f]+\]\n"),
    "stack-inside": (False, r"Thread \[{tid}\] of process \[{pid}\] not judged: the system does not show its stack "
                            r"pointer \[[0-9a-f]+\] in a stack that ends at its stack base \[[0-9a-f]+\]\n"),
}


def check_attacked_run(run, ids, attack, what, digits=8, found=None):
    """One run over a host that `attack` changed: the private thread reported, or the
    processes warning, no verdict and exit code 3; its Debug.log line."""
    found_expected, pattern = ATTACKS[attack]
    log = run.debug_text()
    reported = re.findall(r"^KARVELON thread found, ThreadId: \[(\d+)\]", log, re.M)
    ensure_equal(str(ids["private"]) in reported, found_expected, f"{what}: the private thread reported")
    ensure(tool.VERDICT not in run.report_text(), f"{what}: verdict given")
    if found_expected:
        ensure_equal(run.exit_code, found if found is not None else 1, f"{what}: exit code")
        ensure(UNREAD not in log, f"{what}: processes warning")
    else:
        ensure_equal(run.exit_code, found if found is not None else 3, f"{what}: exit code")
        ensure_equal(log.count(UNREAD), 1, f"{what}: processes warning")
    if pattern:
        line = pattern.format(tid=ids["private"], pid=ids["pid"], code="%0*x" % (digits, ids["code"]))
        ensure(re.search(line, log), f"{what}: no line {line!r} in Debug.log:\n{log[-3000:]}")
    ensure(tool.FRAMES_WARNING not in log, f"{what}: the start-frames warning")


def attacked_host(box, attack):
    ids = start_thread_host(box, attack=attack)
    tool.install(box, config="[options]\nClean=0\nExitCodes=1\n")
    check_attacked_run(tool.run(box), ids, attack, attack)
    running_now = running(box)
    # A thread nobody may open cannot be asked whether it runs.
    ensure(running_now["process"] and running_now["ordinary"] and (attack == "dacl" or running_now["private"]),
           f"{attack}: the thread host's threads {running_now}")


@scenario("thread scan: a host whose loader list claims a larger image does not hide its private thread")
def attack_enlarged_image(box):
    attacked_host(box, "enlarge")


@scenario("thread scan: a private thread that starts exactly at base + SizeOfImage is found")
def attack_image_end(box):
    attacked_host(box, "image-end")


@scenario("thread scan: a private thread whose DACL refuses everyone makes the scan incomplete")
def attack_dacl(box):
    attacked_host(box, "dacl")


@scenario("thread scan: a private thread whose stack pointer lies above its stack base makes the scan incomplete")
def attack_stack(box):
    attacked_host(box, "stack")


@scenario("thread scan: a private thread that gives a stack base inside its stack makes the scan incomplete")
def attack_stack_inside(box):
    attacked_host(box, "stack-inside")
