#pragma once

// The heap as this program's replacement of the global operator new and delete sees it:
// bytes handed out and not yet returned, and the most at any moment since the last
// resetHeapPeak(). Blocks are measured with glibc's malloc_usable_size.
namespace bench
{
long long heapInUse();
long long heapPeak();
void resetHeapPeak();
}
