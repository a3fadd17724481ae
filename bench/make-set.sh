#!/usr/bin/env bash
# Makes the benchmark recording: a 2-hour 44.1 kHz 16-bit stereo WAV of music-like
# material (tracks of differing level with quiet breaks), written with sox.
#   bench/make-set.sh [OUT]   (default build/bench-set.wav; never commit it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="${1:-$root/build/bench-set.wav}"
mkdir -p "$(dirname "$out")"
[ -s "$out" ] && { echo "$out"; exit 0; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Twelve 10-minute "tracks": pink noise with a beat-like tremolo, each at its own level,
# and a 20-second break of quieter material inside each one.
parts=()
for i in $(seq 0 11); do
  gain=$(( -18 + (i * 7) % 12 ))
  sox -n -r 44100 -b 16 -c 2 "$tmp/t$i.wav" synth 580 pinknoise tremolo 2 60 gain "$gain"
  sox -n -r 44100 -b 16 -c 2 "$tmp/b$i.wav" synth 20 sine 220 sine 330 gain -30
  parts+=("$tmp/t$i.wav" "$tmp/b$i.wav")
done
sox "${parts[@]}" "$out"
echo "$out"
