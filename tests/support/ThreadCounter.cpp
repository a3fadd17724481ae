#include "support/ThreadCounter.h"

#include <atomic>
#include <thread>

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
std::atomic<bool> counting { false };
std::atomic<int> started { 0 };
std::atomic<int> alive { 0 };
std::atomic<int> most { 0 };

struct Launch
{
    void* (*body) (void*);
    void* argument;
};

void* countedBody (void* raw)
{
    const Launch launch = *static_cast<Launch*> (raw);
    delete static_cast<Launch*> (raw);

    const int now = ++alive;
    int highest = most.load();

    while (now > highest && ! most.compare_exchange_weak (highest, now))
    {
    }

    struct Leave
    {
        ~Leave() { --alive; }
    } leave;

    return launch.body (launch.argument);
}
}

#if BEXMOOR_COUNT_THREADS
extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*body) (void*), void* argument)
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto real = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));

    if (! counting.load())
        return real (thread, attributes, body, argument);

    auto* launch = new Launch { body, argument };
    const int result = real (thread, attributes, countedBody, launch);

    if (result == 0)
        ++started;
    else
        delete launch;

    return result;
}
#endif

namespace testthreads
{
bool available()
{
    static const bool works = []
    {
        Counting probe;
        std::thread ([] {}).join();
        return probe.started() == 1;
    }();
    return works;
}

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
}
