#!/usr/bin/env bash
# Runs the built program in a real window: its own X server (Xvfb) with a window
# manager (openbox), a scratch home, and xdotool to look at and close the window.
#   window-test.sh CASE BEXMOOR [TESTS]
# Every wait is for a condition, with a generous time-out.
set -euo pipefail

case_name="$1"
app="$2"
tests="${3:-}"
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${BEXMOOR_WINDOW_INNER:-}" ]; then
  # Re-run inside a fresh X server, large enough for the largest window allowed.
  export BEXMOOR_WINDOW_INNER=1
  exec xvfb-run -a -s "-screen 0 6400x4400x24 -nolisten tcp" "$0" "$@"
fi

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME="$scratch/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

fail() { echo "FAIL: $*" >&2; exit 1; }

# until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds.
until_true() {
  local limit=$1; shift
  local deadline=$(( $(date +%s%N) + limit * 1000000000 ))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
until_true 20 sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'" || fail "the window manager did not start"

windows() { xdotool search --onlyvisible --name '^Bexmoor$' 2>/dev/null || true; }
window_count() { windows | grep -c . || true; }
first_window() { windows | head -n 1; }

# start ARGS...: starts Bexmoor in the background; its pid is in $app_pid.
start() {
  "$app" "$@" >"$scratch/out.txt" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
}

wait_window() { until_true 30 sh -c "xdotool search --onlyvisible --name '^Bexmoor\$' | grep -q ." || fail "no window"; }

# finished PID SECONDS: the process ends within SECONDS; its exit code is in $code.
finished() {
  local pid=$1 limit=$2
  until_true "$limit" sh -c "! kill -0 $pid" || fail "Bexmoor did not end within $limit s"
  code=0
  wait "$pid" || code=$?
}

close_window() {
  local id
  id=$(first_window)
  [ -n "$id" ] || fail "no window to close"
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  xdotool key --window "$id" alt+F4
}

geometry() {
  # Prints "X Y W H" of the window's client area.
  local id
  id=$(first_window)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# frame_size: prints "W H" of the whole window, the frame the window manager adds included:
# the limits hold for the window as the user drags it.
frame_size() {
  local id left right top bottom
  id=$(first_window)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  read -r left right top bottom < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$(( WIDTH + left + right )) $(( HEIGHT + top + bottom ))"
}

near() { local a=$1 b=$2 tolerance=$3; [ $(( a > b ? a - b : b - a )) -le "$tolerance" ]; }

# A short recording, made with sox.
make_set() { sox -n -r 44100 -c 2 -b 16 "$1" synth "$2" sine 220 sine 330 gain -12; }

settings_value() { grep -o "name=\"$1\" val=\"[^\"]*\"" "$XDG_CONFIG_HOME/Corrand/Bexmoor.settings" | sed 's/.*val="\(.*\)"/\1/'; }

case "$case_name" in
  opens-centred)
    # The window: shown within a second of the start, 1180 x 780, centred on the screen.
    t0=$(date +%s%N)
    start
    wait_window
    t1=$(date +%s%N)
    echo "start-up to a shown window: $(( (t1 - t0) / 1000000 )) ms"
    read -r x y w h < <(geometry)
    [ "$w" -eq 1180 ] && [ "$h" -eq 780 ] || fail "size $w x $h"
    read -r sw sh < <(xdotool getdisplaygeometry)
    near "$x" $(( (sw - w) / 2 )) 40 && near "$y" $(( (sh - h) / 2 )) 60 || fail "not centred: $x,$y on $sw x $sh"
    ;;

  size-limits)
    start
    wait_window
    id=$(first_window)
    xdotool windowsize "$id" 600 400
    until_true 10 sh -c "! xdotool getwindowgeometry --shell $id | grep -q 'WIDTH=1180'" || fail "no resize"
    read -r w h < <(frame_size)
    [ "$w" -eq 1000 ] && [ "$h" -eq 700 ] || fail "shrunk to $w x $h"
    xdotool windowsize "$id" 6300 4300
    until_true 10 sh -c "xdotool getwindowgeometry --shell $id | grep -q 'HEIGHT=3'" || fail "no resize"
    read -r w h < <(frame_size)
    [ "$w" -eq 6000 ] && [ "$h" -eq 4000 ] || fail "grew to $w x $h"
    ;;

  second-instance)
    # A second start hands its file to the first instance and ends; no second window.
    make_set "$scratch/Friday Set.WAV" 12
    start
    first=$app_pid
    wait_window
    "$app" "$scratch/Friday Set.WAV" >"$scratch/second.txt" 2>&1 &
    second=$!
    finished "$second" 20
    [ "$code" -eq 0 ] || fail "the second start ended with $code"
    [ "$(window_count)" -eq 1 ] || fail "$(window_count) windows"
    kill -0 "$first" || fail "the first instance is gone"
    # The first instance opened and analysed it: it remembers the folder.
    close_window
    finished "$first" 20
    [ "$code" -eq 0 ] || fail "the first instance ended with $code"
    [ "$(settings_value lastFolder)" = "$scratch" ] || fail "the file was not opened (lastFolder '$(settings_value lastFolder)')"
    ;;

  stale-channel)
    # A crashed instance leaves its channel behind; the next start is not stopped by it.
    start
    crashed=$app_pid
    wait_window
    kill -KILL "$crashed"
    wait "$crashed" 2>/dev/null || true
    until_true 20 sh -c "[ \$(xdotool search --onlyvisible --name '^Bexmoor\$' | grep -c .) -eq 0 ]" || fail "the killed window stays"
    [ -S "$XDG_RUNTIME_DIR/Bexmoor/instance.socket" ] || fail "the crash left no socket to test with"
    start
    wait_window
    close_window
    finished "$app_pid" 20
    [ "$code" -eq 0 ] || fail "ended with $code"
    ;;

  quit-early)
    # Closed right after it shows: ends cleanly, before and after the update check's 3 s.
    start
    wait_window
    close_window
    finished "$app_pid" 20
    [ "$code" -eq 0 ] || fail "ended with $code: $(cat "$scratch/out.txt")"
    ;;

  quit-analysing)
    # Closed while a long set is analysed: the analysis is cancelled and the program ends.
    sox -n -r 8000 -c 1 -b 16 "$scratch/long.wav" synth 3600 sine 220 gain -12
    start "$scratch/long.wav"
    wait_window
    close_window
    finished "$app_pid" 20
    [ "$code" -eq 0 ] || fail "ended with $code: $(cat "$scratch/out.txt")"
    ;;

  no-display)
    code=0
    env -u DISPLAY -u WAYLAND_DISPLAY "$app" >"$scratch/out.txt" 2>&1 || code=$?
    [ "$code" -ne 0 ] || fail "exit code 0 without a display"
    [ "$code" -lt 128 ] || fail "crashed ($code)"
    [ "$(wc -l <"$scratch/out.txt")" -eq 1 ] || fail "not one line: $(cat "$scratch/out.txt")"
    grep -qi display "$scratch/out.txt" || fail "does not say why: $(cat "$scratch/out.txt")"
    ;;

  on-screen)
    # The tests of the main component that need a display.
    [ -n "$tests" ] || fail "no test program given"
    "$tests" --gtest_filter='*OnScreen*'
    ;;

  *)
    fail "unknown case $case_name"
    ;;
esac

echo "ok: $case_name"
