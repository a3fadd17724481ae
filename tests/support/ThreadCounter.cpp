#include "support/ThreadCounter.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define BEXMOOR_COUNT_THREADS 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define BEXMOOR_COUNT_THREADS 0
 #endif
#endif
#ifndef BEXMOOR_COUNT_THREADS
 #define BEXMOOR_COUNT_THREADS 1
#endif

namespace
{
// `started` counts successful creates, `alive` counts counted bodies now running, and `most` is
// the highest `alive` seen.
std::atomic<bool> counting { false };
std::atomic<int> started { 0 };
std::atomic<int> alive { 0 };
std::atomic<int> most { 0 };

// Holding: a generation of held threads waits until `released` is set.
std::mutex holdMutex;
std::condition_variable holdChanged;
bool holding = false;
bool holdOthersOnly = false;
pthread_t holder {};
bool released = true;
int heldCount = 0;
std::vector<pthread_t> heldThreads;

struct Launch
{
    void* (*body) (void*);
    void* argument;
    bool count;
    bool hold;
};

// The Launch is allocated by the creating thread and deleted here, by the new thread, after it has
// been copied.
void* launchedBody (void* raw)
{
    const Launch launch = *static_cast<Launch*> (raw);
    delete static_cast<Launch*> (raw);

    if (launch.hold)
    {
        std::unique_lock<std::mutex> lock (holdMutex);
        holdChanged.wait (lock, [] { return released; });
    }

    if (! launch.count)
        return launch.body (launch.argument);

    const int now = ++alive;
    int highest = most.load();

    // A failed compare_exchange_weak reloads `highest`, so the loop ends once `most` is at least
    // `now`. If `alive` reaches 3 while `most` is 2, `most` becomes 3; if another thread has
    // meanwhile stored 4, `highest` reads 4 and nothing is written.
    while (now > highest && ! most.compare_exchange_weak (highest, now))
    {
    }

    // Its destructor decrements `alive` once the body has returned.
    struct Leave
    {
        ~Leave() { --alive; }
    } leave;

    return launch.body (launch.argument);
}

void releaseHeld()
{
    const std::lock_guard<std::mutex> lock (holdMutex);
    released = true;
    holdChanged.notify_all();
}
}

#if BEXMOOR_COUNT_THREADS
extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*body) (void*), void* argument)
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto real = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));

    bool hold = false;
    {
        const std::lock_guard<std::mutex> lock (holdMutex);
        // In `others` mode, threads started by the holder itself run freely.
        hold = holding && ! (holdOthersOnly && pthread_equal (pthread_self(), holder));

        if (hold)
            ++heldCount;
    }

    const bool count = counting.load();

    // A thread that is neither counted nor held gets the real call with its own body, with no
    // wrapping.
    if (! count && ! hold)
        return real (thread, attributes, body, argument);

    auto* launch = new Launch { body, argument, count, hold };
    const int result = real (thread, attributes, launchedBody, launch);

    if (result != 0)
    {
        delete launch;
    }
    else
    {
        if (count)
            ++started;

        if (hold)
        {
            const std::lock_guard<std::mutex> lock (holdMutex);
            // Recorded so that pthread_join can tell that a thread is held.
            heldThreads.push_back (*thread);
        }
    }

    return result;
}

// Joining a held thread means giving up waiting for it to start on its own: every held
// thread goes on. Joining any other thread changes nothing.
extern "C" int pthread_join (pthread_t thread, void** result)
{
    using Join = int (*) (pthread_t, void**);
    static const auto real = reinterpret_cast<Join> (dlsym (RTLD_NEXT, "pthread_join"));
    bool wasHeld = false;
    {
        const std::lock_guard<std::mutex> lock (holdMutex);

        for (const auto& held : heldThreads)
            wasHeld = wasHeld || pthread_equal (held, thread);
    }

    // This must come before the real join, which would otherwise wait forever on a thread blocked
    // in launchedBody.
    if (wasHeld)
        releaseHeld();

    return real (thread, result);
}
#endif

namespace testthreads
{
bool available()
{
    // The probe runs once and its answer is kept for the process.
    static const bool works = []
    {
        Counting probe;
        std::thread ([] {}).join();
        return probe.started() == 1;
    }();
    return works;
}

// Resetting the shared counters means each Counting sees only the threads started during its life.
// Two Counting objects alive at once share the same counters.
Counting::Counting()
{
    ::started = 0;
    ::alive = 0;
    ::most = 0;
    ::counting = true;
}

Counting::~Counting() { ::counting = false; }

int Counting::started() const { return ::started.load(); }
int Counting::mostAlive() const { return ::most.load(); }

// Clearing heldThreads means that joining a thread held by an earlier hold no longer releases
// anything.
Holding::Holding (Whose whose)
{
    const std::lock_guard<std::mutex> lock (holdMutex);
    holding = true;
    holdOthersOnly = whose == Whose::others;
    holder = pthread_self();
    released = false;
    heldCount = 0;
    heldThreads.clear();
}

// Clearing `holding` first lets threads started from now on run freely; releaseHeld then wakes
// every thread still waiting.
Holding::~Holding()
{
    {
        const std::lock_guard<std::mutex> lock (holdMutex);
        holding = false;
    }

    releaseHeld();
}

int Holding::held() const
{
    const std::lock_guard<std::mutex> lock (holdMutex);
    return heldCount;
}
}
