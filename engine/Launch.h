#pragma once

#include <juce_core/juce_core.h>

// Starting the desktop's helper programs (xdg-open, dbus-send) so that none is ever left
// defunct: juce::ChildProcess does not reap a child it stops waiting for, and xdg-open
// may run for as long as the program it opens.
namespace bexmoor::launch
{
// What `start` reports when there is no exit code.
inline constexpr int notStarted = -1;   // it could not start, or the wait was abandoned
inline constexpr int stillRunning = -2; // it outlived the wait and runs on

// Starts a program from an argument list (never through a shell), its output going to
// /dev/null, and waits up to waitMs for it to end. The program runs as a grandchild: a
// short-lived helper process starts it, waits for it and ends, so the program belongs to
// the system from then on and this process has nothing to reap however long it runs.
// Returns the program's exit code (128 + the signal's number when a signal ended it),
// stillRunning, or notStarted; a program that cannot be found ends at once with 255.
// On a juce::Thread asked to exit, nothing starts and a wait under way is abandoned
// within a few milliseconds, the program running on.
int start (const juce::StringArray& arguments, int waitMs);
} // namespace bexmoor::launch
