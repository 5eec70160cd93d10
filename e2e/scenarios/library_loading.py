"""System libraries come from the system folder only, whatever lies beside the tool.

Which libraries the tool's process comes to hold is listed from a run of the
tool itself (Wine's loaddll trace), not from a fixed list: a stand-in of every
one of them is planted beside the tool and in the working folder, and each is
looked for there first (native before builtin, as Windows does for a library
outside its known list; Wine keeps no such list). The libraries that the
loader takes before the tool's first instruction (its own imports and theirs)
are planted too, but keep Wine's order: no program can keep those out, and
Windows takes them from its known list."""
import re

from harness import paths, tool
from harness.runner import ensure, ensure_equal, scenario

# The run whose libraries are listed and the runs with stand-ins do the same:
# clean, restart services, so that every phase runs.
CONFIG = "[options]\nClean=1\nRestartService=1\n"
TOOL_FOLDER = "C:\\KarvelonTool"
# "0108:010c:trace:loaddll:build_module Loaded L"C:\\windows\\system32\\x.dll" at 7B000000: builtin"
_LOADED = re.compile(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:build_module Loaded L"([^"]*)"', re.M)
_TOOL_IMAGES = ("karvelonremover.exe", "karvelonremover64.exe")


def tool_libraries(stderr):
    """The library names (lower case) that a process of the tool loaded, in the
    loaddll trace of everything the run started."""
    loads = {}
    for pid, path in _LOADED.findall(stderr.decode("latin-1")):
        loads.setdefault(pid, []).append(path.replace("\\\\", "\\").rsplit("\\", 1)[-1].lower())
    names = set()
    for loaded in loads.values():
        if any(name in _TOOL_IMAGES for name in loaded):
            names.update(name for name in loaded if name.endswith(".dll"))
    return names


def traced(box, argv, timeout=180):
    saved = box.env["WINEDEBUG"]
    box.env["WINEDEBUG"] = "+pid,+loaddll"
    try:
        return box.execute(argv, timeout)
    finally:
        box.env["WINEDEBUG"] = saved


def measured_libraries(box):
    """(every library the tool's processes hold in a run, those loaded before its
    first instruction), from runs in the working folder without stand-ins."""
    tool.install(box, CONFIG)
    code, console, stderr = traced(box, [box.wine_loader, "KarvelonRemover.exe"])
    ensure_equal(code, 0, "exit code of the listing run")
    held = tool_libraries(stderr)
    # --version is answered before anything is loaded; both builds where there are two.
    before = set()
    images = ["KarvelonRemover.exe"] + (["KarvelonRemover64.exe"] if box.arch == "win64" else [])
    for image in images:
        _, _, stderr = traced(box, [box.wine_loader, image, "--version"])
        before |= tool_libraries(stderr)
    ensure("imagehlp.dll" in held and "wintrust.dll" in held, f"the trace lists too little: {sorted(held)}")
    ensure(before < held, f"loaded before the entry {sorted(before)}, in a run {sorted(held)}")
    return held, before, tool.sweep_removed(console)


def plant_stand_ins(box, folder, names):
    folder.mkdir(parents=True, exist_ok=True)
    stand_in = paths.fixture("marker_library.dll", box.arch).read_bytes()
    for name in names:
        (folder / name).write_bytes(stand_in)


def search_folders_first(box, names):
    box.env["WINEDLLOVERRIDES"] = ",".join(sorted(name[:-4] for name in names)) + "=n,b"


def markers(folder):
    return sorted(p.name for p in folder.glob("*.loaded"))


def ensure_none_loaded(box, run_console, expected_console, folders, what):
    ensure_equal(tool.sweep_removed(run_console), expected_console, f"{what}: console bytes")
    for folder in folders:
        ensure_equal(markers(folder), [], f"{what}: markers of loaded stand-ins in {folder}")
    ensure("Load library" not in tool.logs(box).debug_text(), f"{what}: Debug.log reports a library that did not load")


def stand_ins_work(box):
    # Shows that these stand-ins and this load order would catch the tool.
    held, before, _ = measured_libraries(box)
    names = sorted(held - before)
    plant_stand_ins(box, box.work, names)
    (box.work / "load_library_by_name.exe").write_bytes(paths.fixture("load_library_by_name.exe", box.arch).read_bytes())
    search_folders_first(box, names)
    code, _, _ = box.execute([box.wine_loader, "load_library_by_name.exe", *names], 60)
    ensure_equal(code, len(names), "libraries loaded by bare name")
    ensure_equal(markers(box.work), sorted(n + ".loaded" for n in names), "markers")


def stand_ins_beside_the_tool(box):
    held, before, console = measured_libraries(box)
    plant_stand_ins(box, box.work, held)
    search_folders_first(box, held - before)
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_none_loaded(box, run.console, console, [box.work], "beside the tool")


def stand_ins_in_the_working_folder(box):
    held, before, console = measured_libraries(box)
    elsewhere = box.unix(TOOL_FOLDER)
    elsewhere.mkdir(parents=True, exist_ok=True)
    for image in ("KarvelonRemover.exe", "KarvelonRemover64.exe"):
        if (box.work / image).exists():
            (elsewhere / image).write_bytes((box.work / image).read_bytes())
            (box.work / image).unlink()
    plant_stand_ins(box, box.work, held)
    search_folders_first(box, held - before)
    code, run_console, _ = box.execute([box.wine_loader, TOOL_FOLDER + "\\KarvelonRemover.exe"], 180)
    ensure_equal(code, 0, "exit code")
    ensure_none_loaded(box, run_console, console, [box.work], "in the working folder")


for _arch, _build in (("win32", "32-bit build"), ("win64", "64-bit build")):
    scenario(f"stand-in libraries are loaded by a program that asks by bare name ({_build})", arch=_arch)(stand_ins_work)
    scenario(f"stand-ins of every library the tool holds, beside the tool, are never loaded ({_build})",
             arch=_arch)(stand_ins_beside_the_tool)
    scenario(f"stand-ins of every library the tool holds, in the working folder, are never loaded ({_build})",
             arch=_arch)(stand_ins_in_the_working_folder)


@scenario("a system library that cannot be loaded is named in Debug.log and the run goes on")
def library_missing(box):
    tool.install(box)
    box.env["WINEDLLOVERRIDES"] = "wintrust="
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure(run.console.endswith(tool.PROMPT), f"the run did not reach the prompt: {run.console[-200:]!r}")
    ensure("Load library C:\\windows\\system32\\wintrust.dll failed [126]\n" in run.debug_text(),
           "Debug.log does not name wintrust.dll")
