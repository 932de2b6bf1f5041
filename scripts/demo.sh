#!/bin/sh
# The main job: builds the add-on, the debugger's LISP side and the stand-in host, then runs
# a console session that loads the add-on the way the CAD host does. The default session
# runs a program that fails, plain and then through the debugger, which names the file, the
# line and the source text of the failing call.
#
#   demo.sh [SCRIPT]      default: examples/debug.txt (examples/session.txt shows the
#                         add-on's own functions)
#
# Exit status: 0 when the session ran as intended (for the default session: its example
# failed, as it does on purpose, and the debugger named the failing line); else non-zero, as
# when a step of the build fails.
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
script=${1:-examples/debug.txt}
step "running $script"
cd "$source_dir"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
status=0
"$build_dir/standin/console/icad" "$script" >"$out" 2>&1 || status=$?
cat "$out"
if [ "$script" = examples/debug.txt ]; then
  # The example fails on purpose (the session's status is 1): the demo ran as intended
  # when the failure was shown and the debugger named its line.
  if [ "$status" -eq 1 ] && grep -q '^; error: bad argument type: numberp: nil' "$out" &&
    grep -q '^examples/doors.lsp:15: ' "$out"; then
    step "done: the error above is the example's, and the debugger named its line"
    exit 0
  fi
  step "the session did not run as intended (exit status $status)"
  exit 1
fi
exit "$status"
