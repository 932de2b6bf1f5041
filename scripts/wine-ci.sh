#!/bin/sh
# The Windows part of CI: cross-compiles the product, the qv tool and the stand-in with
# MinGW-w64, checks the binaries' tables, runs the console sessions and the tool's cases
# under Wine against the native build, and checks the Windows package.
#
#   wine-ci.sh [NATIVE_BUILD_DIR [CROSS_BUILD_DIR]]
#
# Defaults: build and build-win in the source tree. The native build must already be built
# (it provides the Linux runs the Windows runs are compared with). Needs the packages
# g++-mingw-w64-x86-64-posix, binutils-mingw-w64-x86-64, wine64 and unzip. Exit status 0 when
# everything passed.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
native_dir=${1:-$source_dir/build}
cross_dir=${2:-$source_dir/build-win}

cmake -S "$source_dir" -B "$cross_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DQV_WERROR=ON
cmake --build "$cross_dir"

"$source_dir/scripts/check-dll.sh" "$cross_dir/qv.dll"
"$source_dir/scripts/check-dll.sh" --imports-only "$cross_dir"/run/*.exe "$cross_dir"/run/*.dll \
  "$cross_dir/qv.exe"
"$source_dir/win/check-defs.sh" "$source_dir"
"$source_dir/win/check-dll-test.sh" "$source_dir"
"$source_dir/scripts/wine-e2e.sh" --source "$source_dir" --linux "$native_dir" \
  --windows "$cross_dir"
"$source_dir/scripts/wine-tool.sh" --source "$source_dir" --linux "$native_dir" \
  --windows "$cross_dir"
# The debug adapter's sessions again, with qv.exe and the Windows console under Wine.
if [ -x "$native_dir/tests/dap_session_test" ] && [ -f "$cross_dir/qv.exe" ]; then
  # Wine reads Linux's file names in the locale's character set: UTF-8, as the sessions
  # give it names that are not ASCII.
  LC_ALL=C.UTF-8 QV_DAP_WINDOWS="$cross_dir" QV_BUILD_DIR="$native_dir" \
    QV_SOURCE_DIR="$source_dir" "$native_dir/tests/dap_session_test"
fi

# The zip a Windows user takes.
version=$(sed -n 's/^project(qv VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
rm -f "$cross_dir"/qv-*-windows-x64.zip
cmake --build "$cross_dir" --target package
"$source_dir/scripts/check-package.sh" archive "$cross_dir/qv-$version-windows-x64.zip"
echo "wine-ci.sh: Windows build and sessions passed"
