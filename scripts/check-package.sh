#!/bin/sh
# Checks what users install: the install tree and the packages hold exactly the files they
# should (no test program, no stand-in host), and what they hold works.
#
#   check-package.sh build BUILD_DIR    installs the native build into a scratch prefix and
#                                       packs it with CPack, then checks both
#   check-package.sh tree PREFIX        checks an install tree (cmake --install ... --prefix)
#   check-package.sh archive FILE       checks a package: the Linux .tar.gz or the Windows
#                                       .zip (listed with unzip)
#
# The add-on's LISP side (lisp/qv.lsp) is expected once the source tree has it. Exit status
# 0 when every check passes, 1 on a failed check (each printed on stderr), 2 on a usage or
# setup error.
set -u

source_dir=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(qv VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
[ -n "$version" ] || { echo "check-package.sh: no version in CMakeLists.txt" >&2; exit 2; }

failed=0
fail() {
  echo "check-package.sh: $*" >&2
  failed=1
}

# expected_files linux|windows: the files a package or install tree holds, sorted.
expected_files() {
  if [ "$1" = windows ]; then
    printf '%s\n' qv.dll qv.dcl qv.exe LICENSE.txt README.txt console/icad.exe console/DCL.dll
    [ -f "$source_dir/lisp/qv.lsp" ] && echo qv.lsp
  else
    printf '%s\n' bin/qv lib/qv/qv.so lib/qv/qv.dcl lib/qv/icad share/man/man1/qv.1 \
      share/doc/qv/LICENSE share/doc/qv/README.md
    [ -f "$source_dir/lisp/qv.lsp" ] && echo lib/qv/qv.lsp
  fi | LC_ALL=C sort
}

# compare_list WHAT ACTUAL_FILE EXPECTED_FILE: the two sorted lists are the same.
compare_list() {
  if ! cmp -s "$2" "$3"; then
    fail "$1 holds other files than expected (- missing, + unexpected):"
    diff "$3" "$2" | sed -n 's/^</  -/p; s/^>/  +/p' >&2
  fi
}

# dap_launch KIND COMMAND...: the adapter COMMAND (qv dap, or wine qv.exe dap) launches a
# small program in the console host the package holds, and the program's output and its
# end come back. KIND linux or windows: how the adapter names files (under Wine, Linux's
# root is drive Z:).
dap_launch() {
  dap_kind=$1
  shift
  dap_dir=$(mktemp -d) || exit 2
  dap_where=$dap_dir/
  [ "$dap_kind" = windows ] && dap_where=Z:$(printf '%s' "$dap_where" | tr / '\\')
  printf '(defun c:hello () (princ "hello from the console") (princ))\r\n' >"$dap_dir/hello.lsp"
  mkfifo "$dap_dir/in"
  "$@" <"$dap_dir/in" >"$dap_dir/out" 2>/dev/null &
  dap_adapter=$!
  exec 3>"$dap_dir/in"
  dap_folder=$(printf '%s' "$dap_where" | sed 's/\\/\\\\/g')
  for dap_body in '{"seq":1,"type":"request","command":"initialize","arguments":{"adapterID":"qv"}}' \
    '{"seq":2,"type":"request","command":"launch","arguments":{"program":"'"$dap_folder"'hello.lsp","command":"hello"}}' \
    '{"seq":3,"type":"request","command":"configurationDone"}'; do
    printf 'Content-Length: %s\r\n\r\n%s' "$(printf '%s' "$dap_body" | wc -c)" "$dap_body" >&3
  done
  dap_tries=0
  while ! grep -q '"event":"exited"' "$dap_dir/out" && [ $dap_tries -lt 300 ]; do
    sleep 0.1
    dap_tries=$((dap_tries + 1))
  done
  dap_body='{"seq":4,"type":"request","command":"disconnect"}'
  printf 'Content-Length: %s\r\n\r\n%s' "$(printf '%s' "$dap_body" | wc -c)" "$dap_body" >&3
  exec 3>&-
  wait $dap_adapter
  grep -q '"output":"hello from the console"' "$dap_dir/out" &&
    grep -q '"exitCode":0' "$dap_dir/out" ||
    fail "$*: a launch in the packaged console did not run: $(head -c 600 "$dap_dir/out")"
  rm -rf "$dap_dir"
}

# check_tree DIR: an install tree (or an unpacked Linux package) with working contents.
check_tree() {
  dir=$1
  list=$(mktemp) && expected=$(mktemp) || exit 2
  (cd "$dir" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$list"
  expected_files linux >"$expected"
  compare_list "$dir" "$list" "$expected"
  rm -f "$list" "$expected"

  if [ -x "$dir/bin/qv" ]; then
    shown=$("$dir/bin/qv" --version 2>&1)
    [ "$shown" = "qv $version" ] || fail "$dir/bin/qv --version prints '$shown', not 'qv $version'"
  fi
  if [ -f "$dir/lib/qv/qv.so" ] && command -v nm >/dev/null; then
    exported=$(nm -D --defined-only "$dir/lib/qv/qv.so" | awk '$2 ~ /^[TDBRW]$/ { print $3 }')
    [ "$exported" = SDS_EntryPoint ] || fail "$dir/lib/qv/qv.so exports '$exported'"
  fi
  if [ -f "$dir/share/man/man1/qv.1" ] && command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$dir/share/man/man1/qv.1" 2>&1)
    [ -z "$warnings" ] || fail "qv.1: $warnings"
  fi
  grep -q '^MIT License' "$dir/share/doc/qv/LICENSE" 2>/dev/null ||
    fail "$dir/share/doc/qv/LICENSE is not the MIT licence"
  if [ -x "$dir/bin/qv" ] && [ -x "$dir/lib/qv/icad" ]; then
    dap_launch linux "$dir/bin/qv" dap
  fi
}

# check_archive FILE: a package holds one folder named after it, with the expected files.
check_archive() {
  file=$1
  case "$file" in
    *.zip) kind=windows; stem=$(basename "$file" .zip) ;;
    *.tar.gz) kind=linux; stem=$(basename "$file" .tar.gz) ;;
    *) echo "check-package.sh: $file: neither .zip nor .tar.gz" >&2; exit 2 ;;
  esac
  [ -f "$file" ] || { echo "check-package.sh: $file: no such file" >&2; exit 2; }
  work=$(mktemp -d) || exit 2
  if [ $kind = windows ]; then
    unzip -Z1 "$file" >"$work/raw" || { rm -rf "$work"; exit 2; }
  else
    tar -tzf "$file" >"$work/raw" || { rm -rf "$work"; exit 2; }
  fi
  # Folders aside, every entry lies in the one top folder STEM/.
  grep -v '/$' "$work/raw" | LC_ALL=C sort >"$work/entries"
  sed -n "s|^$stem/||p" "$work/entries" >"$work/list"
  expected_files $kind >"$work/expected"
  if [ "$(wc -l <"$work/list")" != "$(wc -l <"$work/entries")" ]; then
    fail "$file: entries outside the folder $stem/"
  fi
  compare_list "$file" "$work/list" "$work/expected"

  mkdir "$work/unpacked"
  if [ $kind = windows ]; then
    unzip -q "$file" -d "$work/unpacked" || exit 2
    folder="$work/unpacked/$stem"
    # The text files are for Notepad: CR LF line ends, and the version filled in.
    for text in README.txt LICENSE.txt; do
      [ -f "$folder/$text" ] || continue
      if [ "$(tr -cd '\r' <"$folder/$text" | wc -c)" != "$(wc -l <"$folder/$text")" ]; then
        fail "$file: $text does not end its lines with CR LF"
      fi
    done
    grep -q "^qv $version for Windows" "$folder/README.txt" 2>/dev/null ||
      fail "$file: README.txt does not name version $version"
    grep -q '^MIT License' "$folder/LICENSE.txt" 2>/dev/null ||
      fail "$file: LICENSE.txt is not the MIT licence"
    if command -v wine >/dev/null && [ -f "$folder/console/icad.exe" ]; then
      dap_launch windows wine "$folder/qv.exe" dap
    fi
  else
    tar -xzf "$file" -C "$work/unpacked" || exit 2
    check_tree "$work/unpacked/$stem"
  fi
  rm -rf "$work"
}

# check_build BUILD_DIR: install and pack the native build, check both.
check_build() {
  build=$(cd "$1" && pwd) || exit 2
  scratch=$(mktemp -d) || exit 2
  cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log" >&2; rm -rf "$scratch"; exit 2; }
  check_tree "$scratch/prefix"
  cpack --config "$build/CPackConfig.cmake" -G TGZ -B "$scratch/package" \
    >"$scratch/cpack.log" 2>&1 || { cat "$scratch/cpack.log" >&2; rm -rf "$scratch"; exit 2; }
  for archive in "$scratch"/package/qv-"$version"-*.tar.gz; do
    check_archive "$archive"
  done
  rm -rf "$scratch"
}

case "${1:-}:$#" in
  build:2) check_build "$2" ;;
  tree:2) check_tree "$2" ;;
  archive:2) check_archive "$2" ;;
  *)
    echo "usage: check-package.sh build BUILD_DIR | tree PREFIX | archive FILE" >&2
    exit 2
    ;;
esac
[ $failed = 0 ] && echo "check-package.sh: $1 $2: as expected"
exit $failed
