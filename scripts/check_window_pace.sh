#!/usr/bin/env bash
# Runs the demo in its window with the default settings on an Xvfb display,
# pinned to three cores, drawn as on a machine without a GPU by Mesa's
# software OpenGL: with Mesa's own threads and held to one, each with vsync
# on (the default; Xvfb's swap never waits for it) and off. Each run prints
# the frames a second the window held, from the "[prof-pacing]" lines of
# VORLANE_PROFILE with the first seconds left out, and the cores the whole
# program took meanwhile. Given an earlier build folder, the same runs of
# that build are printed beside. Exits 0 when in this build every run held
# 57 to 63 frames a second with vsync on and never more than 63 with it
# off, and the run with Mesa's own threads and vsync on took at most 1.2
# cores.
#   scripts/check_window_pace.sh [build folder] [cores] [earlier build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cores=${2:-0-2}
earlier=${3:-}
seconds=20
warm_up=5
ticks_per_second=$(getconf CLK_TCK)
program_pid=""

keep_files() {
  if [ -n "$program_pid" ]; then kill -9 "$program_pid" 2>/dev/null || true; fi
}

# shellcheck source=scripts/own_sound_server.sh
. scripts/own_sound_server.sh
start_pulse

# User and system time of the whole process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One run: prints "min max cores" of its frames a second and its cores.
measure_run() {
  local program=$1 threads=$2 vsync=$3 log=$4
  local -a environment=(-u LP_NUM_THREADS)
  if [ "$threads" != default ]; then environment=(LP_NUM_THREADS="$threads"); fi
  env "${environment[@]}" VORLANE_VSYNC="$vsync" VORLANE_PROFILE=1 \
    VORLANE_MAX_VSYNCS=$(((seconds + warm_up + 5) * 60)) \
    taskset -c "$cores" "$program" --gs cpu >"$log" 2>&1 </dev/null &
  program_pid=$!
  sleep "$warm_up"
  local from
  from=$(cpu_ticks "$program_pid")
  local first_line
  first_line=$(grep -c '^\[prof-pacing\]' "$log" || true)
  sleep "$seconds"
  local to
  to=$(cpu_ticks "$program_pid")
  local last_line
  last_line=$(grep -c '^\[prof-pacing\]' "$log" || true)
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  grep '^\[prof-pacing\]' "$log" | sed -n "$((first_line + 1)),${last_line}p" |
    sed 's/.*hostFps=\([0-9.]*\).*/\1/' |
    awk -v ticks=$((to - from)) -v tick_rate="$ticks_per_second" -v seconds="$seconds" '
      NR == 1 || $1 < low { low = $1 }
      NR == 1 || $1 > high { high = $1 }
      END { printf "%.1f %.1f %.2f\n", low, high, ticks / tick_rate / seconds }'
}

# The four runs of one build, one line each: "threads vsync min max cores".
measure_build() {
  local program
  program=$(realpath "$1/vorlane-pellowmire-recomp")
  for threads in default 1; do
    for vsync in 1 0; do
      echo "$threads $vsync $(measure_run "$program" "$threads" "$vsync" "$work/$2-$threads-$vsync.log")"
    done
  done
}

holds() {
  awk -v threads="$1" -v vsync="$2" -v low="$3" -v high="$4" -v cores="$5" 'BEGIN {
    ok = high <= 63 && (vsync == 0 || low >= 57) && (threads != "default" || vsync == 0 || cores <= 1.2)
    exit !ok
  }'
}

mapfile -t figures < <(measure_build "$build" this)
earlier_figures=()
if [ -n "$earlier" ]; then mapfile -t earlier_figures < <(measure_build "$earlier" earlier); fi

failed=0
printf '%-13s %-6s %-27s %s\n' "Mesa threads" vsync "this build" "${earlier:+earlier build}"
for index in "${!figures[@]}"; do
  read -r threads vsync low high cores <<<"${figures[$index]}"
  line=$(printf '%s-%s fps, %s cores' "$low" "$high" "$cores")
  beside=""
  if [ -n "$earlier" ]; then
    read -r _ _ earlier_low earlier_high earlier_cores <<<"${earlier_figures[$index]}"
    beside=$(printf '%s-%s fps, %s cores' "$earlier_low" "$earlier_high" "$earlier_cores")
  fi
  verdict=""
  if ! holds "$threads" "$vsync" "$low" "$high" "$cores"; then
    verdict="  FAILED"
    failed=1
  fi
  printf '%-13s %-6s %-27s %-27s%s\n' "$threads" "$([ "$vsync" = 1 ] && echo on || echo off)" "$line" "$beside" \
    "$verdict"
done
exit "$failed"
