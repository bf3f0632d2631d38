#!/usr/bin/env bash
# scripts/check-includes finds an include that only the precompiled header
# gave: a small project whose build passes with the header, checked file by
# file.
#   check_includes_test.sh <check-includes>
set -uo pipefail
check=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/check-includes-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"
cat >"$work/src/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(probe CXX)
set(CMAKE_CXX_STANDARD 23)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
add_library(probe STATIC lacks.cpp whole.cpp)
target_precompile_headers(probe PRIVATE <optional>)
CMAKE
printf 'std::optional<int> lacks() { return 1; }\n' >"$work/src/lacks.cpp"
printf '#include <optional>\nstd::optional<int> whole() { return 2; }\n' >"$work/src/whole.cpp"
printf 'std::optional<int> stray();\n' >"$work/src/stray.cpp"
printf '#pragma once\n#include <optional>\nstd::optional<int> whole();\n' >"$work/src/whole.hpp"

cmake -S "$work/src" -B "$work/build" -G Ninja >/dev/null || { echo "FAIL: configure"; exit 1; }
cmake --build "$work/build" >/dev/null || { echo "FAIL: the build itself should pass with the header"; exit 1; }

failures=0
build=$work/build
expect() {  # <0 to pass, 1 to fail> <text the output must hold> <file>...
  local want=$1 text=$2 out status
  shift 2
  out=$("$check" --build "$build" "$@" 2>&1)
  status=$?
  if [[ $want == 0 && $status != 0 ]] || [[ $want == 1 && $status == 0 ]]; then
    echo "FAIL: check-includes $*: exited $status"; echo "$out"; failures=$((failures + 1)); return
  fi
  if [[ $out != *"$text"* ]]; then
    echo "FAIL: check-includes $*: output lacks '$text'"; echo "$out"; failures=$((failures + 1))
  fi
}

expect 1 "lacks.cpp: FAILED" "$work/src/lacks.cpp"
expect 1 "optional" "$work/src/lacks.cpp"
expect 0 "1 of 1 files compile on their own" "$work/src/whole.cpp"
expect 0 "1 of 1 files compile on their own" "$work/src/whole.hpp"
expect 1 "the build does not compile this file" "$work/src/stray.cpp"
expect 1 "1 of 2 files compile on their own" "$work/src/whole.cpp" "$work/src/lacks.cpp"
# A header that compiles only with a definition its one includer's target
# gives, checked on several threads beside other headers of a tree with many
# long sources (slow to scan for includes): each check borrows the includer's
# flags, none a neighbour's; the nearest source by path is not the includer.
mkdir -p "$work/wide"
{
  echo 'cmake_minimum_required(VERSION 3.25)'
  echo 'project(wide CXX)'
  echo 'set(CMAKE_EXPORT_COMPILE_COMMANDS ON)'
  echo 'file(GLOB many "${CMAKE_SOURCE_DIR}/many/*.cpp")'
  echo 'add_library(many STATIC ${many})'
  echo 'add_library(needs STATIC needs/uses.cpp)'
  echo 'target_compile_definitions(needs PRIVATE NEEDED=1)'
} >"$work/wide/CMakeLists.txt"
mkdir -p "$work/wide/many" "$work/wide/needs" "$work/wide/inc"
filler=$(printf '// a line that takes a while to read through %.0s\n' $(seq 1 1000))
for i in $(seq 1 400); do
  printf '#include "h%d.hpp"\n%s\nint f%d() { return %d; }\n' $((i % 8)) "$filler" "$i" "$i" >"$work/wide/many/f$i.cpp"
done
for i in $(seq 0 7); do printf '#pragma once\ninline int h%d() { return %d; }\n' "$i" "$i" >"$work/wide/many/h$i.hpp"; done
printf '#pragma once\ninline int needed() { return NEEDED; }\n' >"$work/wide/inc/needs.hpp"
printf '#include "../inc/needs.hpp"\nint uses() { return needed(); }\n' >"$work/wide/needs/uses.cpp"
build=$work/wide-build
cmake -S "$work/wide" -B "$build" -G Ninja >/dev/null || { echo "FAIL: configure the wide tree"; exit 1; }
expect 0 "9 of 9 files compile on their own" -j 9 "$work/wide/many/"h?.hpp "$work/wide/inc/needs.hpp"

((failures == 0)) && echo "all cases passed"
exit $((failures != 0))
