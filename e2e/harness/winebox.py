"""One Windows machine for one scenario: a Wine prefix copied from an
initialised template, a working folder C:\\work, and ways to run programs in it.

Command line: python3 winebox.py template <dir>   prints the template path,
creating it first when it is missing or was made by another Wine.
"""
import fcntl
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

WORK_WINDOWS = "C:\\work"


# The 64-bit layer: Wine's 64-bit build runs a 32-bit .exe under WOW64, as
# 64-bit Windows does. Debian's wine64 package puts its loader here.
WINE64 = "/usr/lib/wine/wine64"
ARCHES = ("win32", "win64")


def wine_command(arch):
    return WINE64 if arch == "win64" else "wine"


def wine_environment(prefix, arch="win32"):
    env = dict(os.environ)
    env.update(WINEPREFIX=str(prefix), WINEDEBUG="-all", WINEARCH=arch)
    # Console programs need no display; keep Wine from opening windows.
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def wine_version():
    return subprocess.run(["wine", "--version"], capture_output=True, text=True, check=True).stdout.strip()


def ensure_template(root, arch="win32"):
    """An initialised prefix of `arch`, made once per Wine version and then only copied."""
    # Wine takes only an absolute WINEPREFIX.
    root = Path(root).resolve()
    root.mkdir(parents=True, exist_ok=True)
    name = "template" if arch == "win32" else f"template-{arch}"
    template = root / name
    stamp = template / ".karvelon-template"
    version = wine_version()
    with open(root / f"{name}.lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if stamp.exists() and stamp.read_text() == version:
            return template
        fresh = root / f"{name}.new"
        shutil.rmtree(fresh, ignore_errors=True)
        env = wine_environment(fresh, arch)
        # No Mono or Gecko prompts while the prefix is made.
        env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
        subprocess.run([wine_command(arch), "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        subprocess.run(["wineserver", "-w"], env=env, check=True)
        (fresh / ".karvelon-template").write_text(version)
        shutil.rmtree(template, ignore_errors=True)
        fresh.rename(template)
        return template


class Timeout(Exception):
    pass


class WineBox:
    def __init__(self, template, where, arch="win32"):
        root = Path(where).resolve()
        shutil.rmtree(root, ignore_errors=True)
        root.mkdir(parents=True)
        subprocess.run(["cp", "-a", str(template), str(root / "prefix")], check=True)
        self._attach(root / "prefix", root, arch)
        self.begin_session()

    @classmethod
    def existing(cls, prefix):
        """A box over a prefix made elsewhere (the demonstration's); what its
        programs print goes beside the prefix."""
        box = cls.__new__(cls)
        prefix = Path(prefix).resolve()
        box._attach(prefix, prefix.parent)
        return box

    def _attach(self, prefix, root, arch="win32"):
        self.root = root
        self.prefix = prefix
        self.arch = arch
        # Every Windows program of a box starts through this loader.
        self.wine_loader = wine_command(arch)
        self.env = wine_environment(self.prefix, arch)
        self.work = self.unix(WORK_WINDOWS)
        self.work.mkdir(parents=True, exist_ok=True)
        self._runs = 0

    # Paths -------------------------------------------------------------
    def unix(self, windows_path):
        """The Linux path of a C: path in this prefix (Wine's C: is drive_c)."""
        drive, _, rest = windows_path.partition(":")
        if drive.lower() != "c":
            raise ValueError(windows_path)
        parts = [p for p in rest.split("\\") if p]
        path = self.prefix / "drive_c"
        for part in parts:
            # Wine's own folders are lower case; match them without regard to case.
            match = None
            if path.is_dir():
                match = next((c for c in path.iterdir() if c.name.lower() == part.lower()), None)
            path = match if match is not None else path / part
        return path

    # Programs ----------------------------------------------------------
    def begin_session(self):
        """One wineserver session for the whole scenario. Wine's system processes
        inherit the standard handles of the program that starts them, so they
        are started here with none of ours."""
        # A persistent wineserver outlives this harness; given our stdout it
        # would hold the pipe of whoever reads the runner's output open forever.
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        failures = []
        # Seen once on a fresh CI machine: the first program of a new session
        # exited 1. A second session in the same prefix is as good a test of
        # the tool; three failures in a row are a broken prefix, and say why.
        # What Wine says goes to a file, not a pipe: the system processes this
        # first program starts inherit it and live on.
        said = self.root / "session.err"
        for _ in range(3):
            subprocess.run(["wineserver", "-p"], env=self.env, check=True, **quiet)
            with open(said, "wb") as err:
                code = subprocess.run([self.wine_loader, "cmd", "/c", "exit"], cwd=self.work, env=self.env,
                                      stdin=subprocess.DEVNULL, stdout=err, stderr=err, timeout=120).returncode
            if code == 0:
                return
            failures.append(f"exit {code}: {said.read_bytes()[-300:]!r}")
            self.kill()
            time.sleep(1)
        raise RuntimeError(f"no Wine session starts in {self.prefix}: " + "; ".join(failures))

    def execute(self, argv, timeout, cwd=None, stdin=subprocess.DEVNULL):
        """Runs a Linux command line with Wine's environment; returns
        (exit code, stdout bytes, stderr bytes). Output goes through files, not
        pipes: a pipe stays open while any process that inherited it lives."""
        self._runs += 1
        out_path = self.root / f"run{self._runs}.out"
        err_path = self.root / f"run{self._runs}.err"
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = subprocess.Popen(argv, cwd=cwd or self.work, env=self.env, stdin=stdin, stdout=out, stderr=err)
            try:
                code = process.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                self.kill()
                process.wait(timeout=60)
                raise Timeout(f"{argv[1] if len(argv) > 1 else argv[0]} did not end within {timeout} s; "
                              f"output so far: {out_path.read_bytes()[-400:]!r}")
        return code, out_path.read_bytes(), err_path.read_bytes()

    def wine(self, *args, timeout=60, cwd=None, check=True):
        """Runs one Windows program to its end; returns (exit code, stdout, stderr)."""
        code, out, err = self.execute([self.wine_loader, *map(str, args)], timeout, cwd)
        if check and code != 0:
            raise RuntimeError(f"wine {' '.join(map(str, args))} exited {code}: {out[-500:]!r} {err[-500:]!r}")
        return code, out, err

    def start(self, *args, cwd=None):
        """Starts a Windows program and leaves it running."""
        return subprocess.Popen([self.wine_loader, *map(str, args)], cwd=cwd or self.work, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def reg_add(self, key, name=None, kind="REG_SZ", data=None):
        args = ["reg", "add", key]
        if name is not None:
            args += ["/v", name, "/t", kind, "/d", data]
        self.wine(*args, "/f")

    def wait_for_file(self, path, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if Path(path).exists() and Path(path).stat().st_size > 0:
                return True
            time.sleep(0.1)
        return False

    def kill(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def restart_session(self):
        self.kill()
        self.begin_session()

    def dispose(self, keep_work):
        """Ends the session; on request keeps the working folder (or all of it)."""
        self.kill()
        if os.environ.get("E2E_KEEP_PREFIX") == "1":
            return
        if keep_work and self.work.exists():
            shutil.move(str(self.work), str(self.root / "work"))
            shutil.rmtree(self.prefix, ignore_errors=True)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "template":
        print(ensure_template(sys.argv[2]))
    else:
        sys.exit("usage: winebox.py template <dir>")
