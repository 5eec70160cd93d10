"""Runs KarvelonRemover.exe in a WineBox and collects what it left behind."""
import re
import shlex
import subprocess
import threading
import time
from dataclasses import dataclass

from . import debuglog, paths, winebox

PROMPT = b"Press any key to exit...\r\n"
# Scenarios run on threads; two that start the tmux server at once can make one fail.
_TMUX_START = threading.Lock()
BANNER = b"Scanning, please wait...\r\n\r\n"
VERDICT = "Congratulations! Your system is clean!\n"
VERDICT_CONSOLE = VERDICT.encode("ascii").replace(b"\n", b"\r\n")
# In Report.log every message ends a line of its own.
VERDICT_REPORT = VERDICT + "\n"
# Wine's thread start frames are not Windows' (docs/wine-notes.md), and the
# version table gives no reference for them; the tool learns Wine's layout
# from a thread of its own instead. So no run under Wine prints this warning
# (the scenarios check that it is absent), and a run that finds nothing ends
# with the verdict.
FRAMES_WARNING = ("Warning: thread start frames are not known on this system, so worm threads cannot be found "
                  "and this scan is incomplete.\n")
FRAMES_WARNING_CONSOLE = FRAMES_WARNING.encode("ascii").replace(b"\n", b"\r\n")
# Report.log cuts every message into lines of 80 units.
FRAMES_WARNING_REPORT = FRAMES_WARNING[:80] + "\n" + FRAMES_WARNING[80:] + "\n"
FRAMES_LEARNED = re.compile(r"Start frames learned: return 0x([0-9a-f]{8}) at depth 7, start address at depth 3\n")
INCOMPLETE = "Warning: some service entries could not be checked, so this scan is incomplete.\r\n"
# 81 units: Report.log holds a line of 80 and the line feed on a line of its own.
INCOMPLETE_REPORT = INCOMPLETE.replace("\r\n", "\n") + "\n\n"
ANOTHER_RUN = b"Another run of KarvelonRemover is in progress; start it again when that run has ended.\r\n"

# The hook sweep names every process it can open (ids and processes differ
# from run to run) and then each patched export of it.
_SWEEP_CONSOLE = re.compile(rb"\r\nChecking Process : \((\d+)\)([^\r\n]*)\r\n((?:\t[^\r\n]* hooked\.\.\. [^\r\n]*\r\n)*)")
_SWEEP_DEBUG = re.compile(r"\nChecking Process : \(\d+\)[^\n]*\n(?:\t[^\n]* hooked\.\.\. [^\n]*\n)*")
_REPORT_LINE = 80


def _skip_report_message(text, at, breaks):
    """Where a message that Report.log holds from `at` ends: it is cut into
    lines of 80 units, and it ends after its `breaks`-th own line feed."""
    count = 0
    while breaks:
        if count and count % _REPORT_LINE == 0:
            at += 1  # the break after a full line
        breaks -= text[at] == "\n"
        at += 1
        count += 1
    return at + (2 if count % _REPORT_LINE == 0 else 1)


def sweep_removed(console):
    """Console bytes without the hook sweep's lines."""
    return _SWEEP_CONSOLE.sub(b"", console)


def report_sweep_removed(text):
    """Report.log text (line breaks as \\n) without the hook sweep's messages."""
    out, at = [], 0
    while True:
        start = text.find("\nChecking Process : (", at)
        if start < 0:
            return "".join(out) + text[at:]
        out.append(text[at:start])
        at = _skip_report_message(text, start, 2)
        while text.startswith("\t", at) and " hooked... " in text[at:text.find("\n", at)]:
            at = _skip_report_message(text, at, 1)


def debug_sweep_removed(text):
    """Debug.log as the reader prints it, without the hook sweep's messages."""
    return _SWEEP_DEBUG.sub("", text)


def sweep(console):
    """The sweep's processes in order: (id, path, [lines after "hooked... "])."""
    found = []
    for match in _SWEEP_CONSOLE.finditer(console):
        lines = [line for line in match.group(3).decode("latin-1").split("\r\n") if line]
        found.append((int(match.group(1)), match.group(2).decode("latin-1"), lines))
    return found


def install(box, config=None, engine=False, build64=None):
    """Puts the tool (and optionally Configuration.ini and the substitute engine) into C:\\work.
    In a 64-bit prefix the 64-bit build goes beside it unless `build64` is False."""
    (box.work / "KarvelonRemover.exe").write_bytes(paths.TOOL_EXE.read_bytes())
    if build64 is None:
        build64 = box.arch == "win64"
    if build64:
        (box.work / "KarvelonRemover64.exe").write_bytes(paths.TOOL_EXE64.read_bytes())
    if config is not None:
        # ANSI text with CR LF, as an administrator's editor would save it.
        (box.work / "Configuration.ini").write_bytes(config.replace("\n", "\r\n").encode("ascii"))
    if engine:
        (box.work / "TestRVX.exe").write_bytes(paths.fixture("record_command_line.exe").read_bytes())


class Logs:
    """The two logs in a box's working folder, whoever ran the tool there (a
    fixture that starts it, for one)."""

    def __init__(self, box):
        self.box = box

    @property
    def log_dir(self):
        return self.box.work / "ZelvaneLog"

    def report_bytes(self):
        path = self.log_dir / "Report.log"
        return path.read_bytes() if path.exists() else None

    def report_text(self):
        """Report.log as text, line breaks as \\n; checks the UTF-16 framing on the way."""
        data = self.report_bytes()
        if data is None:
            raise AssertionError("Report.log was not written")
        if data[:2] != b"\xff\xfe":
            raise AssertionError(f"Report.log does not start with FF FE: {data[:8]!r}")
        text = data[2:].decode("utf-16-le")
        if "\n" in text.replace("\r\n", ""):
            raise AssertionError("Report.log holds a line feed without carriage return")
        return text.replace("\r\n", "\n")

    def debug_path(self):
        return self.log_dir / "Debug.log"

    def debug_text(self, *reader_options):
        """Debug.log decoded by the host reader; raises when the reader refuses it."""
        return debuglog.read_with_reader(self.debug_path(), *reader_options)


def logs(box):
    return Logs(box)


@dataclass
class ToolRun(Logs):
    """One run of the tool that this harness started: its exit code and console too."""
    box: object
    exit_code: int
    console: bytes
    stderr: bytes = b""


def run(box, *args, timeout=180, exe="KarvelonRemover.exe"):
    """A run with stdin and stdout not a terminal: no console, so no key wait."""
    try:
        code, out, err = box.execute([box.wine_loader, exe, *args], timeout)
    except winebox.Timeout as error:
        raise AssertionError(f"the tool did not end: {error}")
    return ToolRun(box, code, out, err)


def run_in_terminal(box, *args, timeout=180, linger=2.0, silent=False, while_waiting=None):
    """A run on a real terminal (tmux). Normally stdout goes to a file (stdin stays
    the terminal): wait for the prompt, check that the tool is still waiting,
    call `while_waiting` (the run is in progress then), press a key. With
    `silent` stdout is the terminal too; the tool must end by itself, and the
    console bytes are what the pane shows."""
    session = "karvelon-" + box.root.name
    out = box.root / "console.bin"
    rc = box.root / "exit_code"
    for stale in (out, rc):
        stale.unlink(missing_ok=True)
    q = shlex.quote
    env = " ".join(f"{k}={q(v)}" for k, v in box.env.items() if k.startswith("WINE"))
    redirect = "" if silent else f">{q(str(out))} 2>/dev/null"
    command = (f"cd {q(str(box.work))} && env {env} {q(box.wine_loader)} KarvelonRemover.exe {' '.join(map(q, args))} {redirect}; "
               f"echo $? >{q(str(rc))}.tmp && mv {q(str(rc))}.tmp {q(str(rc))}; sleep 600")
    tmux = ["tmux", "-L", "karvelon-e2e"]
    # Our own tmux server, also when the developer works inside tmux.
    tmux_env = {k: v for k, v in box.env.items() if k != "TMUX"}
    with _TMUX_START:
        subprocess.run(tmux + ["new-session", "-d", "-s", session, "-x", "160", "-y", "50", command], check=True,
                       env={**tmux_env, "TERM": "xterm"})

    def console():
        if silent:
            pane = subprocess.run(tmux + ["capture-pane", "-p", "-t", session], capture_output=True).stdout
            return pane.rstrip(b"\n")
        return out.read_bytes() if out.exists() else b""

    def wait(condition, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return True
            time.sleep(0.2)
        return condition()

    try:
        if silent:
            if not wait(rc.exists, timeout):
                raise AssertionError(f"the silent run did not end by itself within {timeout} s: {console()[-400:]!r}")
            return ToolRun(box, int(rc.read_text()), console())
        if not wait(lambda: rc.exists() or PROMPT in console(), timeout):
            raise AssertionError(f"no prompt within {timeout} s: {console()[-400:]!r}")
        if rc.exists():
            raise AssertionError(f"the tool ended ({rc.read_text().strip()}) without showing the prompt: {console()[-400:]!r}")
        time.sleep(linger)
        if rc.exists():
            raise AssertionError("the tool ended without waiting for a key")
        if while_waiting is not None:
            while_waiting()
            if rc.exists():
                raise AssertionError("the tool ended while it was waiting for a key")
        subprocess.run(tmux + ["send-keys", "-t", session, "x"], check=True)
        if not wait(rc.exists, 30):
            raise AssertionError("the tool did not end after a key press")
        return ToolRun(box, int(rc.read_text()), console())
    finally:
        subprocess.run(tmux + ["kill-session", "-t", session], stderr=subprocess.DEVNULL)
