#!/usr/bin/python
# Stand-in: PowerShell is not modelled; stand-in hosts give every value a
# script would read (karvelon_computer_name), so a call here is a fault.
from ansible.module_utils.basic import AnsibleModule

module = AnsibleModule(argument_spec={"_raw_params": {"type": "str"}})
module.fail_json(msg="the stand-in host runs no PowerShell: %s" % module.params["_raw_params"])
