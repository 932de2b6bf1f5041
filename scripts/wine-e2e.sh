#!/bin/sh
# Runs the project's console sessions twice, with the Linux build (icad + qv.so) and with
# the Windows build under Wine (icad.exe + DCL.dll + qv.dll + qv.dcl + qv.lsp in one folder), and
# compares the two runs byte for byte: printed output, messages, exit status, the sds_/dlg_
# trace, and every file the session leaves in its working directory (work files).
#
#   wine-e2e.sh [--source DIR] [--linux DIR] [--windows DIR] [--keep] [SESSION...]
#
#   --source DIR   the source tree (default: the tree this script is in)
#   --linux DIR    the native build directory (default: SOURCE/build)
#   --windows DIR  the cross build directory (default: SOURCE/build-win)
#   --keep         keep the scratch directory and print its path
#   SESSION        console scripts, relative to SOURCE (default: examples/*.txt,
#                  win/sessions/*.txt and the session scripts *.txt under tests/e2e)
#
# Each session runs in a fresh working directory that holds a copy of SOURCE/examples,
# SOURCE/win/sessions and SOURCE/tests/e2e, with the script's path relative to it, and
# standard input from an empty file. WINEPREFIX, when set, names the Wine prefix to use;
# otherwise a scratch prefix is made. Exit status: 0 when every session ran alike, 1 when
# any differed, 2 on a setup error, 77 when Wine or a build is missing (a skipped test for
# CTest).
set -u

here=$(cd "$(dirname "$0")" && pwd)
me="wine-e2e.sh"
# shellcheck source-path=SCRIPTDIR source=wine-lib.sh
. "$here/wine-lib.sh"
sessions=

while [ $# -gt 0 ]; do
  common_option "$@"
  if [ "$taken" = 0 ]; then
    case "$1" in
      -*) echo "wine-e2e.sh: unknown option $1" >&2; exit 2 ;;
      *) sessions="$sessions $1"; taken=1 ;;
    esac
  fi
  shift "$taken"
done
find_builds
linux_icad=$(first_file icad "$linux_dir/standin/console" "$linux_dir") ||
  skip "no icad in $linux_dir"
linux_app=$(first_file qv.so "$linux_dir") || skip "no qv.so in $linux_dir"
win_icad=$(first_file icad.exe "$windows_dir/run" "$windows_dir/standin/console") ||
  skip "no icad.exe in $windows_dir"
win_dcl=$(first_file DCL.dll "$windows_dir/run" "$windows_dir/standin/dcl") ||
  skip "no DCL.dll in $windows_dir"
win_app=$(first_file qv.dll "$windows_dir/run" "$windows_dir") || skip "no qv.dll in $windows_dir"
find_wine

if [ -z "$sessions" ]; then
  sessions=$(cd "$source_dir" && {
    ls examples/*.txt win/sessions/*.txt 2>/dev/null
    [ -d tests/e2e ] && find tests/e2e -name '*.txt' -type f | LC_ALL=C sort
  })
fi
[ -n "$sessions" ] || skip "no sessions"

start_scratch

# The Windows host's folder, as the CAD host would have it.
win_folder="$scratch/icad"
mkdir -p "$win_folder"
cp "$win_icad" "$win_dcl" "$win_app" "$win_folder/" || exit 2
if [ -f "$source_dir/dialogs/qv.dcl" ]; then
  cp "$source_dir/dialogs/qv.dcl" "$win_folder/" || exit 2
fi
# The debugger's LISP side, found by (load "qv.lsp") beside the library.
if [ -f "$source_dir/lisp/qv.lsp" ]; then
  cp "$source_dir/lisp/qv.lsp" "$win_folder/" || exit 2
fi
: >"$scratch/empty"

# workdir DIR: a fresh working directory with the session inputs.
workdir() {
  mkdir -p "$1"
  for part in examples win/sessions tests/e2e; do
    if [ -d "$source_dir/$part" ]; then
      mkdir -p "$1/$(dirname "$part")"
      cp -R "$source_dir/$part" "$1/$(dirname "$part")/"
    fi
  done
}

failed=0
count=0
for session in $sessions; do
  count=$((count + 1))
  case_name=$session
  run="$scratch/run$count"
  for side in linux windows; do
    workdir "$run/$side"
    mkdir -p "$run/$side.out"
  done

  (cd "$run/linux" && "$linux_icad" --app "$linux_app" --trace ../linux.out/trace "$session" \
    <"$scratch/empty" >../linux.out/stdout 2>../linux.out/stderr
  echo $? >../linux.out/status)
  (cd "$run/windows" && timeout 300 "$wine" "$win_folder/icad.exe" --trace ../windows.out/trace \
    "$session" <"$scratch/empty" >../windows.out/stdout 2>../windows.out/stderr
  echo $? >../windows.out/status)

  compare_run "$run" status stdout stderr trace || failed=1
done
exit $failed
