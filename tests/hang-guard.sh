#!/usr/bin/env bash
# Runs a test program with a deadline of its own, set inside ctest's timeout. A program
# still running at its deadline is one that hangs: the guard says which test was running
# (the last "[ RUN ]" line without a result after it) and prints the stacks of the threads
# of every process the program started (gdb; for a program under Wine also winedbg's
# Windows-side stacks), then ends those processes. Exits with the program's status, or
# with 124 at the deadline.
# Usage: tests/hang-guard.sh SECONDS PROGRAM [ARGUMENTS...]
set -uo pipefail
deadline=$1
shift
log=$(mktemp)
trap 'rm -f "$log"' EXIT

# The program writes to the log, which is passed on as it grows: the guard reads it back
# to find the running test.
"$@" >"$log" 2>&1 &
pid=$!
tail -n +1 -f --pid="$pid" "$log" &
echo_pid=$!

# The processes below $1, children before their own children.
descendants() {
  local child
  for child in $(pgrep -P "$1"); do
    echo "$child"
    descendants "$child"
  done
}

on_deadline() {
  local procs p running
  # Held still while the log and the Linux-side stacks are read, so they tell one moment.
  procs="$pid $(descendants "$pid")"
  for p in $procs; do kill -STOP "$p" 2>/dev/null; done
  echo
  echo "hang-guard: still running after $deadline s: $*"
  running=$(tr -d '\r' <"$log" | awk '/^\[ (RUN|      OK|  FAILED|  SKIPPED) +\] / { last = $0 } END { print last }')
  case $running in
    "[ RUN "*) echo "hang-guard: the test running: ${running#*] }" ;;
    *) echo "hang-guard: no test was running (the last result: ${running:-none})" ;;
  esac
  for p in $procs; do
    [ -d "/proc/$p" ] || continue
    echo "hang-guard: the threads of process $p: $(tr '\0' ' ' <"/proc/$p/cmdline")"
    if command -v gdb >/dev/null; then
      timeout 120 gdb -batch -nx -p "$p" -ex 'thread apply all bt' </dev/null 2>&1 | grep -v '^\[New LWP'
    else
      echo "(gdb is not installed)"
    fi
  done
  # winedbg asks the programs themselves, through the Wine server.
  for p in $procs; do kill -CONT "$p" 2>/dev/null; done
  if [ -n "${WINEPREFIX:-}" ] && command -v winedbg >/dev/null; then
    # Those of the programs, not of Wine's own services (C:\windows\...).
    echo "hang-guard: the Windows threads of the programs under Wine:"
    timeout 120 winedbg --command "bt all" </dev/null 2>&1 | tr -d '\r' |
      awk '/^Backtracing for thread/ { shown = index($0, "(C:\\windows\\") == 0 } shown'
  fi
  for p in $procs; do kill -KILL "$p" 2>/dev/null; done
}
sleep "$deadline" </dev/null >/dev/null 2>&1 &
sleeper=$!
wait -n -p first "$pid" "$sleeper"
status=$?
if [ "$first" = "$pid" ]; then
  kill "$sleeper" 2>/dev/null
else
  on_deadline "$@"
  wait "$pid"
  status=124
fi
wait "$echo_pid"
exit "$status"
