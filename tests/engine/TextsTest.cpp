/*
 * Tests the bx::tr lookup. Language 1 maps exact keys to Spanish, and every other language value
 * gives the key back unchanged. The placeholders %1 and %2 are filled after the lookup. Each test
 * sets the global language through LanguageScope, so no test leaves its language to the next. The
 * last test has eight threads race for the first Spanish lookup of the process and checks that
 * each one still gets its own row's text.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/Texts.h"

namespace
{
struct LanguageScope
{
    // The current language is read before it is changed, so the destructor can put it back even
    // when an expectation fails part-way through a test.
    explicit LanguageScope (int language) : previous (bx::language()) { bx::setLanguage (language); }
    ~LanguageScope() { bx::setLanguage (previous); }
    int previous;
};

struct Pair
{
    const char* english;
    const char* spanish; // UTF-8
};

// Each row pairs an English key with the exact Spanish text expected for it; the row test walks
// every entry and the thread test picks entries modulo the table's size.
const Pair expectedSpanish[] = {
#include "spanish_rows.inc"
};
}

TEST (Texts, EnglishGivesTheKeyBack)
{
    LanguageScope english (0);
    EXPECT_EQ (bx::tr ("OPEN SET"), "OPEN SET");
    EXPECT_EQ (bx::tr ("no such row"), "no such row");
    EXPECT_EQ (bx::tr (nullptr), "");
}

TEST (Texts, SpanishLooksUpExactKeysOnly)
{
    LanguageScope spanish (1);
    EXPECT_EQ (bx::tr ("OPEN SET"), "ABRIR SET");
    // Matching is exact, so a change of case or a trailing blank misses the table and falls back
    // to the key itself.
    EXPECT_EQ (bx::tr ("open set"), "open set");
    EXPECT_EQ (bx::tr ("OPEN SET "), "OPEN SET ");
    EXPECT_EQ (bx::tr ("Cancelled."), "Cancelled.");
}

TEST (Texts, PlaceholdersAreFilledAfterTranslation)
{
    LanguageScope english (0);
    EXPECT_EQ (bx::tr ("%1 of %2, %1", "a", "b"), "a of b, a");
    // %1 is filled first, giving "%2 then %2", and then both %2s take "x", giving "x then x".
    EXPECT_EQ (bx::tr ("%2 then %1", "%2", "x"), "x then x");
}

TEST (Texts, EveryRowInBothLanguages)
{
    LanguageScope scope (1);
    for (const auto& row : expectedSpanish)
    {
        SCOPED_TRACE (row.english);
        // The language is switched per row because each pass checks both languages; the scope
        // restores whatever was set before the test.
        bx::setLanguage (1);
        // Compared as UTF-8 bytes, so every accent, blank and typographic character counts.
        EXPECT_EQ (bx::tr (row.english).toStdString(), std::string (row.spanish));
        bx::setLanguage (0);
        EXPECT_EQ (bx::tr (row.english).toStdString(), std::string (row.english));
    }
}

TEST (Texts, OnlyOneMeansSpanish)
{
    // 2, -1 and 1000 show that any value other than 1 behaves like English, including values
    // beyond the known languages.
    for (int language : { 0, 2, -1, 1000 })
    {
        LanguageScope scope (language);
        EXPECT_EQ (bx::tr ("OPEN SET"), "OPEN SET");
        EXPECT_EQ (bx::tr ("START %1", "1:00"), "START 1:00");
    }
}

TEST (Texts, SpanishPlaceholdersAndUnchangedKeys)
{
    LanguageScope spanish (1);
    EXPECT_EQ (bx::tr ("START %1", "1:02"), "INICIO 1:02");
    // With no argument given, the placeholder is left in the translated text as written.
    EXPECT_EQ (bx::tr ("START %1"), "INICIO %1");
    EXPECT_EQ (bx::tr ("cut %1 to %2", "0:10", "5:00"), "cortado de 0:10 a 5:00");
    // %2 is filled after %1, so a %2 brought in by the first argument is filled too.
    EXPECT_EQ (bx::tr ("cut %1 to %2", "x%2", "y"), "cortado de xy a y");
    EXPECT_EQ (bx::tr ("RIDE %1 / %2 dB", "+3.0", "-2.5"), "FADER +3.0 / -2.5 dB");
    EXPECT_EQ (bx::tr (nullptr), "");
    EXPECT_EQ (bx::tr (nullptr, "a"), "");
    EXPECT_EQ (bx::tr ("Open a set to see what Bexmoor does"), "Open a set to see what Bexmoor does");
    EXPECT_EQ (bx::tr ("OPEN  SET"), "OPEN  SET");
    EXPECT_EQ (bx::tr (" OPEN SET"), " OPEN SET");
}

TEST (Texts, FirstSpanishLookupFromManyThreads)
{
    // Run on its own (as ctest does), this is the first Spanish lookup of the process.
    LanguageScope spanish (1);
    constexpr int threads = 8;
    std::atomic<int> waiting { threads };
    // Each thread writes only its own slot, so the vector needs no lock; it is read only after
    // every join.
    std::vector<std::string> results ((size_t) threads);
    std::vector<std::thread> pool;

    for (int t = 0; t < threads; ++t)
        pool.emplace_back ([&, t]
        {
            // This is a start barrier: each thread counts itself in and then spins until all eight
            // have arrived, so the lookups begin as close together as possible.
            waiting.fetch_sub (1);
            while (waiting.load() > 0)
                std::this_thread::yield();
            // Multiplying by 7 spreads the threads over rows 0, 7, 14 … 49, wrapped by the table's
            // size, so they do not all ask for the same key.
            const auto& row = expectedSpanish[(size_t) t * 7 % std::size (expectedSpanish)];
            results[(size_t) t] = bx::tr (row.english).toStdString();
        });

    for (auto& thread : pool)
        thread.join();

    for (int t = 0; t < threads; ++t)
        EXPECT_EQ (results[(size_t) t], std::string (expectedSpanish[(size_t) t * 7 % std::size (expectedSpanish)].spanish));
}
