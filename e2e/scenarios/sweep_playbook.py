"""The sweep playbook with a Wine prefix as its host: the real tool copied,
run with the staged Configuration.ini, its record fetched and judged, its
Debug.log fetched and decoded by the report. The Windows modules are the
package check's local stand-ins; the tool runs under Wine."""
import json
import os
import shutil
import subprocess
import time

from harness import paths, records
from harness.runner import ensure, ensure_equal, scenario

STANDINS = paths.REPO / "tests" / "playbook" / "standin_collections"


@scenario("fleet: the sweep playbook on a Wine prefix as host: -e karvelon_clean=true reaches the run, judged clean "
          "against the computer name the host gives; its Debug.log decoded by the report as ReadDebugLog reads it")
def sweep_on_wine_host(box):
    package = box.root / "package"
    shutil.copytree(paths.REPO / "deploy", package / "deploy")
    ini = (paths.REPO / "deploy" / "Configuration.ini").read_text()
    (package / "Configuration.ini").write_bytes(ini.replace("\n", "\r\n").encode("ascii"))
    shutil.copy(paths.TOOL_EXE, package / "KarvelonRemover.exe")
    # A 32-bit prefix: the 64-bit build is copied but not started.
    shutil.copy(paths.TOOL_EXE64, package / "KarvelonRemover64.exe")
    _, name, _ = box.wine("cmd", "/c", "echo %COMPUTERNAME%")
    computer = name.decode("ascii").strip()
    inventory = box.root / "hosts.ini"
    # No karvelon_computer_name: the playbook asks the host.
    inventory.write_text(f"[karvelon_targets]\nwinebox karvelon_folder={box.work}\n"
                         "[karvelon_targets:vars]\nansible_connection=local\nansible_become=false\n"
                         f"ansible_python_interpreter={shutil.which('python3')}\n")
    env = dict(box.env, ANSIBLE_COLLECTIONS_PATH=str(STANDINS), STANDIN_WINE_LOADER=box.wine_loader,
               ANSIBLE_HOME=str(box.root / "ansible"), ANSIBLE_STDOUT_CALLBACK="ansible.posix.json",
               ANSIBLE_LOCALHOST_WARNING="false", ANSIBLE_NOCOLOR="1")
    started = time.monotonic()
    done = subprocess.run(["ansible-playbook", "-i", str(inventory), str(package / "deploy" / "karvelon-sweep.yml"),
                           "-e", "karvelon_clean=true", "-e", "karvelon_poll=1", "-e", "karvelon_time_limit=120",
                           "-e", "karvelon_fetch_debug_log=1", "-e", "karvelon_decode_debug_log=yes"],
                          env=env, capture_output=True, text=True, timeout=300, check=False)
    seconds = time.monotonic() - started
    try:
        result = json.loads(done.stdout)
    except ValueError:
        raise AssertionError(f"no JSON from ansible-playbook: {done.stdout[-1500:]} {done.stderr[-1500:]}")
    ensure_equal(done.returncode, 0, f"ansible-playbook's exit code ({result['stats']})")
    ensure_equal(result["stats"]["winebox"]["failures"], 0, "the host failed")
    record = json.loads((package / "collected" / "winebox" / "Summary.json").read_text())
    ensure_equal((record["verdict"], record["options"]["Clean"], record["options"]["ExitCodes"]), ("clean", 1, 1),
                 "verdict and the options the run read")
    ensure_equal(record["settingsFile"], "C:\\work\\Configuration.ini", "the settings file the run read")
    rows = (package / "collected" / "fleet-summary.csv").read_text().splitlines()
    ensure(rows[1].startswith(f"winebox,{computer},clean,0,"), f"the fleet CSV's row: {rows[1]!r}")
    print(f"  the sweep of one Wine host took {seconds:.1f} s", flush=True)
    ensure(os.path.exists(package / "collected" / ".staged" / "winebox" / "Configuration.ini"), "the staged ini")
    host_results = package / "collected" / "winebox"
    staged = package / "collected" / ".staged" / "winebox" / "Configuration.ini"
    code, text = records.read_both(host_results / "Debug.log", "--config", staged)
    ensure_equal(code, 0, "the readers' exit code on the fetched Debug.log")
    ensure_equal((host_results / "Debug.txt").read_bytes(), text, "Debug.txt against ReadDebugLog's output")
