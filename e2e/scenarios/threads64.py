"""The thread scan on 64-bit Windows. KarvelonRemover.exe hands the run to
KarvelonRemover64.exe with the 32-bit start frames it learned; the 64-bit
build learns the 64-bit frame from a thread of its own, judges 64-bit service
hosts natively and 32-bit (WOW64) ones through their 32-bit view, and shows
each process's addresses in its own width in Debug.log."""
import json
import re

from harness import tool
from harness.runner import ensure, ensure_equal, scenario

from scenarios.threads import (ALL_RUNNING, ATTACKS, UNREAD, UNREAD_CONSOLE, UNREAD_MODULES, console_of,
                               dumped_threads, found_line, process_sections, running, stack_words, start_thread_host)

HOST64 = ("C:\\work\\host64", "host64.txt", "win64")
HOST32 = ("C:\\work\\host32", "host32.txt", "win32")
# Wine's frames (docs/wine-notes.md): a 32-bit thread's return into ntdll.dll 7
# words below its stack base, its start 3; a 64-bit thread's return into
# kernel32.dll 57 words below, its start 4.
HANDED_OVER = re.compile(r"32-bit start frames handed over: return 0x([0-9a-f]{8}) at depth 7, "
                         r"start address at depth 3\n")
LEARNED64 = re.compile(r"Start frames learned: return 0x([0-9a-f]{16}) at depth 57, start address at depth 4\n")
VERSION_LINE = "Windows 7(Build 7601: Service Pack 1)\n\n"
NOT_HANDED_OVER = "32-bit start frames were not handed over.\n"
VARIABLE = "KARVELON_START_FRAMES32"
MODULE_LINE = {16: r"^\t\[([^\n]*)\] \[[0-9a-f]{16}\] \[[0-9a-f]{8}\]\n",
               8: r"^\t\[([^\n]*)\] \[[0-9a-f]{8}\] \[[0-9a-f]{8}\]\n"}


def start_hosts(box):
    """A 64-bit and a 32-bit copy of the thread host, each as svchost.exe -k netsvcs: {arch: ids}."""
    return {arch: start_thread_host(box, arch=arch, folder=folder, marker=marker)
            for folder, marker, arch in (HOST64, HOST32)}


def hosts_running(box):
    return {arch: running(box, arch=arch, marker=marker) for _, marker, arch in (HOST64, HOST32)}


def check_host_section(log, ids, digits, frame, what):
    """The host's header, modules and stacks in `digits` hexadecimal digits, every thread
    dumped, and `frame` = (depth, return address, library) in each of their stacks."""
    sections = process_sections(log)
    ensure(ids["pid"] in sections, f"{what}: no header for the thread host")
    path, text = sections[ids["pid"]]
    ensure(path.lower().endswith("\\svchost.exe"), f"{what}: image path {path!r}")
    modules = re.findall(MODULE_LINE[digits], text, re.M)
    ensure(modules and modules[0].lower() == path.lower(), f"{what}: main module first: {modules[:2]!r}")
    other = MODULE_LINE[8 if digits == 16 else 16]
    ensure(not re.search(other, text, re.M), f"{what}: a module line in the other width")
    threads = [ids["main"], ids["ordinary"], ids["private"]]
    ensure_equal(sorted(dumped_threads(text, digits)), sorted(threads), f"{what}: threads dumped")
    ensure_equal(dumped_threads(text, 24 - digits), [], f"{what}: threads dumped in the other width")
    depth, value, library = frame
    for tid in threads:
        words = stack_words(text, tid, digits)
        ensure(len(words) >= depth and words[-depth][1] == value and
               words[-depth][2].lower().endswith("\\" + library), f"{what}: thread {tid} depth {depth}: "
                                                                   f"{words[-depth - 1:-depth + 2]!r}")
        # Word addresses step by the process's word size.
        ensure(all(b[0] - a[0] == digits // 2 for a, b in zip(words, words[1:])), f"{what}: thread {tid} steps")


def in_scan_order(log, hosts):
    """The hosts' ids in the order the scan met their processes."""
    order = list(process_sections(log))
    return sorted(hosts.values(), key=lambda ids: order.index(ids["pid"]))


@scenario("64-bit prefix: the private threads of a 64-bit and of a 32-bit service host are found through "
          "KarvelonRemover.exe, and with Clean=1 terminated while the hosts run on", arch="win64")
def both_widths_found_and_terminated(box):
    hosts = start_hosts(box)
    tool.install(box, config="[options]\nClean=0\n")
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "Clean=0: exit code")
    log = run.debug_text()
    summary = json.loads((run.log_dir / "Summary.json").read_text(encoding="utf-8"))
    ensure_equal(summary["build"], "x64", "the build that ran the scan")
    ensure(log.startswith(VERSION_LINE), f"Debug.log begins {log[:100]!r}")
    handed = HANDED_OVER.match(log, len(VERSION_LINE))
    ensure(handed, f"after the version line: {log[:300]!r}")
    learned = LEARNED64.match(log, handed.end())
    ensure(learned, f"after the hand-over: {log[handed.end():handed.end() + 200]!r}")
    ensure(tool.FRAMES_WARNING not in log, "the start-frame warning was printed")
    found = "".join(found_line(ids) for ids in in_scan_order(log, hosts))
    ensure_equal(tool.sweep_removed(run.console), tool.BANNER + console_of(found) + tool.PROMPT,
                 "Clean=0: console bytes")
    check_host_section(log, hosts["win64"], 16, (57, int(learned.group(1), 16), "kernel32.dll"), "64-bit host")
    check_host_section(log, hosts["win32"], 8, (7, int(handed.group(1), 16), "ntdll.dll"), "32-bit host")
    ensure_equal(hosts_running(box), {"win64": ALL_RUNNING, "win32": ALL_RUNNING}, "Clean=0: the hosts' threads")

    tool.install(box, config="[options]\nClean=1\n")
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "Clean=1: exit code")
    log = run.debug_text()
    ordered = in_scan_order(log, hosts)
    cleaning = "\nStart clean...\n" + "".join("Terminate thread [%d] success\n" % ids["private"] for ids in ordered)
    found = "".join(found_line(ids) for ids in ordered)
    ensure_equal(tool.sweep_removed(run.console), tool.BANNER + console_of(found + cleaning) + tool.PROMPT,
                 "Clean=1: console bytes")
    stopped = dict(ALL_RUNNING, private=False)
    ensure_equal(hosts_running(box), {"win64": stopped, "win32": stopped}, "Clean=1: the hosts' threads")


def run_build64_handed(box, value):
    """KarvelonRemover64.exe started by hand with `value` as the handed-over frames (None: no
    variable at all); its run."""
    if value is not None:
        box.env[VARIABLE] = value
    try:
        return tool.run(box, exe="KarvelonRemover64.exe")
    finally:
        box.env.pop(VARIABLE, None)


@scenario("64-bit prefix: KarvelonRemover64.exe without handed-over frames warns and judges only the 64-bit host",
          arch="win64")
def no_32bit_frames_handed_over(box):
    hosts = start_hosts(box)
    tool.install(box, config="[options]\nExitCodes=1\n")
    cases = [(None, NOT_HANDED_OVER),
             ("v1 learned 0x7BC5C9E0 7 3",
              "32-bit start frames handed over in a form this build does not read: [v1 learned 0x7BC5C9E0 7 3]\n")]
    for value, line in cases:
        run = run_build64_handed(box, value)
        what = f"variable {value!r}"
        log = run.debug_text()
        ensure(log.startswith(VERSION_LINE + line) and LEARNED64.match(log, len(VERSION_LINE + line)),
               f"{what}: Debug.log begins {log[:400]!r}")
        ensure_equal(log.count(tool.FRAMES_WARNING), 1, f"{what}: warnings in Debug.log")
        # The 64-bit host's worm thread is found; no thread of the 32-bit host is judged.
        expected = tool.FRAMES_WARNING_CONSOLE + tool.BANNER + console_of(found_line(hosts["win64"])) + tool.PROMPT
        ensure_equal(tool.sweep_removed(run.console), expected, f"{what}: console bytes")
        ensure_equal(run.exit_code, 1, f"{what}: exit code of an infected machine, not cleaned")
        _, text = process_sections(log)[hosts["win32"]["pid"]]
        ensure_equal(sorted(dumped_threads(text, 8)),
                     sorted(hosts["win32"][name] for name in ("main", "ordinary", "private")),
                     f"{what}: the 32-bit host's threads dumped")


@scenario("64-bit prefix: a 64-bit and a 32-bit service host whose loader lists are damaged are left alone, and "
          "the scan is incomplete", arch="win64")
def damaged_loader_lists(box):
    hosts = {arch: start_thread_host(box, damaged=True, arch=arch, folder=folder, marker=marker)
             for folder, marker, arch in (HOST64, HOST32)}
    tool.install(box, config="[options]\nClean=1\nExitCodes=1\n")
    run = tool.run(box)
    ensure_equal(run.exit_code, 3, "exit code")
    ensure_equal(tool.sweep_removed(run.console), tool.BANNER + UNREAD_CONSOLE + tool.PROMPT, "console bytes")
    log = run.debug_text()
    sections = process_sections(log)
    for arch, ids in hosts.items():
        path, text = sections[ids["pid"]]
        ensure(path.lower().endswith("\\svchost.exe"), f"{arch}: image path {path!r}")
        ensure(text.startswith(UNREAD_MODULES), f"{arch}: after the host's header: {text[:300]!r}")
        ensure_equal(dumped_threads(text, 16) + dumped_threads(text, 8), [], f"{arch}: threads dumped")
    ensure("KARVELON thread found" not in log and "Terminate thread" not in log, "a thread was reported or terminated")
    ensure_equal(log.count(UNREAD), 1, "warnings in Debug.log")
    ensure_equal(hosts_running(box), {"win64": ALL_RUNNING, "win32": ALL_RUNNING}, "the hosts' threads")


def attacked_hosts(box, attack):
    """A 64-bit and a 32-bit thread host that `attack` changed, scanned through
    KarvelonRemover.exe: both private threads found, or the scan incomplete."""
    hosts = {arch: start_thread_host(box, arch=arch, folder=folder, marker=marker, attack=attack)
             for folder, marker, arch in (HOST64, HOST32)}
    tool.install(box, config="[options]\nClean=0\nExitCodes=1\n")
    run = tool.run(box)
    found, pattern = ATTACKS[attack]
    log = run.debug_text()
    ensure_equal(run.exit_code, 1 if found else 3, f"{attack}: exit code")
    ensure(tool.VERDICT not in run.report_text(), f"{attack}: verdict given")
    ensure_equal(log.count(UNREAD), 0 if found else 1, f"{attack}: processes warnings")
    ensure(tool.FRAMES_WARNING not in log, f"{attack}: the start-frames warning")
    reported = re.findall(r"^KARVELON thread found, ThreadId: \[(\d+)\]", log, re.M)
    for arch, ids in hosts.items():
        ensure_equal(str(ids["private"]) in reported, found, f"{attack}, {arch} host: the private thread reported")
        if pattern:
            digits = 16 if arch == "win64" else 8
            line = pattern.format(tid=ids["private"], pid=ids["pid"], code="%0*x" % (digits, ids["code"]))
            ensure(re.search(line, log), f"{attack}, {arch} host: no line {line!r} in Debug.log:\n{log[-3000:]}")


@scenario("64-bit prefix: hosts of both widths whose loader lists claim a larger image do not hide their private "
          "threads", arch="win64")
def attack_enlarged_images(box):
    attacked_hosts(box, "enlarge")


@scenario("64-bit prefix: private threads of both widths that start exactly at base + SizeOfImage are found",
          arch="win64")
def attack_image_ends(box):
    attacked_hosts(box, "image-end")


@scenario("64-bit prefix: private threads of both widths whose DACL refuses everyone make the scan incomplete",
          arch="win64")
def attack_dacls(box):
    attacked_hosts(box, "dacl")


@scenario("64-bit prefix: private threads of both widths whose stack pointer lies above their stack base make the "
          "scan incomplete", arch="win64")
def attack_stacks(box):
    attacked_hosts(box, "stack")


@scenario("64-bit prefix: private threads of both widths that give a stack base inside their stack make the scan "
          "incomplete", arch="win64")
def attack_stacks_inside(box):
    attacked_hosts(box, "stack-inside")


@scenario("64-bit prefix: KarvelonRemover64.exe with well-formed but wrong handed-over frames warns and judges no "
          "thread of the 32-bit host", arch="win64")
def wrong_32bit_frames_handed_over(box):
    hosts = start_hosts(box)
    tool.install(box, config="[options]\nExitCodes=1\n")
    handed = HANDED_OVER.search(tool.run(box).debug_text())
    ensure(handed, "the launcher handed over no frames")
    pid = hosts["win32"]["pid"]
    cases = [("v1 learned 0x00401000 7 3",
              "Start frames do not fit process [%d]: return [00401000] lies in neither its ntdll.dll nor its "
              "kernel32.dll, so no thread of it is judged\n" % pid),
             ("v1 learned 0x%s 9 3" % handed.group(1),
              "No thread of process [%d] carries the start frames, so they are taken as unknown for it\n" % pid)]
    for value, line in cases:
        run = run_build64_handed(box, value)
        what = f"variable {value!r}"
        log = run.debug_text()
        ensure(line in log, f"{what}: no line {line!r} in Debug.log")
        ensure_equal(log.count(tool.FRAMES_WARNING), 1, f"{what}: warnings in Debug.log")
        ensure(tool.VERDICT not in run.report_text(), f"{what}: verdict given")
        # The 64-bit host's worm thread is found; the 32-bit host's is not judged.
        reported = re.findall(r"^KARVELON thread found, ThreadId: \[(\d+)\]", log, re.M)
        ensure_equal(reported, [str(hosts["win64"]["private"])], f"{what}: threads reported")
        ensure_equal(run.exit_code, 1, f"{what}: exit code of an infected machine, not cleaned")
