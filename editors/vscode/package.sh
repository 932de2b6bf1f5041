#!/bin/sh
# Packages the extension as qv-lisp-debug.vsix (in this folder, or in $1) with the packaging
# tool from npm.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/qv-lisp-debug.vsix}
cd "$here"
npx --yes @vscode/vsce@3 package --allow-missing-repository -o "$out"
