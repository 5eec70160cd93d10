"""System libraries come from the system folder only, whatever lies beside the tool."""
from harness import paths, tool
from harness.runner import ensure, ensure_equal, scenario
from scenarios.foundation import CLEAN_CONSOLE

# Every library the tool loads at run time; each is looked for in the
# program's folder first under this load order, as Windows does for them.
LOADED_AT_RUN_TIME = ("wintrust.dll", "crypt32.dll", "psapi.dll", "rsaenh.dll")
NATIVE_FIRST = ",".join(name[:-4] for name in LOADED_AT_RUN_TIME) + "=n,b"


def plant_stand_ins(folder):
    folder.mkdir(parents=True, exist_ok=True)
    stand_in = paths.fixture("marker_library.dll").read_bytes()
    for name in LOADED_AT_RUN_TIME:
        (folder / name).write_bytes(stand_in)


def markers(folder):
    return sorted(p.name for p in folder.glob("*.loaded"))


@scenario("stand-in libraries are loaded by a program that asks by bare name")
def stand_ins_work(box):
    # Shows that the stand-ins and the load order below would catch the tool.
    plant_stand_ins(box.work)
    (box.work / "load_library_by_name.exe").write_bytes(paths.fixture("load_library_by_name.exe").read_bytes())
    box.env["WINEDLLOVERRIDES"] = NATIVE_FIRST
    code, _, _ = box.execute(["wine", "load_library_by_name.exe", *LOADED_AT_RUN_TIME], 60)
    ensure_equal(code, len(LOADED_AT_RUN_TIME), "libraries loaded by bare name")
    ensure_equal(markers(box.work), sorted(n + ".loaded" for n in LOADED_AT_RUN_TIME), "markers")


@scenario("stand-in libraries beside the tool are never loaded")
def stand_ins_beside_the_tool(box):
    plant_stand_ins(box.work)
    tool.install(box)
    box.env["WINEDLLOVERRIDES"] = NATIVE_FIRST
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(tool.sweep_removed(run.console), CLEAN_CONSOLE, "console bytes")
    ensure_equal(markers(box.work), [], "markers of loaded stand-ins")
    ensure("Load library" not in run.debug_text(), "Debug.log reports a library that did not load")


@scenario("stand-in libraries in the current folder are never loaded")
def stand_ins_in_the_current_folder(box):
    plant_stand_ins(box.work)
    elsewhere = box.unix("C:\\KarvelonTool")
    elsewhere.mkdir(parents=True, exist_ok=True)
    (elsewhere / "KarvelonRemover.exe").write_bytes(paths.TOOL_EXE.read_bytes())
    box.env["WINEDLLOVERRIDES"] = NATIVE_FIRST
    code, console, _ = box.execute(["wine", "C:\\KarvelonTool\\KarvelonRemover.exe"], 180)
    ensure_equal(code, 0, "exit code")
    ensure_equal(tool.sweep_removed(console), CLEAN_CONSOLE, "console bytes")
    ensure_equal(markers(box.work), [], "markers of loaded stand-ins")


@scenario("a system library that cannot be loaded is named in Debug.log and the run goes on")
def library_missing(box):
    tool.install(box)
    box.env["WINEDLLOVERRIDES"] = "wintrust="
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure(run.console.endswith(tool.PROMPT), f"the run did not reach the prompt: {run.console[-200:]!r}")
    ensure("Load library C:\\windows\\system32\\wintrust.dll failed [126]\n" in run.debug_text(),
           "Debug.log does not name wintrust.dll")
