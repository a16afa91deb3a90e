#!/usr/bin/env bash
# Arguments the app does not take are refused with its usage and the status
# of a usage error (64) before anything asks for a display: run here with
# none, where making the application would abort.
#
#   refuses_arguments_test.sh PATH/TO/Brackenfold
set -uo pipefail

app=$1
failures=0
# Each case: the arguments, as one word list.
for arguments in "--bogus" "stray" "-platform xcb --bogus" "--self-test --bogus"; do
  # shellcheck disable=SC2086 # the list is split on purpose
  output=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$app" $arguments 2>&1)
  status=$?
  if [[ $status -ne 64 || $output != *"usage: Brackenfold"* ]]; then
    echo "FAIL: Brackenfold $arguments ended with $status:"
    echo "$output"
    failures=$((failures + 1))
  fi
done
exit $((failures > 0))
