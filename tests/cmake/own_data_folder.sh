#!/bin/sh
# own_data_folder.sh <base folder> <command> [arguments...]
# Runs one test in a home of its own, a new folder under <base folder>: HOME,
# XDG_DATA_HOME and LOCALAPPDATA (where the program keeps settings, cards,
# save states, screenshots, the pipeline cache and the debugger's layout),
# the XDG config, cache and runtime folders (a sound client's or server's
# files, Mesa's shader cache) all point into it, and PulseAudio's own path
# variables are dropped. So nothing the user keeps changes what a test sees,
# no test writes where the user keeps it, and tests run side by side never
# share one. The folder goes when the test ends: tests that pass on their
# output end with any status.
#
# Every variable of the program's own (VORLANE_*, ZUNO_*), SDL's (its sound
# driver above all) and TEMP, which would lead the program's short-lived
# files away from TMPDIR, the temporary folder the tests share, is dropped
# too: a card folder, settings file or save-state folder of the user's would
# otherwise be the test's. A test sets those it needs in its command, after
# this launcher, or in its own code; CTest's ENVIRONMENT would be dropped
# here with the user's, which every_test_has_a_data_folder_of_its_own
# refuses.
set -eu
base=$1
shift
mkdir -p "$base"
folder=$(mktemp -d "$base/$(basename "$1").XXXXXX")
home=$folder/home
mkdir -p "$home/.local/share" "$home/.config" "$home/.cache" "$folder/runtime"
chmod 700 "$folder/runtime"
export HOME="$home"
export XDG_DATA_HOME="$home/.local/share"
export LOCALAPPDATA="$home/.local/share"
export XDG_CONFIG_HOME="$home/.config"
export XDG_CACHE_HOME="$home/.cache"
export XDG_RUNTIME_DIR="$folder/runtime"
unset PULSE_SERVER PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_CONFIG_PATH PULSE_COOKIE TEMP
for name in $(awk 'BEGIN { for (name in ENVIRON) if (name ~ /^(VORLANE|ZUNO|SDL)_[A-Za-z0-9_]*$/) print name }'); do
  unset "$name"
done
status=0
"$@" || status=$?
chmod -R u+rwx "$folder" 2>/dev/null || true
rm -rf "$folder"
exit "$status"
