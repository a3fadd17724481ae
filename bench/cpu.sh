#!/usr/bin/env bash
# The running program's CPU, as a user meets it: Bexmoor in its own X server (Xvfb, with
# openbox) playing into a PulseAudio null sink, SET opened from the command line. Prints
# one JSON line with the percent of one core over 10 s each: idle with the set loaded and
# the pointer still, playing in the ride view, playing in the cut view.
#   bench/cpu.sh SET [PROGRAM] [--scale N]   (PROGRAM: the built Bexmoor by default)
# --scale N: a HiDPI desktop of scale N (a whole number, as XSETTINGS carries it), served
# by xsettingsd as Gdk/WindowScalingFactor.
# A measurement, not a test: the figures depend on the machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scale=1
positional=()
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale="${2:-}"; shift 2 || shift ;;
    *) positional+=("$1"); shift ;;
  esac
done
[ ${#positional[@]} -ge 1 ] || { echo "usage: bench/cpu.sh SET [PROGRAM] [--scale N]" >&2; exit 2; }
[[ "$scale" =~ ^[1-9]$ ]] || { echo "--scale takes a whole number from 1 to 9" >&2; exit 2; }
set_file=$(realpath "${positional[0]}")
app="${positional[1]:-$root/build/Bexmoor}"
[ -x "$app" ] || { echo "no program: $app" >&2; exit 1; }
seconds=10

if [ -z "${BEXMOOR_CPU_INNER:-}" ]; then
  export BEXMOOR_CPU_INNER=1
  exec xvfb-run -a -s "-screen 0 $((1600 * scale))x$((1000 * scale))x24 -nolisten tcp" "$0" "$set_file" "$app" --scale "$scale"
fi

scratch=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  pulseaudio --kill 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$HOME/.asoundrc"
pulseaudio -D --exit-idle-time=-1 -n --load="module-null-sink sink_name=nul" \
    --load=module-native-protocol-unix --log-target=stderr 2> "$scratch/pulseaudio.log"

if [ "$scale" -ne 1 ]; then
  command -v xsettingsd >/dev/null || { echo "--scale needs xsettingsd" >&2; exit 1; }
  echo "Gdk/WindowScalingFactor $scale" > "$scratch/xsettingsd.conf"
  xsettingsd -c "$scratch/xsettingsd.conf" > "$scratch/xsettingsd.txt" 2>&1 &
  pids+=($!)
  until grep -q 'Took ownership' "$scratch/xsettingsd.txt"; do
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$scratch/xsettingsd.txt" >&2; exit 1; }
    sleep 0.1
  done
fi

openbox --sm-disable > "$scratch/openbox.txt" 2>&1 &
pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.1; done

"$app" "$set_file" > "$scratch/out.txt" 2>&1 &
app_pid=$!
pids+=("$app_pid")

window=
until [ -n "$window" ]; do
  sleep 0.2
  window=$(xdotool search --onlyvisible --name '^Bexmoor$' 2>/dev/null | head -n 1 || true)
done

# Ticks of user and system time so far.
ticks() { sed 's/.*) //' "/proc/$app_pid/stat" | awk '{ print $12 + $13 }'; }
hz=$(getconf CLK_TCK)
# percent SECONDS: the process's CPU over that time, in percent of one core.
percent() {
  local a b
  a=$(ticks); sleep "$1"; b=$(ticks)
  awk -v d=$((b - a)) -v s="$1" -v hz="$hz" 'BEGIN { printf "%.1f", 100.0 * d / hz / s }'
}

# The pointer rests on the header, where nothing reacts to it.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool mousemove --window "$window" $((600 * scale)) $((30 * scale))

# The analysis and the plan are done once the program stays nearly quiet for 2 s.
sleep 3
until [ "$(percent 2 | cut -d. -f1)" -lt 30 ]; do :; done

idle=$(percent "$seconds")

# The position text (88, 554, 92 x 44 in the window's units) moves once it plays; a key
# that did not arrive is pressed again.
position() { import -window "$window" -crop "$((92 * scale))x$((44 * scale))+$((88 * scale))+$((554 * scale))" +repage rgb:- 2>/dev/null | md5sum; }
for attempt in 1 2 3 4 5; do
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  still=$(position)
  xdotool key space
  sleep 2
  [ "$(position)" != "$still" ] && break
  [ "$attempt" -lt 5 ] || { echo "the set does not play" >&2; exit 1; }
done
ride=$(percent "$seconds")

# CUT LEFT / RIGHT in a 1180 x 780 window (in the window's units; xdotool counts pixels);
# the pointer goes back to the header.
xdotool mousemove --window "$window" $((361 * scale)) $((87 * scale)) click 1
xdotool mousemove --window "$window" $((600 * scale)) $((30 * scale))
sleep 2
cut=$(percent "$seconds")

echo "{\"set\": \"$set_file\", \"scale\": $scale, \"idle_percent\": $idle, \"ride_playing_percent\": $ride, \"cut_playing_percent\": $cut}"
