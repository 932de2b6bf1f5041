#!/bin/sh
# The same programs (bench/lisp/: the recursive fib, and an office-style program of lists and
# strings) in the stand-in's LISP, newLISP and PicoLisp, side by side: each prints the
# program's value and the best time of one run in milliseconds (5 rounds of 5 runs, timed
# inside each interpreter, so that start-up does not count). newLISP and PicoLisp are run
# when installed (Debian: apt-get install newlisp picolisp), skipped otherwise.
#
# Usage: bench/lisps.sh BUILD_DIR    (a build with the lisp_time target built)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$1
lisp_time=$build/bench/lisp_time

# Prints one cell: the time, or "-" when the interpreter is missing, "failed" when it did
# not give the expected value.
cell() {
  expected=$1
  shift
  if ! command -v "$1" >/dev/null 2>&1 && [ ! -x "$1" ]; then
    echo "-"
    return
  fi
  out=$("$@" 2>/dev/null || true)
  value=$(echo "$out" | sed -n 1p)
  time=$(echo "$out" | sed -n 2p)
  if [ "$value" = "$expected" ]; then printf '%.2f\n' "$time"; else echo "failed"; fi
}

printf "%-10s %12s %12s %12s\n" "program" "stand-in ms" "newLISP ms" "PicoLisp ms"
for program in fib:75025 office:66960; do
  name=${program%%:*}
  expected=${program#*:}
  ours=$(cell "$expected" "$lisp_time" "$here/lisp/$name.lsp")
  newlisp=$(cell "$expected" newlisp "$here/lisp/$name.nl")
  pico=$(cell "$expected" pil "$here/lisp/$name.l")
  printf "%-10s %12s %12s %12s\n" "$name" "$ours" "$newlisp" "$pico"
done
