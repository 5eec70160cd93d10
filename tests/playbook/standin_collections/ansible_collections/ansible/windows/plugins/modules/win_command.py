#!/usr/bin/python
# Stand-in: runs argv in chdir, the first word taken from chdir when a file
# of that name is there (as Windows looks in the current folder first). With
# STANDIN_WINE_LOADER set, a Windows program runs under that Wine loader (in
# the WINEPREFIX of the environment), so the host is a Wine prefix.
import os
import subprocess

from ansible.module_utils.basic import AnsibleModule


def main():
    module = AnsibleModule(argument_spec={"argv": {"type": "list", "elements": "str", "required": True},
                                          "chdir": {"type": "path", "required": True}})
    argv, chdir = list(module.params["argv"]), module.params["chdir"]
    loader = os.environ.get("STANDIN_WINE_LOADER")
    if loader and argv[0].lower().endswith(".exe"):
        argv.insert(0, loader)
    elif os.path.isfile(os.path.join(chdir, argv[0])):
        argv[0] = os.path.join(chdir, argv[0])
    try:
        done = subprocess.run(argv, cwd=chdir, stdin=subprocess.DEVNULL, capture_output=True, check=False)
    except OSError as error:
        module.fail_json(msg="could not start %s: %s" % (argv[0], error))
    module.exit_json(changed=True, rc=done.returncode, stdout=done.stdout.decode("utf-8", "replace"),
                     stderr=done.stderr.decode("utf-8", "replace"))


main()
