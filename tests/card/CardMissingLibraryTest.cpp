// This executable has no reader library beside it and runs from a folder that
// holds one: loading must fail, and nothing may be called.
#include "card/CardAccess.h"

#include <gtest/gtest.h>

#include <filesystem>

TEST(CardMissingLibrary, LoadFailsCleanlyAndTheCurrentDirectoryIsNotSearched) {
    ASSERT_TRUE(std::filesystem::exists("ACSR2032.DLL")) << "the test must run beside a library";
    TCardAccess card;
    EXPECT_FALSE(card.Library.Load());
    EXPECT_EQ(card.Library.LibraryHandle, nullptr);
    card.Library.Bind();
    EXPECT_EQ(card.Library.AC_Open, nullptr);
    card.CloseReader(); // nothing bound, nothing called
}
