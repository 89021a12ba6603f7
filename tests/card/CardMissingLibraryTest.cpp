// This executable has no reader library beside it and runs from a folder that
// holds one: loading must fail, and nothing may be called.
#include "card/CardAccess.h"
#include "card/DynamicLibrary.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

TEST(CardMissingLibrary, LoadFailsCleanlyAndTheCurrentDirectoryIsNotSearched) {
    ASSERT_TRUE(std::filesystem::exists("ACSR2032.DLL")) << "the test must run beside a library";
    TCardAccess card;
    EXPECT_FALSE(card.Library.Load());
    EXPECT_EQ(card.Library.LibraryHandle, nullptr);
    // The system's own words, on one line: dlerror's names the file; Windows
    // gives FormatMessage's text, not the bare number kept when it has none.
    const std::string why = dynlib::LastError();
    ASSERT_FALSE(why.empty());
    EXPECT_NE(why.back(), '\n');
#if defined(_WIN32)
    EXPECT_EQ(why.rfind("error ", 0), std::string::npos) << why;
#else
    EXPECT_NE(why.find("ACSR2032.DLL"), std::string::npos) << why;
#endif
    card.Library.Bind();
    EXPECT_EQ(card.Library.AC_Open, nullptr);
    card.CloseReader(); // nothing bound, nothing called
}
