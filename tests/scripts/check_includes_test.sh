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
expect() {  # <0 to pass, 1 to fail> <text the output must hold> <file>...
  local want=$1 text=$2 out status
  shift 2
  out=$("$check" --build "$work/build" "$@" 2>&1)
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
((failures == 0)) && echo "all cases passed"
exit $((failures != 0))
