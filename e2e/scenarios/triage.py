"""Service triage: hidden library files, locked files and keys that refuse
reading are reported; other listed services are not."""
from harness import paths, plant, signing, tool
from harness.runner import ensure, ensure_equal, scenario

SYSTEM32 = "C:\\windows\\system32"


def finding(kind, name, dll):
    """What Report.log holds for one reported service (each message gets a line break)."""
    return (f"KARVELON service found ({kind}):\n\n"
            f"\tRegistry: [{plant.key_path(name)}]\n\n"
            f"\tFile: [{dll}]\n\n\n")


def console_of(report_text):
    """The console shows the same messages once, with CR LF."""
    return report_text.replace("\n\n", "\n").encode("latin-1").replace(b"\n", b"\r\n")


def plant_netsvcs(box, name, present=True):
    dll = f"{SYSTEM32}\\{name.lower()}.dll"
    plant.service(box, name, service_dll=f"%SystemRoot%\\system32\\{name.lower()}.dll",
                  dll_file=plant.unsigned_library() if present else None)
    return dll


@scenario("hidden and read-only library: reported as a hidden file, no verdict")
def hidden_file(box):
    both = plant_netsvcs(box, "KarvHiddenReadOnly")
    hidden = plant_netsvcs(box, "KarvHiddenOnly")
    readonly = plant_netsvcs(box, "KarvReadOnlyOnly")
    plant_netsvcs(box, "KarvAbsentFile", present=False)
    plant.set_attributes(box, both, "hidden", "readonly")
    plant.set_attributes(box, hidden, "hidden")
    plant.set_attributes(box, readonly, "readonly")
    tool.install(box)
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    report = finding("Hidden File", "KarvHiddenReadOnly", both)
    ensure_equal(tool.report_sweep_removed(run.report_text()), report, "Report.log")
    ensure_equal(tool.sweep_removed(run.console), tool.BANNER + console_of(report) + tool.PROMPT,
                 "console bytes")


@scenario("library held open without sharing: reported as read file failed")
def locked_file(box):
    dll = plant_netsvcs(box, "KarvLocked")
    ready = box.work / "held.txt"
    holder = box.start(paths.fixture("hold_file_open.exe"), dll, "C:\\work\\held.txt")
    try:
        ensure(box.wait_for_file(ready, 30), "the fixture did not take the file")
        ensure_equal(ready.read_text(), "held\n", "fixture")
        tool.install(box)
        run = tool.run(box)
    finally:
        box.kill()
        holder.wait(timeout=30)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(tool.report_sweep_removed(run.report_text()),
                 finding("Read file failed", "KarvLocked", dll),
                 "Report.log")


def run_with_locked_key(box, key, dacl, *tool_args):
    """Locks `key` in the session that then runs the tool; returns the tool's
    console and the fixture's observations."""
    tool.install(box)
    _, console, _ = box.wine(paths.fixture("lock_key_and_run.exe"), "C:\\work\\lock.txt", key, dacl, "--",
                    "C:\\work\\KarvelonRemover.exe", *tool_args, timeout=180)
    seen = dict(line.split("=", 1) for line in (box.work / "lock.txt").read_text().splitlines())
    ensure_equal(seen["set"], "0", "fixture could not set the DACL")
    ensure_equal(seen["read_while_locked"], "5", "the locked key could still be read")
    ensure_equal(seen["exit"], "0", "tool exit code")
    return console, seen


# Reading denied but the DACL writable; and everything denied, where the
# owner (Wine makes it the administrators' group's member) may still write it.
LOCKS = [("read denied", "D:(D;;KR;;;WD)(A;;WD;;;WD)"),
         ("all denied", "D:(D;;KA;;;WD)")]


@scenario("service key that refuses reading: read after recovery, reported, DACL put back")
def hidden_registry(box):
    for index, (label, dacl) in enumerate(LOCKS):
        name = f"KarvLockedKey{index}"
        dll = plant_netsvcs(box, name)
        console, seen = run_with_locked_key(box, plant.key_path(name), dacl)
        what = f"{label}: "
        ensure_equal(seen["after"], seen["locked"], what + "key security after the run")
        ensure_equal(seen["read_after"], "5", what + "reading after the run")
        report = tool.logs(box).report_text()
        ensure(finding("Hidden registry", name, dll) in report, what + f"Report.log: {report!r}")
        ensure(tool.VERDICT not in report, what + "verdict given")
        log = tool.logs(box).debug_text()
        ensure(f"need change acl for {plant.key_path(name)}\n" in log, what + "Debug.log lacks the recovery")
        ensure(f"Found suspicious service {plant.key_path(name)}\n" in log, what + "not listed")


@scenario("Parameters key that refuses reading: the service is still judged")
def hidden_parameters(box):
    name = "KarvLockedParameters"
    dll = plant_netsvcs(box, name)
    console, seen = run_with_locked_key(box, plant.key_path(name) + "\\Parameters", LOCKS[0][1])
    ensure_equal(seen["after"], seen["locked"], "Parameters key security after the run")
    ensure_equal(tool.report_sweep_removed(tool.logs(box).report_text()),
                 finding("Hidden registry", name, dll), "Report.log")


@scenario("key that only taking ownership would open: cannot be checked under Wine, no clean verdict, left as it was")
def key_needs_ownership(box):
    # Owned by SYSTEM, DACL not writable for us: only the take-ownership
    # privilege opens it, and Wine 8 does not honour that privilege. The tool
    # must then fail cleanly: the console warnings, no record, no clean
    # verdict, the key unchanged.
    name = "KarvOwnedBySystem"
    plant_netsvcs(box, name)
    console, seen = run_with_locked_key(box, plant.key_path(name), "O:SYD:(D;;0x19;;;WD)(A;;RC;;;WD)")
    ensure_equal(seen["write_dac_while_locked"], "5", "the DACL was writable without ownership")
    ensure_equal(seen["after"], seen["locked"], "key security after the run")
    ensure(f"The key {plant.key_path(name)} cannot be checked!\r\n".encode() in console,
           f"no console warning: {console!r}")
    ensure(tool.INCOMPLETE.encode() in console, f"no incomplete-scan warning: {console!r}")
    logs = tool.logs(box)
    ensure_equal(tool.report_sweep_removed(logs.report_text()), tool.INCOMPLETE_REPORT,
                 "Report.log")
    log = logs.debug_text()
    ensure(f"Change acl for {plant.key_path(name)} fail\n" in log, "Debug.log lacks the failed recovery")


def hklm(name, parameters=False):
    return f"HKEY_LOCAL_MACHINE\\{plant.key_path(name)}" + ("\\Parameters" if parameters else "")


def hidden_library(box, windows_path):
    box.unix(windows_path).write_bytes(plant.unsigned_library().read_bytes())
    # The 32-bit fixture reaches the 64-bit system32 of a 64-bit prefix through sysnative.
    native = windows_path.replace(SYSTEM32, "C:\\windows\\sysnative") if box.arch == "win64" else windows_path
    plant.set_attributes(box, native, "hidden", "readonly")


def bare_name_with_decoy(box):
    """A bare ServiceDll name whose hidden library lies in system32, and a
    trusted library of that name in the working folder beside the tool."""
    dll = f"{SYSTEM32}\\karvbare.dll"
    plant.service(box, "KarvBare", service_dll="karvbare.dll")
    hidden_library(box, dll)
    certificates = box.root / "certificates"
    signing.sign(plant.unsigned_library(), box.work / "karvbare.dll", "Microsoft Windows", certificates)
    tool.install(box)
    run = tool.run(box)
    ensure_equal(tool.report_sweep_removed(run.report_text()), finding("Hidden File", "KarvBare", dll), "Report.log")
    ensure(f"Service ServiceDll karvbare.dll is found as {dll}\n" in run.debug_text(),
           "Debug.log does not say where the bare name was found")


@scenario("bare ServiceDll name: the system32 library is reported, the decoy beside the tool is not judged")
def bare_service_dll(box):
    bare_name_with_decoy(box)


@scenario("bare ServiceDll name in a 64-bit prefix: the 64-bit system32 library is reported", arch="win64")
def bare_service_dll64(box):
    bare_name_with_decoy(box)


@scenario("padded and unterminated ServiceDll and ImagePath: what the host reads is checked and reported")
def padded_values(box):
    # The host line, then a zero and 400 units the host never reads.
    plant.service(box, "KarvPadded", service_dll="placeholder")
    plant.raw_string(box, hklm("KarvPadded"), "ImagePath", plant.NETSVCS_HOST + "\0" + "x" * 400)
    plant.raw_string(box, hklm("KarvPadded", True), "ServiceDll",
                     "%SystemRoot%\\system32\\karvpadded.dll\0" + "y" * 400)
    # 259 units with no terminator: the longest path before this tool read values whole.
    long_name = "k" * (259 - len(SYSTEM32) - 1 - 4) + ".dll"
    plant.service(box, "KarvUnterminated", service_dll="placeholder")
    plant.raw_string(box, hklm("KarvUnterminated", True), "ServiceDll", f"{SYSTEM32}\\{long_name}",
                     terminated=False)
    # The host line with blanks appended to 300 units.
    plant.service(box, "KarvBlanks", service_dll="%SystemRoot%\\system32\\karvblanks.dll")
    plant.raw_string(box, hklm("KarvBlanks"), "ImagePath", plant.NETSVCS_HOST.ljust(300))
    for dll in ("karvpadded.dll", long_name, "karvblanks.dll"):
        hidden_library(box, f"{SYSTEM32}\\{dll}")
    tool.install(box)
    run = tool.run(box)
    report = tool.report_sweep_removed(run.report_text())
    log = run.debug_text()
    for name, dll in (("KarvPadded", "karvpadded.dll"), ("KarvUnterminated", long_name),
                      ("KarvBlanks", "karvblanks.dll")):
        ensure(f"Service ServiceDll : {SYSTEM32}\\{dll}\n" in log, f"{name}: Debug.log lacks the library")
        ensure(f"KARVELON service found (Hidden File):\n\n\tRegistry: [{plant.key_path(name)}]\n\n" in report,
               f"{name} not reported: {report!r}")
    ensure(tool.VERDICT not in report, "clean verdict")


def program_files_library(box, build64):
    dll = "C:\\Program Files\\Karv\\karvpf.dll"
    box.unix("C:\\Program Files\\Karv").mkdir(parents=True, exist_ok=True)
    plant.service(box, "KarvProgramFiles", service_dll="%ProgramFiles%\\Karv\\karvpf.dll")
    hidden_library(box, dll)
    tool.install(box, build64=build64)
    run = tool.run(box)
    # Alone, the 32-bit build also warns that it cannot read 64-bit processes.
    report = tool.report_sweep_removed(run.report_text())
    ensure(finding("Hidden File", "KarvProgramFiles", dll) in report, f"Report.log: {report!r}")


@scenario("%ProgramFiles% in a ServiceDll, 32-bit build alone under WOW64: the 64-bit Program Files library is reported",
          arch="win64")
def program_files_wow64(box):
    program_files_library(box, build64=False)


@scenario("%ProgramFiles% in a ServiceDll, with the 64-bit build: the 64-bit Program Files library is reported",
          arch="win64")
def program_files_build64(box):
    program_files_library(box, build64=True)
