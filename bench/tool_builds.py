"""The builds of the tool a Wine benchmark measures side by side."""
from pathlib import Path


def install_builds(box, tool_exe, others):
    """Copies `tool_exe` and each of `others` into a working folder of its own
    in the Wine box, as KarvelonRemover.exe; returns {label: folder}, the
    build of this tree first."""
    folders = {}
    for index, exe in enumerate([tool_exe] + [Path(p) for p in others]):
        name = "tool" if index == 0 else f"other{index}"
        folder = box.work / name
        folder.mkdir()
        (folder / "KarvelonRemover.exe").write_bytes(Path(exe).read_bytes())
        folders[f"{name} ({exe})"] = folder
    return folders
