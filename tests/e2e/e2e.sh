#!/usr/bin/env bash
# e2e.sh BEXMOOR OUTDIR: the whole application as a user drives it, in a real window.
#
# Runs the built program under Xvfb with openbox, playing into a PulseAudio null sink behind
# ALSA's default device (paced like a real sound card), and drives it with xdotool: a set named
# on the command line is analysed and its plan drawn, Space plays, A and B switch, a knob moves
# the figures, the cut view trims and the kept part is analysed again, Ctrl+E exports through
# the save dialog, and the written file is measured with ffmpeg. Screenshots of every step are
# left in OUTDIR/shots.
#
# What is on screen is read from fixed regions of the 1180 x 780 layout. Every wait is for a
# condition (a region that changes, a file that appears) with a generous time-out, never a
# fixed pause that a slow machine could outrun. A key or click that a busy window may lose is
# sent again until its effect shows, and the typed name is read back before it is saved.
set -euo pipefail

app=$(realpath "$1")
out=$(realpath -m "$2")
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${BEXMOOR_E2E_INNER:-}" ]; then
    rm -rf "$out"
    mkdir -p "$out/shots" "$out/regions"
    scratch=$(mktemp -d)
    export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_RUNTIME_DIR="$scratch/run"
    mkdir -p "$HOME" "$XDG_CONFIG_HOME/Corrand" "$XDG_RUNTIME_DIR" "$scratch/music"
    chmod 700 "$XDG_RUNTIME_DIR"

    # No update check from a test: the program would ask the maker's server.
    cat > "$XDG_CONFIG_HOME/Corrand/Bexmoor.settings" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="autoUpdateCheck" val="0"/>
</PROPERTIES>
EOF

    # ALSA's default device plays into a null sink at real speed.
    printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$HOME/.asoundrc"
    pulseaudio -D --exit-idle-time=-1 -n --load="module-null-sink sink_name=nul" \
        --load=module-native-protocol-unix --log-target=stderr 2> "$out/pulseaudio.log"
    trap 'pulseaudio --kill 2>/dev/null || true; rm -rf "$scratch"' EXIT

    "$here/make-set.sh" "$scratch/music/Friday Set.wav"
    BEXMOOR_E2E_INNER=1 BEXMOOR_E2E_SET="$scratch/music/Friday Set.wav" \
        xvfb-run -a -s "-screen 0 1600x1000x24" bash ${BEXMOOR_E2E_TRACE:+-x} "$0" "$app" "$out"
    exit $?
fi

set_file="$BEXMOOR_E2E_SET"
shots="$out/shots"
step=0
win=""
fail() { echo "FAILED: $*" >&2; [ -n "$win" ] && shot "failure" || true; exit 1; }

openbox --sm-disable > "$out/openbox.log" 2>&1 &
sleep_until() { # TIMEOUT COMMAND...: polls COMMAND every 0.2 s until it succeeds
    local deadline=$(( $(date +%s) + $1 )); shift
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}

# A window shown before the window manager runs may never be managed: wait for it first.
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
sleep_until 60 wm_ready || fail "the window manager did not start"

window() { xdotool search --onlyvisible --name '^Bexmoor$' 2>/dev/null | head -n 1 || true; }
has_window() { [ -n "$(window)" ]; }
dialog() { xdotool search --onlyvisible --name 'Save the leveled set' 2>/dev/null | head -n 1 || true; }
has_dialog() { [ -n "$(dialog)" ]; }
shot() { # NAME: a screenshot of the window's content
    step=$((step + 1))
    import -window "$win" "$shots/$(printf '%02d' $step)-$1.png"
    echo "$shots/$(printf '%02d' $step)-$1.png"
}
grab() { import -window "$win" "$1"; }
crop() { # IMAGE X Y W H -> a file holding the region's pixels
    local file
    file=$(mktemp --suffix=.png "$out/regions/XXXXXX")
    convert "$1" -crop "$4x$5+$2+$3" +repage "$file"
    echo "$file"
}
# Two regions alike: a repaint of part of the window may draw a few edge pixels otherwise.
alike() { # FILE FILE
    local count
    count=$(compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1) || true
    [[ "$count" =~ ^[0-9]+$ ]] && [ "$count" -le 20 ]
}
region_now() { grab "$out/now.png" && crop "$out/now.png" "$@"; }
differs() { # REFERENCE X Y W H: the region now differs from REFERENCE
    local ref="$1"; shift
    ! alike "$ref" "$(region_now "$@")"
}
# A window shown before its first paint is black: drawn once the header holds more than one colour.
painted() { grab "$out/now.png" && [ "$(convert "$out/now.png" -crop 220x44+16+14 -format %k info:)" -gt 1 ]; }
lit() { # X Y: the pixel now is bright (a lit button's colour), not the dark of the panel
    grab "$out/now.png" &&
        [ "$(convert "$out/now.png" -crop "1x1+$1+$2" -format '%[fx:int(255*max(r,max(g,b)))]' info:)" -gt 128 ]
}
unlit() { ! lit "$@"; }
matches() { # REFERENCE X Y W H: the region now is REFERENCE
    local ref="$1"; shift
    alike "$ref" "$(region_now "$@")"
}

# A key or click sent while the window is busy may be lost. again WAIT ACTION CONDITION...:
# runs ACTION (a command line without quoting), then waits up to WAIT s for CONDITION, and so
# on until it holds (five tries). An action that toggles gets a generous WAIT: one that
# arrived is never sent twice.
again() {
    local wait=$1 action=$2 try; shift 2
    for try in 1 2 3 4 5; do
        $action >/dev/null 2>&1 || true
        sleep_until "$wait" "$@" && return 0
        echo "again: $action" >&2
    done
    return 1
}

# Alt+F4 to the window manager, as a user closes the window; asked again until the program
# has ended (a key sent while the window is busy may not reach it).
ask_to_close() {
    kill -0 "$pid" 2>/dev/null || return 0
    xdotool windowactivate --sync "$win" >/dev/null 2>&1 || true
    xdotool key alt+F4 >/dev/null 2>&1 || true
    sleep 0.5
    ! kill -0 "$pid" 2>/dev/null
}
close_app() { sleep_until 30 ask_to_close; }

# Regions of the 1180 x 780 layout.
rows=(820 672 328 44)         # the RESULT panel's second and third rows: empty without a plan
time_area=(88 554 92 44)      # the transport's position
playing=(53 575)              # a pixel of the play button: dark in its ▶, lit between the bars of its ❚❚
original=(282 584)            # a pixel of ORIGINAL's face, lit when it is chosen
leveled=(398 584)             # and of LEVELED's
info=(294 36 650 22)          # the header's info line
views=(16 74 430 26)          # RIDE, BEFORE / AFTER and CUT LEFT / RIGHT
cut_start=(16 498 300 28)     # the cut view's START figure

start_app() {
    "$app" "$@" > "$out/bexmoor.log" 2>&1 &
    pid=$!
    sleep_until 20 has_window || fail "no window"
    win=$(window)
    xdotool windowactivate --sync "$win" || true
}

# 1. Empty: the references for "nothing there yet"; closing the window quits.
start_app
read -r gw gh < <(xdotool getwindowgeometry --shell "$win" | awk -F= '/WIDTH/{w=$2} /HEIGHT/{h=$2} END{print w, h}')
[ "$gw" = 1180 ] && [ "$gh" = 780 ] || fail "window is ${gw}x${gh}, not 1180x780"
sleep_until 20 painted || fail "the window was not drawn"
shot empty >/dev/null
grab "$out/empty.png"
empty_rows=$(crop "$out/empty.png" "${rows[@]}")
close_app || fail "closing the window did not quit"

# 2. A set named on the command line is analysed and its plan shown.
#    The program remembers the folder once the set is open and it takes keys; the plan then
#    fills the RESULT panel.
start_app "$set_file"
opened() { grep -qF "name=\"lastFolder\" val=\"$(dirname "$set_file")\"" "$XDG_CONFIG_HOME/Corrand/Bexmoor.settings"; }
planned() { painted && differs "$empty_rows" "${rows[@]}"; }
sleep_until 60 opened || fail "the set was not opened"
sleep_until 60 planned || fail "no plan after the analysis"
shot analysed >/dev/null

# 3. Space plays: the position moves.
grab "$out/ref.png"
time_ref=$(crop "$out/ref.png" "${time_area[@]}")
again 20 "xdotool key --window $win space" lit "${playing[@]}" || fail "Space did not start playback"
sleep_until 20 differs "$time_ref" "${time_area[@]}" || fail "the position did not move"
shot playing >/dev/null

# 4. A and B switch the version heard.
lit "${leveled[@]}" && unlit "${original[@]}" || fail "the leveled version is not the one heard at first"
again 5 "xdotool key --window $win a" lit "${original[@]}" || fail "A did not switch to the original"
unlit "${leveled[@]}" || fail "LEVELED stays lit with ORIGINAL"
shot original >/dev/null
again 5 "xdotool key --window $win b" lit "${leveled[@]}" || fail "B did not switch to the leveled version"
unlit "${original[@]}" || fail "ORIGINAL stays lit with LEVELED"
shot leveled >/dev/null
again 20 "xdotool key --window $win space" unlit "${playing[@]}" || fail "Space did not stop playback"

# 5. A knob: RANGE dragged up to its largest value; the figures follow. (Dragged again should
#    the drag be lost: the value only goes further up to the same end.)
drag_up() { # X Y: a knob dragged 240 px up
    xdotool mousemove --window "$win" "$1" "$2" mousedown 1
    for _ in $(seq 1 20); do xdotool mousemove_relative -- 0 -12; done
    xdotool mouseup 1
}
grab "$out/ref.png"
rows_ref=$(crop "$out/ref.png" "${rows[@]}")
again 20 "drag_up 291 690" differs "$rows_ref" "${rows[@]}" || fail "the figures did not follow the RANGE knob"
shot range-knob >/dev/null

# 5b. AUTO off and TARGET dragged up to its loudest: the limiter has to hold the ceiling.
grab "$out/ref.png"
rows_ref=$(crop "$out/ref.png" "${rows[@]}")
# The program saves its settings at each change: AUTO's state is read there.
auto_off() { grep -q 'name="autoTarget" val="0"' "$XDG_CONFIG_HOME/Corrand/Bexmoor.settings"; }
again 20 "xdotool mousemove --window $win 77 741 click 1" auto_off || fail "AUTO did not go off"
again 20 "drag_up 77 678" differs "$rows_ref" "${rows[@]}" || fail "the figures did not follow the TARGET knob"
shot loud-target >/dev/null

# 6. Trim: the cut view, the start handle to 0:20 (Right twice, then I), back to the ride
#    view, which analyses the kept part again: the info line names the cut.
#    Each click leaves the pointer on the header, where it was for the reference: what
#    changes is the click's doing, not the hover.
click_at() { # X Y
    xdotool mousemove --window "$win" "$1" "$2" click 1 mousemove --window "$win" 600 30
}
xdotool mousemove --window "$win" 600 30
grab "$out/ref.png"
info_ref=$(crop "$out/ref.png" "${info[@]}")
views_ref=$(crop "$out/ref.png" "${views[@]}")
again 20 "click_at 361 87" differs "$views_ref" "${views[@]}" || fail "the cut view did not open"
# Home may come again; a Right only once the position moved on from the last one.
again 5 "xdotool key --window $win Home" matches "$time_ref" "${time_area[@]}" || fail "Home did not go to the start"
at=$time_ref
for _ in 1 2; do
    again 20 "xdotool key --window $win Right" differs "$at" "${time_area[@]}" || fail "Right did not move on"
    at=$(region_now "${time_area[@]}")
done
grab "$out/ref.png"
cut_ref=$(crop "$out/ref.png" "${cut_start[@]}")
again 5 "xdotool key --window $win i" differs "$cut_ref" "${cut_start[@]}" || fail "I did not place the start"
shot cut-view >/dev/null
again 60 "click_at 71 87" differs "$info_ref" "${info[@]}" || fail "the trim was not analysed"
sleep_until 60 differs "$empty_rows" "${rows[@]}" || fail "no plan for the trim"
shot trimmed >/dev/null

# 7. Ctrl+E: the save dialog proposes "Friday Set (Leveled).wav" beside the recording; a
#    name is typed in its place without an extension, and the export adds ".wav".
target="$(dirname "$set_file")/Friday Set leveled.wav"
again 20 "xdotool key --window $win ctrl+e" has_dialog || fail "no save dialog"
dialog=$(dialog)
xdotool windowactivate --sync "$dialog" || true
import -window "$dialog" "$shots/$(printf '%02d' $((step + 1)))-save-dialog.png"; step=$((step + 1))
# The dialog's window can be replaced just after it shows: each step looks it up again and
# is sent again should the window it found be gone.
dialog_do() { # XDOTOOL-COMMAND ARGS...
    local tries=0
    until xdotool "$1" --window "$(dialog)" "${@:2}" 2>/dev/null; do
        tries=$((tries + 1))
        [ "$tries" -lt 25 ] || return 1
        sleep 0.2
    done
}
# The name box's text is read back through the clipboard (Ctrl+A, Ctrl+C) and typed again
# until it is the name: a key lost on the way would save under another name. The dialog
# handles its events in order, so once it owns the clipboard a read answers after the keys
# sent before it; until then there is nothing to read.
name_read() { xclip -o -selection clipboard 2>/dev/null; }
name_typed() { # NAME
    dialog_do mousemove 300 437 click 1 || return 1
    dialog_do key ctrl+a || return 1
    dialog_do type --delay 20 "$1" || return 1
    dialog_do key ctrl+a ctrl+c || return 1
    sleep_until 30 name_read >/dev/null || return 1
    [ "$(name_read)" = "$1" ]
}
sleep_until 120 name_typed "Friday Set leveled" || fail "typing a name: the box holds '$(name_read)'"
# Return saves; sent again while the dialog stays.
dialog_gone() { ! has_dialog; }
again 20 "dialog_do key Return" dialog_gone || fail "saving"
sleep_until 60 test -f "$target" || fail "the leveled file was not written"
shot saved >/dev/null

# 8. Measure what was written: the trim starts at 20 s; tracks begin at 0, 150 and 300 s.
measure() { # FILE START LENGTH -> "I TP"
    ffmpeg -nostats -hide_banner -ss "$2" -t "$3" -i "$1" -af ebur128=peak=true -f null - 2>&1 |
        awk '/^ +I:/{i=$2} /^ +Peak:/{p=$2} END{print i, p}'
}
spread() { printf '%s\n' "$@" | sort -g | awk 'NR==1{lo=$1} {hi=$1} END{print hi-lo}'; }
read -r b1 _ < <(measure "$set_file" 30 40)
read -r b2 _ < <(measure "$set_file" 170 40)
read -r b3 _ < <(measure "$set_file" 320 40)
read -r a1 _ < <(measure "$target" 10 40)
read -r a2 _ < <(measure "$target" 150 40)
read -r a3 _ < <(measure "$target" 300 40)
read -r _ peak < <(measure "$target" 0 100000)
before=$(spread "$b1" "$b2" "$b3")
after=$(spread "$a1" "$a2" "$a3")
length=$(soxi -D "$target")
echo "tracks before: $b1 $b2 $b3 LUFS (spread $before LU)"
echo "tracks after:  $a1 $a2 $a3 LUFS (spread $after LU); true peak $peak dBTP; ${length} s"
awk -v b="$before" -v a="$after" 'BEGIN{exit !(a < b / 2)}' || fail "the export is not leveled"
# The ceiling is -0.1 dBTP; ffmpeg oversamples less finely than the limiter's own meter.
awk -v p="$peak" 'BEGIN{exit !(p <= 0.0)}' || fail "true peak $peak above the ceiling"
awk -v l="$length" 'BEGIN{exit !(l > 429.9 && l < 430.1)}' || fail "the export is not the trim (${length} s)"

close_app || fail "did not quit"
