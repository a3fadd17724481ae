// The tests' scratch folders: test processes run side by side, so each folder must be
// its own, however many are made at once.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "support/TestAudio.h"

TEST (TempDir, FoldersMadeAtTheSameTimeAreNeverShared)
{
    constexpr int threads = 8, each = 40;
    std::vector<std::vector<std::unique_ptr<testaudio::TempDir>>> made (threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back ([&made, t]
        {
            for (int i = 0; i < each; ++i)
                made[(size_t) t].push_back (std::make_unique<testaudio::TempDir>());
        });
    for (auto& w : workers)
        w.join();

    std::set<juce::String> paths;
    for (const auto& list : made)
        for (const auto& dir : list)
        {
            EXPECT_TRUE (dir->folder().isDirectory());
            paths.insert (dir->folder().getFullPathName());
        }
    EXPECT_EQ ((int) paths.size(), threads * each);
}
