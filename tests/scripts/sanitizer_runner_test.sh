#!/usr/bin/env bash
# The sanitized test runner fails a test whose child reports, though the test
# itself exits 0, and prints the report's first lines; a clean run passes, and
# so does one whose only words are a leak check's note of a thread it could
# not read.
#   sanitizer_runner_test.sh <run-sanitized> <sanitizer_probe> <sanitizers>
set -uo pipefail
runner=$1 probe=$2 sanitize=$3
failures=0

expect() {  # <child action> <0 to pass, 1 to fail> <text the output must hold>
  local out status
  out=$("$runner" "$probe" parent "$1" 2>&1)
  status=$?
  if [[ $2 == 0 && $status != 0 ]] || [[ $2 == 1 && $status == 0 ]]; then
    echo "FAIL: child '$1': runner exited $status"; echo "$out"; failures=$((failures + 1)); return
  fi
  if [[ -n $3 && $out != *"$3"* ]]; then
    echo "FAIL: child '$1': output lacks '$3'"; echo "$out"; failures=$((failures + 1))
  fi
}

expect clean 0 "child ended"
# A leak check that could not read a thread and found nothing is no report;
# a finding beside that note still is.
expect unreadable 0 "could not read a thread"
expect unreadable-leak 1 "ERROR: LeakSanitizer: detected memory leaks"
if [[ $sanitize == thread ]]; then
  expect race 1 "WARNING: ThreadSanitizer: data race"
else
  expect fault 1 "ERROR: AddressSanitizer: heap-use-after-free"
  expect fault 1 "sanitizer report from sanitizer_probe"
  expect leak 1 "ERROR: LeakSanitizer: detected memory leaks"
fi
((failures == 0)) && echo "all cases passed"
exit $((failures != 0))
