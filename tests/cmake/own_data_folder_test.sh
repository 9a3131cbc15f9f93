#!/bin/sh
# own_data_folder_test.sh <own_data_folder.sh> <base folder>
# Two runs of a test get two new homes, with every data, config, cache and
# runtime variable in their own and the user's sound server left out; the
# test's status comes back, and its home goes when it ends, as it passed or
# not.
set -eu
launcher=$1
base=$2
rm -rf "$base"
fail() {
  echo "own_data_folder.sh: $*" >&2
  exit 1
}
probe='echo "$HOME|$XDG_DATA_HOME|$LOCALAPPDATA|$XDG_CONFIG_HOME|$XDG_CACHE_HOME|$XDG_RUNTIME_DIR|${PULSE_SERVER-}"'
first=$(PULSE_SERVER=unix:/user/pulse HOME=/user/home sh "$launcher" "$base" sh -c "$probe")
second=$(sh "$launcher" "$base" sh -c "$probe")
IFS='|' read -r home data local_app config cache runtime pulse <<END
$first
END
case $home in "$base"/sh.*/home) ;; *) fail "HOME $home is not a new folder under $base" ;; esac
[ "$data" = "$home/.local/share" ] || fail "XDG_DATA_HOME $data"
[ "$local_app" = "$home/.local/share" ] || fail "LOCALAPPDATA $local_app"
[ "$config" = "$home/.config" ] || fail "XDG_CONFIG_HOME $config"
[ "$cache" = "$home/.cache" ] || fail "XDG_CACHE_HOME $cache"
case $runtime in "${home%/home}"/*) ;; *) fail "XDG_RUNTIME_DIR $runtime" ;; esac
[ -z "$pulse" ] || fail "PULSE_SERVER $pulse reaches the test"
[ "${second%%|*}" != "$home" ] || fail "two runs share $home"
status=0
sh "$launcher" "$base" sh -c 'mkdir "$HOME/locked"; touch "$HOME/locked/file"; chmod 500 "$HOME/locked"; exit 3' ||
  status=$?
[ "$status" -eq 3 ] || fail "status $status for a test that ended with 3"
[ -z "$(ls "$base")" ] || fail "the tests left $(ls "$base")"
