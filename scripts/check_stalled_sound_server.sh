#!/usr/bin/env bash
# Starts the demo in a window while its sound server stops answering
# (SIGSTOP, as a stuck server does): stopped before the start, 0.8 s into it
# and 4 s into it, each ended once by its frame limit and once by one
# SIGTERM. Every run must reach the game and end with status 0 within the
# allowed seconds of its limit or of the signal; stopped before the start,
# one line says that no sound device opened. Then, with a server that
# answers, one SIGINT 0.5 to 1.6 s into the start must end the run within
# the allowed exit seconds, with no line saying the device did not close.
#   scripts/check_stalled_sound_server.sh [build folder] [allowed seconds] [allowed exit seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
allowed=${2:-5}
allowed_exit=${3:-0.5}
program=$(realpath "$build/vorlane-pellowmire-recomp")
program_pid=""

keep_files() {
  if [ -n "$program_pid" ]; then kill -9 "$program_pid" 2>/dev/null || true; fi
}

# shellcheck source=scripts/own_sound_server.sh
. scripts/own_sound_server.sh

now() { date +%s.%N; }
seconds_since() { awk -v from="$1" -v to="$(now)" 'BEGIN { printf "%.2f", to - from }'; }
within() { awk -v took="$1" -v allowed="$2" 'BEGIN { exit !(took <= allowed) }'; }
said() { grep -q "$1" "$log"; }
running() { kill -0 "$program_pid" 2>/dev/null; }

# Waits until the run has printed the text, or has ended without it.
wait_for_line() {
  for _ in $(seq 1200); do
    if said "$1"; then return 0; fi
    if ! running; then return 1; fi
    sleep 0.1
  done
  return 1
}

# Waits for the run to end, at most five minutes: a run that hangs is killed.
wait_for_end() {
  for _ in $(seq 15000); do
    if ! running; then break; fi
    sleep 0.02
  done
  if running; then kill -9 "$program_pid"; fi
  local status=0
  wait "$program_pid" || status=$?
  program_pid=""
  return "$status"
}

# Waits for the run to end: with status 0 within the allowed seconds of the
# moment given. Shows what it said of the sound.
check_end() {
  local ended_at=$1 allowed_seconds=$2 what=$3
  local status=0
  wait_for_end || status=$?
  local took
  took=$(seconds_since "$ended_at")
  echo "  status $status, ended $took s after $what"
  grep -h "^AUDIO: " "$log" | sed 's/^/  /' || true
  [ "$status" -eq 0 ] || fail "status $status"
  within "$took" "$allowed_seconds" || fail "took $took s"
}

failures=0
fail() {
  echo "  FAILED: $*"
  failures=$((failures + 1))
}

# One run: the server stops at the given second of the start ("before" stops
# it first); the run ends by its frame limit ("limit") or by SIGTERM.
check_run() {
  local stop_at=$1 ending=$2
  log="$work/run-$stop_at-$ending.log"
  start_pulse
  if [ "$stop_at" = before ]; then kill -STOP "$pulse_pid"; fi
  local limit=99999
  if [ "$ending" = limit ]; then limit=480; fi
  local started
  started=$(now)
  VORLANE_MAX_VSYNCS=$limit "$program" --gs cpu >"$log" 2>&1 </dev/null &
  program_pid=$!
  if [ "$stop_at" != before ]; then
    sleep "$stop_at"
    kill -STOP "$pulse_pid"
  fi
  local when="$stop_at s into the start"
  if [ "$stop_at" = before ]; then when="before the start"; fi
  echo "server stopped $when, ended by $ending:"
  if ! wait_for_line "^demo: display on"; then fail "the run did not reach the game"; fi
  local ended_at
  if [ "$ending" = limit ]; then
    wait_for_line "Reached VORLANE_MAX_VSYNCS" || fail "the run did not reach its frame limit"
    ended_at=$(now)
  else
    # A second past the stop, so that the sound path has met the stalled server.
    sleep "$(awk -v from="$started" -v to="$(now)" -v at="${stop_at/before/0}" \
      'BEGIN { left = from + at + 1 - to; print (left > 0 ? left : 0) }')"
    ended_at=$(now)
    kill -TERM "$program_pid"
  fi
  check_end "$ended_at" "$allowed" "the $ending"
  if [ "$stop_at" = before ]; then
    said "^AUDIO: No sound device opened" || fail "no line says that no sound device opened"
  fi
  stop_pulse
}

# One start with a server that answers, stopped by SIGINT at the given second.
check_answered_run() {
  local stop_at=$1
  log="$work/answered-$stop_at.log"
  start_pulse
  "$program" --gs cpu >"$log" 2>&1 </dev/null &
  program_pid=$!
  sleep "$stop_at"
  local ended_at
  ended_at=$(now)
  kill -INT "$program_pid"
  echo "server answering, SIGINT $stop_at s into the start:"
  check_end "$ended_at" "$allowed_exit" "the signal"
  if said "^AUDIO: The sound device did not close"; then fail "it said the sound device did not close"; fi
  stop_pulse
}

for stop_at in before 0.8 4; do
  for ending in limit signal; do
    check_run "$stop_at" "$ending"
  done
done
for stop_at in 0.5 0.8 0.9 1.0 1.2 1.4 1.6; do
  check_answered_run "$stop_at"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "Every run with a stalled sound server reached the game and ended in time, and every stop with one that answers was quick and quiet."
