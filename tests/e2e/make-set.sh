#!/usr/bin/env bash
# make-set.sh OUT.wav: a short DJ set of three tracks at very different levels, each with a
# quiet break, as 44.1 kHz 16-bit stereo. Tracks are 150 s so the ride's two-minute window
# sees each one on its own.
set -euo pipefail
out="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

track() { # name gain-dB frequency
    # Music: a pulsing chord with pink noise; the break (60-75 s) is 18 dB quieter.
    sox -R -n -r 44100 -c 2 -b 16 "$tmp/$1-a.wav" synth 60 pinknoise synth 60 sine mix "$3" \
        tremolo 2 60 gain "$2"
    sox -R -n -r 44100 -c 2 -b 16 "$tmp/$1-b.wav" synth 15 pinknoise synth 15 sine mix "$3" \
        gain "$(( $2 - 18 ))"
    sox -R -n -r 44100 -c 2 -b 16 "$tmp/$1-c.wav" synth 75 pinknoise synth 75 sine mix "$3" \
        tremolo 2 60 gain "$2"
    sox "$tmp/$1-a.wav" "$tmp/$1-b.wav" "$tmp/$1-c.wav" "$tmp/$1.wav"
}

track one -14 110
track two -4 220
track three -11 165
sox "$tmp/one.wav" "$tmp/two.wav" "$tmp/three.wav" -b 16 "$out"
