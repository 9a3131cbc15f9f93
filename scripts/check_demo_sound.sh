#!/usr/bin/env bash
# Starts the demo in a window ten times with a PulseAudio null sink, records
# the sink's monitor and checks that each recording holds the whole 440 Hz
# tone, the whole falling chirp and, half a second after it, the whole 30 ms
# blip, with no break inside any of them; then ten more starts with the
# machine's other cores busy, of which at least nine must hold them whole.
# Mesa's software OpenGL, which draws the window where there is no GPU,
# runs with its own threads, as a new user's does. The sound server
# runs with its own home, runtime and config folders inside a temporary
# folder, which is removed with the server at the end; given a folder to
# keep, each start's recording and log and the server's log are copied there.
#   scripts/check_demo_sound.sh [build folder] [starts] [folder to keep]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
starts=${2:-10}
keep=${3:-}
program=$(realpath "$build/vorlane-pellowmire-recomp")
measure=$(realpath scripts/measure_demo_sound.py)
recorder_pid=""
busy_pids=()

# Given a folder to keep, each start's recording and log go there.
keep_files() {
  for pid in "${busy_pids[@]}" $recorder_pid; do
    kill "$pid" 2>/dev/null || true
  done
  if [ -n "$keep" ]; then
    mkdir -p "$keep"
    cp "$work"/*.raw "$work"/*.log "$keep"/ 2>/dev/null || true
  fi
}

# shellcheck source=scripts/own_sound_server.sh
. scripts/own_sound_server.sh
start_pulse

recording_reaches() { [ "$(stat -c %s "$1")" -ge "$2" ]; }
recorder_connected() { [ -n "$(pactl list short source-outputs)" ]; }

# One windowed start, recorded from before it starts until after it ends.
record_start() {
  local recording=$1
  parec -d "$sink.monitor" --rate=48000 --channels=2 --format=s16le --raw >"$recording" &
  recorder_pid=$!
  wait_for recorder_connected
  VORLANE_MAX_VSYNCS=150 "$program" --gs cpu >"$recording.log" 2>&1 </dev/null
  # The recorder lags behind the sink on a busy machine: take a second more,
  # so that everything up to the end of the run has come through.
  local until=$(($(stat -c %s "$recording") + 48000 * 4))
  wait_for recording_reaches "$recording" "$until"
  kill "$recorder_pid"
  wait "$recorder_pid" 2>/dev/null || true
  recorder_pid=""
}

# Runs the starts and prints how many held the whole sound; further
# arguments go to the measure (--unbroken: a break inside a sound fails).
check_starts() {
  local label=$1 whole=0
  shift
  for start in $(seq "$starts"); do
    local recording="$work/$label-$start.raw"
    record_start "$recording"
    if result=$(python3 "$measure" "$@" "$recording"); then whole=$((whole + 1)); fi
    echo "$label start $start: $result"
    grep -h "^AUDIO: No sound device" "$recording.log" || true
  done
  echo "$label: $whole of $starts starts whole"
  last_whole=$whole
}

unset LP_NUM_THREADS
check_starts idle --unbroken
idle_whole=$last_whole

for _ in $(seq $(($(nproc) - 1))); do
  sh -c 'while :; do :; done' &
  busy_pids+=($!)
done
check_starts busy
busy_whole=$last_whole

[ "$idle_whole" -eq "$starts" ] && [ $((busy_whole * 10)) -ge $((starts * 9)) ]
