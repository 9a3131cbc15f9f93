#!/usr/bin/env bash
# Fills <home> as a user's home after some days with the program: the data
# folder (<home>/.local/share/vorlane-recomp) holds a memory card with the
# demo's save, a save state, a frame as screenshot, the debugger's layout, a
# pipeline cache and a settings.ini with every key changed. Needs the build.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ] || [ "${1:0:1}" != / ]; then
  echo "usage: $0 <absolute home folder>" >&2
  exit 2
fi
home=$1
data=$home/.local/share/vorlane-recomp
mkdir -p "$data/screenshots" "$data/texture_pack"

# The demo itself writes the card and the save state, headless, so that it
# reads no settings.
env -u XDG_DATA_HOME -u LOCALAPPDATA HOME="$home" VORLANE_HEADLESS=1 VORLANE_FAST_HEADLESS=1 \
  VORLANE_MAX_VSYNCS=180 VORLANE_AUTOTEST_SAVESTATE_VSYNC=120 \
  VORLANE_SCREENSHOT_DIR="$home/frames" VORLANE_SCREENSHOT_VSYNC_EVERY=150 \
  build/vorlane-pellowmire-recomp --gs cpu >/dev/null 2>&1
mv "$home/frames/frame_000150.png" "$data/screenshots/KOVA_04E_20250101_120000_000.png"
rm -r "$home/frames"

printf '[Window][Runtime]\nPos=40,40\nSize=520,600\nCollapsed=0\n' >"$data/imgui.ini"
printf 'not a pipeline cache of this driver' >"$data/vk_pipeline_cache.bin"
sed "s|@DATA_FOLDER@|$data|" tests/host/populated_settings.ini >"$data/settings.ini"

for kind in memcards/KOVA_04E/mc0/HALVORSUND-DEMO/FRAMES savestates/KOVA_04E/slot1.ps2state; do
  if [ ! -s "$data/$kind" ]; then
    echo "$0: the demo left no $kind in $data" >&2
    exit 1
  fi
done
