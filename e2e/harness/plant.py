"""Arranging an infected-looking machine: service entries written with
`wine reg add`, library files in system32, their attributes.

Command line (from e2e/): python3 -m harness.plant demo <prefix>   plants the
demonstration machine's service into an initialised prefix.
"""
import sys

from . import paths, winebox

SERVICES = "SYSTEM\\CurrentControlSet\\Services"
NETSVCS_HOST = "%SystemRoot%\\system32\\svchost.exe -k netsvcs"


def key_path(name):
    """The service key's path as the tool prints it (below HKLM)."""
    return f"{SERVICES}\\{name}"


def service(box, name, image_path=NETSVCS_HOST, service_dll=None, dll_file=None, display_name=None, start=3):
    """Writes a service entry. `service_dll` is the ServiceDll value (None: no
    Parameters key); `dll_file` is the local file to put where it points."""
    key = f"HKLM\\{key_path(name)}"
    box.reg_add(key, "ImagePath", "REG_EXPAND_SZ", image_path)
    if display_name is not None:
        box.reg_add(key, "DisplayName", "REG_SZ", display_name)
    box.reg_add(key, "Type", "REG_DWORD", "32")
    box.reg_add(key, "Start", "REG_DWORD", str(start))
    if service_dll is not None:
        box.reg_add(key + "\\Parameters", "ServiceDll", "REG_EXPAND_SZ", service_dll)
    if dll_file is not None:
        box.unix(expand(service_dll)).write_bytes(dll_file.read_bytes())


def expand(path):
    return path.replace("%SystemRoot%", "C:\\windows")


def unsigned_library():
    return paths.fixture("netsvc_stub.dll")


def set_attributes(box, windows_path, *words):
    box.wine(paths.fixture("set_file_attributes.exe"), windows_path, *words)


def demonstration(box):
    """The demonstration machine's one planted service: a netsvcs library
    that nobody signed, hidden and read-only on disk, as the worm leaves its own."""
    dll = "%SystemRoot%\\system32\\nshelper.dll"
    service(box, "NetSvcHelper", service_dll=dll, dll_file=unsigned_library(),
            display_name="Network Service Helper", start=2)
    set_attributes(box, expand(dll), "hidden", "readonly")
    return f"service NetSvcHelper, library {expand(dll)} (unsigned, hidden, read-only)"


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "demo":
        sys.exit("usage: python3 -m harness.plant demo <prefix>")
    try:
        print("planted: " + demonstration(winebox.WineBox.existing(sys.argv[2])))
    except FileNotFoundError as missing:
        print(f"fixtures missing ({missing}): scanning a stock machine")
