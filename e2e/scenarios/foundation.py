"""Start-up, the command line, console, key wait and both logs on a stock
prefix, and the Debug.log reader for Windows."""
import re
import secrets

from harness import debuglog, paths, plant, tool
from harness.runner import ensure, ensure_equal, scenario
from scenarios.cleaning import engine_command_line
from scenarios.triage import plant_netsvcs

# A stock prefix under Wine: nothing found, and the verdict.
CLEAN_CONSOLE = tool.BANNER + tool.VERDICT_CONSOLE + tool.PROMPT
CLEAN_REPORT = tool.VERDICT_REPORT


def version():
    return (paths.REPO / "VERSION").read_text().strip()


@scenario("silent run: nothing on the console, both logs, exit 0")
def silent_run(box):
    tool.install(box)
    run = tool.run_in_terminal(box, "-silent", silent=True)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(run.console, b"", "terminal contents")
    ensure_equal(tool.report_sweep_removed(run.report_text()), CLEAN_REPORT, "Report.log")
    ensure(tool.VERDICT in run.debug_text(), "Debug.log lacks the verdict")


@scenario("normal run on a terminal waits for a key")
def key_wait_on_terminal(box):
    tool.install(box)
    run = tool.run_in_terminal(box)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(tool.sweep_removed(run.console), CLEAN_CONSOLE, "console bytes")


@scenario("normal run without a terminal ends at once with the full console text")
def run_without_terminal(box):
    tool.install(box)
    run = tool.run(box, timeout=120)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(tool.sweep_removed(run.console), CLEAN_CONSOLE, "console bytes")


@scenario("command line: /?, --version and /x answer on a machine set to clean, and change nothing")
def command_line_answers(box):
    dll = plant_netsvcs(box, "KarvAnswers")
    plant.set_attributes(box, dll, "hidden", "readonly")
    tool.install(box, config="[options]\nClean=1\nRestartService=1\nExitCodes=1\n", engine=True)
    answers = {}
    for args in (("/?",), ("-h",), ("--HELP",), ("--version",), ("/x",), ("/s",), ("-S", "-s")):
        run = tool.run(box, *args, timeout=60)
        answers[args] = (run.exit_code, run.console)
    usage = answers[("/?",)][1]
    ensure(usage.startswith(b"KarvelonRemover finds the KARVELON worm"), f"usage text: {usage[:120]!r}")
    for args in (("-h",), ("--HELP",)):
        ensure_equal(answers[args], (0, usage), f"answer to {args}")
    ensure_equal(answers[("--version",)], (0, f"KarvelonRemover {version()}\r\n".encode("ascii")), "version")
    for args in (("/x",), ("/s",), ("-S", "-s")):
        ensure_equal(answers[args], (87, b"Unknown option: " + args[0].encode("ascii") + b"\r\n" + usage),
                     f"answer to {args}")
    # No scan, no log, no engine.
    ensure(not (box.work / "ZelvaneLog").exists(), "an answer left ZelvaneLog behind")
    ensure_equal(engine_command_line(box), None, "engine started by an answer")


def without_stack_words(text):
    """Debug.log text without the words of its stack dumps and their stack pointers."""
    text = re.sub(r"^(Thread \[\d+\]), esp: \[[0-9a-f]{8}\]", r"\1", text, flags=re.MULTILINE)
    return re.sub(r"^[0-9a-f]{8}\t[0-9a-f]{8}(\t[^\n]*)?\n", "", text, flags=re.MULTILINE)


@scenario("a second run truncates both logs")
def logs_truncated(box):
    tool.install(box)
    logs = box.work / "ZelvaneLog"
    logs.mkdir()
    # Longer than anything a run writes, so leftovers would show.
    (logs / "Report.log").write_bytes(b"\xff\xfe" + "stale report\r\n".encode("utf-16-le") * 5000)
    (logs / "Debug.log").write_bytes(b"\xff\xfe" + b"STALE" * 100000)
    first = tool.run(box, "-s")
    # The hook sweep's lines name process ids, which differ from run to run.
    report_once = tool.report_sweep_removed(first.report_text())
    debug_once = first.debug_path().read_bytes()
    debug_text_once = tool.debug_sweep_removed(first.debug_text())
    ensure_equal(report_once, CLEAN_REPORT, "Report.log over an old one")
    ensure(b"STALE" not in debug_once, "Debug.log keeps bytes of the old file")
    second = tool.run(box, "-s")
    ensure_equal(tool.report_sweep_removed(second.report_text()), report_once, "Report.log after a second run")
    # The stacks of services.exe's threads are what they are at that moment.
    ensure_equal(without_stack_words(tool.debug_sweep_removed(second.debug_text())),
                 without_stack_words(debug_text_once), "Debug.log after a second run")
    ensure_equal(second.debug_text().count(tool.VERDICT), 1, "verdicts in Debug.log after a second run")


@scenario("DebugLogKey from Configuration.ini enciphers Debug.log")
def debug_log_key(box):
    key = secrets.token_bytes(128)
    tool.install(box, config=f"[options]\nDebugLogKey={key.hex().upper()}\n")
    run = tool.run(box, "-s")
    ensure_equal(run.exit_code, 0, "exit code")
    # The file's framing and keystream, checked independently of the reader.
    messages = debuglog.decode(run.debug_path().read_bytes(), key)
    ensure(tool.VERDICT in messages, f"verdict not among the deciphered messages: {messages[:4]!r}")
    ensure(tool.VERDICT in run.debug_text("--config", box.work / "Configuration.ini"), "reader with --config")
    ensure(tool.VERDICT in run.debug_text("--key", key.hex()), "reader with --key")
    try:
        with_builtin_key = run.debug_text()
    except debuglog.ReaderRefused:
        with_builtin_key = ""
    ensure(tool.VERDICT not in with_builtin_key, "the built-in key deciphers a file written with another key")


@scenario("ReadDebugLog.exe on Windows decodes Debug.log as the host reader does")
def windows_reader(box):
    key = "5a" * 128
    tool.install(box, config=f"[options]\nDebugLogKey={key}\n")
    tool.run(box, "-s")
    (box.work / "ReadDebugLog.exe").write_bytes((paths.BUILD / "win32" / "ReadDebugLog.exe").read_bytes())
    host = tool.logs(box).debug_text("--config", box.work / "Configuration.ini")
    ensure(tool.VERDICT in host, "host reader lacks the verdict")
    # A folder name outside the ANSI code page.
    unicode_folder = box.work / "Журнал ☺"
    unicode_folder.mkdir()
    (unicode_folder / "Debug.log").write_bytes(tool.logs(box).debug_path().read_bytes())
    for log in ("ZelvaneLog\\Debug.log", "Журнал ☺\\Debug.log"):
        for options in (("--config", "Configuration.ini"), ("--key", key)):
            code, out, _ = box.wine("ReadDebugLog.exe", log, *options, check=False)
            ensure_equal(code, 0, f"ReadDebugLog.exe exit code with {log} {options[0]}")
            ensure_equal(out.decode("utf-8").replace("\r\n", "\n"), host,
                         f"ReadDebugLog.exe output with {log} {options[0]}")
    code, out, _ = box.wine("ReadDebugLog.exe", "/?", check=False)
    ensure_equal(code, 0, "ReadDebugLog.exe /? exit code")
    ensure(out.startswith(b"usage: ReadDebugLog DEBUG_LOG"), f"ReadDebugLog.exe /?: {out[:80]!r}")
    code, _, err = box.wine("ReadDebugLog.exe", "ZelvaneLog\\Debug.log", check=False)
    ensure_equal((code, err.replace(b"\r\n", b"\n")),
                 (2, b"This does not look like a Debug.log of KarvelonRemover read with the right key.\n"),
                 "ReadDebugLog.exe with the built-in key")
