#!/usr/bin/env bash
# Installs what building and testing needs on Debian bookworm. Idempotent:
# asks apt for nothing when every package is already there.
set -euo pipefail

packages=(
  cmake ninja-build g++ googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-i686
  # KarvelonRemover64.exe, the build the 32-bit tool starts on 64-bit Windows.
  g++-mingw-w64-x86-64
  wine wine32:i386
  # Wine's 64-bit build: the 64-bit layer of the e2e scenarios runs the tool
  # under WOW64 in a 64-bit prefix (the other layers keep WINEARCH=win32).
  wine64
  osslsigncode openssl tmux python3
  # The independent reading the PE reader's corpus test compares with.
  python3-pefile
  # ansible-playbook --syntax-check of deploy/karvelon-sweep.yml; the Windows
  # modules come with the full package, not with ansible-core alone.
  ansible
  # The package check lints the playbooks; its unreachable stand-in host is
  # one reached over ssh.
  ansible-lint yamllint openssh-client
  # Validates every Summary.json the tests write against docs/summary.schema.json.
  python3-jsonschema
)

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
# wine32 comes from the i386 half of the archive.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi
"${as_root[@]}" apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
