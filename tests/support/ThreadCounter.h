#pragma once

// Counts the threads the process starts, exactly, by standing in for pthread_create:
// no sampling, so a thread that starts and ends between two looks is counted too.
namespace testthreads
{
// False where the stand-in is not in use (sanitizer builds bring their own).
bool available();

// Counts while it lives.
class Counting
{
public:
    Counting();
    ~Counting();

    int started() const;   // threads started meanwhile
    int mostAlive() const; // the most of them running at once

    Counting (const Counting&) = delete;
    Counting& operator= (const Counting&) = delete;
};
}
