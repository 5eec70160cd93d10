"""The service scan and the trust check, seen through Debug.log."""
from harness import plant, signing, tool
from harness.runner import ensure, ensure_equal, scenario
from scenarios.foundation import CLEAN_CONSOLE

SYSTEM32 = "C:\\windows\\system32"


def found(name):
    return f"Found suspicious service {plant.key_path(name)}\n"


@scenario("stock prefix: the scan walks the services and reports nothing")
def stock_prefix(box):
    tool.install(box)
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    ensure_equal(tool.sweep_removed(run.console), CLEAN_CONSOLE, "console bytes")
    log = run.debug_text()
    for line in ("Start SetSuspiciousFileList()\n", f"Check service {plant.key_path('Schedule')}\n",
                 "End SetSuspiciousFileList()\n"):
        ensure(line in log, f"Debug.log lacks {line!r}")
    # Wine's own netsvcs libraries are unsigned: listed, but nothing in the triage.
    ensure(found("Schedule") in log, "Wine's unsigned schedsvc.dll is not listed")


@scenario("netsvcs services: which are checked and which are listed")
def planted_services(box):
    dll = plant.unsigned_library()
    plant.service(box, "KarvPlain", service_dll="%SystemRoot%\\system32\\karvplain.dll", dll_file=dll)
    plant.service(box, "KarvUpper", image_path="%SYSTEMROOT%\\SYSTEM32\\SVCHOST.EXE -K NETSVCS",
                  service_dll="%SystemRoot%\\system32\\karvupper.dll", dll_file=dll)
    plant.service(box, "KarvMissing", service_dll="%SystemRoot%\\system32\\karvmissing.dll")
    plant.service(box, "KarvOtherGroup", image_path="%SystemRoot%\\system32\\svchost.exe -k imgsvc",
                  service_dll="%SystemRoot%\\system32\\karvother.dll", dll_file=dll)
    plant.service(box, "KarvNoParameters")
    tool.install(box)
    run = tool.run(box)
    ensure_equal(run.exit_code, 0, "exit code")
    log = run.debug_text()
    expected = [
        "Service Imagepath : %systemroot%\\system32\\svchost.exe -k netsvcs\n",
        "Service Imagepath : %systemroot%\\system32\\svchost.exe -k imgsvc\n",
        f"Service ServiceDll : {SYSTEM32}\\karvplain.dll\n",
        f"Service ServiceDll : {SYSTEM32}\\karvupper.dll\n",
        found("KarvPlain"), found("KarvUpper"),
        # A library that is not there fails the trust check as well.
        found("KarvMissing"),
        f"Key not found for {plant.key_path('KarvNoParameters')}\\Parameters\n",
    ]
    for line in expected:
        ensure(line in log, f"Debug.log lacks {line!r}")
    ensure("karvother.dll" not in log, "a service of another group had its library checked")
    ensure(found("KarvNoParameters") not in log, "a service without Parameters was listed")
    # Unsigned but neither hidden nor locked: the triage reports none of them.
    ensure_equal(tool.sweep_removed(run.console), CLEAN_CONSOLE, "console bytes")


@scenario("signed libraries: only a trusted signer's name passes")
def signed_libraries(box):
    certificates = box.root / "certificates"
    cases = [("KarvSignedTrusted", "Microsoft Windows", False),
             ("KarvSignedOther", "Contoso Test Signing", True),
             ("KarvSignedCase", "microsoft windows", True),
             ("KarvSignedPrefix", "Microsoft Windows Test", True)]
    for name, signer, _ in cases:
        signed = certificates / f"{name}.dll"
        signing.sign(plant.unsigned_library(), signed, signer, certificates)
        plant.service(box, name, service_dll=f"%SystemRoot%\\system32\\{name.lower()}.dll", dll_file=signed)
    tool.install(box)
    run = tool.run(box)
    log = run.debug_text()
    for name, signer, listed in cases:
        ensure(f"Service ServiceDll : {SYSTEM32}\\{name.lower()}.dll\n" in log, f"{name} was not checked")
        ensure_equal(found(name) in log, listed, f"listed as suspicious, signer {signer!r}")


@scenario("ServiceDll and ImagePath longer than any path the system loads: warned, no clean verdict")
def over_long_values(box):
    key = f"HKEY_LOCAL_MACHINE\\{plant.key_path('KarvLongDll')}\\Parameters"
    plant.service(box, "KarvLongDll", service_dll="placeholder")
    plant.raw_string(box, key, "ServiceDll", "%SystemRoot%\\system32\\karvlong.dll" + "z" * 33000)
    plant.service(box, "KarvLongImage", service_dll="%SystemRoot%\\system32\\karvlongimage.dll")
    plant.raw_string(box, f"HKEY_LOCAL_MACHINE\\{plant.key_path('KarvLongImage')}", "ImagePath",
                     plant.NETSVCS_HOST.ljust(33000))
    tool.install(box)
    run = tool.run(box)
    for name in ("KarvLongDll", "KarvLongImage"):
        ensure(f"The key {plant.key_path(name)} cannot be checked!\r\n".encode() in run.console,
               f"{name}: no console line: {run.console[-600:]!r}")
    ensure(tool.INCOMPLETE.encode() in run.console, "no incomplete-scan warning")
    ensure(tool.VERDICT_CONSOLE not in run.console, "clean verdict")
    log = run.debug_text()
    ensure(f"Value ServiceDll of {plant.key_path('KarvLongDll')}\\Parameters is longer than any path the system "
           "loads\n" in log, "Debug.log lacks the ServiceDll line")
    ensure(f"Value ImagePath of {plant.key_path('KarvLongImage')} is longer than any path the system loads\n" in log,
           "Debug.log lacks the ImagePath line")
