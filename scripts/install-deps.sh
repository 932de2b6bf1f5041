#!/bin/sh
# Installs what building and testing the project needs on a fresh Debian machine, when it is
# missing. Runs apt-get only when a package is absent, so it is quick on a ready machine.
#
#   install-deps.sh [--windows] [--editors]
#     --windows adds the MinGW-w64 cross compilers and Wine
#     --editors adds Emacs and its dap-mode, and node with npm's DebugClient (the Debug Adapter
#               Protocol's test client, installed in tests/dap-client), whose sessions with
#               qv dap then run in the tests
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
editors=no

packages="cmake g++ make ninja-build libgtest-dev libgmock-dev libbenchmark-dev libedit-dev
  libcli11-dev nlohmann-json3-dev pkg-config clang libclang-rt-14-dev lcov"
for option in "$@"; do
  case "$option" in
    --windows)
      packages="$packages g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
        unzip" ;;
    --editors)
      packages="$packages emacs-nox elpa-dap-mode"
      editors=yes
      # Debian's node and npm, unless a node with its own npm is installed already.
      command -v node >/dev/null 2>&1 || packages="$packages nodejs"
      command -v npm >/dev/null 2>&1 || packages="$packages npm" ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=""
for package in $packages; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing="$missing $package" ;;
  esac
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps.sh: missing packages:$missing (run as root, or install them)" >&2
    exit 1
  fi
  echo "install-deps.sh: installing$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

# The npm packages of tests/dap-client (package-lock.json), into its node_modules.
if [ "$editors" = yes ] && [ ! -d "$source_dir/tests/dap-client/node_modules/@vscode/debugadapter-testsupport" ]; then
  echo "install-deps.sh: installing the npm packages of tests/dap-client"
  (cd "$source_dir/tests/dap-client" && npm install --no-audit --no-fund --silent)
fi
