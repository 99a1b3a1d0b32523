#!/bin/sh
# Runs two lines of make goals side by side: the first line's output as it comes, the
# second's into a log that is shown whole when both have ended (and named at once, so
# that it can be followed while it runs). Each line is one make, whose goals run in
# their order and stop at the first failure, as `make GOAL...` does. Fails when either
# line fails, and says which.
#
#   sh scripts/run-beside.sh LOG 'MAKE [OPTION...]' 'GOAL...' 'GOAL...'
#
# The make command is given whole (make test gives `$(MAKE) -o ...`: what both lines take
# is made before they part, and neither makes it again). The second line's make is
# the child of this script, waited for by its process id.
set -u
log=$1 make=$2 first=$3 beside=$4
mkdir -p "$(dirname "$log")"
: >"$log"

started=$(date +%s)
echo "make test: $beside beside the other suites (its output: $log, shown at the end)"
# shellcheck disable=SC2086 # the command and the goals are lists of words
$make $beside >"$log" 2>&1 &
pid=$!
# shellcheck disable=SC2086
$make $first
status=$?
first_time=$(($(date +%s) - started))
wait "$pid"
beside_status=$?
beside_time=$(($(date +%s) - started))

echo "--- $beside (run beside the other suites; $log) ---"
cat "$log"
echo "--- end of $beside ---"
echo "make test: the other suites: $([ "$status" -eq 0 ] && echo passed || echo FAILED) in $first_time s"
echo "make test: $beside: $([ "$beside_status" -eq 0 ] && echo passed || echo FAILED) in $beside_time s"
[ "$status" -eq 0 ] && [ "$beside_status" -eq 0 ]
