#pragma once

// Counts and holds the threads the process starts, by standing in for pthread_create
// (and pthread_join): exact, with no sampling and no timing.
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

// While one lives, new threads wait at their start until some thread joins one of them
// (or the hold ends); joining threads started before does not release them. So work handed to such threads cannot finish before whoever
// started them has given up on it: a cancel is always seen in time.
class Holding
{
public:
    enum class Whose
    {
        anyone, // every new thread
        others  // threads started by threads other than the one making the hold
    };

    explicit Holding (Whose whose);
    ~Holding();

    int held() const; // threads held so far

    Holding (const Holding&) = delete;
    Holding& operator= (const Holding&) = delete;
};
}
