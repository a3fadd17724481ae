#!/usr/bin/env bash
# Runs the built program in a real window: its own X server (Xvfb) with a window
# manager (openbox), a scratch home, and xdotool to look at and close the window.
#   window-test.sh CASE BEXMOOR [TESTS [CHANNEL-CLIENT]]
#   window-test.sh on-screen TESTS ARGS...: the test program with ARGS, in a window
# Every wait is for a condition, with a generous time-out.
set -euo pipefail

case_name="$1"
app="$2"
tests="${3:-}"
client="${4:-}"
here=$(cd "$(dirname "$0")" && pwd)

# Listing the tests needs no display.
if [ "$case_name" = on-screen ] && [ "$tests" = --gtest_list_tests ]; then
  exec "$app" "${@:3}"
fi

if [ -z "${BEXMOOR_WINDOW_INNER:-}" ]; then
  # Re-run inside a fresh X server, large enough for the largest window allowed, on a
  # random high display number: never :0, where programs with no DISPLAY go, and a
  # number taken meanwhile only means another try (xvfb-run -a races for one).
  export BEXMOOR_WINDOW_INNER=1
  display_file=$(mktemp)
  server=
  for _ in $(seq 1 20); do
    number=$((1000 + RANDOM % 50000))
    : >"$display_file"
    Xvfb ":$number" -displayfd 3 -screen 0 6400x4400x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
    server=$!
    while [ ! -s "$display_file" ] && kill -0 "$server" 2>/dev/null; do sleep 0.05; done
    [ -s "$display_file" ] && break
    wait "$server" 2>/dev/null || true
    server=
  done
  rm -f "$display_file"
  [ -n "$server" ] || { echo "FAIL: no X server could be started" >&2; exit 1; }
  export DISPLAY=":$number"
  code=0
  "$0" "$@" || code=$?
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  exit "$code"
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

# The window manager; started again should it give up on a server still starting.
wm_pid=
wm_running() {
  if [ -z "$wm_pid" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
    openbox --sm-disable >"$scratch/openbox.txt" 2>&1 &
    wm_pid=$!
    pids+=("$wm_pid")
  fi
  xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'
}
until_true 60 wm_running || fail "the window manager did not start: $(cat "$scratch/openbox.txt")"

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

# The user's close: Alt+F4 to the window manager, which asks the window to close. Sent
# again while the window is still there (a busy start may not have taken the focus yet).
try_close() {
  local id
  id=$(first_window)
  [ -n "$id" ] || return 0
  xdotool windowactivate --sync "$id" >/dev/null 2>&1 || true
  xdotool key alt+F4
  sleep 0.5
  [ -z "$(first_window)" ]
}

close_window() {
  [ -n "$(first_window)" ] || fail "no window to close: $(cat "$scratch/out.txt")"
  until_true 30 try_close || fail "the window did not close"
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

settings_file="$XDG_CONFIG_HOME/Corrand/Bexmoor.settings"
socket_file="$XDG_RUNTIME_DIR/Bexmoor/instance.socket"

settings_value() { grep -o "name=\"$1\" val=\"[^\"]*\"" "$XDG_CONFIG_HOME/Corrand/Bexmoor.settings" | sed 's/.*val="\(.*\)"/\1/'; }
# True once the running instance has opened a file from FOLDER: it remembers the folder.
opened_from() { [ "$(settings_value lastFolder)" = "$1" ]; }
# hand_over ARGS...: a later start with ARGS hands them to the running instance and ends
# with 0, leaving one window.
hand_over() {
  "$app" "$@" >"$scratch/second.txt" 2>&1 &
  local second=$!
  pids+=("$second")
  finished "$second" 20
  [ "$code" -eq 0 ] || fail "the second start with '$1' ended with $code"
  [ "$(window_count)" -eq 1 ] || fail "$(window_count) windows"
}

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
    # The window manager may place it first; the program then moves it to the centre.
    centred() {
      local x y w h sw sh
      read -r x y w h < <(geometry)
      read -r sw sh < <(xdotool getdisplaygeometry)
      near "$x" $(( (sw - w) / 2 )) 40 && near "$y" $(( (sh - h) / 2 )) 60
    }
    until_true 10 centred || fail "not centred: $(geometry) on $(xdotool getdisplaygeometry)"
    ;;

  size-limits)
    # The window manager may pass a request on in more than one step, and a request sent
    # while the window is busy may be dropped: ask again until the limits give their size.
    start
    wait_window
    id=$(first_window)
    resized_to() { # W H FW FH: asks for W x H; true once the frame is FW x FH
      xdotool windowsize "$id" "$1" "$2" >/dev/null 2>&1 || true
      sleep 0.2
      [ "$(frame_size)" = "$3 $4" ]
    }
    until_true 20 resized_to 600 400 1000 700 || fail "shrunk to $(frame_size)"
    until_true 20 resized_to 6300 4300 6000 4000 || fail "grew to $(frame_size)"
    ;;

  second-instance)
    # A second start hands its file to the first instance and ends; no second window.
    make_set "$scratch/Friday Set.WAV" 12
    start
    first=$app_pid
    wait_window
    hand_over "$scratch/Friday Set.WAV"
    kill -0 "$first" || fail "the first instance is gone"
    # The first instance opens it: it remembers the folder. The hand-over reaches its
    # message loop after the second start has ended, so wait for it before closing.
    until_true 30 opened_from "$scratch" || fail "the file was not opened (lastFolder '$(settings_value lastFolder)')"
    close_window
    finished "$first" 20
    [ "$code" -eq 0 ] || fail "the first instance ended with $code"
    [ "$(settings_value lastFolder)" = "$scratch" ] || fail "the folder was not kept at the quit (lastFolder '$(settings_value lastFolder)')"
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
    # DISPLAY names a server that does not exist. (With DISPLAY unset the framework tries
    # :0, where another test's server may be running.)
    code=0
    env -u WAYLAND_DISPLAY DISPLAY=":$((40000 + RANDOM % 20000))" "$app" >"$scratch/out.txt" 2>&1 || code=$?
    [ "$code" -ne 0 ] || fail "exit code 0 without a display"
    [ "$code" -lt 128 ] || fail "crashed ($code)"
    [ "$(wc -l <"$scratch/out.txt")" -eq 1 ] || fail "not one line: $(cat "$scratch/out.txt")"
    grep -qi display "$scratch/out.txt" || fail "does not say why: $(cat "$scratch/out.txt")"
    ;;

  on-screen)
    # An in-process test that needs a display; it fails, never skips, without one.
    "$app" "${@:3}"
    ;;

  many-files)
    # A file manager's "Open with" on 1,000 selected files passes about 80 KB of paths: the
    # second start still hands over, and the first instance opens the first of them.
    mkdir -p "$scratch/first" "$scratch/crate"
    make_set "$scratch/first/Set 0000.wav" 2
    files=("$scratch/first/Set 0000.wav")
    padding=$(printf 'x%.0s' $(seq 1 40))
    for ((i = 1; i < 1000; i++)); do printf -v number %04d "$i"; files+=("$scratch/crate/Set $number $padding.wav"); done
    touch "${files[@]:1}"
    bytes=$(printf '%s\0' "${files[@]}" | wc -c)
    echo "the paths take $bytes bytes"
    [ "$bytes" -gt 70000 ] || fail "only $bytes bytes of paths"
    start
    first=$app_pid
    wait_window
    hand_over "${files[@]}"
    until_true 30 opened_from "$scratch/first" || fail "the first file was not opened (lastFolder '$(settings_value lastFolder)')"
    kill -0 "$first" || fail "the first instance is gone"
    close_window
    finished "$first" 20
    [ "$code" -eq 0 ] || fail "the first instance ended with $code"
    ;;

  odd-clients)
    # Other programs on the channel: clients that connect and send nothing, and a message
    # that is not valid UTF-8. The first instance answers, keeps running and still takes
    # a later start's file.
    [ -n "$client" ] || fail "no channel client given"
    make_set "$scratch/Friday Set.wav" 2
    start
    first=$app_pid
    wait_window
    [ -S "$socket_file" ] || fail "no channel"
    for i in 1 2 3; do
      "$client" "$socket_file" silent >"$scratch/silent-$i.txt" 2>&1 &
      pids+=("$!")
      until_true 10 grep -q connected "$scratch/silent-$i.txt" || fail "silent client $i: $(cat "$scratch/silent-$i.txt")"
    done
    # While they are connected, a later start hands over.
    hand_over "$scratch/Friday Set.wav"
    until_true 30 opened_from "$scratch" || fail "the file was not opened (lastFolder '$(settings_value lastFolder)')"
    printf '\xff\xfe/bad.wav\0/x\xc3\0/cut\xf0' >"$scratch/message"
    "$client" "$socket_file" send "$scratch/message" || fail "a message that is not UTF-8 was not answered"
    kill -0 "$first" || fail "the first instance is gone"
    close_window
    finished "$first" 20
    [ "$code" -eq 0 ] || fail "the first instance ended with $code"
    ;;

  quit-signals)
    # The session's, the terminal's and kill's quit requests take the close button's way:
    # exit code 0, the channel's socket removed, and a setting not yet written (the folder
    # of a file just opened; the settings file writes it 3 s after the change) is saved.
    # A file handed over is taken in once the thread that analysed it has ended and the file
    # is open: its result was posted before the signal came, so it is handled first.
    make_set "$scratch/set.wav" 2
    task_ids() { ls "/proc/$1/task" | tr '\n' ' '; }
    holds() { local fd; for fd in /proc/"$1"/fd/*; do [ "$(readlink "$fd" 2>/dev/null)" = "$2" ] && return 0; done; return 1; }
    taken_in() { [ "$(task_ids "$1")" = "$3" ] && holds "$1" "$2"; }
    for signal in TERM HUP INT; do
      # No automatic update check: its thread would come and go.
      rm -rf "$XDG_CONFIG_HOME"
      mkdir -p "$(dirname "$settings_file")" "$scratch/$signal"
      printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="autoUpdateCheck" val="0"/>\n</PROPERTIES>\n' >"$settings_file"
      cp "$scratch/set.wav" "$scratch/$signal/set.wav"
      start
      wait_window
      [ -S "$socket_file" ] || fail "SIG$signal: no channel"
      tasks=$(task_ids "$app_pid")
      "$app" "$scratch/$signal/set.wav" >"$scratch/second.txt" 2>&1 || fail "SIG$signal: the hand-over failed"
      until_true 30 taken_in "$app_pid" "$scratch/$signal/set.wav" "$tasks" || fail "SIG$signal: the file was not taken in"
      kill -"$signal" "$app_pid"
      finished "$app_pid" 20
      [ "$code" -eq 0 ] || fail "SIG$signal: ended with $code"
      [ ! -e "$socket_file" ] || fail "SIG$signal: the channel's socket stays"
      [ "$(settings_value lastFolder)" = "$scratch/$signal" ] || fail "SIG$signal: the settings were not saved: $(cat "$settings_file")"
    done
    ;;

  odd-names)
    # Names holding a line end or a tab open as they are, from the command line and
    # handed over to a running instance; a crafted name does not open another file.
    # Each case: the path, and the folder the program remembers once it opened it (as the
    # settings file writes it).
    mkdir -p "$scratch/newline" "$scratch/tab" "$scratch/crafted"$'\t'"$scratch"
    newline="$scratch/newline/Friday"$'\n'"Set.wav"
    tab="$scratch/tab/Friday"$'\t'"Set.wav"
    crafted="$scratch/crafted"$'\t'"$scratch/decoy.wav" # split at the tab: $scratch/decoy.wav
    make_set "$newline" 2
    cp "$newline" "$tab"
    cp "$newline" "$crafted"
    cp "$newline" "$scratch/decoy.wav"
    cases=("$newline" "$scratch/newline" "$tab" "$scratch/tab" "$crafted" "$scratch/crafted&#9;$scratch")
    for ((i = 0; i < ${#cases[@]}; i += 2)); do
      path=${cases[$i]} folder=${cases[$((i + 1))]}
      rm -f "$settings_file"
      start "$path"
      wait_window
      until_true 30 opened_from "$folder" || fail "started with '$path': lastFolder '$(settings_value lastFolder)'"
      close_window
      finished "$app_pid" 20
      rm -f "$settings_file"
      start
      first=$app_pid
      wait_window
      hand_over "$path"
      until_true 30 opened_from "$folder" || fail "handed over '$path': lastFolder '$(settings_value lastFolder)'"
      close_window
      finished "$first" 20
    done
    ;;

  long-runtime)
    # A runtime folder too long for a socket address (150 characters, where 107 bytes
    # fit) still gives one instance: a later start hands its file to the first.
    long="$scratch/$(printf 'r%.0s' $(seq 1 $((150 - ${#scratch} - 1))))"
    [ ${#long} -eq 150 ] || fail "the runtime folder has ${#long} characters"
    mkdir -m 700 "$long"
    export XDG_RUNTIME_DIR="$long"
    make_set "$scratch/Friday Set.wav" 2
    start
    first=$app_pid
    wait_window
    hand_over "$scratch/Friday Set.wav"
    until_true 30 opened_from "$scratch" || fail "the file was not opened (lastFolder '$(settings_value lastFolder)')"
    [ "$(stat -c %a "$long/Bexmoor")" = 700 ] || fail "the channel's folder is open to others"
    close_window
    finished "$first" 20
    [ "$code" -eq 0 ] || fail "the first instance ended with $code"
    ;;

  unreadable-names)
    # A name that is not UTF-8 (Latin-1 "caf\xe9.wav") cannot be opened: at the first start
    # and handed over, the window says it can't read the file, as it says it for a
    # recording it cannot read (here a .wav holding text). The pictures are compared: the
    # empty window, then that message, which differs from it only where the message is
    # drawn (a busy overlay would change far more), then the same picture for the name.
    rm -rf "$XDG_CONFIG_HOME"
    mkdir -p "$(dirname "$settings_file")"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="autoUpdateCheck" val="0"/>\n</PROPERTIES>\n' >"$settings_file"
    latin1="$scratch/caf"$'\xe9'".wav"
    make_set "$latin1" 2
    echo "not a recording" >"$scratch/broken.wav"
    shot() { import -window "$(first_window)" "$1" 2>/dev/null; }
    pixels_apart() { compare -metric AE "$1" "$2" null: 2>&1 | awk '{ printf "%d", $1 }'; }
    painted() { shot "$scratch/empty.png" && [ "$(identify -format %k "$scratch/empty.png")" -gt 50 ]; }
    says_cannot_read() {
      shot "$scratch/cannot-read.png" || return 1
      local apart
      apart=$(pixels_apart "$scratch/cannot-read.png" "$scratch/empty.png")
      [ "$apart" -gt 0 ] && [ "$apart" -lt 40000 ]
    }
    same_as_cannot_read() { shot "$scratch/now.png" && [ "$(pixels_apart "$scratch/now.png" "$scratch/cannot-read.png")" = 0 ]; }
    start
    wait_window
    until_true 30 painted || fail "the empty window was not painted"
    close_window
    finished "$app_pid" 20
    start "$scratch/broken.wav"
    wait_window
    until_true 30 says_cannot_read || fail "no message for a file it cannot read"
    close_window
    finished "$app_pid" 20
    start "$latin1"
    wait_window
    until_true 30 same_as_cannot_read || fail "started with the name: $(pixels_apart "$scratch/now.png" "$scratch/cannot-read.png") pixels apart"
    close_window
    finished "$app_pid" 20
    start
    first=$app_pid
    wait_window
    hand_over "$latin1"
    until_true 30 same_as_cannot_read || fail "handed the name over: $(pixels_apart "$scratch/now.png" "$scratch/cannot-read.png") pixels apart"
    close_window
    finished "$first" 20
    [ "$code" -eq 0 ] || fail "the first instance ended with $code"
    ;;

  damaged-settings)
    # A settings file the XML parser would turn on for ever: the window still shows, on
    # the defaults, and the program ends cleanly.
    mkdir -p "$(dirname "$settings_file")"
    printf '<PROPERTIES><VALUE name="skin" val="dark"/><?x y?>text</PROPERTIES>' >"$settings_file"
    start
    # A hung start takes no SIGTERM (its quit request waits for the message loop).
    until_true 30 sh -c "xdotool search --onlyvisible --name '^Bexmoor\$' | grep -q ." \
      || { kill -KILL "$app_pid"; fail "no window"; }
    close_window
    finished "$app_pid" 20
    [ "$code" -eq 0 ] || fail "ended with $code: $(cat "$scratch/out.txt")"
    ;;

  not-a-recording)
    # A named pipe under a recording's name, on the command line: refused at once with the
    # message an unreadable recording gets (the window looks the same as after a start with
    # a file that is no audio), then a later start's pipe is refused too, a later start's
    # set opens, and the close button ends the program with 0.
    rm -rf "$XDG_CONFIG_HOME"
    mkdir -p "$(dirname "$settings_file")"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="autoUpdateCheck" val="0"/>\n</PROPERTIES>\n' >"$settings_file"
    xdotool mousemove 0 0 # the pointer off the window: no hover, no tooltip
    printf 'no audio at all' >"$scratch/noise.wav"
    mkfifo "$scratch/set.wav"
    mkdir -p "$scratch/sets"
    make_set "$scratch/sets/Friday Set.wav" 2
    # snapshot FILE: the window's content as raw pixels. settled FILE: the same twice, 2 s apart.
    snapshot() { import -window "$(first_window)" "ppm:$1"; }
    settled() { snapshot "$1" && sleep 2 && snapshot "$1.again" && cmp -s "$1" "$1.again"; }
    differs_from() { settled "$1" && ! cmp -s "$1" "$2"; }
    same_as() { settled "$1" && cmp -s "$1" "$2"; }
    start
    wait_window
    until_true 30 settled "$scratch/blank.ppm" || fail "the empty window did not settle"
    close_window
    finished "$app_pid" 20
    start "$scratch/noise.wav"
    wait_window
    until_true 30 differs_from "$scratch/unreadable.ppm" "$scratch/blank.ppm" || fail "no message for a file that is no audio"
    close_window
    finished "$app_pid" 20
    start "$scratch/set.wav"
    first=$app_pid
    wait_window
    until_true 30 same_as "$scratch/pipe.ppm" "$scratch/unreadable.ppm" || fail "the pipe did not get the message"
    hand_over "$scratch/set.wav"
    until_true 30 same_as "$scratch/pipe.ppm" "$scratch/unreadable.ppm" || fail "a pipe handed over changed the window"
    hand_over "$scratch/sets/Friday Set.wav"
    until_true 30 opened_from "$scratch/sets" || fail "a set handed over was not opened (lastFolder '$(settings_value lastFolder)')"
    close_window
    finished "$first" 20
    [ "$code" -eq 0 ] || fail "ended with $code: $(cat "$scratch/out.txt")"
    ;;

  *)
    fail "unknown case $case_name"
    ;;
esac

echo "ok: $case_name"
