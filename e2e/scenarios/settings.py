"""Configuration.ini under Wine: settings of any length are read whole, and
what the tool does not take as written is named in a notice."""
import json

from harness import tool
from harness.runner import ensure, ensure_equal, scenario

from scenarios import threads


@scenario("settings: a Process list of 1,000 names with the service host last finds the worm thread")
def thousand_names(box):
    ids = threads.start_thread_host(box)
    names = ["p%d.exe" % k for k in range(999)] + ["svchost.exe"]
    command_lines = ["x%d" % k for k in range(999)] + ["-k netsvcs"]
    tool.install(box, "[options]\nExitCodes=1\nProcess=%s\nCmdLine=%s\n" % (":".join(names), ":".join(command_lines)))
    run = tool.run(box)
    ensure_equal(run.exit_code, 1, "exit code (infected, not cleaned)")
    ensure_equal(tool.sweep_removed(run.console), tool.BANNER + threads.console_of(threads.found_line(ids)) + tool.PROMPT,
                 "console bytes")
    summary = json.loads((run.log_dir / "Summary.json").read_text(encoding="utf-8"))
    ensure_equal(summary["wormThreads"], [{"threadId": ids["private"], "processId": ids["pid"]}], "worm threads")
    ensure_equal(len(summary["options"]["Process"]), len(":".join(names)), "Process as recorded")
    ensure_equal(summary["notices"], [], "notices")


@scenario("settings: an unknown key, a flag that is not 0 or 1 and a short DebugLogKey give notices, not warnings")
def notices(box):
    tool.install(box, "[options]\nExitCodes=1\nClean=yes\nColour=blue\nDebugLogKey=%s\n" % ("ab" * 127))
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code (clean)")
    lines = ["Configuration.ini: Clean=yes is not 1, so Clean is off.",
             "Configuration.ini: the key Colour is not known, so it is ignored.",
             "Configuration.ini: DebugLogKey is not 256 hexadecimal digits, so Debug.log is enciphered with the "
             "built-in key."]
    console = run.console.decode("latin-1").replace("\r\n", "\n")
    ensure(console.startswith("".join(line + "\n" for line in lines) + "Scanning, please wait...\n"),
           f"console: {console[:400]!r}")
    ensure(tool.VERDICT in console, "no clean verdict")
    summary = json.loads((run.log_dir / "Summary.json").read_text(encoding="utf-8"))
    ensure_equal(summary["notices"], lines, "notices")
    ensure_equal(summary["warnings"], [], "warnings")
    # The built-in key really is the one used: the package's reader opens the log without one.
    ensure(lines[2] + "\n" in run.debug_text(), "Debug.log does not hold the notice")
