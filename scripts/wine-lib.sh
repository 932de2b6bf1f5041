# shellcheck shell=sh disable=SC2154,SC2034
# Shared by wine-e2e.sh and wine-tool.sh, which source it: the options both take, finding
# the two builds and Wine, the scratch directory with its Wine prefix, and comparing the
# files of a Linux run with those of the Windows run.
#
# The sourcing script sets `me` (its name, for messages) and `here` (its folder) before it
# sources this, and `case_name` before each compare_file or compare_run.

# The options both scripts take, with their defaults: the source tree (the one this script
# is in), the two build directories (empty: SOURCE/build and SOURCE/build-win) and whether to
# keep the scratch directory.
source_dir=$(cd "$here/.." && pwd)
linux_dir=
windows_dir=
keep=0

# common_option ARG...: takes the option at the head of ARG... when it is one both scripts
# know (--source DIR, --linux DIR, --windows DIR, --keep, --help) and sets taken to the
# number of words it used; 0 when it is none of them.
common_option() {
  taken=0
  case "$1" in
    --source) source_dir=$(cd "$2" && pwd) || exit 2; taken=2 ;;
    --linux) linux_dir=$2; taken=2 ;;
    --windows) windows_dir=$2; taken=2 ;;
    --keep) keep=1; taken=1 ;;
    -h | --help) sed -n '2,/^set -u/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
  esac
}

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

# find_builds: makes linux_dir and windows_dir absolute, with their defaults.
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

# compare_run RUN PART...: compares the two sides of the case case_name that ran in RUN:
# the files RUN/linux.out/PART and RUN/windows.out/PART (a missing one counts as empty), then
# every file the case left in its working directories RUN/linux and RUN/windows. Prints
# "same" or "DIFFERS" with the case; the status is 1 when anything differed.
compare_run() {
  run=$1
  shift
  same=1
  for part in "$@"; do
    [ -f "$run/linux.out/$part" ] || : >"$run/linux.out/$part"
    [ -f "$run/windows.out/$part" ] || : >"$run/windows.out/$part"
    compare_file "$part" "$run/linux.out/$part" "$run/windows.out/$part" || same=0
  done
  # Files the case created or changed in its working directory.
  (cd "$run/linux" && find . -type f | LC_ALL=C sort) >"$run/linux.out/files"
  (cd "$run/windows" && find . -type f | LC_ALL=C sort) >"$run/windows.out/files"
  if compare_file "file list" "$run/linux.out/files" "$run/windows.out/files"; then
    while IFS= read -r file; do
      compare_file "$file" "$run/linux/$file" "$run/windows/$file" || same=0
    done <"$run/linux.out/files"
  else
    same=0
  fi
  if [ $same = 1 ]; then
    echo "same     $case_name"
    return 0
  fi
  echo "DIFFERS  $case_name"
  return 1
}
