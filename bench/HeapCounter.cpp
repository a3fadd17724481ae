/*
 * Replaces every form of the global operator new and delete with ones built on malloc,
 * posix_memalign and free. Each keeps a running total of heap bytes in use and the highest total
 * reached. Blocks are measured with malloc_usable_size both when they are handed out and when they
 * are returned, so the totals include the allocator's rounding and stay balanced. The counters are
 * relaxed atomics shared by all threads. Memory taken with malloc directly bypasses them.
 */
#include "HeapCounter.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>

namespace
{
std::atomic<long long> inUse { 0 };
std::atomic<long long> peak { 0 };

// fetch_add returns the old total, so adding n gives the new one. For example, 100 in use plus a
// 32-byte block gives 132, which replaces a peak of 120. When the compare-exchange fails it
// reloads `high`, and the loop ends once this total is stored or another thread has stored a
// higher one.
void added (void* p)
{
    const auto n = (long long) malloc_usable_size (p);
    const auto now = inUse.fetch_add (n, std::memory_order_relaxed) + n;
    auto high = peak.load (std::memory_order_relaxed);
    while (now > high && ! peak.compare_exchange_weak (high, now, std::memory_order_relaxed))
    {
    }
}

void* allocate (std::size_t n)
{
    // A zero-byte request is served as one byte, so operator new still returns a distinct non-null
    // pointer.
    void* p = std::malloc (n == 0 ? 1 : n);
    if (p == nullptr)
        throw std::bad_alloc();
    added (p);
    return p;
}

void* allocateAligned (std::size_t n, std::align_val_t alignment)
{
    void* p = nullptr;
    // posix_memalign needs an alignment that is a multiple of sizeof (void*). The max raises
    // smaller ones, for example 4 to 8 on a 64-bit build. A non-zero result means failure.
    if (posix_memalign (&p, std::max ((std::size_t) alignment, sizeof (void*)), n == 0 ? 1 : n) != 0)
        throw std::bad_alloc();
    added (p);
    return p;
}

// The block is measured before free, because it cannot be measured afterwards. The measure matches
// the one in added, so the total returns to its earlier value.
void release (void* p) noexcept
{
    if (p == nullptr)
        return;
    inUse.fetch_sub ((long long) malloc_usable_size (p), std::memory_order_relaxed);
    std::free (p);
}
}

namespace bench
{
long long heapInUse() { return inUse.load(); }
long long heapPeak() { return peak.load(); }
// heapPeak afterwards reports the high point since this call.
void resetHeapPeak() { peak.store (inUse.load()); }
}

void* operator new (std::size_t n) { return allocate (n); }
void* operator new[] (std::size_t n) { return allocate (n); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateAligned (n, a); }

// The nothrow forms turn allocate's bad_alloc into nullptr.
void* operator new (std::size_t n, const std::nothrow_t&) noexcept
{
    try { return allocate (n); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept
{
    try { return allocate (n); } catch (...) { return nullptr; }
}

void* operator new (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (n, a); } catch (...) { return nullptr; }
}

void* operator new[] (std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned (n, a); } catch (...) { return nullptr; }
}

// The size and alignment arguments are ignored, since free releases both malloc and posix_memalign
// blocks and the size is measured again.
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { release (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { release (p); }
