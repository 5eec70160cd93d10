#!/usr/bin/python
# Stand-in: copies a control-machine file to a host path (one machine here),
# making the folders on the way as win_copy does.
import os
import shutil

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec={"src": {"type": "path", "required": True},
                                          "dest": {"type": "path", "required": True}})
    src, dest = module.params["src"], module.params["dest"]
    if not os.path.isfile(src):
        module.fail_json(msg="Cannot copy src=%s: no such file" % src)
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    shutil.copy(src, dest)
    module.exit_json(changed=True, dest=dest)


main()
