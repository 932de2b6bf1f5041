#!/bin/sh
# The main job: builds the add-on, the debugger's LISP side and the stand-in host, then runs
# a console session that loads the add-on the way the CAD host does. The default session
# runs a program that fails, plain and then through the debugger, which names the file, the
# line and the source text of the failing call.
#
#   demo.sh [SCRIPT]      default: examples/debug.txt (examples/session.txt shows the
#                         add-on's own functions)
set -eu
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$source_dir/build

step() { printf '\n== demo.sh: %s\n' "$*"; }

step "checking the build tools (scripts/install-deps.sh installs what is missing)"
"$source_dir/scripts/install-deps.sh"
step "configuring $build_dir"
cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
step "building qv.so, qv.lsp and the console host icad (a few minutes on a fresh machine)"
# Only what the session needs; ninja prints a line per step.
cmake --build "$build_dir" --target qv icad
step "running ${1:-examples/debug.txt}"
cd "$source_dir"
"$build_dir/standin/console/icad" "${1:-examples/debug.txt}"
