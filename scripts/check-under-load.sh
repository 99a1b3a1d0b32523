#!/bin/sh
# Runs `make check` RUNS times in a row beside a processor load of WORKERS busy
# workers (stress-ng --cpu), and says how each run ended and how long it took. The
# load is this script's own child, stopped by its process id when the runs end
# (stress-ng then stops its workers), and ended by stress-ng itself after a time-out
# should this script be killed first.
#
# Usage: scripts/check-under-load.sh RUNS WORKERS LOG_FOLDER [make arguments...]
#   (make check-under-load gives 10, twice the core count, build/check-under-load)
set -eu
runs=$1
workers=$2
logs=$3
shift 3
mkdir -p "$logs"

# An hour per run at most, then the load ends on its own.
stress-ng --cpu "$workers" --timeout "$((runs * 3600))s" --quiet &
load=$!
stop_load() {
  kill "$load" 2>/dev/null || :
  wait "$load" 2>/dev/null || :
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
sleep 2
if ! kill -0 "$load" 2>/dev/null; then
  echo "check-under-load: stress-ng did not start" >&2
  exit 1
fi

echo "check-under-load: $runs runs of make check beside stress-ng --cpu $workers" \
  "($(nproc) cores); logs in $logs"
passed=0
run=1
while [ "$run" -le "$runs" ]; do
  start=$(date +%s)
  if make --no-print-directory check "$@" >"$logs/run-$run.log" 2>&1; then
    verdict=passed
    passed=$((passed + 1))
  else
    verdict=FAILED
  fi
  echo "run $run: $verdict in $(($(date +%s) - start)) s, load average" \
    "$(cut -d' ' -f1-3 /proc/loadavg)"
  if [ "$verdict" = FAILED ]; then
    grep -E 'tests passed|\(Failed\)|\(Timeout\)|\*\*\*|Error ' "$logs/run-$run.log" |
      sed 's/^/    /' || :
  fi
  run=$((run + 1))
done
echo "check-under-load: $passed of $runs runs passed"
[ "$passed" -eq "$runs" ]
