#!/usr/bin/python
# Stand-in: removes a file or folder, or makes a folder.
import os
import shutil

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec={"path": {"type": "path", "required": True},
                                          "state": {"choices": ["absent", "directory"], "required": True}})
    path, state = module.params["path"], module.params["state"]
    existed = os.path.lexists(path)
    if state == "absent":
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif existed:
            os.remove(path)
        module.exit_json(changed=existed)
    os.makedirs(path, exist_ok=True)
    module.exit_json(changed=not existed)


main()
