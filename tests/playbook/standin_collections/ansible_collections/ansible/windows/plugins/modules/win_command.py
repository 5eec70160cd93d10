#!/usr/bin/python
# Stand-in: runs argv in chdir, the first word taken from chdir when a file
# of that name is there (as Windows looks in the current folder first).
import os
import subprocess

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec={"argv": {"type": "list", "elements": "str", "required": True},
                                          "chdir": {"type": "path", "required": True}})
    argv, chdir = list(module.params["argv"]), module.params["chdir"]
    if os.path.isfile(os.path.join(chdir, argv[0])):
        argv[0] = os.path.join(chdir, argv[0])
    try:
        done = subprocess.run(argv, cwd=chdir, capture_output=True, text=True, check=False)
    except OSError as error:
        module.fail_json(msg="could not start %s: %s" % (argv[0], error))
    module.exit_json(changed=True, rc=done.returncode, stdout=done.stdout, stderr=done.stderr)


main()
