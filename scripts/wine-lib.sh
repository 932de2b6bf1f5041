# shellcheck shell=sh disable=SC2154
# Shared by wine-e2e.sh and wine-tool.sh, which source it: finding the two builds and Wine,
# the scratch directory with its Wine prefix, and comparing the files of a Linux run with
# those of the Windows run.
#
# The sourcing script sets `me` (its name, for messages), `keep` (1: keep the scratch
# directory) and `source_dir`, `linux_dir`, `windows_dir` (as given; empty for the default)
# before calling these, and `case_name` before each compare_file.

# first_file NAME DIR...: the first DIR/NAME that exists.
first_file() {
  name=$1
  shift
  for dir in "$@"; do
    if [ -f "$dir/$name" ]; then
      echo "$dir/$name"
      return 0
    fi
  done
  return 1
}

# skip WHAT: ends the script as a skipped test (status 77 for CTest).
skip() {
  echo "$me: skipped: $1" >&2
  exit 77
}

# find_builds: makes linux_dir and windows_dir absolute, defaulting to SOURCE/build and
# SOURCE/build-win.
find_builds() {
  linux_dir=$(cd "${linux_dir:-$source_dir/build}" 2>/dev/null && pwd) ||
    skip "no native build directory"
  windows_dir=$(cd "${windows_dir:-$source_dir/build-win}" 2>/dev/null && pwd) ||
    skip "no cross build directory"
}

# find_wine: sets wine and wineserver. The wine64 package alone installs its loader outside
# the PATH.
find_wine() {
  wine=$(command -v wine64 || command -v wine || first_file wine64 /usr/lib/wine) ||
    skip "wine is not installed"
  wineserver=$(command -v wineserver || first_file wineserver64 /usr/lib/wine) ||
    skip "wineserver is not installed"
}

# start_scratch: makes the scratch directory (scratch), removed at exit unless keep is 1,
# and the Wine prefix in it unless WINEPREFIX names one.
start_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-${me%.sh}.XXXXXX") || exit 2
  trap finish_scratch EXIT
  trap 'exit 2' INT TERM
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  if [ -z "${WINEPREFIX:-}" ]; then
    export WINEPREFIX="$scratch/prefix"
    own_prefix=1
    # The first start creates the prefix; its messages are not part of any run.
    "$wine" wineboot -i >"$scratch/wineboot.log" 2>&1
    "$wineserver" -w 2>/dev/null
  fi
}

finish_scratch() {
  if [ -n "${own_prefix:-}" ]; then
    WINEPREFIX=$WINEPREFIX "$wineserver" -w 2>/dev/null
  fi
  if [ "$keep" = 1 ]; then
    echo "$me: kept $scratch" >&2
  else
    rm -rf "$scratch"
  fi
}

# compare_file LABEL A B: reports a difference between the Linux file A and the Windows
# file B of the case case_name.
compare_file() {
  if ! cmp -s "$2" "$3"; then
    echo "--- $case_name: $1 differs (Linux, then Windows)"
    diff -u --text "$2" "$3" | sed -n '3,40p' | cat -A
    return 1
  fi
  return 0
}
