"""Arranging an infected-looking machine: service entries written with
`wine reg add`, library files in system32, their attributes."""
from . import paths

SERVICES = "SYSTEM\\CurrentControlSet\\Services"
NETSVCS_HOST = "%SystemRoot%\\system32\\svchost.exe -k netsvcs"


def key_path(name):
    """The service key's path as the tool prints it (below HKLM)."""
    return f"{SERVICES}\\{name}"


def service(box, name, image_path=NETSVCS_HOST, service_dll=None, dll_file=None):
    """Writes a service entry. `service_dll` is the ServiceDll value (None: no
    Parameters key); `dll_file` is the local file to put where it points."""
    key = f"HKLM\\{key_path(name)}"
    box.reg_add(key, "ImagePath", "REG_EXPAND_SZ", image_path)
    box.reg_add(key, "Type", "REG_DWORD", "32")
    box.reg_add(key, "Start", "REG_DWORD", "3")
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
