#pragma once

#include "Analysis.h"

// The part of a recording the user keeps: its limits in seconds, the rule that keeps it
// at least 10 s long, and where the music of a set starts and ends.
namespace bexmoor
{
struct Trim
{
    double start = 0.0; // seconds
    double end = 0.0;
};

// The shortest part a trim keeps; a recording that is shorter is kept whole.
constexpr double shortestTrim = 10.0;

// The one rule every way of moving the handles follows: the start no later than
// max(duration - 10, 0) and not negative, the end at least 10 s after it (or at the end
// of the recording) and not past the end.
Trim fitTrim (double start, double end, double duration);

// The handles moved one at a time: the left one stops 10 s before the right one, the
// right one 10 s after the left one; the other handle gives way only at the ends.
Trim withStartAt (Trim trim, double start, double duration);
Trim withEndAt (Trim trim, double end, double duration);

// Where the music lies, in seconds of the file: 1 s before the first 0.5-s step whose
// 3-s loudness reaches 20 LU below the integrated loudness, 2 s after the last such step,
// within the analysed range. Silence and talk before and after stay outside. A silent
// recording counts as music throughout; a non-positive sample rate gives an empty trim.
Trim findMusic (const Analysis& analysis);
}
