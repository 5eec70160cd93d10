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


def raw_string(box, key, name, text, terminated=True):
    """Writes a REG_EXPAND_SZ value of exactly `text` (zeros and padding
    included), with or without a terminating zero, by importing a .reg file:
    `reg add` can write neither."""
    data = text.encode("utf-16-le") + (b"\0\0" if terminated else b"")
    hex_bytes = [f"{b:02x}" for b in data]
    lines = [",".join(hex_bytes[at:at + 24]) for at in range(0, len(hex_bytes), 24)]
    body = (f"Windows Registry Editor Version 5.00\r\n\r\n[{key}]\r\n"
            f"\"{name}\"=hex(2):" + ",\\\r\n  ".join(lines) + "\r\n\r\n")
    reg_file = box.work / f"value-{abs(hash((key, name))):x}.reg"
    reg_file.write_bytes(b"\xff\xfe" + body.encode("utf-16-le"))
    box.wine("reg", "import", f"C:\\work\\{reg_file.name}")
    reg_file.unlink()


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
