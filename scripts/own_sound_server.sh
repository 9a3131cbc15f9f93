# Sourced by the sound checks: a temporary folder ($work) with the home,
# runtime, config and data folders of the check's own, a PulseAudio server
# with a null sink ($sink) that runs there, and an Xvfb display. Everything
# it starts is ended, and the folder removed, when the check exits;
# keep_files, when the check defines it, runs first.
sink=halvorsund_check
work=$(mktemp -d "${TMPDIR:-/tmp}/halvorsund-sound.XXXXXX")
pulse_pid=""
xvfb_pid=""

end_own_sound_server() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  stop_pulse
  if declare -F keep_files >/dev/null; then keep_files; fi
  rm -rf "$work"
}
trap end_own_sound_server EXIT

# Polls a command for up to a minute: long enough on a loaded machine.
wait_for() {
  for _ in $(seq 600); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "gave up waiting for: $*" >&2
  return 1
}

mkdir -p "$work/home" "$work/runtime" "$work/config" "$work/data"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
export XDG_DATA_HOME="$work/data" PULSE_SINK=$sink
unset PULSE_SERVER LOCALAPPDATA VORLANE_SETTINGS_PATH

# Realtime, as a desktop's sound server runs, so that busy cores delay the
# program under test rather than the recording.
start_pulse() {
  pulseaudio -n --daemonize=no --high-priority=yes --realtime=yes --exit-idle-time=-1 --disallow-exit \
    --use-pid-file=no --load=module-native-protocol-unix --load="module-null-sink sink_name=$sink rate=48000" \
    --log-target="file:$work/pulse.log" &
  pulse_pid=$!
  wait_for pactl info
  pactl set-default-sink $sink
}

# Also a server that was stopped: it is let go on first, so that it can end.
stop_pulse() {
  if [ -z "$pulse_pid" ]; then return 0; fi
  kill -CONT "$pulse_pid" 2>/dev/null || true
  kill "$pulse_pid" 2>/dev/null || true
  wait "$pulse_pid" 2>/dev/null || true
  pulse_pid=""
}

# Without -noreset the server resets when its last client leaves: the
# program's monitor probe is such a client, and on a busy machine its window
# then came while the server was resetting, was refused, and it ran headless.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
wait_for test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"
