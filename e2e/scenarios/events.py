"""The Windows event log under Wine: every run registers the source and
reports its outcome and findings. Wine's ReportEventW keeps no log; it only
traces the call and its strings on the eventlog debug channel, so the
events are read from that trace. The message table is read from both
programs' files and every id is rendered with sample strings."""
import json
import re
import struct

from harness import paths, plant, tool
from harness.runner import ensure, ensure_equal, scenario

from scenarios import threads

SOURCE_KEY = "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\KarvelonRemover"
RECORD = "C:\\work\\ZelvaneLog\\Summary.json"


def traced_run(box, *args):
    """A run with Wine's eventlog channel and advapi's fixme lines on; the run
    and its trace's lines (kept beside the logs for a failed scenario)."""
    quiet = box.env.get("WINEDEBUG")
    box.env["WINEDEBUG"] = "-all,+eventlog,fixme+advapi"
    try:
        run = tool.run(box, *args)
    finally:
        box.env["WINEDEBUG"] = quiet
    (box.work / "eventlog-trace.txt").write_bytes(run.stderr)
    return run, run.stderr.decode("latin-1").splitlines()


# Wine 8: "fixme:advapi:ReportEventW (handle,type,category,id,sid,count,size,strings,data): stub",
# then one line per string on the eventlog channel, at the level of the type
# (trace for information, warn for a warning, err for an error).
CALL = re.compile(r":fixme:advapi:ReportEventW \([0-9A-Fa-f]+,0x([0-9a-f]{4}),0x([0-9a-f]{4}),0x([0-9a-f]{8}),"
                  r"[0-9A-Fa-f]+,0x([0-9a-f]{4}),")
STRING = re.compile(r":(trace|warn|err):eventlog:ReportEventW L(\".*\")$")
LEVELS = {4: "trace", 2: "warn", 1: "err"}


def traced_events(lines):
    """(event id, type, [strings as Wine quotes them]) per ReportEventW call, in order."""
    events = []
    for line in lines:
        call = CALL.search(line)
        if call:
            events.append((int(call.group(3), 16), int(call.group(1), 16), []))
            ensure_equal(int(call.group(2), 16), 0, "category")
            continue
        string = STRING.search(line)
        if string:
            ensure(events, f"a string before any call: {line!r}")
            ensure_equal(string.group(1), LEVELS.get(events[-1][1]), f"trace level of {line!r}")
            events[-1][2].append(string.group(2))
    return events


def wine_string(text):
    """A string as Wine's trace quotes it (debugstr_w): backslashes doubled."""
    return '"' + text.replace("\\", "\\\\") + '"'


def registered(box):
    code, out, _ = box.wine("reg", "query", SOURCE_KEY, check=False)
    return code, out.decode("latin-1")


def check_registered(box):
    code, text = registered(box)
    ensure_equal(code, 0, "reg query of the source key")
    ensure(re.search(r"EventMessageFile\s+REG_SZ\s+C:\\work\\KarvelonRemover\.exe\r?\n", text),
           f"registration: {text!r}")
    ensure(re.search(r"TypesSupported\s+REG_DWORD\s+0x7\r?\n", text), f"registration: {text!r}")


def version():
    return (paths.REPO / "VERSION").read_text().strip()


def with_tail(*values):
    return [wine_string(str(v)) for v in (*values, RECORD, version(), "x86")]


def summary_of(run):
    return json.loads((run.log_dir / "Summary.json").read_text(encoding="utf-8"))


@scenario("events: a clean run reports 1000 with the record's values and registers the source")
def clean_run(box):
    tool.install(box, config="[options]\nExitCodes=1\n")
    run, lines = traced_run(box)
    ensure_equal(run.exit_code, 0, "exit code (clean)")
    summary = summary_of(run)
    ensure_equal(traced_events(lines), [(1000, 4, with_tail("clean", 0, 0, 0, 0, 0, summary["runId"]))], "events")
    ensure_equal(summary["notices"], [], "notices")
    check_registered(box)
    # A second run keeps the registration and reports again.
    run, lines = traced_run(box)
    ensure_equal([event[0] for event in traced_events(lines)], [1000], "events of the second run")
    check_registered(box)


@scenario("events: an infected run whose worm thread is terminated reports 1002 and 1011")
def cleaned_run(box):
    ids = threads.start_thread_host(box)
    tool.install(box, config="[options]\nClean=1\nExitCodes=1\n")
    run, lines = traced_run(box)
    ensure_equal(run.exit_code, 2, "exit code (infected, cleaned)")
    summary = summary_of(run)
    events = traced_events(lines)
    ensure_equal([event[:2] for event in events], [(1002, 2), (1011, 2)], "event ids and types")
    ensure_equal(events[0][2], with_tail("infected", 2, 0, 1, 0, 0, summary["runId"]), "the outcome's strings")
    thread = events[1][2]
    ensure(len(thread) == 8 and re.fullmatch(r'"0x[0-9A-F]{8}"', thread[3]), f"the thread's strings: {thread!r}")
    ensure_equal(thread, with_tail(ids["pid"], "C:\\work\\host\\svchost.exe", ids["private"], thread[3][1:-1], "done"),
                 "the thread's strings")
    ensure_equal(threads.running(box)["private"], False, "the worm thread still runs")


@scenario("events: an incomplete run reports 1003 with its warning counted")
def incomplete_run(box):
    # A ServiceDll longer than any path the system loads: the entry cannot be checked.
    key = f"HKEY_LOCAL_MACHINE\\{plant.key_path('KarvLongDll')}\\Parameters"
    plant.service(box, "KarvLongDll", service_dll="placeholder")
    plant.raw_string(box, key, "ServiceDll", "%SystemRoot%\\system32\\karvlong.dll" + "z" * 33000)
    tool.install(box, config="[options]\nExitCodes=1\n")
    run, lines = traced_run(box)
    ensure_equal(run.exit_code, 3, "exit code (incomplete)")
    summary = summary_of(run)
    ensure_equal(len(summary["warnings"]), 1, "warnings")
    ensure_equal(traced_events(lines), [(1003, 2, with_tail("incomplete", 3, 0, 0, 0, 1, summary["runId"]))],
                 "events")


@scenario("events: EventLog=0 registers and reports nothing")
def switched_off(box):
    tool.install(box, config="[options]\nEventLog=0\n")
    run, lines = traced_run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal([line for line in lines if "EventSource" in line or "ReportEvent" in line], [], "event log calls")
    ensure(registered(box)[0] != 0, "the source was registered")


# The strings each id is reported with: the message must use every one.
STRING_COUNTS = {1000: 10, 1001: 10, 1002: 10, 1003: 10, 1004: 10, 1005: 4, 1010: 6, 1011: 8, 1012: 8}


def message_table(exe):
    """{id: text} of the program's RT_MESSAGETABLE, read from the file's resource directory."""
    data = exe.read_bytes()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    ensure_equal(data[pe:pe + 4], b"PE\0\0", f"{exe.name}: PE signature")
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (96 if magic == 0x10B else 112)
    resource_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
    table = [struct.unpack_from("<8xIIII", data, optional + optional_size + 40 * k) for k in range(sections)]

    def offset(rva):
        for size, address, raw_size, raw in table:
            if address <= rva < address + max(size, raw_size):
                return raw + rva - address
        raise AssertionError(f"{exe.name}: RVA {rva:#x} in no section")

    base = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", data, base + directory)
        for k in range(named + numbered):
            name, target = struct.unpack_from("<II", data, base + directory + 16 + 8 * k)
            yield name, target

    tables = [t for n, t in entries(0) if n == 11]
    ensure_equal(len(tables), 1, f"{exe.name}: message table resources")
    (_, names), = [(n, t) for n, t in entries(tables[0] & 0x7FFFFFFF)]
    (_, leaf), = [(n, t) for n, t in entries(names & 0x7FFFFFFF)]
    rva, size = struct.unpack_from("<II", data, base + leaf)
    block = data[offset(rva):offset(rva) + size]
    messages = {}
    for k in range(struct.unpack_from("<I", block, 0)[0]):
        low, high, at = struct.unpack_from("<III", block, 4 + 12 * k)
        for message_id in range(low, high + 1):
            length, flags = struct.unpack_from("<HH", block, at)
            ensure_equal(flags, 1, f"{exe.name}: message {message_id} is Unicode")
            messages[message_id] = block[at + 4:at + length].decode("utf-16-le").rstrip("\0")
            at += length
    return messages


def render(text, strings):
    """What FormatMessage makes of a message with these insertion strings."""
    return re.sub(r"%(n|[1-9][0-9]?|%)", lambda m: "\n" if m.group(1) == "n" else "%" if m.group(1) == "%"
                  else strings[int(m.group(1)) - 1], text)


@scenario("events: both programs hold the message table, and every id renders with sample strings")
def message_tables(box):
    for exe in (paths.TOOL_EXE, paths.TOOL_EXE64):
        messages = message_table(exe)
        ensure_equal(sorted(messages), sorted(STRING_COUNTS), f"{exe.name}: message ids")
        for message_id, count in STRING_COUNTS.items():
            samples = ["<s%d>" % k for k in range(1, count + 1)]
            text = render(messages[message_id], samples)
            used = [s for s in samples if s in text]
            ensure_equal(used, samples, f"{exe.name}: strings used by {message_id}: {text!r}")
            ensure("%" not in text, f"{exe.name}: {message_id} leaves an insert: {text!r}")
            ensure(text.startswith("KarvelonRemover ") and text.endswith("KarvelonRemover <s%d> (<s%d>)\n"
                                                                            % (count - 1, count)),
                   f"{exe.name}: {message_id} renders as {text!r}")
        (box.work / (exe.stem + "-messages.txt")).write_text(
            "".join("%d\n%s\n" % (k, render(v, ["<s%d>" % n for n in range(1, 11)])) for k, v in sorted(messages.items())))


@scenario("events: in a 64-bit prefix the 64-bit build reports 1001 and 1010 and registers its own file",
          arch="win64")
def infected_64bit_run(box):
    plant.service(box, "KarvNative", service_dll="%SystemRoot%\\system32\\karvnative.dll",
                  dll_file=plant.unsigned_library())
    plant.set_attributes(box, "C:\\windows\\sysnative\\karvnative.dll", "hidden", "readonly")
    tool.install(box, config="[options]\nExitCodes=1\n")
    run, lines = traced_run(box)
    ensure_equal(run.exit_code, 1, "exit code (infected, not cleaned)")
    summary = summary_of(run)
    ensure_equal(summary["build"], "x64", "the build that ran the scan")
    service = summary["services"][0]
    tail = [RECORD, version(), "x64"]
    ensure_equal(traced_events(lines),
                 [(1001, 1, [wine_string(str(v)) for v in ("infected", 1, 1, 0, 0, 0, summary["runId"], *tail)]),
                  (1010, 2, [wine_string(v) for v in (service["registry"], service["file"], "hiddenFile", *tail)])],
                 "events")
    _, text = registered(box)
    ensure(re.search(r"EventMessageFile\s+REG_SZ\s+C:\\work\\KarvelonRemover64\.exe\r?\n", text),
           f"registration: {text!r}")
