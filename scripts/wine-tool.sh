#!/bin/sh
# Runs the end-to-end cases of the command-line tool twice, with the Linux build's qv and
# with the Windows build's qv.exe under Wine, and compares the two runs byte for byte:
# standard output, standard error, exit status, and every file the case leaves in its
# working directory.
#
#   wine-tool.sh [--source DIR] [--linux DIR] [--windows DIR] [--keep]
#
#   --source DIR   the source tree (default: the tree this script is in)
#   --linux DIR    the native build directory, holding cli/qv (default: SOURCE/build)
#   --windows DIR  the cross build directory, holding qv.exe (default: SOURCE/build-win)
#   --keep         keep the scratch directory and print its path
#
# Each case runs in a fresh working directory holding the same input files (file names
# with spaces, CR LF and LF lines, NUL and control-Z bytes, a folder in place of a file),
# with standard input from stdin.lsp. WINEPREFIX, when set, names the Wine prefix to use;
# otherwise a scratch prefix is made. Exit status: 0 when every case ran alike, 1 when any
# differed, 2 on a setup error, 77 when Wine or a build is missing (a skipped test for
# CTest).
set -u

here=$(cd "$(dirname "$0")" && pwd)
me="wine-tool.sh"
# shellcheck source-path=SCRIPTDIR source=wine-lib.sh
. "$here/wine-lib.sh"

while [ $# -gt 0 ]; do
  common_option "$@"
  if [ "$taken" = 0 ]; then
    echo "wine-tool.sh: unknown argument $1" >&2
    exit 2
  fi
  shift "$taken"
done
find_builds
linux_qv=$(first_file qv "$linux_dir/cli" "$linux_dir/bin") || skip "no cli/qv in $linux_dir"
win_qv=$(first_file qv.exe "$windows_dir" "$windows_dir/cli") || skip "no qv.exe in $windows_dir"
find_wine
start_scratch

# The input files, made once and copied into each case's working directory.
inputs="$scratch/inputs"
mkdir -p "$inputs/examples" "$inputs/folder" "$inputs/dir with space" || exit 2
cp "$source_dir/tests/fixtures/cli/sample.lsp" "$inputs/" || exit 2
cp "$source_dir"/examples/*.lsp "$inputs/examples/" || exit 2
printf '(defun f (a)\r\n  (g ")" a)) ; (\r\n' >"$inputs/good.lsp"
printf '(a)\r\n  (b))\r\n' >"$inputs/stray.lsp"
printf '(a)\r\n(princ "hello)\r\n(b)\r\n' >"$inputs/string.lsp"
printf '(defun a ()\r\n  (f)\r\n\r\n(defun b ()\r\n  (g))\r\n' >"$inputs/open.lsp"
printf '(defun c:hi (/ msg)\r\n  (setq msg "hi there") ; greet\r\n  (princ msg))\r\n' \
  >"$inputs/my file.lsp"
cp "$inputs/my file.lsp" "$inputs/dir with space/nested file.lsp"
# LF lines, a lone CR, a line longer than the listing shows, NUL bytes, and text after a
# control-Z, which ends the file.
long=$(printf '%0120d' 0)
printf '(f "s\n(" ; )\r\n(a %s)\r\n(a\000b) (c\rd)\n(e\032 (never read\r\n' "$long" \
  >"$inputs/odd.lsp"
printf '(defun s ()\r\n  (princ "from standard input"))\r\n)\r\n' >"$inputs/stdin.lsp"

# The cases: the arguments of one run a line, separated by '|'; "(none)" runs qv alone.
cases='--version
--help
instrument|--help
(none)
frobnicate|good.lsp
check
depth|good.lsp|good.lsp
instrument
instrument|good.lsp|-o
instrument|good.lsp|--bogus
instrument|sample.lsp
instrument|examples/hello.lsp|--output|-
instrument|my file.lsp|-o|dir with space/out file.lsp
instrument|dir with space/nested file.lsp|-o|-
instrument|odd.lsp|-o|-
instrument|odd.lsp|-o|odd out.lsp
instrument|missing.lsp
instrument|folder|-o|-
instrument|good.lsp|-o|folder
instrument|good.lsp|-o|no such folder/x.lsp
depth|sample.lsp
depth|examples/hello.lsp
depth|my file.lsp
depth|odd.lsp
depth|missing.lsp
depth|folder
depth|-
check|good.lsp
check|stray.lsp
check|string.lsp
check|open.lsp
check|odd.lsp
check|my file.lsp|dir with space/nested file.lsp
check|good.lsp|stray.lsp|missing.lsp|string.lsp|folder|good.lsp
check|--color|stray.lsp
check|--format=json|dir with space|missing.lsp
check|-'

failed=0
count=0
old_ifs=$IFS
set -f
while IFS= read -r line; do
  count=$((count + 1))
  run="$scratch/case$count"
  for side in linux windows; do
    mkdir -p "$run/$side.out"
    cp -R "$inputs" "$run/$side" || exit 2
  done
  if [ "$line" = "(none)" ]; then
    set --
  else
    IFS='|'
    # shellcheck disable=SC2086
    set -- $line
    IFS=$old_ifs
  fi
  shown=$(printf '%s' "$line" | tr '|' ' ')
  case_name="qv $shown"

  (cd "$run/linux" && "$linux_qv" "$@" <stdin.lsp >../linux.out/stdout 2>../linux.out/stderr
  echo $? >../linux.out/status)
  (cd "$run/windows" && timeout 120 "$wine" "$win_qv" "$@" <stdin.lsp \
    >../windows.out/stdout 2>../windows.out/stderr
  echo $? >../windows.out/status)

  compare_run "$run" status stdout stderr || failed=$((failed + 1))
done <<EOF
$cases
EOF
set +f

if [ $failed = 0 ]; then
  echo "wine-tool.sh: all $count cases alike"
  exit 0
fi
echo "wine-tool.sh: $failed of $count cases differ"
exit 1
