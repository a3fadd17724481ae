#include <gtest/gtest.h>

#include "engine/Texts.h"

namespace
{
struct LanguageScope
{
    explicit LanguageScope (int language) : previous (bx::language()) { bx::setLanguage (language); }
    ~LanguageScope() { bx::setLanguage (previous); }
    int previous;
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
    EXPECT_EQ (bx::tr ("open set"), "open set");
    EXPECT_EQ (bx::tr ("OPEN SET "), "OPEN SET ");
    EXPECT_EQ (bx::tr ("Cancelled."), "Cancelled.");
}

TEST (Texts, PlaceholdersAreFilledAfterTranslation)
{
    LanguageScope english (0);
    EXPECT_EQ (bx::tr ("%1 of %2, %1", "a", "b"), "a of b, a");
    EXPECT_EQ (bx::tr ("%2 then %1", "%2", "x"), "x then x");
}
