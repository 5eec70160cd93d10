#!/usr/bin/python
# Stand-in: of PowerShell only the host's computer name is modelled, and only
# on a Wine prefix as host (STANDIN_WINE_LOADER set), where cmd gives it;
# other stand-in hosts give karvelon_computer_name, so any call there fails.
import os
import subprocess

from ansible.module_utils.basic import AnsibleModule

module = AnsibleModule(argument_spec={"_raw_params": {"type": "str"}})
script = (module.params["_raw_params"] or "").strip()
loader = os.environ.get("STANDIN_WINE_LOADER")
if not loader or script != "$env:COMPUTERNAME":
    module.fail_json(msg="the stand-in host runs no PowerShell: %s" % script)
done = subprocess.run([loader, "cmd", "/c", "echo %COMPUTERNAME%"], stdin=subprocess.DEVNULL, capture_output=True,
                      check=False)
module.exit_json(changed=True, rc=done.returncode, stdout=done.stdout.decode("ascii", "replace"))
